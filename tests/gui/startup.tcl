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
# Where the world asks, or as near as keeps the window on this 1024x768
# screen: the windows asked for below the network move up and left, their
# menu bars counted, so that their bottom rows stay in sight.
foreach {w x y} {.st_1_2 470 126 .ss1 16 588 .sn1 620 588} {
    set right [expr {[winfo screenwidth .] - ([winfo exists $w] ? [winfo reqwidth $w] : 0)}]
    set height 0
    if {[winfo exists $w]} {
        # From the top of the menu bar (the geometry's y) to the bottom.
        set top [lindex [split [wm geometry $w] +] 2]
        set height [expr {[winfo rooty $w] + [winfo height $w] - $top}]
    }
    set bottom [expr {[winfo screenheight .] - $height}]
    set pos +[expr {min($x, $right)}]+[expr {min($y, $bottom)}]
    check "graph window $w shown at $pos" \
        [expr {[winfo exists $w] && [winfo ismapped $w] && [string match *$pos [wm geometry $w]]}] \
        [expr {[winfo exists $w] ? [wm geometry $w] : "missing"}]
}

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
