# The network canvas .c and what is drawn on it besides the program's
# packet blocks and tracks: the components' icons and names, the neighbor
# lines, the pointer hints and clicks on icons, the queue bars beside each
# link with a bandwidth, the drop marks, the zoom, and the legend strip and
# zoom buttons under the canvas. Sourced by sim.tcl, whose make_icon,
# show_neighbor_relation, make_queue_bars, queue_lengths and link_drop the
# program calls.

# --- Network canvas: icons, clouds, neighbor lines ---------------------------
#
# The program gives the world file's coordinates; the canvas shows them at
# the zoom, net::zoom pixels per unit, and the program draws its blocks at
# the same scale (tolm_zoom). What was drawn is kept, so that another zoom
# draws it all again.

namespace eval net {
    variable items [dict create]   ;# component name -> canvas item ids
    variable names [dict create]   ;# box item id -> {name kind}
    variable fit_pending 0
    variable zoom 1.0
    variable drawn {}              ;# what the program asked to draw, in order
    # The zoom's range and its step for the keys and buttons.
    variable least_zoom 0.2
    variable most_zoom 4.0
    variable zoom_step 1.25
}

proc net::clear {} {
    variable items
    variable names
    variable drawn
    panel::show ""
    queue::clear
    .c delete all
    set items [dict create]
    set names [dict create]
    set drawn {}
}

# Canvas item ids of a component's icon (empty when it has none).
proc net::items_of {name} {
    variable items
    if {[dict exists $items $name]} { return [dict get $items $name] }
    return {}
}

# A length of the world on the canvas, in whole pixels.
proc net::px {v} {
    variable zoom
    return [expr {round($v * $zoom)}]
}

proc net::icon {name kind x y} {
    variable drawn
    if {![string is double -strict $x] || ![string is double -strict $y]} return
    lappend drawn [list icon $name $kind $x $y]
    net::draw_icon $name $kind $x $y
    net::fit_later
}

# Every icon is drawn inside the 30x30 box whose top-left is x,y (world
# coordinates): the program runs packet tracks between the edges of that
# box. The drawing is made at the world's size and scaled to the zoom.
proc net::draw_icon {name kind x y} {
    variable items
    variable names
    variable zoom
    set col [expr {[info exists ::icon_color($kind)] ? $::icon_color($kind) : "gray60"}]
    set dark [theme::shade $col 0.65]
    set x1 [expr {$x + 30}]
    set y1 [expr {$y + 30}]
    set tags {comp icon drawing}
    set ids {}
    switch -- $kind {
        app {
            lappend ids [.c create oval $x $y $x1 $y1 -fill $col -outline $dark -width 2 -tags $tags]
        }
        tcp {
            lappend ids [.c create rectangle $x $y $x1 $y1 -fill $col -outline $dark -width 2 -tags $tags]
        }
        dlc {
            lappend ids [.c create polygon [expr {$x + 8}] $y [expr {$x + 22}] $y $x1 [expr {$y + 15}] \
                [expr {$x + 22}] $y1 [expr {$x + 8}] $y1 $x [expr {$y + 15}] \
                -fill $col -outline $dark -width 2 -joinstyle round -tags $tags]
        }
        phy {
            lappend ids [.c create rectangle $x [expr {$y + 2}] $x1 [expr {$y + 22}] \
                -fill $col -outline $dark -width 2 -tags $tags]
            lappend ids [.c create rectangle $x [expr {$y + 25}] $x1 $y1 \
                -fill $dark -outline $dark -tags $tags]
        }
        link {
            # Overlapping ovals: outlined first, then filled again without
            # outline, which leaves only the cloud's outer edge.
            set puffs [list {0 11 13 25} {6 3 21 18} {15 6 30 21} {8 14 27 27}]
            foreach pass {outline fill} {
                foreach p $puffs {
                    lassign $p a b c d
                    set o [expr {$pass eq "outline" ? $dark : ""}]
                    lappend ids [.c create oval [expr {$x + $a}] [expr {$y + $b}] \
                        [expr {$x + $c}] [expr {$y + $d}] -fill $col -outline $o -width 2 -tags $tags]
                }
            }
        }
        router {
            # The usual router symbol: a disc with four arrows, two in, two out.
            lappend ids [.c create oval $x $y $x1 $y1 -fill $col -outline $dark -width 2 -tags $tags]
            set cx [expr {$x + 15}]
            set cy [expr {$y + 15}]
            set head [lmap v {5 6 3} { expr {max(2, $v * min(1.0, $zoom))} }]
            foreach {ax ay bx by} {-9 -9 -3 -3  9 9 3 3  3 -3 9 -9  -3 3 -9 9} {
                lappend ids [.c create line [expr {$cx + $ax}] [expr {$cy + $ay}] \
                    [expr {$cx + $bx}] [expr {$cy + $by}] -fill white -width 2 \
                    -arrow last -arrowshape $head -tags $tags]
            }
        }
        default {
            lappend ids [.c create rectangle $x $y $x1 $y1 -fill $col -outline $dark -tags $tags]
        }
    }
    # The exact box, invisible; also the pointer target for the name hint.
    set box [.c create rectangle $x $y $x1 $y1 -outline "" -fill "" -tags {comp box drawing}]
    lappend ids $box
    if {$zoom != 1} { .c scale drawing 0 0 $zoom $zoom }
    .c dtag drawing
    # Name under the icon, on a patch of background so neighbor lines
    # running through it do not cross the letters.
    set t [.c create text [net::px [expr {$x + 15}]] [expr {[net::px $y1] + 3}] -text $name \
        -anchor n -font SimLabel -fill $theme::ink -tags [list comp label name:$kind]]
    lassign [.c bbox $t] a b c d
    # Zoomed out, an icon near the left edge is narrower than its name:
    # the name moves right rather than off the canvas.
    if {$a < 1} {
        .c move $t [expr {1 - $a}] 0
        lassign [.c bbox $t] a b c d
    }
    set bg [.c create rectangle $a $b $c $d -fill $theme::canvas_bg -outline "" \
        -tags [list comp label patch:$kind]]
    .c lower $bg $t
    lappend ids $bg $t
    dict lappend items $name {*}$ids
    foreach id $ids { dict set names $id [list $name $kind] }
}

