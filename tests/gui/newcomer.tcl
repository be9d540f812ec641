# A newcomer's first minutes, on a 1280x1024 screen, started with
#   -s 7 worlds/lossy.world 200000
# The bundled worlds open their graph windows clear of the controls, the
# status line, the network and each other; a run without traffic at the bit
# rate says how to make traffic; ticking "Send at bit rate" during the run
# takes effect at once; a message dialog names its node.

source [file join [file dirname [info script]] driver_lib.tcl]

set ticks 0
rename update_time real_update_time
proc update_time {} { incr ::ticks; real_update_time }

# Screen rectangles {x0 y0 x1 y1}; a toplevel's from the top of its menu
# bar, which its own height leaves out.
proc rect_of {w} {
    set top [winfo rooty $w]
    if {[winfo toplevel $w] eq $w} { set top [lindex [split [wm geometry $w] +] 2] }
    list [winfo rootx $w] $top \
        [expr {[winfo rootx $w] + [winfo width $w]}] [expr {[winfo rooty $w] + [winfo height $w]}]
}
proc meet {a b} {
    lassign $a ax0 ay0 ax1 ay1
    lassign $b bx0 by0 bx1 by1
    expr {$ax0 < $bx1 && $bx0 < $ax1 && $ay0 < $by1 && $by0 < $ay1}
}

# What the graph windows of each bundled world hide when it is loaded:
# nothing of its network, of the controls or of each other. The networks
# of lossy and bottleneck fit beside them where the worlds put them; the
# dumbbells' windows move to make room, their networks a little smaller.
foreach {world network_counts} {
    lossy.world 1  bottleneck.world 1  dumbbell.world 1  rtt-unfair.world 1
    newreno-recovery.world 1
} {
    ui::load worlds/$world
    update
    lassign [.c bbox all] nx0 ny0 nx1 ny1
    set cx [winfo rootx .c]
    set cy [winfo rooty .c]
    set guarded [list \
        "the tool bar"    [list [winfo rootx .] [winfo rooty .tb] [expr {[winfo rootx .] + [winfo width .]}] [winfo rooty .c]] \
        "the status line" [rect_of .sb] \
        "the legend"      [rect_of .legend]]
    if {$network_counts} {
        lappend guarded "the network" \
            [list [expr {$cx + $nx0}] [expr {$cy + $ny0}] [expr {$cx + $nx1}] [expr {$cy + $ny1}]]
    }
    set hidden {}
    set graphs [graph::all]
    check "$world opens graph windows" [llength $graphs]
    foreach g $graphs {
        foreach {what r} $guarded {
            if {[meet [rect_of $g] $r]} { lappend hidden "$g over $what" }
        }
        foreach h $graphs {
            if {[string compare $g $h] < 0 && [meet [rect_of $g] [rect_of $h]]} { lappend hidden "$g over $h" }
        }
    }
    check_eq "$world: no graph window hides the controls, the network or another" $hidden {}
    if {$world eq "lossy.world"} { screenshot lossy }
}

# A first run with the switch off: the status line says how to make traffic.
# Only the applications' first messages go; the clock moves on with the
# TCPs' timers.
set sent 0
rename sn_event real_sn_event
proc sn_event {n kind time seq} {
    if {$kind eq "sending"} { incr ::sent }
    real_sn_event $n $kind $time $seq
}
ui::load worlds/lossy.world
tolm_delay 1
check_eq "the switch starts off" [tolm_rate] 0
.tb.run invoke
check "the status line tells how to make traffic" \
    [string match "*Send at bit rate*" $ui::status] $ui::status
screenshot hint
check "the clock moves" [wait_until {[tolm_time] >= 20000} 30000] [tolm_time]
set before $sent
check "few segments without the switch" [expr {$before <= 2}] "$before sent"

# Ticking the switch now goes on with the same run: no Reload.
set at [tolm_time]
.opts.rate invoke
check_eq "the switch is on" [tolm_rate] 1
check "the status line says it applies now" [string match "*now send at their bit rate*" $ui::status] \
    $ui::status
check "segments are sent at once" [wait_until {$::sent >= $before + 20} 20000] "$::sent sent"
check "... within a few milliseconds of simulated time" [expr {[tolm_time] < $at + 5000}] \
    "[tolm_time] after $at"
ui::pause

# The message dialog that a person's message opens says whose it is.
show_msg 2 "hello" person
update
check "the message dialog of node 2 names its node" \
    [expr {[winfo exists .node2.head.n] && [.node2.head.n cget -text] eq "Node 2"}]

finish_by {destroy .}
