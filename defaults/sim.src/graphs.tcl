# Graph windows: the frame every one has (File menu, PostScript, placement
# on the screen, the list of those open), the x-y plot with autoscaled axes
# and a legend, and the congestion-window and sequence-number graphs made
# of it. The space-time diagram (space_time.tcl) and the node dialogs
# (node_dialog.tcl) are windows of this kind too. Sourced by sim.tcl.

# --- Graph windows: common frame, placement, PostScript --------------------

namespace eval graph {
    # What tolm_nodes said of the loaded network's nodes, by number.
    variable nodes {}
    # While a world is read, the windows its graph lines open wait, hidden,
    # with the positions they ask for, to be placed once the whole network
    # is drawn (graph::arrange_world).
    variable reading 0
    variable from_world [dict create]
    # The part of the canvas that a world's windows may cover together
    # when they cannot stay where it puts them.
    variable canvas_share [expr {1 / 3.0}]
}

# Toplevel graph window with a File menu; `canvas` is what gets printed.
# Its title row, $w.title, says what it shows (many desktops, and the test
# display, show no title bars); the caller places it at the top.
proc graph::window {w title pos canvas} {
    toplevel $w -background $theme::ui_bg
    wm title $w $title
    wm protocol $w WM_DELETE_WINDOW [list graph::close $w]
    menu $w.menu -tearoff 0
    $w configure -menu $w.menu
    $w.menu add cascade -label File -menu $w.menu.file -underline 0
    menu $w.menu.file -tearoff 0
    $w.menu.file add command -label "Save as PostScript\u2026" \
        -command [list graph::save_ps $w $canvas]
    $w.menu.file add command -label "Close" -command [list graph::close $w]
    ttk::label $w.title -text $title -style GraphTitle.TLabel -anchor w
    return $w
}

# The height of a graph window's title row.
proc graph::title_height {} {
    return [expr {[font metrics SimBold -linespace] + 6}]
}

# The loaded network's nodes, from the program; none while it has no
# network.
proc graph::learn_nodes {} {
    variable nodes {}
    if {[catch {tolm_nodes} list]} return
    foreach n $list { dict set nodes [dict get $n node] $n }
}

proc graph::node_numbers {} {
    variable nodes
    return [dict keys $nodes]
}

# The title of graph window w, from its name and what is known of the nodes.
proc graph::title_of {w} {
    variable nodes
    if {[regexp {^\.(ss|sn)([0-9]+)$} $w -> kind n]} {
        return [simlib::graph_title $kind $n "" $nodes]
    }
    if {[regexp {^\.st_([0-9]+)_([0-9]+)$} $w -> a b]} {
        return [simlib::graph_title st $st::S($w,left) [expr {$st::S($w,left) == $a ? $b : $a}]]
    }
    return [wm title $w]
}

# The windows opened while a world was read learn its nodes' TCPs and
# peers once the whole network is there.
proc graph::retitle_all {} {
    foreach w [graph::all] {
        if {![winfo exists $w.title]} continue
        set title [graph::title_of $w]
        wm title $w $title
        $w.title configure -text $title
    }
}

# Shows the window at a world file's "+x+y", kept on the screen. A window
# opened from a menu or by a message comes below the tool bar, a little
# further down and right than the one opened before it, never over the
# controls.
proc graph::place {w pos} {
    variable cascade
    variable reading
    variable from_world
    if {$reading && $pos ne ""} {
        wm withdraw $w
        dict set from_world $w $pos
        return
    }
    if {![info exists cascade]} { set cascade 0 }
    if {$pos eq ""} {
        set k [expr {$cascade % 6}]
        incr cascade
        set pos +[expr {[winfo rootx .] + 60 + 30 * $k}]+[expr {[winfo rooty .] + 150 + 30 * $k}]
    }
    update idletasks
    set h [expr {[winfo reqheight $w] + [graph::menubar_height $w]}]
    set p [simlib::clamp_position $pos [winfo reqwidth $w] $h \
        [winfo screenwidth $w] [winfo screenheight $w]]
    if {$p ne ""} { wm geometry $w $p }
}

