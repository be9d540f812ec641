# Dumbbells in the window, in the real program started with
#   -s 1 worlds/dumbbell.world 4000000
# on a 1280x1024 screen and on a 1024x768 one, for that world and for the
# 8-flow dumbbell layersim-topology writes. Each network shows whole; the
# graph windows the world opens are on the screen, clear of the tool bar,
# the network and each other, and at 1280x1024 cover at most a third of
# the canvas; each says what it shows and for which nodes; Open for node
# lists every node. In the 8-flow one: the zoom keys and Fit; a run
# without traffic opens no node window, its nodes' first messages wait in
# their lists; and in express its clock stops at the stop time.

source [file join [file dirname [info script]] driver_lib.tcl]

set ticks 0
rename update_time real_update_time
proc update_time {} { incr ::ticks; real_update_time }

lassign [split $env(LAYERSIM_SCREEN) x] sw sh
set size ${sw}x$sh

proc meet {a b} {
    lassign $a ax0 ay0 ax1 ay1
    lassign $b bx0 by0 bx1 by1
    expr {$ax0 < $bx1 && $bx0 < $ax1 && $ay0 < $by1 && $by0 < $ay1}
}
proc common {a b} {
    lassign $a ax0 ay0 ax1 ay1
    lassign $b bx0 by0 bx1 by1
    expr {max(0, min($ax1, $bx1) - max($ax0, $bx0)) * max(0, min($ay1, $by1) - max($ay0, $by0))}
}
# The canvas's visible part, and the network drawn on it, on the screen.
proc canvas_rect {} {
    list [winfo rootx .c] [winfo rooty .c] \
        [expr {[winfo rootx .c] + [winfo width .c]}] [expr {[winfo rooty .c] + [winfo height .c]}]
}
proc network_rect {} {
    lassign [.c bbox comp relation] x0 y0 x1 y1
    set dx [expr {[winfo rootx .c] - [.c canvasx 0]}]
    set dy [expr {[winfo rooty .c] - [.c canvasy 0]}]
    list [expr {$x0 + $dx}] [expr {$y0 + $dy}] [expr {$x1 + $dx}] [expr {$y1 + $dy}]
}
# The labels of a menu's entries once it has been filled, as it is when it
# opens.
proc menu_labels {m} {
    set post [$m cget -postcommand]
    if {$post ne ""} { uplevel #0 $post }
    set out {}
    for {set i 0} {$i <= [$m index end]} {incr i} {
        if {[$m type $i] ne "separator"} { lappend out [$m entrycget $i -label] }
    }
    return $out
}

# --- Each dumbbell as loaded ---

set eight [file join $env(LAYERSIM_ARTIFACTS) dumbbell-8.world]
exec scripts/layersim-topology dumbbell --flows 8 --queue 25 --stop 4000000 >$eight \
    2>[file join $env(LAYERSIM_ARTIFACTS) topology.err]

foreach {name file flows} [list dumbbell.world worlds/dumbbell.world 4 dumbbell-8 $eight 8] {
    # The first world came from the command line; the second is loaded as
    # File > Load does.
    if {$name ne "dumbbell.world"} { ui::load $file }
    update
    set canvas [canvas_rect]
    set network [network_rect]
    check "$name: the whole network is in the canvas's view" \
        [expr {[lindex $network 0] >= [lindex $canvas 0] && [lindex $network 1] >= [lindex $canvas 1]
               && [lindex $network 2] <= [lindex $canvas 2] && [lindex $network 3] <= [lindex $canvas 3]}] \
        "network $network, canvas $canvas, zoom $net::zoom"

    set windows [graph::all]
    check_eq "$name: the world opened its three graph windows" $windows {.ss1 .ss3 .st_1_2}
    set toolbar [list [winfo rootx .] 0 [expr {[winfo rootx .] + [winfo width .]}] [winfo rooty .c]]
    set covered 0
    foreach w $windows {
        set r [graph::rect_of $w]
        lassign $r x0 y0 x1 y1
        set bad {}
        if {![winfo ismapped $w]} { lappend bad "not shown" }
        if {$x0 < 0 || $y0 < 0 || $x1 > $sw || $y1 > $sh} { lappend bad "off the screen" }
        if {[meet $r $toolbar]} { lappend bad "over the tool bar" }
        if {[meet $r $network]} { lappend bad "over the network" }
        foreach v $windows {
            if {$v ne $w && [meet $r [graph::rect_of $v]]} { lappend bad "over $v" }
        }
        check_eq "$name at $size: $w ($r) on the screen, clear of the tool bar, the network and the others" \
            $bad {}
        incr covered [common $r $canvas]
    }
    if {$sw >= 1280} {
        set share [expr {double($covered) / [common $canvas $canvas]}]
        check "$name at $size: the windows cover at most a third of the canvas" \
            [expr {$share <= 1 / 3.0}] [format %.3f $share]
    }

    # What each window shows, in a row at its top.
    foreach {w text} [list \
        .ss1 "Congestion window \u2014 node 1 (tcp1 \u2192 node 2)" \
        .ss3 "Congestion window \u2014 node 3 (tcp3 \u2192 node 4)" \
        .st_1_2 "Frames between node 1 and node 2"] {
        check_eq "$name: $w's title row" [list [$w.title cget -text] [winfo ismapped $w.title]] \
            [list $text 1]
    }

    set want {}
    for {set n 1} {$n <= 2 * $flows} {incr n} { lappend want "Node $n" }
    check_eq "$name: Open for node lists every node" [menu_labels .menu.win.nodes] $want
    screenshot [string map {.world ""} $name]-loaded
}

# --- Zoom: the keys, and Fit ---

set fitted $net::zoom
focus -force .c
update
event generate .c <Key-plus>
check "+ zooms in" [expr {abs($net::zoom - 1.25 * $fitted) < 1e-6}] "$fitted -> $net::zoom"
event generate .c <Key-minus>
event generate .c <Key-minus>
check "- zooms out" [expr {abs($net::zoom - $fitted / 1.25) < 1e-6}] "$fitted -> $net::zoom"
check_eq "the zoom shows under the canvas" [.net.zoom.level cget -text] "[expr {round($net::zoom * 100)}]%"
.net.zoom.fit invoke
update
set canvas [canvas_rect]
set network [network_rect]
set covered {}
foreach w [graph::all] {
    if {[winfo viewable $w] && [arrange::meet $network [graph::rect_of $w]]} { lappend covered $w }
}
check "Fit shows the whole network, clear of the windows placed at load" \
    [expr {$net::zoom >= 0.98 * $fitted && [lindex $network 2] <= [lindex $canvas 2]
           && [lindex $network 3] <= [lindex $canvas 3] && $covered eq ""}] \
    "zoom $fitted -> $net::zoom, network $network, canvas $canvas, covered by $covered"
# With the windows moved off the canvas, Fit fills it.
set moved {}
foreach w [graph::all] {
    if {[winfo viewable $w]} { lappend moved $w [wm geometry $w]; wm withdraw $w }
}
.net.zoom.fit invoke
update
set canvas [canvas_rect]
set network [network_rect]
check "with no window over it, Fit fills the canvas" \
    [expr {[lindex $network 2] <= [lindex $canvas 2] && [lindex $network 3] <= [lindex $canvas 3]
           && ([lindex $canvas 2] - [lindex $network 2] < 40 || [lindex $canvas 3] - [lindex $network 3] < 40)}] \
    "network $network, canvas $canvas"
foreach {w geometry} $moved { wm deiconify $w; wm geometry $w $geometry }
.net.zoom.fit invoke
update

# --- A run without traffic, in express, to the stop time ---

.tb.speed.m invoke [lsearch {normal fast express} express]
tolm_delay 1
.tb.run invoke
check "the run reaches its stop time" [wait_until {$ui::state eq "finished"} 40000] \
    "clock [tolm_time], state $ui::state"
check_eq "the clock stops at the stop time" [list [tolm_time] $ui::clock] \
    [list 4000000.000 [simlib::format_clock 4000000.000]]
set dialogs [lsearch -all -inline [graph::all] .node*]
check_eq "the nodes' own first messages open no window" $dialogs {}
set receivers {}
for {set n 2} {$n <= 16} {incr n 2} { lappend receivers $n }
check_eq "they wait in the receivers' lists" [lmap u [nodedlg::unread] { lindex $u 0 }] $receivers
check "the status line says so" [expr {[winfo ismapped .sb.mail]
    && [.sb.mail cget -text] eq "\u2709 New messages at 8 nodes"}] [.sb.mail cget -text]
screenshot stopped
make_node_dialog 14 ""
update
check "node 14's window shows its message" \
    [string match "*Initial message*" [.node14.msgs.t get 1.0 end]] [.node14.msgs.t get 1.0 end]

finish_by {destroy .}