# A neighbor line between box centres, below every icon.
proc net::relation {x1 y1 x2 y2 name1 name2} {
    variable drawn
    foreach v [list $x1 $y1 $x2 $y2] {
        if {![string is double -strict $v]} return
    }
    lappend drawn [list relation $x1 $y1 $x2 $y2]
    net::draw_relation $x1 $y1 $x2 $y2
    net::fit_later
}

proc net::draw_relation {x1 y1 x2 y2} {
    set id [.c create line [net::px [expr {$x1 + 15}]] [net::px [expr {$y1 + 15}]] \
        [net::px [expr {$x2 + 15}]] [net::px [expr {$y2 + 15}]] \
        -fill $theme::line -width 2 -capstyle round -tags relation]
    .c lower $id
}

# Zoomed out, what would run into something else gives way, in this order
# of what is kept: the icons; the routers' names; the queue bars of the
# links with the shortest queue (a dumbbell's bottleneck); the names of
# links and applications; the other queue bars, shortest queues first;
# the names of the TCPs, physical and data-link layers. Each kind of name,
# and the bars of the links of one queue limit, shows all or none: a row
# of icons keeps its application's name rather than every third name of
# the row. The status line names anything under the pointer, and zooming
# in brings it back. At the world's own size everything shows, as the
# world's author placed it.
proc net::tidy {} {
    variable zoom
    variable drawn
    .c itemconfigure label -state normal
    .c itemconfigure queue -state normal
    if {$zoom >= 1} return
    set by_limit [dict create]
    set kinds {}
    foreach d $drawn {
        switch -- [lindex $d 0] {
            queue { dict lappend by_limit [lindex $d 6] [lindex $d 1] }
            icon  { if {[lindex $d 2] ni $kinds} { lappend kinds [lindex $d 2] } }
        }
    }
    set limits [lsort -integer [dict keys $by_limit]]
    set layers [list names:router]
    if {[llength $limits]} { lappend layers bars:[lindex $limits 0] }
    lappend layers names:link names:app
    foreach limit [lrange $limits 1 end] { lappend layers bars:$limit }
    foreach kind [concat {tcp phy dlc} $kinds] {
        if {"names:$kind" ni $layers} { lappend layers names:$kind }
    }
    # Boxes of what is kept, by cells of 64 pixels, for a quick look-up.
    set cells [dict create]
    foreach id [.c find withtag box] { net::file_box cells [.c bbox $id] }
    foreach layer $layers {
        lassign [split $layer :] what key
        if {$what eq "bars"} {
            set tags [lmap name [dict get $by_limit $key] { string cat q: $name }]
            set hide $tags
        } else {
            set tags [.c find withtag name:$key]
            set hide [list name:$key patch:$key]
        }
        set boxes [lmap t $tags { .c bbox $t }]
        if {![llength $boxes]} continue
        if {[net::boxes_clash $boxes $cells]} {
            foreach t $hide { .c itemconfigure $t -state hidden }
            continue
        }
        foreach b $boxes { net::file_box cells $b }
    }
}

