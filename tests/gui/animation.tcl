# Packet blocks on the network canvas, as the screen shows them, in the
# real program started with
#   -s 7 worlds/two-nodes.world 300
# The icons sit where the world file puts them, above their neighbor lines;
# a block shows in its slot's colour and moves along its track; covering,
# hiding, shrinking and scrolling the canvas mid-run leave no trace once the
# run is over; a world loaded while blocks move starts clean. Prints the
# animation rate reached with the shortest delay (updates per second and
# blocks in flight) for two-nodes.world and two-pairs.world.

source [file join [file dirname [info script]] driver_lib.tcl]
source [file join [file dirname [info script]] screen.tcl]

# Every tick ends with update_time: count them, the blocks in flight, and
# (while `watch` is on) where each block is.
set ticks 0
set most_blocks 0
set watch 0
array set seen_at {}
rename update_time real_update_time
proc update_time {} {
    incr ::ticks
    set blocks [.c find withtag packet]
    set ::most_blocks [expr {max($::most_blocks, [llength $blocks])}]
    if {$::watch} {
        foreach id $blocks {
            lassign [.c coords $id] x y
            lappend ::seen_at($id) [expr {int($x)}] [expr {int($y)}]
        }
    }
    real_update_time
}


# A run's first data unit carries a greeting that opens node 2's message
# dialog, which would land on the canvas; a person would move it aside.
# Loading a world closes the dialogs, so this follows every load.
proc park_node_dialog {} {
    make_node_dialog 2 ""
    wm geometry .node2 +0+[winfo screenheight .]
    update
}

proc step_once {} {
    set n $::ticks
    ui::step
    wait_until "\$::ticks > $n" 2000
}

# The world file's own components and neighbors, read independently of the
# program: name -> {kind x y}, and pairs of names.
set kinds {APPLICATION_LAYER_TYPE app TCP_LAYER_TYPE tcp DLC_LAYER_TYPE dlc
           PHYSICAL_LAYER_TYPE phy LINK_TYPE link}
set comps [dict create]
set neighbors {}
set ch [open worlds/two-nodes.world]
foreach line [split [read $ch] \n] {
    set w [regexp -all -inline {\S+} $line]
    switch -- [lindex $w 0] {
        component { dict set comps [lindex $w 1] [list [dict get $kinds [lindex $w 2]] {*}[lrange $w 3 4]] }
        neighbor  { lappend neighbors [lrange $w 1 2] }
    }
}
close $ch

# The ends of the track from icon a to icon b: the top-left corner of a
# block at the start and at the end of its trip. The two directions between
# stacked or side-by-side icons run a quarter of the box apart, so that they
# never share a line; every pair of two-nodes.world is stacked or side by
# side.
proc track_ends {a b} {
    lassign [dict get $::comps $a] - ax ay
    lassign [dict get $::comps $b] - bx by
    # Offsets of the start point in a's box and of the end point in b's
    # box, by direction (a box is 30 pixels; quarters round down).
    if {$ax == $bx && $by > $ay} {
        set o {7 30 7 0}
    } elseif {$ax == $bx} {
        set o {22 0 22 30}
    } elseif {$ay == $by && $bx > $ax} {
        set o {30 22 0 22}
    } elseif {$ay == $by} {
        set o {0 7 30 7}
    } else {
        error "$a and $b are neither stacked nor side by side"
    }
    lassign $o sx sy ex ey
    return [list [expr {$ax + $sx - 16}] [expr {$ay + $sy - 16}] \
                 [expr {$bx + $ex - 16}] [expr {$by + $ey - 16}]]
}

