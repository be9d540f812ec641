# Tests of where a world's graph windows go (defaults/sim.src/arrange.tcl).
# Run with plain tclsh:  tclsh tests/tcl/arrange_test.tcl   (exit status 1 on failure)

package require tcltest 2
namespace import tcltest::test
tcltest::configure -verbose {error}

source [file join [file dirname [file normalize [info script]]] .. .. defaults sim.src arrange.tcl]

# --- Free space ---------------------------------------------------------------

proc holds {r x y} {
    lassign $r x0 y0 x1 y1
    expr {$x >= $x0 && $x < $x1 && $y >= $y0 && $y < $y1}
}

# Every free rectangle avoids the obstacles, and every point of the outer
# rectangle that no obstacle covers lies in one of them; none lies inside
# another.
test free-space-covers "the free rectangles are exactly what the obstacles leave" -body {
    expr {srand(11)}
    set bad {}
    for {set run 0} {$run < 150} {incr run} {
        set outer {0 0 200 150}
        set obstacles {}
        for {set k 0} {$k < 1 + $run % 6} {incr k} {
            set x [expr {int(rand() * 190)}]
            set y [expr {int(rand() * 140)}]
            lappend obstacles [list $x $y [expr {$x + 5 + int(rand() * 80)}] [expr {$y + 5 + int(rand() * 60)}]]
        }
        set free [arrange::free_space $outer $obstacles]
        foreach f $free {
            foreach o $obstacles {
                if {[arrange::meet $f $o]} { lappend bad "$f meets $o" }
            }
            foreach g $free {
                if {$g ne $f && [arrange::inside $f $g]} { lappend bad "$f inside $g" }
            }
        }
        for {set p 0} {$p < 40} {incr p} {
            set x [expr {rand() * 200}]
            set y [expr {rand() * 150}]
            set covered 0
            foreach o $obstacles { if {[holds $o $x $y]} { set covered 1 } }
            set found 0
            foreach f $free { if {[holds $f $x $y]} { set found 1 } }
            if {$covered == $found} { lappend bad "run $run: point $x,$y covered $covered, free $found" }
        }
    }
    lrange $bad 0 4
} -result {}

# --- Placing the windows --------------------------------------------------------

# A 1280x1024 screen as the front end measures it: the tool bar, the
# legend and the status line, the zoom buttons' row, the canvas and the
# graph windows at their sizes (menu bars included).
proc screen_1280 {network windows} {
    dict create screen {0 0 1280 1024} \
        hard {{10 10 1250 125} {16 891 816 915} {10 915 1250 942}} spare {{17 865 815 886}} \
        canvas {17 125 801 865} network $network share [expr {1 / 3.0}] windows $windows
}
proc win {x y w h lw lh} {
    dict create wanted [list $x $y] size [list $w $h] least [list $lw $lh]
}
set diagram [win 0 150 554 461 554 327]
set window1 [win 560 150 596 288 420 245]
set window3 [win 560 560 596 288 420 245]

# What a plan breaks: off the screen, over a hard area (or a spare one once
# the windows moved), over the network at the plan's zoom, over another
# window, larger than the window or smaller than its least size, or, when
# the windows moved and `share` asks, over more of the canvas than their
# share.
proc broken {scene plan {share 1}} {
    set bad {}
    set places [dict get $plan places]
    set moved [expr {[dict get $plan zoom] < 1 || $places ne [as_wanted $scene]}]
    set network [arrange::shrink [dict get $scene network] [dict get $scene canvas] [dict get $plan zoom]]
    set guarded [dict get $scene hard]
    if {$moved} { lappend guarded {*}[dict get $scene spare] }
    set covered 0
    foreach r $places win [dict get $scene windows] {
        lassign $r x0 y0 x1 y1
        if {![arrange::inside $r [dict get $scene screen]]} { lappend bad "$r off the screen" }
        foreach h $guarded { if {[arrange::meet $r $h]} { lappend bad "$r over $h" } }
        if {[arrange::meet $r $network]} { lappend bad "$r over the network" }
        foreach q $places { if {$q ne $r && [arrange::meet $q $r]} { lappend bad "$r over $q" } }
        lassign [dict get $win size] w h
        lassign [dict get $win least] lw lh
        if {$x1 - $x0 > $w || $y1 - $y0 > $h || $x1 - $x0 < $lw || $y1 - $y0 < $lh} {
            lappend bad "$r not between [dict get $win least] and [dict get $win size]"
        }
        incr covered [arrange::common $r [dict get $scene canvas]]
    }
    if {$share && $moved && $covered > [dict get $scene share] * [arrange::area [dict get $scene canvas]]} {
        lappend bad "the windows cover $covered of the canvas"
    }
    return $bad
}