# Whether any of the boxes meets another of them or one filed in cells.
proc net::boxes_clash {boxes cells} {
    foreach b $boxes {
        if {[net::meets_filed $b $cells]} { return 1 }
        net::file_box cells $b
    }
    return 0
}

proc net::file_box {cellsVar box} {
    upvar 1 $cellsVar cells
    lassign $box x0 y0 x1 y1
    for {set cx [expr {int($x0) >> 6}]} {$cx <= (int($x1) >> 6)} {incr cx} {
        for {set cy [expr {int($y0) >> 6}]} {$cy <= (int($y1) >> 6)} {incr cy} {
            dict lappend cells $cx,$cy $box
        }
    }
}

# Two names closer than a gap of 2 pixels count as meeting.
proc net::meets_filed {box cells} {
    lassign $box x0 y0 x1 y1
    for {set cx [expr {int($x0) >> 6}]} {$cx <= (int($x1) >> 6)} {incr cx} {
        for {set cy [expr {int($y0) >> 6}]} {$cy <= (int($y1) >> 6)} {incr cy} {
            if {![dict exists $cells $cx,$cy]} continue
            foreach o [dict get $cells $cx,$cy] {
                lassign $o a b c d
                if {$x0 < $c + 2 && $a < $x1 + 2 && $y0 < $d && $b < $y1} { return 1 }
            }
        }
    }
    return 0
}

# --- Zoom ----------------------------------------------------------------

# Draws everything again at zoom z (within the zoom's range), the view
# kept on the same part of the network, and has the program draw its
# blocks to match.
proc net::set_zoom {z} {
    variable zoom
    variable least_zoom
    variable most_zoom
    variable drawn
    variable items
    variable names
    set z [expr {min($most_zoom, max($least_zoom, $z))}]
    if {abs($z - $zoom) < 1e-9} return
    # The world's point at the middle of the view stays there.
    set cx [expr {[.c canvasx [expr {[winfo width .c] / 2}]] / $zoom}]
    set cy [expr {[.c canvasy [expr {[winfo height .c] / 2}]] / $zoom}]
    set zoom $z
    theme::label_fonts $zoom
    .c delete comp relation dropmark
    set items [dict create]
    set names [dict create]
    queue::forget_items
    foreach d $drawn {
        set args [lassign $d what]
        switch -- $what {
            icon     { net::draw_icon {*}$args }
            relation { net::draw_relation {*}$args }
            queue    { queue::draw {*}$args }
        }
    }
    net::tidy
    .c raise packet
    catch {tolm_zoom $zoom}
    net::fit
    net::show_zoom
    net::center_on [expr {$cx * $zoom}] [expr {$cy * $zoom}]
}

# Scrolls the view so that canvas point x, y is at its middle, as far as
# the scroll region lets it.
proc net::center_on {x y} {
    lassign [.c cget -scrollregion] - - w h
    if {$w <= 0 || $h <= 0} return
    .c xview moveto [expr {max(0.0, ($x - [winfo width .c] / 2.0) / $w)}]
    .c yview moveto [expr {max(0.0, ($y - [winfo height .c] / 2.0) / $h)}]
}

proc net::zoom_in {} {
    variable zoom
    variable zoom_step
    net::set_zoom [expr {$zoom * $zoom_step}]
}

