# Zooming in on part of a plot, in the real program started with
#   -s 1 worlds/newreno-recovery.world 50000
# A drag across the window graph's plotting area shows the rectangle it
# spans, its ends on round numbers: the curve is cut at the area's edges,
# the recovery band too, and the axes stay through more data and a resize
# while the autoscaled ones follow the data unseen. A double-click or View >
# Whole graph gives back the axes an unzoomed graph of the same run has. A
# click, or a drag begun off the area, zooms nothing; the sequence graph's
# dots outside the zoomed area are not drawn.

source [file join [file dirname [info script]] driver_lib.tcl]

set ticks 0
rename update_time real_update_time
proc update_time {} { incr ::ticks; real_update_time }

proc axes {c} {
    lmap k {xlo xhi ylo yhi} { set plot::P($c,$k) }
}

# A drag with button 1 between two canvas positions, as a user makes it.
proc drag {c x0 y0 x1 y1} {
    event generate $c <Enter> -x $x0 -y $y0
    event generate $c <Motion> -x $x0 -y $y0
    event generate $c <ButtonPress-1> -x $x0 -y $y0
    event generate $c <Motion> -x [expr {($x0 + $x1) / 2}] -y [expr {($y0 + $y1) / 2}] -state 256
    event generate $c <Motion> -x $x1 -y $y1 -state 256
    event generate $c <ButtonRelease-1> -x $x1 -y $y1
    update
}

# The same drag from one point of the plot to another, in its units.
proc drag_values {c x0 y0 x1 y1} {
    drag $c [plot::px $c $x0] [plot::py $c $y0] [plot::px $c $x1] [plot::py $c $y1]
}

# The canvas items of a tag that reach outside the plotting area by more
# than `slack` pixels (a line's width, a dot's radius).
proc outside_area {c tag slack} {
    set x0 [expr {$plot::P($c,px0) - $slack}] ; set x1 [expr {$plot::P($c,px1) + $slack}]
    set y1 [expr {$plot::P($c,py1) - $slack}] ; set y0 [expr {$plot::P($c,py0) + $slack}]
    set out {}
    foreach id [$c find withtag $tag] {
        lassign [$c bbox $id] a b d e
        if {$a < $x0 || $d > $x1 || $b < $y1 || $e > $y0} { lappend out [$c bbox $id] }
    }
    return $out
}

# The leftmost and the rightmost x of the window's line, drawn as one item
# or piece by piece as points came.
proc line_span {c} {
    set xs {}
    foreach id [$c find withtag data] {
        foreach {x y} [$c coords $id] { lappend xs [expr {round($x)}] }
    }
    list [tcl::mathfunc::min {*}$xs] [tcl::mathfunc::max {*}$xs]
}

proc hint_shown {c} {
    expr {[lsearch [lmap id [$c find withtag axis] {
        if {[$c type $id] ne "text"} continue
        $c itemcget $id -text
    }] "double-click: whole graph"] >= 0}
}

proc double_click {c x y} {
    # Event times the X server's 32 bits hold, far from those of the drags
    # before (0), close to each other.
    set t 100000
    foreach dt {0 60} {
        event generate $c <ButtonPress-1> -x $x -y $y -time [expr {$t + $dt}]
        event generate $c <ButtonRelease-1> -x $x -y $y -time [expr {$t + $dt + 20}]
    }
    update
}

set c .ss1.c
tolm_delay 1
.tb.speed.m invoke [lsearch {normal fast express} fast]
set ui::rate 1
ui::rate_switched

# --- At 17 ms, before the losses: axes of 0 to 20 ms ----------------------
run_to 17000
set before [axes $c]
check_eq "the window graph's axes" $before {0 20 0 20}

# A click, and a drag begun on the legend row above the area, zoom nothing.
set px [plot::px $c 10] ; set py [plot::py $c 1]
drag $c $px $py [expr {$px + 3}] [expr {$py + 3}]
drag $c $px 4 [expr {$px + 80}] [expr {$py + 40}]
check_eq "a click or a drag off the area keeps the axes" [list [axes $c] $plot::P($c,whole)] [list $before ""]

