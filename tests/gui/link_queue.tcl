# A link with a bandwidth and a drop-tail queue, in the real program started
# with
#   -s 7 worlds/bottleneck.world 200000
# With sending at bit rate on, node 1's TCP fills link1's queue (20 frames)
# until a frame is dropped, at about 158.7 ms. Link1 shows a bar per
# direction that follows its queue and turns red when the queue is full; the
# drop flashes a cross on link1 for a moment and is counted on its
# direction's row; the space-time diagram draws the dropped frame as a line
# from node 1 that stops part way. Reloading, and loading a world whose link
# has no bandwidth, leave nothing of it behind.

source [file join [file dirname [info script]] driver_lib.tcl]

# The items of the bars' rows as the canvas shows them: arrow -> dict of
# the row's count text, drop text, fill and outline rectangles. Found by
# place, row by row, as a person reads them.
proc row_items {name} {
    set rows [dict create]
    set mine [.c find withtag q:$name]
    foreach id $mine {
        if {[.c type $id] ne "text"} continue
        set arrow [.c itemcget $id -text]
        if {$arrow ni [list \u2192 \u2190 \u2191 \u2193]} continue
        set cy [lindex [.c coords $id] 1]
        set row [dict create count "" drops "" fill "" outline ""]
        foreach other $mine {
            if {$other == $id} continue
            switch -- [.c type $other] {
                text {
                    if {abs([lindex [.c coords $other] 1] - $cy) > 0.5} continue
                    set text [.c itemcget $other -text]
                    dict set row [expr {[regexp {^[0-9]+(/[0-9]+)?$} $text] ? "count" : "drops"}] $other
                }
                rectangle {
                    lassign [.c coords $other] x0 y0 x1 y1
                    if {$cy < $y0 || $cy > $y1} continue
                    # The bar's outline, its filled part, or a patch of
                    # background under a text.
                    if {[.c itemcget $other -outline] ne ""} {
                        dict set row outline $other
                    } elseif {[.c itemcget $other -fill] ne $theme::canvas_bg} {
                        dict set row fill $other
                    }
                }
            }
        }
        dict set rows $arrow $row
    }
    return $rows
}

# What each row shows: arrow -> dict of count, drops (texts), fill and full
# (widths of the filled part and of the whole bar) and color (of the fill).
proc bar_rows {name {items ""}} {
    if {$items eq ""} { set items [row_items $name] }
    set rows [dict create]
    dict for {arrow ids} $items {
        dict with ids {
            lassign [.c coords $fill] f0 - f1
            lassign [.c coords $outline] o0 - o1
            dict set rows $arrow [dict create count [.c itemcget $count -text] \
                drops [.c itemcget $drops -text] fill [expr {round($f1 - $f0)}] \
                full [expr {round($o1 - $o0)}] \
                color [.c itemcget $fill -fill]]
        }
    }
    return $rows
}

# Whether the bars of the link lie clear of every item of an icon (its own
# included) and of its packet tracks: the blocks (16 pixels at the world's
# own size, at least 5) end on the box's quarter points, beside the
# neighbor line, so that they run from 9 pixels above its box to 22 below
# its top at the world's size, and proportionally at the network's zoom
# (bottleneck.world's windows make room on a 1024x768 screen).
proc bars_overlap {name} {
    set bad {}
    lassign [.c bbox q:$name] bx0 by0 bx1 by1
    foreach id [.c find overlapping $bx0 $by0 $bx1 $by1] {
        set tags [.c gettags $id]
        if {"q:$name" in $tags || "comp" ni $tags} continue
        lappend bad "[lindex [dict get $net::names $id] 0] [lindex $tags 1]"
    }
    foreach id [net::items_of $name] {
        if {"box" in [.c gettags $id]} { set y [lindex [.c coords $id] 1] }
    }
    set z $net::zoom
    set above [expr {$y + 7.5 * $z - max(5, 16 * $z)}]
    if {$by1 > $above && $by0 < $y + 22.5 * $z} { lappend bad "the packet tracks" }
    return $bad
}

# Arrows in the messages of failed checks, which may reach a terminal that
# shows no arrows.
proc way {arrow} {
    return [dict get [dict create \u2192 rightward \u2190 leftward] $arrow]
}

proc stray_marks {} {
    llength [.c find withtag dropmark]
}