proc net::zoom_out {} {
    variable zoom
    variable zoom_step
    net::set_zoom [expr {$zoom / $zoom_step}]
}

# The zoom at which the whole network fits the canvas, at most the world's
# own size. Names and queue bars keep a readable size, so the drawing does
# not shrink quite in proportion: it is drawn and measured again until it
# fits.
proc net::fitting_zoom {} {
    variable drawn
    update idletasks
    set cw [winfo width .c]
    set ch [winfo height .c]
    if {$cw < 50 || $ch < 50} { lassign [list [winfo reqwidth .c] [winfo reqheight .c]] cw ch }
    set z 1.0
    if {![llength $drawn]} { return $z }
    for {set round 0} {$round < 5} {incr round} {
        net::set_zoom $z
        lassign [.c bbox comp relation] - - x1 y1
        if {$x1 eq ""} break
        set room [expr {min(($cw - 12) / double($x1), ($ch - 12) / double($y1))}]
        if {$room >= 1} break
        set z [expr {$z * $room * 0.995}]
    }
    return $z
}

# Shows the whole network, at most at the world's own size, and clear of
# the graph windows open over the canvas when zooming out a little more
# makes room (as when the world's windows were placed): Fit should show
# the network, not fill the canvas under a window.
proc net::zoom_to_fit {} {
    set fitted [net::fitting_zoom]
    .c xview moveto 0
    .c yview moveto 0
    set covers {}
    foreach w [graph::all] {
        if {[winfo viewable $w]} { lappend covers [graph::rect_of $w] }
    }
    if {![llength $covers] || [net::clear_of $covers $fitted]} return
    # The largest zoom down to the smallest part tried at load that clears
    # them, found by halving; none: the whole canvas, the windows over it.
    set lo [expr {$fitted * [lindex $arrange::shrinks end]}]
    if {![net::clear_of $covers $lo]} {
        net::set_zoom $fitted
        net::tidy
        return
    }
    set hi $fitted
    for {set i 0} {$i < 8} {incr i} {
        set mid [expr {($lo + $hi) / 2}]
        if {[net::clear_of $covers $mid]} { set lo $mid } else { set hi $mid }
    }
    net::clear_of $covers $lo
}

# Draws the network at zoom z: true when it then meets none of the
# rectangles rs.
proc net::clear_of {rs z} {
    net::set_zoom $z
    net::tidy
    update idletasks
    set network [net::screen_rect]
    foreach r $rs {
        if {$network ne "" && [arrange::meet $network $r]} { return 0 }
    }
    return 1
}

# The network's rectangle on the screen, with the room kept around it, or
# "" before anything is drawn.
proc net::screen_rect {} {
    set bb [.c bbox comp relation]
    if {$bb eq ""} { return "" }
    lassign $bb x0 y0 x1 y1
    set dx [expr {[winfo rootx .c] - [.c canvasx 0]}]
    set dy [expr {[winfo rooty .c] - [.c canvasy 0]}]
    set m $arrange::margin
    return [list [expr {round($x0 + $dx) - $m}] [expr {round($y0 + $dy) - $m}] \
                 [expr {round($x1 + $dx) + $m}] [expr {round($y1 + $dy) + $m}]]
}

proc net::show_zoom {} {
    variable zoom
    if {[winfo exists .net.zoom.level]} {
        .net.zoom.level configure -text "[expr {round($zoom * 100)}]%"
    }
}

# Names the component under the pointer in the status line.
proc net::hover {} {
    variable names
    set id [.c find withtag current]
    if {$id eq "" || ![dict exists $names $id]} return
    lassign [dict get $names $id] name kind
    set what [dict create app "application" tcp "TCP" dlc "data-link layer" \
                  phy "physical layer" link "link" \
                  queue "frames waiting for the link, each way, and those dropped"]
    if {[dict exists $what $kind]} { set kind [dict get $what $kind] }
    ui::say_passing "$name: $kind"
}

# A click on an icon shows the component's parameters in the side panel.
proc net::select {} {
    variable names
    set id [.c find withtag current]
    if {$id eq "" || ![dict exists $names $id]} return
    panel::show [lindex [dict get $names $id] 0]
}

# The scroll region covers every item plus a margin, from the origin.
proc net::fit_later {} {
    variable fit_pending
    if {!$fit_pending} {
        set fit_pending 1
        after idle net::fit
    }
}

