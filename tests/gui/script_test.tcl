# Front-end script test: sim.tcl on top of the stand-in program (mock_tolm.tcl).
# Needs a display:  xvfb-run -a wish tests/gui/script_test.tcl   (exit status 1 on failure)

package require tcltest 2
namespace import tcltest::test
tcltest::configure -verbose {error}

set here [file dirname [file normalize [info script]]]
set repo [file normalize [file join $here .. ..]]
set world [file join $repo worlds lossy.world]

source [file join $here mock_tolm.tcl]
set argv [list -s 7 $world 500]
set argc 3
source [file join $tolm_library sim.tcl]
tolm_delay 1
update

# Waits for the event loop until the condition holds or 5 s have passed.
proc wait_for {cond} {
    set end [expr {[clock milliseconds] + 5000}]
    while {![uplevel #0 [list expr $cond]] && [clock milliseconds] < $end} {
        after 5
        update
    }
    return [uplevel #0 [list expr $cond]]
}

# The world file's own component and neighbor lines, read independently.
proc world_lines {file} {
    set ch [open $file]
    set comps {}
    set pairs {}
    foreach line [split [read $ch] \n] {
        set w [regexp -all -inline {\S+} $line]
        switch -- [lindex $w 0] {
            component { dict set comps [lindex $w 1] [lrange $w 3 4] }
            neighbor  { lappend pairs [lrange $w 1 2] }
        }
    }
    close $ch
    return [list $comps $pairs]
}
lassign [world_lines $world] comps pairs

proc box_of {name} {
    foreach id [net::items_of $name] {
        if {"box" in [.c gettags $id]} { return [.c coords $id] }
    }
    return {}
}

proc near {a b} {
    foreach x $a y $b { if {abs($x - $y) > 0.01} { return 0 } }
    return [expr {[llength $a] == [llength $b]}]
}

# World coordinates as the canvas shows them at the network's zoom (the
# windows lossy.world opens make room on this 1024x768 screen): icons are
# drawn at the zoom exactly, lines between whole pixels.
proc zoomed {args} {
    lmap v $args { expr {$v * $net::zoom} }
}
proc near_pixel {a b} {
    foreach x $a y $b { if {abs($x - $y) > 0.51} { return 0 } }
    return [expr {[llength $a] == [llength $b]}]
}

# --- What the program relies on --------------------------------------------

test procs "the program's procedures exist with their argument lists" -body {
    set bad {}
    foreach {p args} {
        update_time {} make_icon {name kind x y} make_netcloud {name kind x y}
        show_neighbor_relation {x1 y1 x2 y2 name1 name2}
        make_node_dialog {n pos} make_node_space_time {n1 n2 pos}
        make_node_slow_start {n pos} make_node_seq_num {n pos}
        st_event {n1 n2 dir t1 t2 label err} ss_event {n kind time cwnd}
        sn_event {n kind time seq} show_msg {n text by} picture_arrives {n}
        st_drop {n1 n2 dir t1 t2 label} make_queue_bars {name x y dx dy limit discipline}
        queue_lengths {name w0 w1 limit} link_drop {name d0 d1} link_early_drop {name d0 d1}
    } {
        if {[info procs ::$p] eq "" || [llength [info args ::$p]] != [llength $args]} {
            lappend bad $p
        }
    }
    set bad
} -result {}

test colours "background and icon colours are set, valid and distinct" -body {
    set rgb [list [winfo rgb . $Mbg_name]]
    foreach e {bomb app tcp dlc phy link sending ack router} {
        lappend rgb [winfo rgb . $icon_color($e)]
    }
    lappend rgb [winfo rgb . $block_color(tcp)]
    list $mock::init2_errors [llength [lsort -unique $rgb]] [.c cget -background]
} -result [list {} 11 $Mbg_name]

test argv "seed, world file and stop time from the command line" -body {
    list $mock::seed [file normalize $Mfilename] $mock::stoptime $ui::stoptext
} -result [list 7 $world 500000 500]

# --- Network drawing ---------------------------------------------------------

test icon-boxes "each icon fills the 30x30 box at its world position, at the zoom" -body {
    set bad {}
    dict for {name xy} $comps {
        lassign [zoomed {*}$xy] x y
        set size [zoomed 30]
        set box [box_of $name]
        if {![near $box [list $x $y [expr {$x + $size}] [expr {$y + $size}]]]} {
            lappend bad "$name box $box"
            continue
        }
        # The drawing stays in the box; the name label sits below it.
        foreach id [net::items_of $name] {
            set tags [.c gettags $id]
            lassign [.c coords $id] ax ay
            if {"label" in $tags} {
                if {$ay < $y + $size} { lappend bad "$name label above the box" }
            } else {
                foreach {px py} [.c coords $id] {
                    if {$px < $x - 0.01 || $px > $x + $size + 0.01 || $py < $y - 0.01
                        || $py > $y + $size + 0.01} {
                        lappend bad "$name item $id at $px,$py"
                    }
                }
            }
        }
    }
    list $bad [expr {$net::zoom < 1}]
} -result {{} 1}

test relations "neighbor lines join box centres and lie under every icon" -body {
    set lines [.c find withtag relation]
    set order [.c find all]
    set lowest_icon [lindex [lsort -integer [lmap id [.c find withtag comp] {lsearch $order $id}]] 0]
    set bad {}
    if {[llength $lines] != [llength $pairs]} { lappend bad "[llength $lines] lines" }
    foreach pair $pairs {
        lassign $pair a b
        lassign [dict get $comps $a] x1 y1
        lassign [dict get $comps $b] x2 y2
        set want [zoomed [expr {$x1 + 15}] [expr {$y1 + 15}] [expr {$x2 + 15}] [expr {$y2 + 15}]]
        if {![llength [lmap id $lines {expr {[near_pixel [.c coords $id] $want] ? $id : [continue]}}]]} {
            lappend bad "no line $a-$b"
        }
    }
    foreach id $lines {
        if {[lsearch $order $id] > $lowest_icon} { lappend bad "line $id above an icon" }
    }
    set bad
} -result {}

test scrollregion "the scroll region starts at the origin and covers every item" -body {
    update
    lassign [.c cget -scrollregion] a b c d
    lassign [.c bbox all] x1 y1 x2 y2
    list $a $b [expr {$c >= $x2 && $d >= $y2}]
} -result {0 0 1}

test literal-names "names with brackets, quotes, dollars and braces arrive intact" -body {
    set name {a [exit 1] $b "c" {d} e}
    make_icon $name app 600 100
    make_netcloud "$name 2" link 600 200
    show_neighbor_relation 600 100 600 200 $name "$name 2"
    set label [lmap id [net::items_of $name] {
        expr {[.c type $id] eq "text" ? [.c itemcget $id -text] : [continue]}
    }]
    list $label [near [box_of "$name 2"] [zoomed 600 200 630 230]]
} -result [list [list {a [exit 1] $b "c" {d} e}] 1]

# --- Graphs from the world file and the events that feed them ---------------

# A window's rectangle from the top of its menu bar; whether two meet.
proc meet {a b} {
    lassign $a ax0 ay0 ax1 ay1
    lassign $b bx0 by0 bx1 by1
    expr {$ax0 < $bx1 && $bx0 < $ax1 && $ay0 < $by1 && $by0 < $ay1}
}
proc network_on_screen {} {
    lassign [.c bbox comp relation] x0 y0 x1 y1
    set dx [expr {[winfo rootx .c] - [.c canvasx 0]}]
    set dy [expr {[winfo rooty .c] - [.c canvasy 0]}]
    list [expr {$x0 + $dx}] [expr {$y0 + $dy}] [expr {$x1 + $dx}] [expr {$y1 + $dy}]
}

# On this 1024x768 screen, lossy.world's three windows cannot stay where it
# asks (below and beside its network) without hiding it and each other:
# they move clear of it, the network zoomed out to make room.
test graph-windows-moved "windows that would hide the network move clear of it and of each other" -body {
    update
    set bad {}
    set ws {.st_1_2 .ss1 .sn1}
    foreach w $ws {
        if {![winfo ismapped $w]} { lappend bad "$w not shown"; continue }
        if {[meet [graph::rect_of $w] [network_on_screen]]} { lappend bad "$w over the network" }
        if {[lindex [graph::rect_of $w] 1] < [winfo rooty .c]} { lappend bad "$w over the tool bar" }
        foreach v $ws {
            if {$v ne $w && [meet [graph::rect_of $w] [graph::rect_of $v]]} { lappend bad "$w over $v" }
        }
    }
    list $bad [expr {$net::zoom < 1}]
} -result {{} 1}


# Inside each window, a row at its top: many desktops show no title bar.
test graph-titles "each graph window says what it shows, and for which nodes" -body {
    update
    lmap w {.st_1_2 .ss1 .sn1} {
        set text [$w.title cget -text]
        list $text [expr {[winfo ismapped $w.title] && [winfo y $w.title] == 0}] \
            [expr {[wm title $w] eq $text}]
    }
} -result [list [list "Frames between node 1 and node 2" 1 1] \
               [list "Congestion window \u2014 node 1 (tcp1 \u2192 node 2)" 1 1] \
               [list "Sequence numbers \u2014 node 1 (tcp1 \u2192 node 2)" 1 1]]

test run-feeds-graphs "a run to the stop time moves the clock and fills the graphs" -body {
    ui::run
    wait_for {$mock::clock >= $mock::stoptime && $mock::timer eq ""}
    update
    list $ui::clock \
        [expr {[llength [.st_1_2.c find withtag frame]] > 0}] \
        [expr {[llength [.ss1.c find withtag data]] > 0}] \
        [expr {[llength [.sn1.c find withtag data]] >= 3}]
} -result [list "500.000 \u00b5s" 1 1 1]

test no-window-no-graph "events for nodes without a window are ignored" -body {
    set before [lsort [winfo children .]]
    st_event 3 4 0 1.0 2.0 "data 1" 0
    ss_event 9 sending 1.0 2.0
    sn_event 9 ack 1.0 512
    expr {[lsort [winfo children .]] eq $before}
} -result 1

test autoscale "points far past the axes widen them and stay inside the plot" -body {
    ss_event 1 sending 5000.0 999.5
    sn_event 1 sending 5000.0 3000000
    update
    set bad {}
    foreach c {.ss1.c .sn1.c} {
        set x0 $plot::P($c,px0) ; set x1 $plot::P($c,px1)
        set y1 $plot::P($c,py1) ; set y0 $plot::P($c,py0)
        foreach id [$c find withtag data] {
            foreach {px py} [$c coords $id] {
                if {$px < $x0 - 5 || $px > $x1 + 5 || $py < $y1 - 5 || $py > $y0 + 5} {
                    lappend bad "$c $id at $px,$py"
                    break
                }
            }
        }
    }
    list $bad [expr {$plot::P(.ss1.c,xhi) >= 500 && $plot::P(.ss1.c,yhi) >= 999.5}] \
        [expr {$plot::P(.sn1.c,yhi) >= 3000000}]
} -result {{} 1 1}

test space-time-cap "a long run keeps a bounded number of frames, the latest in view" -body {
    for {set i 0} {$i < 3000} {incr i} {
        set t [expr {1000.0 + 30 * $i}]
        st_event 1 2 [expr {$i % 2}] $t [expr {$t + 33}] "data $i" 0
    }
    update
    set c .st_1_2.c
    set n [llength [$c find withtag frame]]
    set last [lindex [$c find withtag frame] end]
    set texts [lmap id [$c find withtag frame] {
        expr {[$c type $id] eq "text" ? [$c itemcget $id -text] : [continue]}
    }]
    # The newest frame's arrival is inside the visible part of the canvas.
    set arrive [expr {[lindex [$c coords [lindex [$c find withtag frame] end-1]] 3]}]
    set top [$c canvasy 0]
    set bottom [$c canvasy [winfo height $c]]
    list [expr {$n <= 2 * 2200}] [lindex $texts end] [expr {$arrive >= $top && $arrive <= $bottom}]
} -result {1 {data 2999} 1}

test space-time-drops "dropped frames stop short, and survive trimming and zooming whole" -body {
    set c .st_1_2.c
    for {set i 0} {$i < 3000} {incr i} {
        set t [expr {200000.0 + 30 * $i}]
        if {$i % 7 == 3} {
            st_drop 1 2 0 $t [expr {$t + 33}] "data $i"
        } else {
            st_event 1 2 1 $t [expr {$t + 33}] "ack $i" 0
        }
    }
    update
    # Per frame: an arrow and its label; per dropped frame: a line, a
    # cross of two strokes and its label.
    proc counts {c} {
        set drops [llength [lmap id [$c find withtag drop] {
            expr {[$c type $id] eq "text" ? $id : [continue]}}]]
        set frames [llength [lmap id [$c find withtag frame] {
            expr {[$c type $id] eq "text" ? $id : [continue]}}]]
        list $drops $frames [llength [$c find withtag drop]] [llength [$c find withtag frame]]
    }
    lassign [counts $c] drops frames drop_items frame_items
    set whole [expr {$drop_items == 4 * $drops && $frame_items == 2 * $frames
                     && $drops + $frames <= 2200 && $drops > 0}]
    # Each dropped frame's line leaves the left time line, with no
    # arrowhead, and ends before the right one.
    set short {}
    foreach id [$c find withtag drop] {
        if {[$c type $id] ne "line" || [$c itemcget $id -width] != 1.5} continue
        lassign [$c coords $id] x0 y0 x1 y1
        if {$x0 != $st::xl || $x1 <= $x0 || $x1 >= $st::xr || $y1 <= $y0
            || [$c itemcget $id -arrow] ne "none"} {
            lappend short [$c coords $id]
        }
    }
    st::zoom .st_1_2 0.5
    update
    list $whole $short [expr {[counts $c] eq [list $drops $frames $drop_items $frame_items]}]
} -result {1 {} 1}

test space-time-kinds "each frame's arrow takes the colour of what it carries, as the key shows" -body {
    set w .st_1_2
    set bad {}
    # label, err: the colour the arrow must take
    foreach {label err want} {
        "data 512"     0 data
        "resent 512"   0 resent
        "ack 1024"     0 ack
        "data 1536"    1 lost
        "ack 2048"     1 lost
        "resent 512"   2 lost
    } {
        if {$err == 2} {
            st_drop 1 2 0 900000.0 900033.0 $label
            set tag drop
        } else {
            st_event 1 2 0 900000.0 900033.0 $label $err
            set tag frame
        }
        set line [lindex [lmap id [$w.c find withtag $tag] {
            expr {[$w.c type $id] eq "line" && [$w.c itemcget $id -width] == 1.5 ? $id : [continue]}
        }] end]
        if {[$w.c itemcget $line -fill] ne $theme::kind_color($want)} {
            lappend bad "$label/$err drawn [$w.c itemcget $line -fill], not $want"
        }
    }
    # The key above the diagram in the same colours.
    foreach kind {data resent ack} {
        set key [lindex [lmap id [$w.head find withtag $kind] {
            expr {[$w.head type $id] eq "line" ? $id : [continue]}}] 0]
        if {$key eq "" || [$w.head itemcget $key -fill] ne $theme::kind_color($kind)} {
            lappend bad "the key's $kind"
        }
    }
    set bad
} -result {}

test sequence-legend "the sequence graph names only the series it draws, in the frames' colours" -body {
    graph::close .sn5
    make_node_seq_num 5 ""
    set c .sn5.c
    proc legend_words {c} {
        lsort [lmap id [$c find withtag legend] {
            expr {[$c type $id] eq "text" ? [$c itemcget $id -text] : [continue]}}]
    }
    set empty [legend_words $c]
    # A sender: data sent, sent again, acknowledged. Kinds the graph does
    # not know are left out.
    sn_event 5 sending 10.0 1
    sn_event 5 resending 20.0 1
    sn_event 5 ack 30.0 513
    sn_event 5 bogus 40.0 0
    update
    set sender [legend_words $c]
    set colours [lmap key {sent resent acked} { expr {
        $plot::P($c,color,$key) eq $theme::kind_color([dict get {sent data resent resent acked ack} $key])}}]
    graph::close .sn5
    list $empty $sender $colours
} -result {{} {acknowledged {data sent} {data sent again}} {1 1 1}}

test legend "the canvas legend sits under the canvas and names every kind of block" -body {
    update
    set words [lmap id [.legend find withtag entry] { .legend itemcget $id -text }]
    set swatches [lmap id [.legend find withtag block] { .legend itemcget $id -fill }]
    list [expr {[winfo rooty .legend] >= [winfo rooty .net] + [winfo height .net]}] \
        [expr {[winfo ismapped .legend] && [lindex [.legend bbox all] 3] <= [winfo height .legend]}] \
        $words [expr {$swatches eq [list $icon_color(sending) $block_color(tcp) $icon_color(ack)]}]
} -result {1 1 {data {data sent again} acknowledgement {damaged on a link} {dropped at a full queue} {dropped early}} 1}

test queue-bars "queue bars sit clear of the icon, its name and its tracks, each way" -body {
    # Across, drawn rightward; up and down; at the top edge, drawn leftward.
    set bad {}
    foreach {name x y dx dy arrows} [list \
        qa 900 400 300 0 [list \u2192 \u2190] \
        qb 900 700 0 -300 [list \u2191 \u2193] \
        qc 1200 5 -300 0 [list \u2190 \u2192]] {
        make_netcloud $name link $x $y
        make_queue_bars $name $x $y $dx $dy 0
        lassign [.c bbox q:$name] bx0 by0 bx1 by1
        foreach id [.c find overlapping $bx0 $by0 $bx1 $by1] {
            if {"q:$name" ni [.c gettags $id]} { lappend bad "$name over [.c gettags $id]" }
        }
        if {$by0 < 0} { lappend bad "$name above the canvas" }
        # Tracks beside the line of a link across run 9 pixels above the box
        # to 22 below its top; beside one up and down, 9 left to 22 right:
        # blocks of 16 pixels (at least 5 at the zoom) that end on the box's
        # quarter points.
        set z $net::zoom
        lassign [zoomed $x $y] x y
        set before [expr {7.5 * $z - max(5, 16 * $z)}]
        if {$dx != 0 && $by1 > $y + $before && $by0 < $y + 22.5 * $z} { lappend bad "$name on a track" }
        if {$dy != 0 && $bx1 > $x + $before && $bx0 < $x + 22.5 * $z} { lappend bad "$name on a track" }
        # Direction 0 shows its queue beside its own arrow.
        queue_lengths $name 7 0 0
        set arrow_of_7 ""
        foreach id [.c find withtag q:$name] {
            if {[.c type $id] eq "text" && [.c itemcget $id -text] eq "7"} {
                set y7 [lindex [.c coords $id] 1]
                foreach a [.c find withtag q:$name] {
                    if {[.c type $a] eq "text" && [lindex [.c coords $a] 1] == $y7
                        && [.c itemcget $a -text] in $arrows} {
                        set arrow_of_7 [.c itemcget $a -text]
                    }
                }
            }
        }
        if {$arrow_of_7 ne [lindex $arrows 0]} { lappend bad "$name direction 0 beside $arrow_of_7" }
    }
    set bad
} -result {}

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

# --- Node dialogs and messages ------------------------------------------------

test show-msg "a text a person sent appears literally, in a dialog made on demand" -body {
    set text "\[exit 1\] \$x \"q\" {b} \\n tail"
    show_msg 2 $text person
    update
    list [winfo class .node2.c] [winfo reqwidth .node2.c] [winfo reqheight .node2.c] \
        [expr {[string first "$text\n" [.node2.msgs.t get 1.0 end]] >= 0}]
} -result {Canvas 200 150 1}

# The applications' own messages (each sends one first) open no window:
# they wait in the node's list, and the status line and the Windows menu
# say which nodes have new ones until their windows are opened.
test quiet-messages "an application's own messages wait in the node's list" -body {
    foreach n {4 3 4} { show_msg $n "Initial message" }
    update
    set opened [lmap n {3 4} { winfo exists .node$n }]
    set mark [list [winfo ismapped .sb.mail] [.sb.mail cget -text]]
    ui::fill_windows_menu
    set entries [lsearch -all -inline [menu_labels .menu.win] {Node [0-9]*: *}]
    make_node_dialog 4 ""
    update
    set shown [regexp -all {Initial message} [.node4.msgs.t get 1.0 end]]
    set after [list [winfo ismapped .sb.mail] [.sb.mail cget -text]]
    make_node_dialog 3 ""
    update
    list $opened $mark $entries $shown $after [winfo ismapped .sb.mail]
} -result [list {0 0} [list 1 "\u2709 New messages at nodes 3 and 4"] \
               {{Node 3: 1 new message} {Node 4: 2 new messages}} 2 \
               [list 1 "\u2709 New message at node 3"] 0]

test send "the Send button hands the exact text to tolm_send" -body {
    make_node_dialog 1 +40+40
    .node1.send.e insert 0 {hi [there] $you}
    .node1.send.b invoke
    list [lindex $mock::calls end] [.node1.send.e get]
} -result [list [list tolm_send 1 {hi [there] $you}] ""]

test send-missing-command "without tolm_send the error shows in the status line" -body {
    rename tolm_send saved_send
    .node1.send.e insert 0 hello
    set failed [catch {.node1.send.b invoke}]
    rename saved_send tolm_send
    list $failed [string match *tolm_send* $ui::status] [.sb.msg cget -style]
} -result {0 1 Error.TLabel}

# --- Controls ---------------------------------------------------------------------

test stop-entry "the stop-time entry sets the clock limit, and rejects bad text" -body {
    set out {}
    foreach text {12.5 "" abc 5000000} {
        set ui::stoptext $text
        ui::apply_stop
        lappend out $mock::stoptime
    }
    set out
} -result {12500 9223372036854775807 9223372036854775807 5000000000}

test pause-toggle "Pause and Resume follow the run state" -body {
    set ui::stoptext ""
    ui::apply_stop
    set out {}
    foreach step {pause toggle toggle step toggle} {
        switch -- $step {
            pause  { ui::pause }
            toggle { ui::toggle_pause }
            step   { ui::step }
        }
        lappend out $ui::state [.tb.pause cget -text]
    }
    ui::pause
    set out
} -result {paused Resume running Pause paused Resume stepped Resume running Pause}

test no-network "Run without a network shows the program's error" -body {
    ui::load /nonexistent/x.world
    ui::run
    list $ui::status [.sb.msg cget -style] $ui::state
} -result {{No network loaded} Error.TLabel idle}

test reload "a reload clears the old drawing and graphs and restarts the run" -body {
    set ui::stoptext 200
    ui::apply_stop
    ui::load $world
    update
    set first [llength [.c find all]]
    ui::run
    wait_for {$mock::clock >= 200000 && $mock::timer eq ""}
    make_icon {left over} app 700 700
    ui::reload
    update
    list [expr {[llength [.c find all]] == $first}] [net::items_of {left over}] \
        [llength [.st_1_2.c find withtag frame]] [llength [.ss1.c find withtag data]] \
        $Mrunning [winfo exists .node1] [winfo exists .node2]
} -result {1 {} 0 0 0 0 0}

test queue-bars-reload "a load takes the bars and the drop marks away" -body {
    make_netcloud qd link 900 400
    make_queue_bars qd 900 400 300 0 20
    link_drop qd 3 0
    set marked [expr {[llength [.c find withtag dropmark]] > 0}]
    ui::load $world
    update
    after 1000 {set ::waited 1}
    vwait ::waited
    list $marked [.c find withtag queue] [.c find withtag dropmark] [array names queue::Q]
} -result {1 {} {} {}}

# --- The Windows menu ---------------------------------------------------------

test node-menu "Open for node reaches every node of the network, in groups when they are many" -body {
    set many [file join [tcltest::temporaryDirectory] many.world]
    set ch [open $many w]
    for {set n 1} {$n <= 25} {incr n} {
        puts $ch "component app$n APPLICATION_LAYER_TYPE [expr {40 * $n}] 20"
        puts $ch "component tcp$n TCP_LAYER_TYPE [expr {40 * $n}] 80"
    }
    close $ch
    ui::load $many
    set m .menu.win.nodes
    set top [menu_labels $m]
    set group [$m entrycget 2 -menu]
    set third [menu_labels $group]
    set node [$group entrycget 0 -menu]
    set actions [menu_labels $node]
    set peers [menu_labels [$node entrycget 3 -menu]]
    ui::load $world
    file delete $many
    list $top $third $actions [llength $peers] [lrange $peers 0 1] [lindex [menu_labels $m] end]
} -result [list [list "Nodes 1\u201310" "Nodes 11\u201320" "Nodes 21\u201325"] \
               {{Node 21} {Node 22} {Node 23} {Node 24} {Node 25}} \
               {{Message dialog} {Congestion window} {Sequence numbers} {Space-time diagram with}} \
               3 [list "Nodes 1\u201310" "Nodes 11\u201320"] {Node 2}]

# Where the world asks, kept on the screen, when the windows hide nothing
# there: the network at its own size in the top-left corner, one window
# beside it and one asked for past the screen's right edge, which moves in
# just far enough.
test graph-windows-kept "windows that hide nothing stay where the world asks, on the screen" -body {
    set small [file join [tcltest::temporaryDirectory] small.world]
    set ch [open $small w]
    puts $ch "component app1 APPLICATION_LAYER_TYPE 20 20"
    puts $ch "component app2 APPLICATION_LAYER_TYPE 120 20"
    puts $ch "slow-start 1 400 140"
    puts $ch "seq-number 2 900 390"
    close $ch
    ui::load $small
    update
    set out [list $net::zoom [lrange [split [wm geometry .ss1] +] 1 2]]
    lappend out [lrange [split [wm geometry .sn2] +] 1 2] \
        [expr {[winfo screenwidth .] - [lindex [graph::rect_of .sn2] 2]}]
    ui::load $world
    file delete $small
    set out
} -result {1.0 {400 140} {428 390} 0}

set nfailed $tcltest::numTests(Failed)
# Under Tk, cleanupTests would exit with status 0 unless told otherwise.
tcltest::testConstraint interactive 1
tcltest::cleanupTests
exit [expr {$nfailed > 0}]
