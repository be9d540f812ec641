# A bottleneck under CoDel, in the real program started with
#   -s 7 tests/gui/codel.world 200000
# With sending at bit rate on, node 1's TCP builds a standing queue at
# link1, and CoDel drops a frame early, at about 42.7 ms, long before the
# queue of 100 frames is full. The bars name the discipline, clear of every
# icon; the early drop flashes a diamond on link1 in its own colour, not
# the cross of a full queue, and counts as early on its direction's row;
# the legend shows both marks. Screenshots of the window at the drop, for
# the eye, at the screen's size.

source [file join [file dirname [info script]] driver_lib.tcl]

proc early_marks {} { llength [.c find withtag e:link1] }
proc full_marks {} { llength [.c find withtag d:link1] }

# The texts of link1's bars: the discipline's name and the drop counts.
proc bar_texts {} {
    set out {}
    foreach id [.c find withtag q:link1] {
        if {[.c type $id] eq "text"} { lappend out [.c itemcget $id -text] }
    }
    return $out
}

set early {}          ;# clock at each early drop, in microseconds
set at_drop ""        ;# what link1 showed at the end of the first early drop's tick
rename update_time real_update_time
proc update_time {} {
    if {[llength $::early] >= 1 && $::at_drop eq ""} {
        set marks [lmap id [.c find withtag e:link1] {list [.c bbox $id] [.c itemcget $id -fill]}]
        set ::at_drop [dict create texts [bar_texts] marks $marks crosses [full_marks]]
        ui::pause
    }
    real_update_time
}
rename link_early_drop real_link_early_drop
proc link_early_drop {args} {
    lappend ::early [tolm_time]
    real_link_early_drop {*}$args
}
rename link_drop real_link_drop
proc link_drop {args} {
    lappend ::full [tolm_time]
    real_link_drop {*}$args
}
set full {}
tolm_delay 1

# --- Loaded: the bars name the discipline --------------------------------------

check_eq "the world is loaded" $ui::status "File tests/gui/codel.world loaded"
set names [lmap id [.c find withtag qdisc] {.c itemcget $id -text}]
check_eq "link1's bars name its discipline" $names codel
# The name lies clear of every icon's items and of the neighbor lines' names.
set bad {}
foreach id [.c find withtag qdisc] {
    lassign [.c bbox $id] x0 y0 x1 y1
    foreach other [.c find overlapping $x0 $y0 $x1 $y1] {
        set tags [.c gettags $other]
        if {"q:link1" in $tags || "comp" ni $tags} continue
        lappend bad [lindex [dict get $net::names $other] 0]
    }
}
check_eq "the name covers no icon" $bad {}

# --- The legend shows both kinds of drop ---------------------------------------

update
set entries [lmap id [.legend find withtag entry] {.legend itemcget $id -text}]
check "the legend has the full queue's drop" [expr {"dropped at a full queue" in $entries}] $entries
check "and the early drop" [expr {"dropped early" in $entries}] $entries
check "with marks of their own" [expr {[llength [.legend find withtag cross]] > 0
    && [llength [.legend find withtag diamond]] > 0}]
set colours [lmap id [.legend find withtag diamond] {.legend itemcget $id -fill}]
check_eq "the early drop's mark in its colour" [join [lsort -unique $colours]] $theme::kind_color(early)
check "a colour apart from the full queue's" \
    [expr {$theme::kind_color(early) ne $theme::kind_color(lost)}]
lassign [.legend bbox all] - - lx1 ly1
check "the legend's entries fit its strip" \
    [expr {$lx1 <= [winfo width .legend] && $ly1 <= [winfo height .legend]}] \
    "[.legend bbox all] in [winfo width .legend]x[winfo height .legend]"

# --- The run: CoDel drops a frame early ----------------------------------------

.opts.rate invoke
.tb.reload invoke
.tb.run invoke
check "a frame is dropped early" [wait_until {$::at_drop ne ""} 120000] \
    "clock [tolm_time], early $::early, full $::full"
check_eq "the run is paused at the drop" $ui::state paused
check_eq "no frame found the queue full" $full {}
if {$at_drop ne ""} {
    check "the drop is counted as early" [expr {"1 early" in [dict get $at_drop texts]}] \
        [dict get $at_drop texts]
    check_eq "no cross of a full queue" [dict get $at_drop crosses] 0
    set marks [dict get $at_drop marks]
    check "a diamond at the drop" [expr {[llength $marks] > 0}]
    check_eq "in the early drops' colour" [join [lsort -unique [lmap m $marks {lindex $m 1}]]] \
        $theme::kind_color(early)
    # On link1's icon: its centre inside the icon's box.
    set off [marks_off_icon link1 $marks]
    check_eq "the diamond is on link1's icon" $off {}
}

# For the eye: the main window at the drop, the diamond still on.
foreach g [graph::all] { wm withdraw $g }
raise .
update
screenshot main-at-early-drop
check "the diamond goes after a moment" [wait_until {[early_marks] == 0} 3000] [early_marks]

# Reload takes the marks and counts away; the name stays with the bars.
.tb.reload invoke
update
check_eq "after Reload, no diamond" [early_marks] 0
check_eq "after Reload, the bars still name the discipline" \
    [lmap id [.c find withtag qdisc] {.c itemcget $id -text}] codel
check "and count no drop" [expr {[lsearch -glob [bar_texts] "*early*"] < 0}] [bar_texts]

finish_by {destroy .}