# How far along the track (x1 y1 x2 y2) the point lies, from 0 to the
# track's length, or -1 when it is off the track. Tracks are vertical or
# horizontal here.
proc along {track x y} {
    lassign $track x1 y1 x2 y2
    if {$x1 == $x2 && $x == $x1 && $y >= min($y1, $y2) && $y <= max($y1, $y2)} {
        return [expr {abs($y - $y1)}]
    }
    if {$y1 == $y2 && $y == $y1 && $x >= min($x1, $x2) && $x <= max($x1, $x2)} {
        return [expr {abs($x - $x1)}]
    }
    return -1
}

# Where the canvas point cx, cy is in a grab of the whole visible canvas.
proc view_pixel {grab cx cy} {
    set x [expr {int($cx - [.c canvasx 0])}]
    set y [expr {int($cy - [.c canvasy 0])}]
    return [screen::at $grab [winfo width .c] $x $y]
}

proc grab_view {} {
    update
    return [screen::grab .c 0 0 [winfo width .c] [winfo height .c]]
}

# Every block whose centre is in view shows its colour there, unless a later
# item covers it. Returns the blocks checked.
proc check_blocks_on_screen {what} {
    set grab [grab_view]
    set x0 [.c canvasx 0]
    set y0 [.c canvasy 0]
    set checked 0
    set wrong {}
    foreach id [.c find withtag packet] {
        if {[.c type $id] ne "rectangle"} continue
        lassign [.c coords $id] x1 y1 x2 y2
        set cx [expr {($x1 + $x2) / 2}]
        set cy [expr {($y1 + $y2) / 2}]
        if {$cx < $x0 || $cy < $y0 || $cx >= $x0 + [winfo width .c] || $cy >= $y0 + [winfo height .c]} continue
        if {[lindex [.c find overlapping $cx $cy $cx $cy] end] != $id} continue
        incr checked
        set want [screen::rgb [.c itemcget $id -fill]]
        set got [view_pixel $grab $cx $cy]
        if {$got ne $want} { lappend wrong "block $id at $cx,$cy shows $got, not $want" }
    }
    check_eq "$what: blocks show their colour on the screen" $wrong {}
    return $checked
}

# --- The icons and their neighbor lines ---
update
set grab [grab_view]
set misplaced {}
set hidden {}
dict for {name info} $comps {
    lassign $info kind x y
    # The name sits centred under the 30x30 box of the icon.
    set label [lmap id [.c find withtag label] {
        expr {[.c type $id] eq "text" && [.c itemcget $id -text] eq $name ? $id : [continue]}
    }]
    lassign [.c coords [lindex $label 0]] lx ly
    set at [list [expr {int($lx) - 15}] [expr {int($ly) - 33}]]
    if {[llength $label] != 1 || $at ne [list $x $y]} {
        lappend misplaced "$name at $at, not $x $y"
    }
    # The neighbor lines run through the centres of the boxes: the icon
    # shows there, not the line.
    set got [view_pixel $grab [expr {$x + 15}] [expr {$y + 15}]]
    if {$got ne [screen::rgb $::icon_color($kind)]} {
        lappend hidden "$name shows $got at its centre"
    }
}
check_eq "icons where the world file puts them" $misplaced {}
check_eq "icons above the neighbor lines" $hidden {}
check_eq "one neighbor line per neighbor pair" [llength [.c find withtag relation]] [llength $neighbors]

# --- Blocks: colour and tracks ---
.opts.rate invoke
check_eq "the rate switch is on" [tolm_rate] 1
.tb.reload invoke
park_node_dialog
tolm_delay 1
set before [grab_view]
set watch 1

set steps 0
while {[.c find withtag packet] eq "" && $steps < 50} {
    step_once
    incr steps
}
set first [.c find withtag packet]
check_eq "one block after the first hand-over" [llength $first] 1
if {[llength $first] == 1} {
    check_eq "data from the application is in the sending colour" \
        [screen::rgb [.c itemcget $first -fill]] [screen::rgb $icon_color(sending)]
    check "the first block is on the screen" [check_blocks_on_screen "first block"]
}
for {set i 0} {$i < 60} {incr i} { step_once }
check "blocks at their places while stepping" [check_blocks_on_screen "stepping"]