# The height of a window's menu bar, which its requested height leaves out:
# Tk draws the bar as a clone of the menu, named with a "#".
proc graph::menubar_height {w} {
    set h 0
    foreach c [winfo children $w] {
        if {[winfo class $c] eq "Menu" && [string match *#* [winfo name $c]]} {
            set h [expr {max($h, [winfo reqheight $c])}]
        }
    }
    return $h
}

# A window's rectangle on the screen, from the top of its menu bar, which
# is where its position puts it.
proc graph::rect_of {w} {
    if {[winfo toplevel $w] eq $w} {
        set top [lindex [split [wm geometry $w] +] 2]
    } else {
        set top [winfo rooty $w]
    }
    return [list [winfo rootx $w] $top [expr {[winfo rootx $w] + [winfo width $w]}] \
                [expr {[winfo rooty $w] + [winfo height $w]}]]
}

# The smallest size, menu bar included, at which a graph window still
# serves: a plot a little over half its height, the space-time diagram
# with 160 pixels of time, a message window whole.
proc graph::least_size {w} {
    set bar [graph::menubar_height $w]
    set width [winfo reqwidth $w]
    set height [expr {[winfo reqheight $w] + $bar}]
    if {[winfo exists $w.c] && [plot::exists $w.c]} {
        return [list [expr {min($width, 420)}] \
                    [expr {min($height, $bar + [graph::title_height] + 190)}]]
    }
    if {[string match .st_* $w]} {
        return [list $width [expr {min($height, $height - [winfo reqheight $w.c] + 160)}]]
    }
    return [list $width $height]
}

# Places the windows the world's graph lines opened, now that the network
# is drawn at the zoom that fits it: where the world wants them when they
# hide none of the network, the tool bar, the legend, the status line and
# each other there; else where arrange::windows finds room (clear of the
# zoom buttons too), the network zoomed out a little when that makes room.
# They then come on the screen.
proc graph::arrange_world {} {
    variable from_world
    variable canvas_share
    set wins [dict filter $from_world script {w pos} { winfo exists $w }]
    set from_world [dict create]
    if {![dict size $wins]} return
    update idletasks
    set top [lindex [split [wm geometry .] +] 2]
    set left [winfo rootx .]
    set right [expr {$left + [winfo width .]}]
    set cx [winfo rootx .c]
    set cy [winfo rooty .c]
    set canvas [list $cx $cy [expr {$cx + [winfo width .c]}] [expr {$cy + [winfo height .c]}]]
    set network $canvas
    set bb [.c bbox comp relation]
    if {$bb ne ""} {
        lassign $bb x0 y0 x1 y1
        set dx [expr {$cx - [.c canvasx 0]}]
        set dy [expr {$cy - [.c canvasy 0]}]
        set network [list [expr {round($x0 + $dx)}] [expr {round($y0 + $dy)}] \
                          [expr {round($x1 + $dx)}] [expr {round($y1 + $dy)}]]
    }
    set windows {}
    dict for {w pos} $wins {
        if {![regexp {^\+(-?[0-9]+)\+(-?[0-9]+)$} $pos -> x y]} { set x 0; set y 0 }
        lappend windows [dict create wanted [list $x $y] \
            size [list [winfo reqwidth $w] [expr {[winfo reqheight $w] + [graph::menubar_height $w]}]] \
            least [graph::least_size $w]]
    }
    set scene [dict create \
        screen [list 0 0 [winfo screenwidth .] [winfo screenheight .]] \
        hard [list [list $left $top $right $cy] [graph::rect_of .legend] [graph::rect_of .sb]] \
        spare [list [graph::rect_of .net.bottom]] \
        canvas $canvas network $network share $canvas_share windows $windows]
    set plan [arrange::windows $scene]
    if {[dict get $plan zoom] < 1} {
        net::set_zoom [expr {$net::zoom * [dict get $plan zoom]}]
        net::tidy
        .c xview moveto 0
        .c yview moveto 0
    }
    foreach w [dict keys $wins] r [dict get $plan places] {
        lassign $r x0 y0 x1 y1
        set h [expr {$y1 - $y0 - [graph::menubar_height $w]}]
        wm geometry $w [expr {$x1 - $x0}]x$h+$x0+$y0
        wm deiconify $w
    }
}

proc graph::show {w} {
    wm deiconify $w
    raise $w
}

# A window that is open already comes to the front, moved to the world
# file's position when one is given. Returns 0 when it is not open yet.
proc graph::bring_forward {w pos} {
    variable reading
    if {![winfo exists $w]} { return 0 }
    # A world that names a window twice: it waits, hidden, for its place.
    if {!$reading} { graph::show $w }
    if {$pos ne ""} { graph::place $w $pos }
    return 1
}

proc graph::all {} {
    set out {}
    foreach w [winfo children .] {
        if {[regexp {^\.(st_[0-9]+_[0-9]+|ss[0-9]+|sn[0-9]+|node[0-9]+)$} $w]} {
            lappend out $w
        }
    }
    return [lsort -dictionary $out]
}

proc graph::close {w} {
    plot::forget $w.c
    st::forget $w
    destroy $w
}

proc graph::close_all {} {
    foreach w [graph::all] { graph::close $w }
}

proc graph::save_ps {w c} {
    set name [string map {" " _} [wm title $w]]
    set f [tk_getSaveFile -parent $w -title "Save as PostScript" \
        -defaultextension .ps -initialfile [regsub -all {[^A-Za-z0-9_.-]} $name ""].ps \
        -filetypes {{"PostScript" {.ps .eps}}}]
    if {$f eq ""} return
    if {[catch {$c postscript -file $f -colormode color} err]} {
        ui::say "Could not save $f: $err" error
    } else {
        ui::say "Saved [file tail $f]"
    }
}

# --- Plot: reusable x-y graph with autoscaled axes and a legend -------------
#
# Data are kept per series so that a change of range or size can redraw;
# points go on the canvas one by one as they come. A point outside the axes
# doubles the range toward it, so the full redraws stay few. Points that
# land on the pixel of the last drawn point of their series are not drawn.
# A series of shape "band" holds periods of time instead of points
# (plot::band): shaded columns behind the curves, the whole height of the
# plotting area, that join the legend with the first one.
#
# A drag across the plotting area zooms in on the rectangle it spans, so
# that a detail the autoscaled axes squeeze (a window's curve under the
# spikes of fast recovery) can be read: the axes then stay where the drag
# put them, the curves are cut at the area's edges, and points outside it
# are kept but not drawn. A double-click, or View > Whole graph, goes back
# to the autoscaled axes, which have followed the data meanwhile.

namespace eval plot {
    variable P
    # Points kept per series; the oldest quarter goes when it is exceeded.
    variable keep 200000
    # The narrowest band, in pixels: a period far shorter than a pixel
    # still shows. Bands narrower than band_edged have no edges, so that
    # many short periods read as a shade rather than a row of lines.
    variable band_least 3
    variable band_edged 8
    # Pixels a drag must span each way to zoom: less is a click.
    variable drag_least 6
}

# Margins around the plotting area follow the font size: a row for the
# legend and one for the y-axis name above, the tick labels and the x-axis
# name below, room for seven-digit tick labels on the left.
proc plot::margins {} {
    set small [font metrics SimSmall -linespace]
    set text [font metrics TkDefaultFont -linespace]
    return [list [expr {[font measure SimSmall "0\u20090000\u2009000"] + 18}] 24 \
                [expr {$small + $text + 20}] [expr {$small + $text + 20}]]
}

# Default plot size, grown with the screen's resolution.
proc plot::default_size {} {
    set f [expr {max(1.0, [tk scaling] / 1.333)}]
    # Short enough that on a 1280x1024 screen two rows of graph windows,
    # their title rows included, fit below the main window's controls and
    # above its legend and its status line.
    set h [expr {min(round(340 * $f), max(200, round(0.24 * [winfo screenheight .])))
                 - [graph::title_height]}]
    return [list [expr {round(560 * $f)}] $h]
}

# series: list of {key label colour shape}, shape one of step dot square
# triangle band.
proc plot::create {c xlabel ylabel series args} {
    variable P
    lassign [plot::default_size] width height
    set o [dict merge [list -width $width -height $height -xrange {0 1} -yrange {0 10} \
                           -legend all] $args]
    canvas $c -width [dict get $o -width] -height [dict get $o -height] \
        -background $theme::canvas_bg -highlightthickness 0 -borderwidth 0
    array unset P $c,*
    set P($c,xlabel) $xlabel
    set P($c,ylabel) $ylabel
    set P($c,series) $series
    set P($c,x0range) [dict get $o -xrange]
    set P($c,y0range) [dict get $o -yrange]
    # all: every series in the legend; drawn: those with points so far.
    set P($c,legend) [dict get $o -legend]
    foreach s $series {
        lassign $s key label color shape
        set P($c,color,$key) $color
        set P($c,shape,$key) $shape
    }
    plot::reset $c
    plot::layout $c [dict get $o -width] [dict get $o -height]
    bind $c <Configure> [list plot::resized $c %w %h]
    bind $c <ButtonPress-1> [list plot::drag_begin $c %x %y]
    bind $c <B1-Motion> [list plot::drag_move $c %x %y]
    bind $c <ButtonRelease-1> [list plot::drag_end $c %x %y]
    bind $c <Double-Button-1> [list plot::whole $c]
    return $c
}

proc plot::reset {c} {
    variable P
    lassign $P($c,x0range) P($c,xlo) P($c,xhi)
    lassign $P($c,y0range) P($c,ylo) P($c,yhi)
    # While zoomed in, the autoscaled axes {xlo xhi ylo yhi}, which go on
    # growing with the data; "" while they are the ones shown.
    set P($c,whole) ""
    foreach s $P($c,series) {
        set key [lindex $s 0]
        set P($c,data,$key) {}
        set P($c,last,$key) {}
        # The canvas items of the band that goes on, drawn up to now.
        set P($c,open,$key) {}
    }
    # The earliest and the latest time the plot has been given.
    set P($c,since) ""
    set P($c,now) ""
}

proc plot::forget {c} {
    variable P
    array unset P $c,*
}

proc plot::exists {c} {
    variable P
    return [info exists P($c,xlo)]
}

proc plot::layout {c w h} {
    variable P
    lassign [plot::margins] left right top bottom
    set P($c,px0) $left
    set P($c,px1) [expr {max($left + 50, $w - $right)}]
    set P($c,py0) [expr {max($top + 50, $h - $bottom)}]   ;# bottom of the area
    set P($c,py1) $top                                    ;# top of the area
    set P($c,w) $w
    set P($c,h) $h
}

proc plot::resized {c w h} {
    variable P
    if {![info exists P($c,w)] || ($w == $P($c,w) && $h == $P($c,h))} return
    plot::layout $c $w $h
    plot::redraw $c
}

proc plot::px {c x} {
    variable P
    return [expr {round([simlib::map $x $P($c,xlo) $P($c,xhi) $P($c,px0) $P($c,px1)])}]
}

proc plot::py {c y} {
    variable P
    return [expr {round([simlib::map $y $P($c,ylo) $P($c,yhi) $P($c,py0) $P($c,py1)])}]
}

# The pixel of value y, kept on the plotting area: a curve zoomed in on
# runs along its edge where it leaves it.
proc plot::py_within {c y} {
    variable P
    return [plot::py $c [expr {min(max($y, $P($c,ylo)), $P($c,yhi))}]]
}

# Axes {xlo xhi ylo yhi} grown to hold the point x, y.
proc plot::grown {axes x y} {
    lassign $axes xlo xhi ylo yhi
    return [list {*}[simlib::expand_range $xlo $xhi $x] {*}[simlib::expand_range $ylo $yhi $y]]
}

# Adds one point to a series. Constant time unless the axes must grow.
proc plot::add {c key x y} {
    variable P
    variable keep
    if {![info exists P($c,data,$key)]} return
    plot::saw $c $x
    set first [expr {![llength $P($c,data,$key)]}]
    lappend P($c,data,$key) $x $y
    if {[llength $P($c,data,$key)] > 2 * $keep} {
        set P($c,data,$key) [lrange $P($c,data,$key) [expr {$keep / 2}] end]
    }
    set outside [expr {$x < $P($c,xlo) || $x > $P($c,xhi) || $y < $P($c,ylo) || $y > $P($c,yhi)}]
    if {$P($c,whole) ne ""} {
        if {$outside} { set P($c,whole) [plot::grown $P($c,whole) $x $y] }
    } elseif {$outside} {
        lassign [plot::grown [list $P($c,xlo) $P($c,xhi) $P($c,ylo) $P($c,yhi)] $x $y] \
            P($c,xlo) P($c,xhi) P($c,ylo) P($c,yhi)
        plot::redraw $c
        return
    }
    if {$first && $P($c,legend) eq "drawn"} {
        # The series joins the legend.
        plot::redraw $c
        return
    }
    # Zoomed in: a point beside the area waits unseen, but a step curve
    # that leaves it on the right runs to its edge; a step curve runs along
    # the area's top or bottom edge while it is above or below.
    if {$x < $P($c,xlo) || $x > $P($c,xhi)} {
        if {$x > $P($c,xhi) && $P($c,shape,$key) eq "step" && [llength $P($c,last,$key)]} {
            plot::draw_point $c $key $P($c,px1) [lindex $P($c,last,$key) 1]
        }
        return
    }
    if {$outside} {
        if {$P($c,shape,$key) ne "step"} return
        set y [expr {min(max($y, $P($c,ylo)), $P($c,yhi))}]
    }
    plot::draw_point $c $key [plot::px $c $x] [plot::py $c $y]
    plot::stretch_bands $c
}

# Time x has come: a band that goes on reaches it.
proc plot::saw {c x} {
    variable P
    if {$P($c,since) eq "" || $x < $P($c,since)} { set P($c,since) $x }
    if {$P($c,now) eq "" || $x > $P($c,now)} { set P($c,now) $x }
}

# A period of a band series begins (on) or ends at time x. Drawn at once,
# and a band that goes on follows the curves to the latest time given.
proc plot::band {c key on x} {
    variable P
    variable keep
    if {![info exists P($c,data,$key)] || $P($c,shape,$key) ne "band"} return
    set before $P($c,data,$key)
    if {$on} {
        set after [simlib::period_begin $before $x]
    } else {
        set after [simlib::period_end $before $x $P($c,since)]
    }
    plot::saw $c $x
    if {$after eq $before} return
    if {[llength $after] > 2 * $keep} {
        set after [lrange $after [expr {$keep / 2}] end]
    }
    set P($c,data,$key) $after
    if {$P($c,whole) ne ""} {
        # Zoomed in: the whole graph's time axis follows unseen, and the
        # period is drawn as far as it lies on the area.
        lassign $P($c,whole) xlo xhi ylo yhi
        set P($c,whole) [list {*}[simlib::expand_range $xlo $xhi $x] $ylo $yhi]
        if {![llength $before]} {
            plot::redraw $c
            return
        }
    } elseif {$x < $P($c,xlo) || $x > $P($c,xhi) || ![llength $before]} {
        # Beyond the axes, or the series' first period, which brings its
        # entry into the legend.
        lassign [simlib::expand_range $P($c,xlo) $P($c,xhi) $x] P($c,xlo) P($c,xhi)
        plot::redraw $c
        return
    }
    # Only the period that changed: the one that goes on, or the one that
    # just ended, drawn again.
    $c delete {*}$P($c,open,$key)
    set P($c,open,$key) {}
    plot::draw_bands $c $key [lrange $after end-1 end]
}

# Draws periods of a band series (all of them by default); the items of
# one that goes on are kept for plot::stretch_bands.
proc plot::draw_bands {c key {periods ""}} {
    variable P
    variable band_least
    variable band_edged
    if {$periods eq ""} { set periods $P($c,data,$key) }
    set y0 $P($c,py0) ; set y1 $P($c,py1)
    set col $P($c,color,$key)
    set fill [theme::shade $col 7]
    set edge [theme::shade $col 2]
    set tags [list band band:$key]
    foreach column [simlib::period_columns $periods $P($c,now) $P($c,xlo) $P($c,xhi) \
                        $P($c,px0) $P($c,px1) $band_least] {
        lassign $column left right open
        set ids [list [$c create rectangle $left $y1 $right $y0 -fill $fill -outline "" \
                           -tags $tags]]
        # A period that goes on shows where it began, and has no right
        # edge: it is not over.
        set edged [expr {$right - $left >= $band_edged}]
        if {$edged || $open} {
            lappend ids [$c create line $left $y1 $left $y0 -fill $edge -tags $tags]
        }
        if {$open} {
            set P($c,open,$key) $ids
        } elseif {$edged} {
            $c create line $right $y1 $right $y0 -fill $edge -tags $tags
        }
    }
    # Behind the grid and the curves, on the plotting area.
    $c raise band:$key plotarea
}

# Bands that go on reach the latest time given.
proc plot::stretch_bands {c} {
    variable P
    variable band_least
    foreach s $P($c,series) {
        set key [lindex $s 0]
        if {![llength $P($c,open,$key)]} continue
        set fill [lindex $P($c,open,$key) 0]
        lassign [$c coords $fill] left y1 right y0
        set right [expr {min($P($c,px1), max($left + $band_least, [plot::px $c $P($c,now)]))}]
        $c coords $fill $left $y1 $right $y0
    }
}

proc plot::draw_point {c key px py} {
    variable P
    set last $P($c,last,$key)
    set col $P($c,color,$key)
    switch -- $P($c,shape,$key) {
        step {
            if {$last eq ""} {
                set P($c,last,$key) [list $px $py]
                return
            }
            lassign $last lx ly
            if {$lx == $px && $ly == $py} return
            $c create line $lx $ly $px $ly $px $py -fill $col -width 2 -tags data
        }
        default {
            if {$last eq [list $px $py]} return
            plot::marker $c $P($c,shape,$key) $px $py $col data
        }
    }
    set P($c,last,$key) [list $px $py]
}

proc plot::marker {c shape x y col tags} {
    switch -- $shape {
        dot {
            $c create oval [expr {$x - 3}] [expr {$y - 3}] [expr {$x + 3}] [expr {$y + 3}] \
                -fill $col -outline $col -tags $tags
        }
        square {
            $c create rectangle [expr {$x - 3}] [expr {$y - 3}] [expr {$x + 3}] [expr {$y + 3}] \
                -fill "" -outline $col -width 1.5 -tags $tags
        }
        triangle {
            $c create polygon $x [expr {$y - 4}] [expr {$x + 4}] [expr {$y + 3}] \
                [expr {$x - 4}] [expr {$y + 3}] -fill $col -outline $col -tags $tags
        }
        step {
            $c create line [expr {$x - 9}] $y [expr {$x + 9}] $y -fill $col -width 2 -tags $tags
        }
        band {
            $c create rectangle [expr {$x - 8}] [expr {$y - 6}] [expr {$x + 8}] [expr {$y + 6}] \
                -fill [theme::shade $col 7] -outline [theme::shade $col 2] -tags $tags
        }
    }
}

proc plot::redraw {c} {
    variable P
    set zoomed [expr {$P($c,whole) ne ""}]
    $c delete all
    plot::draw_axes $c
    foreach s $P($c,series) {
        set key [lindex $s 0]
        set P($c,last,$key) {}
        if {$P($c,shape,$key) eq "band"} {
            set P($c,open,$key) {}
            plot::draw_bands $c $key
        } elseif {$P($c,shape,$key) eq "step"} {
            # One line item for the whole series, corners at pixel resolution.
            set pts {}
            set lx "" ; set ly ""
            set data $P($c,data,$key)
            set py_of plot::py
            if {$zoomed} {
                set data [simlib::steps_within $data $P($c,xlo) $P($c,xhi)]
                set py_of plot::py_within
            }
            foreach {x y} $data {
                set px [plot::px $c $x]
                set py [$py_of $c $y]
                if {$lx eq ""} {
                    lappend pts $px $py
                } elseif {$px != $lx || $py != $ly} {
                    lappend pts $px $ly $px $py
                } else continue
                set lx $px ; set ly $py
            }
            if {[llength $pts] >= 4} {
                $c create line {*}$pts -fill $P($c,color,$key) -width 2 -tags data
            }
            if {$lx ne ""} { set P($c,last,$key) [list $lx $ly] }
        } else {
            foreach {x y} $P($c,data,$key) {
                if {$zoomed && ($x < $P($c,xlo) || $x > $P($c,xhi)
                                || $y < $P($c,ylo) || $y > $P($c,yhi))} continue
                plot::draw_point $c $key [plot::px $c $x] [plot::py $c $y]
            }
        }
    }
    $c raise legend
}

# --- Zooming in on part of a plot -------------------------------------------

# Shows the part xlo..xhi, ylo..yhi of the plot, whatever comes later.
proc plot::zoom {c xlo xhi ylo yhi} {
    variable P
    if {$P($c,whole) eq ""} {
        set P($c,whole) [list $P($c,xlo) $P($c,xhi) $P($c,ylo) $P($c,yhi)]
    }
    lassign [list $xlo $xhi $ylo $yhi] P($c,xlo) P($c,xhi) P($c,ylo) P($c,yhi)
    plot::redraw $c
}

# Back to the autoscaled axes, which hold all the data.
proc plot::whole {c} {
    variable P
    if {![plot::exists $c] || $P($c,whole) eq ""} return
    lassign $P($c,whole) P($c,xlo) P($c,xhi) P($c,ylo) P($c,yhi)
    set P($c,whole) ""
    plot::redraw $c
}

# A canvas position kept on the plotting area.
proc plot::on_area {c x y} {
    variable P
    return [list [expr {min(max($x, $P($c,px0)), $P($c,px1))}] \
                 [expr {min(max($y, $P($c,py1)), $P($c,py0))}]]
}

# A drag that begins on the plotting area draws the rectangle it spans;
# its release zooms in on it.
proc plot::drag_begin {c x y} {
    variable P
    if {![plot::exists $c]} return
    if {$x < $P($c,px0) || $x > $P($c,px1) || $y < $P($c,py1) || $y > $P($c,py0)} return
    set P($c,drag) [list $x $y]
}

proc plot::drag_move {c x y} {
    variable P
    if {![info exists P($c,drag)]} return
    # Made anew each time: a redraw for new data may have taken it away.
    $c delete zoombox
    $c create rectangle {*}$P($c,drag) {*}[plot::on_area $c $x $y] \
        -outline $theme::ink -dash {4 3} -tags zoombox
}

proc plot::drag_end {c x y} {
    variable P
    variable drag_least
    if {![info exists P($c,drag)]} return
    lassign $P($c,drag) x0 y0
    lassign [plot::on_area $c $x $y] x1 y1
    unset P($c,drag)
    $c delete zoombox
    if {abs($x1 - $x0) < $drag_least || abs($y1 - $y0) < $drag_least} return
    set at_x [lmap px [list $x0 $x1] { simlib::map $px $P($c,px0) $P($c,px1) $P($c,xlo) $P($c,xhi) }]
    set at_y [lmap py [list $y0 $y1] { simlib::map $py $P($c,py0) $P($c,py1) $P($c,ylo) $P($c,yhi) }]
    set xs [simlib::zoom_range {*}$at_x [expr {double($P($c,xhi) - $P($c,xlo)) / ($P($c,px1) - $P($c,px0))}]]
    set ys [simlib::zoom_range {*}$at_y [expr {double($P($c,yhi) - $P($c,ylo)) / ($P($c,py0) - $P($c,py1))}]]
    if {$xs eq "" || $ys eq ""} return
    plot::zoom $c {*}$xs {*}$ys
}

proc plot::draw_axes {c} {
    variable P
    set x0 $P($c,px0) ; set x1 $P($c,px1)
    set y0 $P($c,py0) ; set y1 $P($c,py1)
    set ink $theme::ink
    $c create rectangle $x0 $y1 $x1 $y0 -outline "" -fill #fbfcfd -tags {axis plotarea}
    # Tick spacing near 90 px across and 50 px up.
    set xs [simlib::tick_step [expr {$P($c,xhi) - $P($c,xlo)}] [expr {max(2, ($x1 - $x0) / 90)}]]
    foreach v [simlib::ticks $P($c,xlo) $P($c,xhi) $xs] {
        set px [plot::px $c $v]
        $c create line $px $y1 $px $y0 -fill $theme::grid -tags axis
        $c create line $px $y0 $px [expr {$y0 + 5}] -fill $ink -tags axis
        $c create text $px [expr {$y0 + 8}] -text [simlib::tick_label $v] -anchor n \
            -font SimSmall -fill $ink -tags axis
    }
    set ys [simlib::tick_step [expr {$P($c,yhi) - $P($c,ylo)}] [expr {max(2, ($y0 - $y1) / 50)}]]
    foreach v [simlib::ticks $P($c,ylo) $P($c,yhi) $ys] {
        set py [plot::py $c $v]
        $c create line $x0 $py $x1 $py -fill $theme::grid -tags axis
        $c create line [expr {$x0 - 5}] $py $x0 $py -fill $ink -tags axis
        $c create text [expr {$x0 - 8}] $py -text [simlib::tick_label $v] -anchor e \
            -font SimSmall -fill $ink -tags axis
    }
    $c create rectangle $x0 $y1 $x1 $y0 -outline #8a939b -tags axis
    $c create text [expr {($x0 + $x1) / 2}] [expr {$P($c,h) - 6}] -text $P($c,xlabel) \
        -anchor s -font TkDefaultFont -fill $ink -tags axis
    $c create text 10 [expr {$y1 - 8}] -text $P($c,ylabel) -anchor sw \
        -font TkDefaultFont -fill $ink -tags axis
    if {$P($c,whole) ne ""} {
        # Left of the x-axis name, which is centred under the area.
        $c create text 10 [expr {$P($c,h) - 6}] -text "double-click: whole graph" \
            -anchor sw -font SimSmall -fill $theme::faint -tags axis
    }
    # Legend in its own row along the top right.
    set x $x1
    set ly [expr {4 + [font metrics SimSmall -linespace] / 2}]
    foreach s [lreverse $P($c,series)] {
        lassign $s key label color shape
        if {($P($c,legend) eq "drawn" || $shape eq "band") && ![llength $P($c,data,$key)]} continue
        set t [$c create text $x $ly -text $label -anchor e \
            -font SimSmall -fill $ink -tags legend]
        set lx [expr {[lindex [$c bbox $t] 0] - 14}]
        plot::marker $c $shape $lx $ly $color legend
        set x [expr {$lx - 22}]
    }
}

# --- Congestion-window and sequence-number graphs ---------------------------

proc graph::open_plot {w pos xlabel ylabel series args} {
    if {[graph::bring_forward $w $pos]} return
    graph::window $w [graph::title_of $w] $pos $w.c
    plot::create $w.c $xlabel $ylabel $series {*}$args
    $w.menu add cascade -label View -menu $w.menu.view -underline 0
    menu $w.menu.view -tearoff 0
    $w.menu.view add command -label "Whole graph" -accelerator "Double-click" \
        -command [list plot::whole $w.c]
    pack $w.title -side top -fill x
    pack $w.c -fill both -expand 1 -padx 6 -pady {0 6}
    plot::redraw $w.c
    graph::place $w $pos
}