proc net::fit {} {
    variable fit_pending 0
    set bb [.c bbox all]
    if {$bb eq ""} { set bb {0 0 0 0} }
    lassign $bb a b c d
    .c configure -scrollregion [list 0 0 [expr {$c + 40}] [expr {$d + 40}]]
}

# The zoom buttons: out, the zoom, in, and Fit (keys -, + and 0).
proc net::build_zoom {f} {
    ttk::frame $f -padding {6 0 0 0}
    ttk::button $f.out -text "\u2212" -style Zoom.TButton -command net::zoom_out -takefocus 0
    ttk::label $f.level -width 5 -anchor center -style Hint.TLabel
    ttk::button $f.in -text "+" -style Zoom.TButton -command net::zoom_in -takefocus 0
    ttk::button $f.fit -text "Fit" -style Zoom.TButton -command net::zoom_to_fit -takefocus 0
    pack $f.out $f.level $f.in -side left
    pack $f.fit -side left -padx {4 0}
    net::show_zoom
}

# --- Legend: what the colours of the moving blocks mean ----------------------
#
# A strip under the canvas, never on it, so that it hides no part of the
# network however the world is laid out. Its entries flow onto a second
# row when the window is too narrow for one.

namespace eval legend {
    variable gap 22        ;# between entries, pixels
}

# The entries: how each is drawn (block, bomb or cross), its colour, its words.
proc legend::entries {} {
    return [list \
        [list block $theme::kind_color(data)   "data"] \
        [list block $theme::kind_color(resent) "data sent again"] \
        [list block $theme::kind_color(ack)    "acknowledgement"] \
        [list bomb  $theme::kind_color(lost)   "damaged on a link"] \
        [list cross $theme::kind_color(lost)   "dropped at a full queue"] \
        [list diamond $theme::kind_color(early) "dropped early"]]
}

proc legend::build {c} {
    canvas $c -background $theme::ui_bg -highlightthickness 0 -borderwidth 0 \
        -height [legend::row_height]
    bind $c <Configure> [list legend::draw $c]
}

proc legend::row_height {} {
    return [expr {max(18, [font metrics SimSmall -linespace]) + 6}]
}

# Lays the entries out for the strip's width; grows the strip to the rows
# they take.
proc legend::draw {c} {
    variable gap
    $c delete all
    set width [winfo width $c]
    set rh [legend::row_height]
    set x 4
    set row 0
    set t [$c create text 4 [expr {$rh / 2}] -text "Blocks:" -anchor w \
        -font SimSmall -fill $theme::faint -tags title]
    set x [expr {[lindex [$c bbox $t] 2] + 10}]
    foreach e [legend::entries] {
        lassign $e mark color words
        set w [expr {18 + [font measure SimSmall $words]}]
        if {$x + $w > $width - 4 && $x > 120} {
            incr row
            set x 4
        }
        set cy [expr {$row * $rh + $rh / 2}]
        legend::mark $c $mark $color [expr {$x + 6}] $cy
        $c create text [expr {$x + 18}] $cy -text $words -anchor w -font SimSmall \
            -fill $theme::ink -tags entry
        set x [expr {$x + $w + $gap}]
    }
    set h [expr {($row + 1) * $rh}]
    if {[$c cget -height] != $h} { $c configure -height $h }
}

# The mark as the canvas shows it, centred on x, y: a block as the packet
# blocks, the bomb the program draws for a damaged frame, the cross it
# flashes on a link that dropped one.
proc legend::mark {c mark color x y} {
    switch -- $mark {
        block {
            # Square, as the program's blocks, a little smaller.
            $c create rectangle [expr {$x - 6}] [expr {$y - 6}] [expr {$x + 6}] [expr {$y + 6}] \
                -fill $color -outline "" -tags [list swatch block]
        }
        bomb {
            if {"layersim_bomb" in [image names]} {
                $c create image $x $y -image layersim_bomb -tags [list swatch bomb]
            } else {
                st::cross $c $x $y $color [list swatch bomb]
            }
        }
        cross {
            st::cross $c $x $y $color [list swatch cross]
        }
        diamond {
            queue::diamond $c $x $y 5 $color [list swatch diamond]
        }
    }
}