# --- Covering, hiding, shrinking and scrolling while blocks move ---
.tb.run invoke
check "ticks come once the run goes on" [wait_until {$::ticks >= $steps + 100}] "ticks $::ticks"
set rx [winfo rootx .c]
set ry [winfo rooty .c]
toplevel .cover -background black
wm geometry .cover 400x400+[expr {$rx + 50}]+[expr {$ry + 50}]
update
settle 100
destroy .cover
settle 50
wm withdraw .
update
settle 50
wm deiconify .
update
settle 50

set full [wm geometry .]
wm geometry . 760x480
update
check "the shrunken canvas scrolls" \
    [expr {[lindex [.c xview] 1] < 1 && [lindex [.c yview] 1] < 1}] \
    "xview [.c xview], yview [.c yview]"
.c xview moveto 1
.c yview moveto 1
update
.tb.pause invoke
set checked 0
for {set i 0} {$i < 40 && $checked < 3} {incr i} {
    step_once
    incr checked [check_blocks_on_screen "scrolled"]
}
check "blocks seen in the scrolled view" [expr {$checked >= 3}] "$checked seen"
.c xview moveto 0
.c yview moveto 0
.tb.pause invoke
settle 50
wm geometry . $full
update

# --- The end of the run: nothing left behind ---
check "the run ends" [wait_quiet 300 20000] "ticks $::ticks, clock [tolm_time]"
check "at the stop time" [expr {[tolm_time] >= 300}] [tolm_time]
check_eq "no block is left" [.c find withtag packet] {}
set after [grab_view]
check_eq "the canvas is as before the run" \
    [screen::differences $before $after [winfo width .c]] {}
set watch 0

set tracks {}
foreach pair $neighbors {
    lassign $pair a b
    lappend tracks [track_ends $a $b] [track_ends $b $a]
}
set off {}
foreach id [array names seen_at] {
    # All of a block's places lie on one track, each further along.
    set on {}
    foreach t $tracks {
        set d 0
        set ok 1
        foreach {x y} $seen_at($id) {
            set a [along $t $x $y]
            if {$a < $d} { set ok 0 ; break }
            set d $a
        }
        if {$ok} { lappend on $t }
    }
    if {![llength $on]} { lappend off "block $id: $seen_at($id)" }
}
check "blocks seen moving" [expr {[array size seen_at] >= 10}] "[array size seen_at] blocks"
check_eq "each block moves forward along one track" [lrange $off 0 4] {}

# --- Animation rate with the shortest delay, and loading while blocks move ---
# Updates per second and the most blocks in flight during `ms` of a run.
proc measure {world ms} {
    set ::most_blocks 0
    set n $::ticks
    set t0 [clock milliseconds]
    settle $ms
    set rate [expr {round(($::ticks - $n) * 1000.0 / ([clock milliseconds] - $t0))}]
    puts stderr "animation: $world: $rate updates per second with a 1 ms delay,\
        at most $::most_blocks blocks in flight"
    check "$world: ticks come" [expr {$rate > 0}] $rate
}

set ui::stoptext 1000000
ui::apply_stop
.tb.reload invoke
park_node_dialog
.tb.run invoke
check "blocks move in the new run" [wait_until {[.c find withtag packet] ne ""}]
measure two-nodes.world 2000

set ::Mfilename worlds/two-pairs.world
.tb.reload invoke
check_eq "no block of the old world is left" [.c find withtag packet] {}
set n $::ticks
settle 200
check_eq "no tick of the old run after the load" [list [expr {$::ticks - $n}] [tolm_time]] {0 0.000}
check_eq "and no block" [.c find withtag packet] {}
park_node_dialog
.tb.run invoke
check "blocks move in two-pairs.world" [wait_until {[.c find withtag packet] ne ""}]
measure two-pairs.world 2000

finish
