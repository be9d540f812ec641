# Where the graph windows that a world file opens go, and how far its
# network is zoomed out to make room for them: display-free, sourced by
# sim.tcl and checked by tests/tcl/arrange_test.tcl. graph::arrange_world
# measures the screen and calls arrange::windows once a world is loaded.
#
# A rectangle is {x0 y0 x1 y1} in screen pixels, x1 and y1 excluded.

namespace eval arrange {
    # The zooms tried, as parts of the zoom at which the network fills the
    # canvas, before the windows may cover it.
    variable shrinks {1.0 0.95 0.9 0.85 0.8 0.75 0.7 0.65 0.6 0.55 0.5}
    # Room kept between the network and a window, pixels.
    variable margin 6
}

proc arrange::area {r} {
    lassign $r x0 y0 x1 y1
    return [expr {max(0, $x1 - $x0) * max(0, $y1 - $y0)}]
}

proc arrange::meet {a b} {
    lassign $a ax0 ay0 ax1 ay1
    lassign $b bx0 by0 bx1 by1
    return [expr {$ax0 < $bx1 && $bx0 < $ax1 && $ay0 < $by1 && $by0 < $ay1}]
}

proc arrange::common {a b} {
    lassign $a ax0 ay0 ax1 ay1
    lassign $b bx0 by0 bx1 by1
    return [arrange::area [list [expr {max($ax0, $bx0)}] [expr {max($ay0, $by0)}] \
                               [expr {min($ax1, $bx1)}] [expr {min($ay1, $by1)}]]]
}

proc arrange::inside {r outer} {
    lassign $r x0 y0 x1 y1
    lassign $outer ox0 oy0 ox1 oy1
    return [expr {$x0 >= $ox0 && $y0 >= $oy0 && $x1 <= $ox1 && $y1 <= $oy1}]
}

# The largest rectangles of `outer` that none of the obstacles meets: each
# free rectangle an obstacle meets gives way to the up to four strips of
# it beside the obstacle, and those inside another free one go.
proc arrange::free_space {outer obstacles} {
    set free [list $outer]
    foreach o $obstacles {
        lassign $o ox0 oy0 ox1 oy1
        set next {}
        foreach f $free {
            if {![arrange::meet $f $o]} {
                lappend next $f
                continue
            }
            lassign $f x0 y0 x1 y1
            if {$ox0 > $x0} { lappend next [list $x0 $y0 $ox0 $y1] }
            if {$ox1 < $x1} { lappend next [list $ox1 $y0 $x1 $y1] }
            if {$oy0 > $y0} { lappend next [list $x0 $y0 $x1 $oy0] }
            if {$oy1 < $y1} { lappend next [list $x0 $oy1 $x1 $y1] }
        }
        set free {}
        foreach f $next {
            set contained 0
            foreach g $next {
                if {$g ne $f && [arrange::inside $f $g]} { set contained 1; break }
            }
            if {!$contained && $f ni $free} { lappend free $f }
        }
    }
    return $free
}

# A window in the free rectangle f, at (x, y) or the nearest spot f
# allows: as large as f allows up to its own size, at least its least size,
# and covering at most `budget` of the canvas (less height, then less
# width, until it does). Returns {x0 y0 x1 y1} or "".
proc arrange::fit_in {win f x y canvas budget} {
    lassign [dict get $win size] w h
    lassign [dict get $win least] lw lh
    lassign $f x0 y0 x1 y1
    set w [expr {min($w, $x1 - $x0)}]
    set h [expr {min($h, $y1 - $y0)}]
    if {$w < $lw || $h < $lh} { return "" }
    while 1 {
        set px [expr {max($x0, min($x, $x1 - $w))}]
        set py [expr {max($y0, min($y, $y1 - $h))}]
        set r [list $px $py [expr {$px + $w}] [expr {$py + $h}]]
        if {[arrange::common $r $canvas] <= $budget} { return $r }
        if {$h > $lh} {
            set h [expr {max($lh, $h - 10)}]
        } elseif {$w > $lw} {
            set w [expr {max($lw, $w - 10)}]
        } else {
            return ""
        }
    }
}

