# The network canvas .c and what is drawn on it besides the program's
# packet blocks and tracks: the components' icons and names, the neighbor
# lines, the pointer hints and clicks on icons, the queue bars beside each
# link with a bandwidth, the drop marks, and the legend strip under the
# canvas. Sourced by sim.tcl, whose make_icon, show_neighbor_relation,
# make_queue_bars, queue_lengths and link_drop the program calls.

# --- Network canvas: icons, clouds, neighbor lines ---------------------------

namespace eval net {
    variable items [dict create]   ;# component name -> canvas item ids
    variable names [dict create]   ;# box item id -> {name kind}
    variable fit_pending 0
}

proc net::clear {} {
    variable items
    variable names
    panel::show ""
    queue::clear
    .c delete all
    set items [dict create]
    set names [dict create]
}

# Canvas item ids of a component's icon (empty when it has none).
proc net::items_of {name} {
    variable items
    if {[dict exists $items $name]} { return [dict get $items $name] }
    return {}
}

# Every icon is drawn inside the 30x30 box whose top-left is x,y: the
# program runs packet tracks between the edges of that box.
proc net::icon {name kind x y} {
    variable items
    variable names
    if {![string is double -strict $x] || ![string is double -strict $y]} return
    set col [expr {[info exists ::icon_color($kind)] ? $::icon_color($kind) : "gray60"}]
    set dark [theme::shade $col 0.65]
    set x1 [expr {$x + 30}]
    set y1 [expr {$y + 30}]
    set tags {comp icon}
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
            foreach {ax ay bx by} {-9 -9 -3 -3  9 9 3 3  3 -3 9 -9  -3 3 -9 9} {
                lappend ids [.c create line [expr {$cx + $ax}] [expr {$cy + $ay}] \
                    [expr {$cx + $bx}] [expr {$cy + $by}] -fill white -width 2 \
                    -arrow last -arrowshape {5 6 3} -tags $tags]
            }
        }
        default {
            lappend ids [.c create rectangle $x $y $x1 $y1 -fill $col -outline $dark -tags $tags]
        }
    }
    # The exact box, invisible; also the pointer target for the name hint.
    set box [.c create rectangle $x $y $x1 $y1 -outline "" -fill "" -tags {comp box}]
    lappend ids $box
    # Name under the icon, on a patch of background so neighbor lines
    # running through it do not cross the letters.
    set t [.c create text [expr {$x + 15}] [expr {$y1 + 3}] -text $name -anchor n \
        -font SimSmall -fill $theme::ink -tags {comp label}]
    lassign [.c bbox $t] a b c d
    set bg [.c create rectangle $a $b $c $d -fill $theme::canvas_bg -outline "" -tags {comp label}]
    .c lower $bg $t
    lappend ids $bg $t
    dict lappend items $name {*}$ids
    foreach id $ids { dict set names $id [list $name $kind] }
    net::fit_later
}

# A neighbor line between box centres, below every icon.
proc net::relation {x1 y1 x2 y2 name1 name2} {
    foreach v [list $x1 $y1 $x2 $y2] {
        if {![string is double -strict $v]} return
    }
    set id [.c create line [expr {$x1 + 15}] [expr {$y1 + 15}] [expr {$x2 + 15}] [expr {$y2 + 15}] \
        -fill $theme::line -width 2 -capstyle round -tags relation]
    .c lower $id
    net::fit_later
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
        [list cross $theme::kind_color(lost)   "dropped at a full queue"]]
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
    }
}

# --- Link queues: a bar per direction beside each link with a bandwidth -----
#
# A bar fills with the frames waiting in its direction, against the queue's
# limit (red when full: the next frame is dropped), or against the largest
# queue seen when there is no limit. The program calls queue::show only
# when a queue changed. A frame dropped at a full queue flashes a cross on
# the link's icon for a moment and counts in its direction's row.

namespace eval queue {
    variable Q              ;# per link: name,key -> value
    variable bar_w 52       ;# bar size, pixels
    variable bar_h 9
    variable row_h 16       ;# distance of the two rows
    variable mark_ms 700    ;# how long a drop's cross stays, wall time
}

proc queue::clear {} {
    variable Q
    foreach key [array names Q *,after] { after cancel $Q($key) }
    array unset Q
}

# Rows of the link whose icon's top-left is x, y: beside a link that runs
# across, above the icon (below its name when the canvas has no room
# above); beside one that runs up and down, right of it, clear of the
# packet tracks. Returns the bars' left edge and the rows' centres, the
# row with the rightward or downward arrow first.
proc queue::place {x y across} {
    variable bar_w
    variable row_h
    if {!$across} {
        set left [expr {$x + 30 + 26}]
        return [list $left [expr {$y + 8}] [expr {$y + 8 + $row_h}]]
    }
    set left [expr {$x + 15 - $bar_w / 2}]
    # The lower row clears the blocks that leave the icon's upper quarter.
    set bottom [expr {$y - 18}]
    if {$bottom - $row_h - 10 < 0} {
        # Under the name, which sits on its line 3 pixels below the box.
        set top [expr {$y + 30 + 3 + [font metrics SimSmall -linespace] + 10}]
        return [list $left $top [expr {$top + $row_h}]]
    }
    return [list $left [expr {$bottom - $row_h}] $bottom]
}