# Where the world wants them, kept on the screen.
proc as_wanted {scene} {
    lassign [dict get $scene screen] sx0 sy0 sx1 sy1
    lmap win [dict get $scene windows] {
        lassign [dict get $win size] w h
        lassign [dict get $win wanted] x y
        set x [expr {max($sx0, min($x, $sx1 - $w))}]
        set y [expr {max($sy0, min($y, $sy1 - $h))}]
        list $x $y [expr {$x + $w}] [expr {$y + $h}]
    }
}

# lossy.world's windows beside and below its small network: where it puts
# them, the one asked for past the screen's edge moved in.
test windows-kept "windows that hide nothing stay where the world asks" -body {
    set scene [screen_1280 {110 220 460 580} \
        [list [win 470 126 554 461 554 327] [win 16 588 596 288 420 245] [win 800 588 596 288 420 245]]]
    set plan [arrange::windows $scene]
    list [dict get $plan zoom] [dict get $plan places]
} -result {1.0 {{470 126 1024 587} {16 588 612 876} {684 588 1280 876}}}

# The dumbbells: networks as wide as the canvas, windows asked for over
# them. Four flows leave room under the network; eight flows fill the
# canvas, and the network gives up a little of its size.
foreach {name network zoom} {
    dumbbell-4   {25 158 788 357}  1.0
    dumbbell-8   {22 130 790 590}  0.9
} {
    test windows-moved-$name "the $name's windows move clear of the network and the controls" -body {
        set scene [screen_1280 $network [list $diagram $window1 $window3]]
        set plan [arrange::windows $scene]
        list [dict get $plan zoom] [broken $scene $plan]
    } -result [list $zoom {}]
}

# Any network and any windows: the plan breaks nothing (the windows may
# take more than their share of the canvas when the screen has no other
# room), unless no zoom leaves room for them all, when they are tiled at
# their least sizes.
test windows-any "whatever the network and the windows, the windows break nothing or are tiled" -body {
    expr {srand(5)}
    set bad {}
    for {set run 0} {$run < 40} {incr run} {
        set w [expr {200 + int(rand() * 580)}]
        set h [expr {100 + int(rand() * 600)}]
        set windows {}
        for {set k 0} {$k < 1 + $run % 4} {incr k} {
            set ww [expr {300 + int(rand() * 300)}]
            set wh [expr {200 + int(rand() * 250)}]
            lappend windows [win [expr {int(rand() * 1200)}] [expr {int(rand() * 1000)}] \
                                 $ww $wh [expr {$ww - 100}] [expr {$wh - 40}]]
        }
        set scene [screen_1280 [list 20 130 [expr {20 + $w}] [expr {130 + $h}]] $windows]
        set plan [arrange::windows $scene]
        set problems [broken $scene $plan 0]
        if {![llength $problems]} continue
        # Tiled: at least sizes, on the screen, off the hard areas and each other.
        set tiled [arrange::tile $scene]
        if {[dict get $plan places] ne $tiled} { lappend bad "run $run: $problems" }
    }
    lrange $bad 0 3
} -result {}

# No room for four large windows clear of the network, however far it is
# zoomed out: tiled at their least sizes, where they hide the least of the
# network, off the tool bar, the legend and the status line, and off each
# other.
test windows-tiled "with no room clear of the network the windows are tiled over the least of it" -body {
    set big [win 0 150 700 450 600 350]
    set scene [screen_1280 {17 125 801 865} [list $big $big $big $big]]
    set plan [arrange::windows $scene]
    set places [dict get $plan places]
    set bad {}
    foreach r $places {
        foreach h [dict get $scene hard] { if {[arrange::meet $r $h]} { lappend bad "$r over $h" } }
        foreach q $places { if {$q ne $r && [arrange::meet $q $r]} { lappend bad "$r over $q" } }
    }
    list [dict get $plan zoom] [lmap r $places { list [expr {[lindex $r 2] - [lindex $r 0]}] \
                                                        [expr {[lindex $r 3] - [lindex $r 1]}] }] $bad
} -result {1.0 {{600 350} {600 350} {600 350} {600 350}} {}}

set nfailed $tcltest::numTests(Failed)
tcltest::cleanupTests
exit [expr {$nfailed > 0}]