# Where the window holds at 12.8 KB, and where fast retransmit's 0.5 KB
# and the inflation to 17.4 KB at 18 ms are to come: a drag from (20 ms,
# 5 KB) up to (10 ms, 15 KB), whose ends, a pixel out, come back round.
drag_values $c 20 5 10 15
check_eq "the drag's rectangle becomes the axes" [axes $c] {10 20 5 15}
check_eq "... and the autoscaled ones are kept" $plot::P($c,whole) $before
check "the graph says how to get back" [hint_shown $c]
check_eq "a click on the zoomed graph keeps it" \
    [apply {{c} {
        set x [plot::px $c 15] ; set y [plot::py $c 10]
        drag $c $x $y [expr {$x + 2}] [expr {$y + 2}]
        axes $c
    }} $c] {10 20 5 15}

# --- The run goes on: the zoomed axes stay, the others follow ------------
run_to 50000
check_eq "more data keep the zoomed axes" [axes $c] {10 20 5 15}
check_eq "the curve, drawn as it came, stays on the plotting area" [outside_area $c data 3] {}
check_eq "... from the area's left edge to its right" [line_span $c] \
    [list $plot::P($c,px0) $plot::P($c,px1)]
check_eq "the recovery band lies on the area" [outside_area $c band 2] {}
check_eq "... up to its right edge, the recovery going on past 20 ms" \
    [lindex [$c coords [lindex [$c find withtag band] 0]] 2] $plot::P($c,px1).0
set order [$c find all]
check "the band lies behind the curve" \
    [expr {[lsearch $order [lindex [$c find withtag band] 0]] < [lsearch $order [lindex [$c find withtag data] 0]]}]
lassign $plot::P($c,whole) xlo xhi ylo yhi
set beyond {}
foreach {x y} $plot::P($c,data,sending) {
    if {$x < $xlo || $x > $xhi || $y < $ylo || $y > $yhi} { lappend beyond $x $y }
}
check "the autoscaled axes grew, unseen, to hold every point" \
    [expr {$plot::P($c,whole) ne $before && $beyond eq ""}] "$plot::P($c,whole), beyond: [lrange $beyond 0 9]"
screenshot zoomed
wm geometry .ss1 900x420
update
check_eq "a resize keeps the zoomed axes" [axes $c] {10 20 5 15}
check_eq "... and draws the curve again, on the area, edge to edge" \
    [list [outside_area $c data 3] [line_span $c]] [list {} [list $plot::P($c,px0) $plot::P($c,px1)]]

# The sequence graph: the dots outside a zoomed area are not drawn.
set s .sn1.c
wm geometry .sn1 700x420
update
set dots [llength [$s find withtag data]]
drag_values $s 20 100000 40 0
check_eq "the sequence graph zooms in" [axes $s] {20 40 0 100000}
set shown [llength [$s find withtag data]]
check "... drawing fewer dots, all on its area" \
    [expr {$shown > 0 && $shown < $dots && [outside_area $s data 6] eq ""}] \
    "$shown of $dots, [lrange [outside_area $s data 6] 0 3] off [axes $s] at $plot::P($s,px0)..$plot::P($s,px1), $plot::P($s,py1)..$plot::P($s,py0)"
.sn1.menu.view invoke 0
check_eq "View > Whole graph draws them all again" [llength [$s find withtag data]] $dots

# --- Back to the whole graph ------------------------------------------------
double_click $c [plot::px $c 15] [plot::py $c 10]
set whole [axes $c]
check_eq "a double-click leaves the zoom" $plot::P($c,whole) ""
check "the hint goes" [expr {![hint_shown $c]}]
drag_values $c 20 10 40 0
check "zoomed in again" [expr {$plot::P($c,whole) ne ""}]
.ss1.menu.view invoke 0
check_eq "View > Whole graph leaves it too, for the same axes" [axes $c] $whole

# The same run, never zoomed, ends with the same axes.
ui::reload
update
check_eq "a reload starts the graph unzoomed" $plot::P($c,whole) ""
run_to 50000
check_eq "an unzoomed run has the axes the whole graph came back to" [axes $c] $whole

finish_by {destroy .}