set ticks 0
set drops {}          ;# clock at each drop, in microseconds
set at_drop ""        ;# the bars and the cross at the end of the first drop's tick
set most_marks 0      ;# cross items on the canvas at once, at most
set seen [dict create \u2192 0 \u2190 0]   ;# largest queue each row showed
set mismatch {}       ;# rows whose bar did not match their number
set items ""          ;# link1's row items, found again after each load
rename update_time real_update_time
proc update_time {} {
    incr ::ticks
    set ::most_marks [expr {max($::most_marks, [stray_marks])}]
    if {![llength $::items] || ![llength [.c find withtag [dict get [lindex $::items 1] count]]]} {
        set ::items [row_items link1]
    }
    dict for {arrow row} [bar_rows link1 $::items] {
        if {![regexp {^([0-9]+)/([0-9]+)$} [dict get $row count] -> n limit]} continue
        dict set ::seen $arrow [expr {max([dict get $::seen $arrow], $n)}]
        set want [expr {round(double($n) / $limit * [dict get $row full])}]
        if {abs([dict get $row fill] - $want) > 1 && [llength $::mismatch] < 5} {
            lappend ::mismatch "[way $arrow] $n/$limit filled [dict get $row fill]"
        }
    }
    if {[llength $::drops] == 1 && $::at_drop eq ""} {
        set marks [lmap id [.c find withtag d:link1] {list [.c bbox $id] [.c itemcget $id -fill]}]
        set ::at_drop [dict create rows [bar_rows link1] marks $marks]
        ui::pause
    }
    real_update_time
}
rename link_drop real_link_drop
proc link_drop {args} {
    lappend ::drops [tolm_time]
    real_link_drop {*}$args
}
tolm_delay 1

# --- Loaded, before the run -----------------------------------------------

check_eq "the world is loaded" $ui::status "File worlds/bottleneck.world loaded"
set rows [bar_rows link1]
# link1's first neighbor is phy1, on its left: direction 0 runs rightward.
check_eq "link1 has a bar each way" [lsort [dict keys $rows]] [lsort [list \u2190 \u2192]]
dict for {arrow row} $rows {
    check_eq "[way $arrow]: empty" [list [dict get $row count] [dict get $row fill] [dict get $row drops]] \
        {0/20 0 {}}
    check "[way $arrow]: a bar to fill" [expr {[dict get $row full] >= 30}] [dict get $row full]
}
check_eq "the bars cover no icon, name or track" [bars_overlap link1] {}
check_eq "no other bars" [lsort -unique [lmap id [.c find withtag queue] {
    lsearch -inline [.c gettags $id] q:*}]] q:link1
set items_loaded [llength [.c find withtag queue]]

# --- The run fills the queue until a frame is dropped -------------------------

.opts.rate invoke
.tb.reload invoke
check_eq "reloading with the switch on keeps the bars" [llength [.c find withtag queue]] $items_loaded
.tb.run invoke
check "a frame is dropped" [wait_until {$::at_drop ne ""} 120000] \
    "clock [tolm_time], ticks $::ticks, seen $::seen"
check_eq "the run is paused at the drop" $ui::state paused
check_eq "one drop" [llength $drops] 1
check "the rightward queue grew" [expr {[dict get $seen \u2192] >= 2}] $seen
check_eq "each bar matched its number" $mismatch {}

if {$at_drop ne ""} {
    set full [dict get $at_drop rows \u2192]
    check_eq "at the drop the rightward queue is full" [dict get $full count] 20/20
    check_eq "a full bar is filled" [dict get $full fill] [dict get $full full]
    check_eq "in the lost frames' colour" [dict get $full color] $icon_color(bomb)
    check_eq "the drop is counted on its row" [dict get $full drops] "1 dropped"
    check_eq "and not on the other" [dict get $at_drop rows \u2190 drops] ""
    check_eq "the other row's bar is not red" \
        [expr {[dict get $at_drop rows \u2190 color] eq $icon_color(bomb)}] 0
    # The cross sits on link1's icon, its centre inside the icon's box, in
    # the lost frames' colour.
    set marks [dict get $at_drop marks]
    check "a cross at the drop" [expr {[llength $marks] > 0}]
    set off [marks_off_icon link1 $marks]
    check_eq "the cross is on link1's icon" $off {}
    check "in the lost frames' colour" \
        [expr {$icon_color(bomb) in [lmap m $marks {lindex $m 1}]}] $marks
}
check "never more than one mark a link" [expr {$most_marks <= 4}] $most_marks