# The best place for a window among the free rectangles: the largest; of
# those, the one that leaves the largest free rectangle for the windows
# still to come (a window in a corner of its place rather than in its
# middle); then the nearest to where the world wanted it. The places tried
# are each free rectangle's corners and its spot nearest that wish.
# Returns a rectangle or "".
proc arrange::best_place {win free canvas budget} {
    lassign [dict get $win wanted] wx wy
    set best ""
    foreach f $free {
        lassign $f x0 y0 x1 y1
        foreach {x y} [list $wx $wy $x0 $y0 $x1 $y0 $x0 $y1 $x1 $y1] {
            set r [arrange::fit_in $win $f $x $y $canvas $budget]
            if {$r eq ""} continue
            set left 0
            foreach g [arrange::free_space $f [list $r]] {
                set left [expr {max($left, [arrange::area $g])}]
            }
            foreach g $free {
                if {$g ne $f && ![arrange::meet $g $r]} { set left [expr {max($left, [arrange::area $g])}] }
            }
            set key [list [arrange::area $r] $left [expr {-hypot([lindex $r 0] - $wx, [lindex $r 1] - $wy)}]]
            if {$best eq "" || [arrange::better $key $bkey]} {
                set best $r
                set bkey $key
            }
        }
    }
    return $best
}

# Whether key a ranks before key b, element by element, larger first.
proc arrange::better {a b} {
    foreach x $a y $b {
        if {$x > $y} { return 1 }
        if {$x < $y} { return 0 }
    }
    return 0
}

# The windows, largest first, clear of the hard areas, of the network and
# of each other: each where it covers none of the canvas if it can, else
# over the canvas, all of them together covering at most `budget` of it;
# each as large as its place allows, or (`least`) at its least size.
# Returns the rectangles in the windows' order, or "" when one finds no
# place.
proc arrange::pack {scene network budget {least 0}} {
    set screen [dict get $scene screen]
    set canvas [dict get $scene canvas]
    set wins [dict get $scene windows]
    if {$least} {
        set wins [lmap win $wins { dict set win size [dict get $win least] }]
    }
    set k 0
    set order [lsort -integer -decreasing -index 1 [lmap win $wins {
        list [incr k] [arrange::area [list 0 0 {*}[dict get $win size]]]
    }]]
    set placed [dict create]
    set taken {}
    foreach o $order {
        set win [lindex $wins [expr {[lindex $o 0] - 1}]]
        set obstacles [concat [dict get $scene hard] $taken [list $network]]
        set r [arrange::best_place $win [arrange::free_space $screen [concat $obstacles [list $canvas]]] \
                   $canvas 0]
        if {$r eq ""} {
            set r [arrange::best_place $win [arrange::free_space $screen $obstacles] $canvas $budget]
        }
        if {$r eq ""} { return "" }
        set budget [expr {$budget - [arrange::common $r $canvas]}]
        lappend taken $r
        dict set placed [lindex $o 0] $r
    }
    return [lmap k [lsort -integer [dict keys $placed]] { dict get $placed $k }]
}

# Windows placed at their least sizes grow back towards their own, each in
# the free place around it, the largest first, within the budget.
proc arrange::grow {scene network budget places} {
    set canvas [dict get $scene canvas]
    set wins [dict get $scene windows]
    set k 0
    set order [lsort -integer -decreasing -index 1 [lmap win $wins {
        list [incr k] [arrange::area [list 0 0 {*}[dict get $win size]]]
    }]]
    foreach o $order {
        set i [expr {[lindex $o 0] - 1}]
        set r [lindex $places $i]
        set others [lreplace $places $i $i]
        set left $budget
        foreach q $others { set left [expr {$left - [arrange::common $q $canvas]}] }
        set free [arrange::free_space [dict get $scene screen] \
                      [concat [dict get $scene hard] [list $network] $others]]
        set best $r
        foreach f $free {
            if {![arrange::inside $r $f]} continue
            set g [arrange::fit_in [lindex $wins $i] $f [lindex $r 0] [lindex $r 1] $canvas $left]
            if {$g ne "" && [arrange::area $g] > [arrange::area $best]} { set best $g }
        }
        lset places $i $best
    }
    return $places
}

# The network's rectangle at part f of its fitted zoom: the canvas shows
# it from its top-left corner.
proc arrange::shrink {network canvas f} {
    variable margin
    lassign $canvas cx cy
    lassign $network x0 y0 x1 y1
    return [list [expr {$cx + round(($x0 - $cx) * $f) - $margin}] \
                 [expr {$cy + round(($y0 - $cy) * $f) - $margin}] \
                 [expr {$cx + round(($x1 - $cx) * $f) + $margin}] \
                 [expr {$cy + round(($y1 - $cy) * $f) + $margin}]]
}