# Empty bars for the link whose icon's top-left is x, y; frames of its
# direction 0 travel dx, dy across the canvas.
proc queue::make {name x y dx dy limit} {
    variable Q
    variable bar_w
    variable bar_h
    foreach v [list $x $y $dx $dy $limit] {
        if {![string is integer -strict $v]} return
    }
    set arrows [simlib::direction_arrows $dx $dy]
    lassign [queue::place $x $y [expr {abs($dx) >= abs($dy)}]] left row(0) row(1)
    set right [expr {$left + $bar_w}]
    # The drop count goes past the widest number this bar can show.
    set widest [expr {$limit > 0 ? "$limit/$limit" : "0000"}]
    set drops_x [expr {$right + 5 + [font measure SimSmall $widest] + 8}]
    set Q($name,x) $x
    set Q($name,y) $y
    set Q($name,most) 0
    set Q($name,limit) $limit
    set Q($name,left) $left
    set tags [list comp queue q:$name]
    set ids {}
    # Rightward or downward on the upper row.
    set top [expr {[lindex $arrows 0] in [list \u2192 \u2193] ? 0 : 1}]
    foreach dir {0 1} {
        set arrow [lindex $arrows $dir]
        set cy $row([expr {$dir == $top ? 0 : 1}])
        set y0 [expr {$cy - $bar_h / 2}]
        set y1 [expr {$y0 + $bar_h}]
        lappend ids [.c create text [expr {$left - 4}] $cy -text $arrow -anchor e \
            -font SimBold -fill $theme::ink -tags $tags]
        lappend ids [.c create rectangle $left $y0 $right $y1 -fill $theme::canvas_bg \
            -outline #8a939b -tags $tags]
        set Q($name,fill,$dir) [.c create rectangle $left $y0 $left $y1 \
            -fill [queue::color 0 $limit] -outline "" -tags $tags]
        set Q($name,count,$dir) [.c create text [expr {$right + 5}] $cy \
            -text [simlib::queue_text 0 $limit] -anchor w -font SimSmall -fill $theme::ink \
            -tags $tags]
        # On a patch of background, like the icons' names: a neighbor line
        # may run behind a long count.
        set Q($name,patch,$dir) [.c create rectangle $drops_x $cy $drops_x $cy \
            -fill $theme::canvas_bg -outline "" -tags $tags]
        set Q($name,drops,$dir) [.c create text $drops_x $cy -text "" -anchor w \
            -font SimSmall -fill $::icon_color(bomb) -tags $tags]
        lappend ids $Q($name,fill,$dir) $Q($name,count,$dir) $Q($name,patch,$dir) \
            $Q($name,drops,$dir)
        set Q($name,shown,$dir) {0 1}
    }
    foreach id $ids { dict set net::names $id [list $name queue] }
    net::fit_later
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
    variable bar_w
    if {![info exists Q($name,left)]} return
    foreach v [list $w0 $w1 $limit] {
        if {![string is integer -strict $v]} return
    }
    set Q($name,most) [expr {max($Q($name,most), $w0, $w1)}]
    set scale [simlib::queue_scale $limit $Q($name,most)]
    foreach dir {0 1} waiting [list $w0 $w1] {
        # Only what changed is redrawn.
        if {$Q($name,shown,$dir) eq [list $waiting $scale] && $limit == $Q($name,limit)} continue
        set Q($name,shown,$dir) [list $waiting $scale]
        set fill $Q($name,fill,$dir)
        lassign [.c coords $fill] - y0 - y1
        set x1 [expr {$Q($name,left) + round([simlib::queue_fraction $waiting $scale] * $bar_w)}]
        .c coords $fill $Q($name,left) $y0 $x1 $y1
        .c itemconfigure $fill -fill [queue::color $waiting $limit]
        .c itemconfigure $Q($name,count,$dir) -text [simlib::queue_text $waiting $limit]
    }
    set Q($name,limit) $limit
}

# A frame dropped at the link's full queue; d0, d1: the drops of each
# direction since the run began.
proc queue::drop {name d0 d1} {
    variable Q
    variable mark_ms
    if {![info exists Q($name,left)]} return
    foreach dir {0 1} n [list $d0 $d1] {
        if {[string is integer -strict $n] && $n > 0} {
            .c itemconfigure $Q($name,drops,$dir) -text "$n dropped"
            .c coords $Q($name,patch,$dir) {*}[.c bbox $Q($name,drops,$dir)]
        }
    }
    # One cross per link, kept while drops follow each other.
    if {[info exists Q($name,after)]} {
        after cancel $Q($name,after)
    } else {
        set cx [expr {$Q($name,x) + 15}]
        set cy [expr {$Q($name,y) + 15}]
        set r 8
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

proc queue::unmark {name} {
    variable Q
    unset -nocomplain Q($name,after)
    .c delete d:$name
}