# --- The space-time diagram ---------------------------------------------------

set w .st_1_2
check "the world opened the space-time diagram" [winfo exists $w]
proc drop_items {w} {
    set out [dict create lines {} texts {}]
    foreach id [$w.c find withtag drop] {
        switch -- [$w.c type $id] {
            line { dict lappend out lines $id }
            text { dict lappend out texts $id }
        }
    }
    return $out
}
if {[winfo exists $w] && [llength $drops]} {
    set d [drop_items $w]
    check "the dropped frame is drawn" [expr {[llength [dict get $d lines]] > 0}]
    set texts [lmap id [dict get $d texts] {$w.c itemcget $id -text}]
    check "with its label" [expr {[llength $texts]
        && ![llength [lsearch -all -not -regexp $texts {^(data|resent) [0-9]+$}]]}] $texts
    # The longest line of the drop leaves node 1's time line at the drop's
    # time and stops before node 2's: the frame never arrives.
    set line ""
    set longest -1
    foreach id [dict get $d lines] {
        lassign [$w.c coords $id] x0 y0 x1 y1
        if {hypot($x1 - $x0, $y1 - $y0) > $longest} {
            set longest [expr {hypot($x1 - $x0, $y1 - $y0)}]
            set line $id
        }
    }
    lassign [$w.c coords $line] x0 y0 x1 y1
    set k $st::S($w,k)
    check_eq "it leaves node 1" $x0 [expr {double($st::xl)}]
    check "at the drop's time" [expr {abs($y0 - [lindex $drops 0] * $k) <= 0.1 * $k + 0.01}] \
        "y $y0, drop at [lindex $drops 0] us, $k px/us"
    check "it heads for node 2 and stops short" [expr {$x1 > $x0 + 20 && $x1 < $st::xr - 20 && $y1 > $y0}] \
        "from $x0,$y0 to $x1,$y1"
    check_eq "with no arrowhead" [$w.c itemcget $line -arrow] none
    check_eq "in the lost frames' colour" [$w.c itemcget $line -fill] $icon_color(bomb)
    # A zoom redraws every frame, the dropped one too, once.
    set before [llength [$w.c find withtag drop]]
    st::zoom $w 0.25
    check_eq "a zoom keeps the dropped frame" [llength [$w.c find withtag drop]] $before

    # For the eye: the main window at the drop, then the diagram scrolled to it.
    foreach g [graph::all] { if {$g ne $w} { wm withdraw $g } }
    raise .
    update
    screenshot main-at-drop
    set st::S($w,follow) 0
    update
    lassign [$w.c cget -scrollregion] - top - bot
    $w.c yview moveto [expr {([lindex $drops 0] * $st::S($w,k) - 120 - $top) / double($bot - $top)}]
    raise $w
    update
    screenshot space-time-drop
}

# --- The cross goes; nothing stays after Reload or another world --------------

check "the cross goes after a moment" [wait_until {[stray_marks] == 0} 3000] [stray_marks]

# A drop that has just happened, as the program reports it, then Reload.
link_drop link1 2 0
check "a reported drop shows the cross" [expr {[stray_marks] > 0}]
.tb.reload invoke
update
set rows [bar_rows link1]
dict for {arrow row} $rows {
    check_eq "after Reload [way $arrow] is empty again" \
        [list [dict get $row count] [dict get $row fill] [dict get $row drops]] {0/20 0 {}}
}
check_eq "after Reload, the same bars and no more" [llength [.c find withtag queue]] $items_loaded
check_eq "after Reload, no cross" [stray_marks] 0
check_eq "after Reload, the diagram has no dropped frame" \
    [expr {[winfo exists $w] ? [llength [$w.c find withtag drop]] : "no diagram"}] 0
settle 1000
check_eq "the cancelled cross does not come back" [stray_marks] 0

set ::Mfilename worlds/two-nodes.world
.tb.reload invoke
update
check_eq "a link without a bandwidth has no bars" [.c find withtag queue] {}
check "and its icon is drawn" [expr {[llength [net::items_of link1]] > 0}]
set ::Mfilename worlds/bottleneck.world
.tb.reload invoke
update
check_eq "loading the bottleneck again brings its bars back" \
    [llength [.c find withtag queue]] $items_loaded

finish_by {destroy .}