# --- Link queues: a bar per direction beside each link with a bandwidth -----
#
# A bar fills with the frames waiting in its direction, against the queue's
# limit (red when full: the next frame is dropped), or against the largest
# queue seen when there is no limit. The program calls queue::show only
# when a queue changed. A frame dropped at a full queue flashes a cross on
# the link's icon for a moment and counts in its direction's row; one a
# queue discipline dropped early flashes a diamond instead and counts as
# early. A link with a discipline other than drop-tail names it over its
# bars.

namespace eval queue {
    variable Q              ;# per link: name,key -> value
    variable bar_w 52       ;# bar size at the world's own size, pixels
    variable bar_h 9
    variable row_h 16       ;# distance of the two rows
    variable mark_ms 700    ;# how long a drop's cross stays, wall time
}

proc queue::clear {} {
    variable Q
    foreach key [array names Q *,after*] { after cancel $Q($key) }
    array unset Q
}

# A length of the bars at the zoom, never below `least` pixels.
proc queue::len {v {least 1}} {
    return [expr {max($least, round($v * min(1.0, $net::zoom)))}]
}

# Rows of the link whose icon's top-left is x, y on the canvas: beside a
# link that runs across, above the icon (below its name when the canvas
# has no room above); beside one that runs up and down, right of it, clear
# of the packet tracks. Returns the bars' left edge and the rows' centres,
# the row with the rightward or downward arrow first.
proc queue::place {x y across} {
    set size [net::px 30]
    set bar_w [queue::len $queue::bar_w 30]
    set row_h [queue::len $queue::row_h [font metrics SimLabel -linespace]]
    if {!$across} {
        set left [expr {$x + $size + [queue::len 26 14]}]
        set top [expr {$y + [queue::len 8]}]
        return [list $left $top [expr {$top + $row_h}]]
    }
    set left [expr {$x + $size / 2 - $bar_w / 2}]
    # The lower row clears the blocks that leave the icon's upper quarter:
    # at least 5 pixels, their bottoms on its quarter point, they reach
    # further above it than their scaled size once they stop shrinking.
    set z $net::zoom
    set blocks [expr {$y + 7.5 * $z - max(5, 16 * $z)}]
    set bottom [expr {min($y - [queue::len 18 6],
                          int(floor($blocks - [font metrics SimLabel -linespace] / 2.0 - 1)))}]
    if {$bottom - $row_h - [queue::len 10] < 0} {
        # Under the name, which sits on its line 3 pixels below the box.
        set top [expr {$y + $size + 3 + [font metrics SimLabel -linespace] + [queue::len 10]}]
        return [list $left $top [expr {$top + $row_h}]]
    }
    return [list $left [expr {$bottom - $row_h}] $bottom]
}

# Empty bars for the link whose icon's top-left is x, y; frames of its
# direction 0 travel dx, dy across the canvas.
proc queue::make {name x y dx dy limit {discipline droptail}} {
    variable Q
    foreach v [list $x $y $dx $dy $limit] {
        if {![string is integer -strict $v]} return
    }
    lappend net::drawn [list queue $name $x $y $dx $dy $limit $discipline]
    set Q($name,most) 0
    set Q($name,limit) $limit
    set Q($name,waiting) {0 0}
    set Q($name,dropped) {0 0}
    set Q($name,early) {0 0}
    queue::draw $name $x $y $dx $dy $limit $discipline
    net::fit_later
}

# The items of the bars go (the zoom draws them again); what they show is
# kept.
proc queue::forget_items {} {
    variable Q
    foreach key [array names Q *,after] { after cancel $Q($key) }
    array unset Q *,after
    array unset Q *,left
}

