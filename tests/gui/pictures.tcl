# Pictures and text messages between the node dialogs of the real program,
# started with
#   -s 7 worlds/two-nodes.world
# once on a true-colour screen and once on an 8-bit colour-mapped one (the
# runner's --screen). Node 1 captures a pattern from its source canvas and
# sends it; node 2 shows it (exactly at depth 8, within 3-3-2 precision
# above), keeps it through being covered and hidden, forgets it when
# cleared, and opens its closed window to show the next whole. A text
# with Tcl's special characters and non-ASCII letters arrives as sent.
# Bad captures and sends are Tcl errors that leave the program running.

source [file join [file dirname [info script]] driver_lib.tcl]
source [file join [file dirname [info script]] screen.tcl]

set ticks 0
rename update_time real_update_time
proc update_time {} { incr ::ticks; real_update_time }
tolm_delay 1

# The depth the runner asked for: a screen of another depth would test the
# other case twice.
set depth [lindex [split $env(LAYERSIM_SCREEN) x] 2]
check_eq "the screen's depth" [winfo screendepth .] $depth

# Two dialogs side by side with the main window, neither covering the other.
make_node_dialog 1 +0+0
make_node_dialog 2 +0+400
update
check "the dialogs do not overlap" \
    [expr {[winfo rooty .node1] + [winfo height .node1] <= [winfo rooty .node2]}] \
    "[wm geometry .node1] [wm geometry .node2]"

# Texts received by node 2, without their clock stamps.
proc received {} {
    set out {}
    foreach line [split [.node2.msgs.t get 1.0 end-1c] \n] {
        if {[regexp "^\[0-9.\u2009\]+ \u00b5s  (.*)\$" $line -> text]} { lappend out $text }
    }
    return $out
}

# --- A text with Tcl's special characters and non-ASCII letters ---
set text "braces {x} brackets \[set y\] dollar \$z quote \" backslash \\n caf\u00e9 \u20ac5"
check_eq "the text is sent" [tolm_send 1 $text] OK
check "it arrives at node 2" [wait_until {[lsearch -exact [received] $::text] >= 0}] \
    "received {[received]}"
check_eq "unchanged, as the last text" [lindex [received] end] $text

# --- The picture: 8 vertical bars of colours every display has, in 3
# bands, each band starting one colour further ---
set colours {black white red green blue yellow cyan magenta}
.node1.srcc delete all
for {set band 0} {$band < 3} {incr band} {
    for {set bar 0} {$bar < 8} {incr bar} {
        set y [expr {2 + 10 * $band}]
        .node1.srcc create rectangle [expr {5 * $bar}] $y [expr {5 * $bar + 5}] [expr {$y + 10}] \
            -fill [lindex $colours [expr {($bar + $band) % 8}]] -width 0
    }
}
update idletasks
update
set source [screen::grab .node1.srcc 0 2 40 30]
set wrong {}
for {set band 0} {$band < 3} {incr band} {
    for {set bar 0} {$bar < 8} {incr bar} {
        set want [screen::rgb [lindex $colours [expr {($bar + $band) % 8}]]]
        set got [screen::at $source 40 [expr {5 * $bar + 2}] [expr {10 * $band + 5}]]
        if {$got ne $want} { lappend wrong "bar $bar band $band: $got, not $want" }
    }
}
check_eq "the source canvas shows the pattern" $wrong {}

# How far the received picture is from the source: the pixels whose colour
# is off by more than the transfer allows (nothing at depth 8, where a pixel
# travels as its value; 36 of 255 for red and green and 85 for blue above,
# where it travels as a 3-3-2 byte). At most `most` of them.
proc off_pixels {got {most 5}} {
    set limits [expr {$::depth <= 8 ? {0 0 0} : {36 36 85}}]
    set out {}
    binary scan $::source cu* a
    binary scan $got cu* b
    for {set i 0} {$i < [llength $a] && [llength $out] < $most} {incr i 3} {
        foreach c {0 1 2} limit $limits {
            if {abs([lindex $a $i+$c] - [lindex $b $i+$c]) > $limit} {
                set p [expr {$i / 3}]
                lappend out "[expr {$p % 40}],[expr {$p / 40}]:\
                    [screen::at $::source 40 [expr {$p % 40}] [expr {$p / 40}]] ->\
                    [screen::at $got 40 [expr {$p % 40}] [expr {$p / 40}]]"
                break
            }
        }
    }
    return $out
}

proc received_picture {} { screen::grab .node2.c 0 2 40 30 }

check_eq "capture" [tolm_getImg 1 .node1.srcc 40 30] OK
check_eq "send" [tolm_sendBulk 1] OK
# 1200 pixels are 14 pieces of 87.
set deadline [expr {[clock milliseconds] + 15000}]
while {[llength [off_pixels [set got [received_picture]]]] && [clock milliseconds] < $deadline} {
    settle 250
}
check_eq "node 2 shows the picture" [off_pixels $got] {}
set shown $got
# The TCPs' timers keep the clock going, and an application sends nothing
# after its stop time (200 ms of the clock here): the network waits while
# the screen is checked.
check_eq "pause" [tolm_pause] paused

# Covered by another window, then hidden and shown again: the picture comes
# back, exactly as it was.
proc cover {} {
    toplevel .cover -background black
    wm geometry .cover 300x200+[expr {[winfo rootx .node2.c] - 20}]+[expr {[winfo rooty .node2.c] - 20}]
    update
    settle 100
    destroy .cover
    update
    settle 100
}
cover
check_eq "covered and uncovered: the picture is back" \
    [screen::differences $shown [received_picture] 40] {}
wm withdraw .node2
update
settle 100
wm deiconify .node2
update
settle 100
check_eq "hidden and shown: the picture is back" \
    [screen::differences $shown [received_picture] 40] {}

# Cleared: the canvas background, also after the next expose.
set blank [string repeat [binary format cu3 [lmap c [winfo rgb . [.node2.c cget -background]] {
    expr {$c >> 8}
}]] 1200]
check_eq "clear" [tolm_clrImg 2 .node2.c] OK
update
settle 100
check_eq "cleared: the background only" [screen::differences $blank [received_picture] 40] {}
cover
check_eq "cleared and covered: the picture stays gone" \
    [screen::differences $blank [received_picture] 40] {}

# --- A picture for a node whose window is closed opens it, whole ---
graph::close .node2
update
check_eq "resume for the next picture" [tolm_resume] running
check_eq "send again" [tolm_sendBulk 1] OK
check "node 2's window opens by itself" [wait_until {[winfo exists .node2] && [winfo ismapped .node2.c]} 15000]
set deadline [expr {[clock milliseconds] + 15000}]
while {[llength [off_pixels [set got [received_picture]]]] && [clock milliseconds] < $deadline} {
    settle 250
}
check_eq "and shows the picture" [off_pixels $got] {}
check_eq "pause again" [tolm_pause] paused

# --- Bad requests: a Tcl error each, and the program goes on ---
foreach cmd {
    {tolm_getImg 1 .nonexistent 10 10}
    {tolm_getImg 1 .node1.srcc 0 10}
    {tolm_getImg 1 .node1.srcc 300 300}
    {tolm_getImg 9 .node1.srcc 10 10}
    {tolm_sendBulk 2}
} {
    set code [catch $cmd answer]
    check "$cmd is an error" [expr {$code == 1}] "code $code, answer {$answer}"
}
check_eq "resume" [tolm_resume] running
check_eq "another text after the errors" [tolm_send 1 "still here"] OK
check "arrives" [wait_until {[lindex [received] end] eq "still here"}] "received {[received]}"

finish
