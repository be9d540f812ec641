# Start-up of the real program and loading worlds, started with
#   -s 7 worlds/lossy.world 20000
# The command line reaches the script, the world's icons and graph windows
# appear, loading another world (while the first runs) replaces them, and
# component names with Tcl's special characters show literally.

source [file join [file dirname [info script]] driver_lib.tcl]

# Component names of a world file, read here from the file itself.
proc world_names {file} {
    set ch [open $file]
    set names {}
    foreach line [split [read $ch] \n] {
        if {[lindex [regexp -all -inline {\S+} $line] 0] eq "component"} {
            lappend names [lindex [regexp -all -inline {\S+} $line] 1]
        }
    }
    close $ch
    return [lsort $names]
}

proc icon_labels {} {
    lsort [lmap id [.c find withtag label] {
        expr {[.c type $id] eq "text" ? [.c itemcget $id -text] : [continue]}
    }]
}

set ticks 0
rename update_time real_update_time
proc update_time {} { incr ::ticks; real_update_time }

# --- The command line ---
# Tk takes "-s" for its own -sync option unless the program keeps it away.
set a [simlib::parse_argv $argv]
check_eq "the script's arguments" \
    [list [dict get $a seed] [dict get $a world] [dict get $a stop] [dict get $a errors]] \
    {7 worlds/lossy.world 20000000 {}}
check_eq "the program's seed" [tolm_srandom] 7
check_eq "the seed field" $ui::seed 7
check_eq "the stop-time field and the program's stop time" [list $ui::stoptext [tolm_stopTime]] \
    {20000 20000000}
check_eq "the status line" $ui::status "File worlds/lossy.world loaded"
check_eq "the window title" [wm title .] "layersim \u2014 lossy.world"

# --- The world's drawing and graph windows ---
update
check_eq "one labelled icon per component" [icon_labels] [world_names worlds/lossy.world]
check_eq "neighbor lines" [llength [.c find withtag relation]] 8
# On this 1024x768 screen the three windows lossy.world opens cannot all
# stay where it asks without hiding its network and each other: they are
# shown whole on the screen, clear of the tool bar, the network and each
# other, the network zoomed out to make room.
proc rect_of {w} { graph::rect_of $w }
proc meet {a b} {
    lassign $a ax0 ay0 ax1 ay1
    lassign $b bx0 by0 bx1 by1
    expr {$ax0 < $bx1 && $bx0 < $ax1 && $ay0 < $by1 && $by0 < $ay1}
}
lassign [.c bbox comp relation] nx0 ny0 nx1 ny1
set dx [expr {[winfo rootx .c] - [.c canvasx 0]}]
set dy [expr {[winfo rooty .c] - [.c canvasy 0]}]
set guarded [list "the tool bar" [list [winfo rootx .] 0 [expr {[winfo rootx .] + [winfo width .]}] [winfo rooty .c]] \
                 "the network" [list [expr {$nx0 + $dx}] [expr {$ny0 + $dy}] [expr {$nx1 + $dx}] [expr {$ny1 + $dy}]]]
set windows {.st_1_2 .ss1 .sn1}
foreach w $windows {
    if {![winfo exists $w] || ![winfo ismapped $w]} {
        check "graph window $w is shown" 0
        continue
    }
    lassign [rect_of $w] x0 y0 x1 y1
    set bad {}
    if {$x0 < 0 || $y0 < 0 || $x1 > [winfo screenwidth .] || $y1 > [winfo screenheight .]} {
        lappend bad "off the screen"
    }
    foreach {what r} $guarded { if {[meet [rect_of $w] $r]} { lappend bad "over $what" } }
    foreach v $windows {
        if {$v ne $w && [winfo exists $v] && [meet [rect_of $w] [rect_of $v]]} { lappend bad "over $v" }
    }
    check_eq "graph window $w on the screen, clear of the tool bar, the network and the others" $bad {}
}
check "the network zoomed out to make room" [expr {$net::zoom < 1}] $net::zoom

# --- Another world, loaded while the first one runs ---
.tb.run invoke
check "the first world runs" [wait_until {$::ticks >= 10}] "ticks $::ticks"
set ::Mfilename [file normalize worlds/two-pairs.world]
.tb.reload invoke
set n $::ticks
settle 200
check_eq "no tick of the old run after the load" [expr {$::ticks - $n}] 0
check_eq "the clock is back at zero" [tolm_time] 0.000
check_eq "the new world's icons replace the old" [icon_labels] [world_names worlds/two-pairs.world]
check_eq "the old world's graph windows are gone" [graph::all] {}
check_eq "status and state" [list $ui::status $ui::state] \
    [list "File [file normalize worlds/two-pairs.world] loaded" idle]
.tb.run invoke
check "the new world runs" [wait_until {$::ticks >= $n + 10}] "ticks [expr {$::ticks - $n}]"

# --- Names with Tcl's special characters ---
# World names are single words, but brackets, braces, quotes and dollars
# are allowed in them; the front end must show them as written.
set odd {app1 a[1] tcp1 t\{1 link1 l[exit]1 app2 b$2 tcp2 \"tcp\"2}
set ch [open worlds/two-nodes.world]
set text [read $ch]
close $ch
foreach {from to} $odd {
    regsub -all "\\m$from\\M" $text [string map {\\ \\\\ & \\&} $to] text
}
set oddworld [file join $env(LAYERSIM_ARTIFACTS) odd-names.world]
set ch [open $oddworld w]
puts -nonewline $ch $text
close $ch
ui::load $oddworld
update
check_eq "the odd world loads" $ui::status "File $oddworld loaded"
check_eq "odd names appear literally" [icon_labels] \
    [lsort [list a\[1\] t\{1 dlc1 phy1 l\[exit\]1 phy2 dlc2 \"tcp\"2 b\$2]]
set n $::ticks
.tb.run invoke
check "the odd world runs" [wait_until {$::ticks >= $n + 10}] "ticks [expr {$::ticks - $n}]"

finish_by {.menu.file invoke Quit}