# Draws the bars at the zoom, showing what they showed.
proc queue::draw {name x y dx dy limit {discipline droptail}} {
    variable Q
    variable bar_h
    set arrows [simlib::direction_arrows $dx $dy]
    set x [net::px $x]
    set y [net::px $y]
    lassign [queue::place $x $y [expr {abs($dx) >= abs($dy)}]] left row(0) row(1)
    set right [expr {$left + [queue::len $queue::bar_w 30]}]
    set h [queue::len $bar_h 5]
    # The drop count goes past the widest number this bar can show.
    set widest [expr {$limit > 0 ? "$limit/$limit" : "0000"}]
    set drops_x [expr {$right + 5 + [font measure SimLabel $widest] + [queue::len 8 4]}]
    set Q($name,x) $x
    set Q($name,y) $y
    set Q($name,left) $left
    set Q($name,right) $right
    set tags [list comp queue q:$name]
    set ids {}
    # Rightward or downward on the upper row.
    set top [expr {[lindex $arrows 0] in [list \u2192 \u2193] ? 0 : 1}]
    foreach dir {0 1} {
        set arrow [lindex $arrows $dir]
        set cy $row([expr {$dir == $top ? 0 : 1}])
        set y0 [expr {$cy - $h / 2}]
        set y1 [expr {$y0 + $h}]
        lappend ids [.c create text [expr {$left - 4}] $cy -text $arrow -anchor e \
            -font SimLabelBold -fill $theme::ink -tags $tags]
        lappend ids [.c create rectangle $left $y0 $right $y1 -fill $theme::canvas_bg \
            -outline #8a939b -tags $tags]
        set Q($name,fill,$dir) [.c create rectangle $left $y0 $left $y1 \
            -fill [queue::color 0 $limit] -outline "" -tags $tags]
        set Q($name,count,$dir) [.c create text [expr {$right + 5}] $cy \
            -text [simlib::queue_text 0 $limit] -anchor w -font SimLabel -fill $theme::ink \
            -tags $tags]
        # On a patch of background, like the icons' names: a neighbor line
        # may run behind a long count.
        set Q($name,patch,$dir) [.c create rectangle $drops_x $cy $drops_x $cy \
            -fill $theme::canvas_bg -outline "" -tags $tags]
        set Q($name,drops,$dir) [.c create text $drops_x $cy -text "" -anchor w \
            -font SimLabel -fill $::icon_color(bomb) -tags $tags]
        lappend ids $Q($name,fill,$dir) $Q($name,count,$dir) $Q($name,patch,$dir) \
            $Q($name,drops,$dir)
        set Q($name,shown,$dir) {0 1}
    }
    # The discipline over the upper row, where the arrows begin: drop-tail,
    # what a bar always meant, goes unnamed.
    if {$discipline ne "droptail" && $discipline ne ""} {
        lappend ids [.c create text [expr {$left - 4 - [font measure SimLabelBold \u2192]}] \
            [expr {$row(0) - $h / 2 - 2}] -text $discipline -anchor sw -font SimLabel \
            -fill $theme::kind_color(early) -tags [concat $tags qdisc]]
    }
    foreach id $ids { dict set net::names $id [list $name queue] }
    queue::show $name {*}$Q($name,waiting) $Q($name,limit)
    queue::show_drops $name {*}$Q($name,dropped)
}

# A bar's colour: a shade of the links' own, or the lost frames' when the
# queue is full and the next frame will be dropped.
proc queue::color {waiting limit} {
    variable shade
    if {$limit > 0 && $waiting >= $limit} { return $::icon_color(bomb) }
    if {![info exists shade]} { set shade [theme::shade $::icon_color(link) 0.8] }
    return $shade
}

proc queue::show {name w0 w1 limit} {
    variable Q
    if {![info exists Q($name,left)]} return
    foreach v [list $w0 $w1 $limit] {
        if {![string is integer -strict $v]} return
    }
    set Q($name,waiting) [list $w0 $w1]
    set Q($name,most) [expr {max($Q($name,most), $w0, $w1)}]
    set scale [simlib::queue_scale $limit $Q($name,most)]
    foreach dir {0 1} waiting [list $w0 $w1] {
        # Only what changed is redrawn.
        if {$Q($name,shown,$dir) eq [list $waiting $scale] && $limit == $Q($name,limit)} continue
        set Q($name,shown,$dir) [list $waiting $scale]
        set fill $Q($name,fill,$dir)
        lassign [.c coords $fill] - y0 - y1
        set x1 [expr {$Q($name,left) + round([simlib::queue_fraction $waiting $scale] \
                                              * ($Q($name,right) - $Q($name,left)))}]
        .c coords $fill $Q($name,left) $y0 $x1 $y1
        .c itemconfigure $fill -fill [queue::color $waiting $limit]
        .c itemconfigure $Q($name,count,$dir) -text [simlib::queue_text $waiting $limit]
    }
    set Q($name,limit) $limit
    # A drop's mark stays above the blocks that pass the link meanwhile.
    if {[info exists Q($name,after_early)]} { .c raise e:$name }
    if {[info exists Q($name,after)]} { .c raise d:$name }
}

# A frame dropped at the link's full queue; d0, d1: the drops of each
# direction since the run began.
proc queue::drop {name d0 d1 {kind full}} {
    variable Q
    variable mark_ms
    if {![info exists Q($name,left)]} return
    if {$kind eq "early"} {
        queue::show_drops $name {*}$Q($name,dropped) $d0 $d1
        queue::mark_early $name
        return
    }
    queue::show_drops $name $d0 $d1
    # One cross per link, kept while drops follow each other.
    if {[info exists Q($name,after)]} {
        after cancel $Q($name,after)
    } else {
        set cx [expr {$Q($name,x) + [net::px 15]}]
        set cy [expr {$Q($name,y) + [net::px 15]}]
        set r [queue::len 8 5]
        set arms [list [list [expr {$cx - $r}] [expr {$cy - $r}] [expr {$cx + $r}] [expr {$cy + $r}]] \
                       [list [expr {$cx - $r}] [expr {$cy + $r}] [expr {$cx + $r}] [expr {$cy - $r}]]]
        # A halo of the background keeps the cross clear on the cloud.
        foreach {width color} [list 8 $theme::canvas_bg 4 $::icon_color(bomb)] {
            foreach arm $arms {
                .c create line {*}$arm -width $width -fill $color -capstyle round \
                    -tags [list dropmark d:$name]
            }
        }
    }
    .c raise d:$name
    set Q($name,after) [after $mark_ms [list queue::unmark $name]]
}

# A diamond centred on x, y, r from its middle to each corner.
proc queue::diamond {c x y r color tags} {
    $c create polygon [expr {$x - $r}] $y $x [expr {$y - $r}] [expr {$x + $r}] $y \
        $x [expr {$y + $r}] -fill $color -outline $theme::canvas_bg -width 2 -tags $tags
}

# An early drop: a diamond on the link's icon where the cross of a full
# queue goes (the later of the two on top), kept while early drops follow
# each other.
proc queue::mark_early {name} {
    variable Q
    variable mark_ms
    if {[info exists Q($name,after_early)]} {
        after cancel $Q($name,after_early)
    } else {
        set cx [expr {$Q($name,x) + [net::px 15]}]
        set cy [expr {$Q($name,y) + [net::px 15]}]
        queue::diamond .c $cx $cy [queue::len 10 6] $theme::kind_color(early) \
            [list dropmark e:$name]
    }
    .c raise e:$name
    set Q($name,after_early) [after $mark_ms [list queue::unmark_early $name]]
}

proc queue::unmark_early {name} {
    variable Q
    unset -nocomplain Q($name,after_early)
    .c delete e:$name
}

# The drops of each direction so far, beside its bar: at the full queue
# and, optionally, early.
proc queue::show_drops {name d0 d1 {e0 ""} {e1 ""}} {
    variable Q
    foreach dir {0 1} n [list $d0 $d1] e [list $e0 $e1] {
        if {[string is integer -strict $n] && $n > 0} {
            lset Q($name,dropped) $dir $n
        }
        if {[string is integer -strict $e] && $e > 0 && [info exists Q($name,early)]} {
            lset Q($name,early) $dir $e
        }
        set full [lindex $Q($name,dropped) $dir]
        set early [expr {[info exists Q($name,early)] ? [lindex $Q($name,early) $dir] : 0}]
        set words {}
        if {$full > 0} { lappend words "$full dropped" }
        if {$early > 0} { lappend words "$early early" }
        if {$words eq ""} continue
        .c itemconfigure $Q($name,drops,$dir) -text [join $words ", "]
        .c coords $Q($name,patch,$dir) {*}[.c bbox $Q($name,drops,$dir)]
    }
}

proc queue::unmark {name} {
    variable Q
    unset -nocomplain Q($name,after)
    .c delete d:$name
}