# Where the windows go. scene is a dict:
#   screen   the screen
#   hard     what no window may cover (the tool bar, the legend, the
#            status line); spare, what windows that move keep clear of
#            too (the zoom buttons), which those the world places may
#            cover
#   canvas   the network's canvas, and network, the part of it the network
#            covers at the zoom that fits it to the canvas
#   windows  a dict per window: wanted {x y} (the world file's position),
#            size {w h}, least {w h} (the smallest it is of use at)
#   share    the part of the canvas the windows may cover together when
#            they cannot all stay where the world wants them
# Returns a dict: zoom, the part of the fitted zoom to draw the network
# at, and places, a rectangle per window in their order.
#
# The windows stay where the world wants them, kept on the screen, when
# there they cover none of the network, of the hard areas and of each
# other. Else they move, at the largest zoom for which all find a place
# clear of the network: smaller if need be, into the largest free places
# (off the canvas first, then on it within the share, or beyond it when
# the screen has no other room), or all at their least sizes when the
# largest places leave no room for the last ones. When no zoom lets them,
# the network keeps its fitted zoom and the windows are tiled at their
# least sizes, clear of the hard areas and of each other, where they cover
# the least of the network.
proc arrange::windows {scene} {
    variable shrinks
    set screen [dict get $scene screen]
    set canvas [dict get $scene canvas]
    set network [dict get $scene network]
    set hard [dict get $scene hard]
    lassign $screen sx0 sy0 sx1 sy1
    set as_wanted {}
    set clear 1
    foreach win [dict get $scene windows] {
        lassign [dict get $win size] w h
        lassign [dict get $win wanted] x y
        set x [expr {max($sx0, min($x, $sx1 - $w))}]
        set y [expr {max($sy0, min($y, $sy1 - $h))}]
        set r [list $x $y [expr {$x + $w}] [expr {$y + $h}]]
        foreach o [concat $hard [list $network] $as_wanted] {
            if {[arrange::meet $r $o]} { set clear 0 }
        }
        lappend as_wanted $r
    }
    if {$clear} { return [dict create zoom 1.0 places $as_wanted] }
    dict lappend scene hard {*}[dict get $scene spare]
    set budgets [list [expr {[dict get $scene share] * [arrange::area $canvas]}] \
                     [arrange::area $canvas]]
    foreach f $shrinks {
        foreach budget $budgets {
            set shrunk [arrange::shrink $network $canvas $f]
            set places [arrange::pack $scene $shrunk $budget]
            if {$places eq ""} {
                set places [arrange::pack $scene $shrunk $budget 1]
                if {$places ne ""} { set places [arrange::grow $scene $shrunk $budget $places] }
            }
            if {$places ne ""} { return [dict create zoom $f places $places] }
        }
    }
    return [dict create zoom 1.0 places [arrange::tile $scene]]
}

# The windows at their least sizes, in order, each where it covers the
# least of the network, clear of the hard areas and of each other as far
# as the screen allows.
proc arrange::tile {scene} {
    set screen [dict get $scene screen]
    set network [dict get $scene network]
    set wins [dict get $scene windows]
    set taken {}
    set places {}
    foreach win $wins {
        lassign [dict get $win least] w h
        lassign [dict get $win wanted] wx wy
        set best ""
        foreach f [arrange::free_space $screen [concat [dict get $scene hard] $taken]] {
            lassign $f x0 y0 x1 y1
            if {$x1 - $x0 < $w || $y1 - $y0 < $h} continue
            # The corners of the free place, and the spot nearest the wish.
            foreach {x y} [list $x0 $y0 [expr {$x1 - $w}] $y0 $x0 [expr {$y1 - $h}] \
                               [expr {$x1 - $w}] [expr {$y1 - $h}] \
                               [expr {max($x0, min($wx, $x1 - $w))}] [expr {max($y0, min($wy, $y1 - $h))}]] {
                set r [list $x $y [expr {$x + $w}] [expr {$y + $h}]]
                set key [list [arrange::common $r $network] [expr {hypot($x - $wx, $y - $wy)}]]
                if {$best eq "" || [lindex $key 0] < [lindex $bkey 0]
                        || ([lindex $key 0] == [lindex $bkey 0] && [lindex $key 1] < [lindex $bkey 1])} {
                    set best $r
                    set bkey $key
                }
            }
        }
        if {$best eq ""} {
            set x [expr {max([lindex $screen 0], min($wx, [lindex $screen 2] - $w))}]
            set y [expr {max([lindex $screen 1], min($wy, [lindex $screen 3] - $h))}]
            set best [list $x $y [expr {$x + $w}] [expr {$y + $h}]]
        }
        lappend taken $best
        lappend places $best
    }
    return $places
}
