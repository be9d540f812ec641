# The run as a user drives it, in the real program: started with
#   -s 7 worlds/lossy.world 20000
# Run, Pause, Step and Resume through the tool bar and the keys, the run's
# end at the stop time, raising the stop time to go on, and quitting while
# ticks are pending.

source [file join [file dirname [info script]] driver_lib.tcl]

# Every tick of the program ends with update_time: count them and keep the
# clock each one saw.
set ticks 0
set seen {}
rename update_time real_update_time
proc update_time {} {
    incr ::ticks
    lappend ::seen [tolm_time]
    real_update_time
}

set stop_us 20000.0
# The TCP timer's granularity in the lossy world: the clock moves by at most
# this much per instant once the first segments are out.
set instant_us 50.0
tolm_delay 1


proc press_key {key} {
    focus -force .
    update
    event generate . <$key>
    update
}

check_eq "the world is loaded at start" $ui::status "File worlds/lossy.world loaded"
check_eq "stop time from the command line" $ui::stoptext 20000

# --- Run ---
.tb.run invoke
check_eq "the run state shows" [.sb.state cget -text] running
check "without the rate switch, the status line says how to make traffic" \
    [string match "*Send at bit rate*" $ui::status] $ui::status
check "ticks come and update_time sees the clock advance" \
    [wait_until {$::ticks >= 30}] "ticks $::ticks"
check "the clock advanced" [expr {[tolm_time] > 0}] [tolm_time]
check_eq "the clock on the tool bar follows the program's" \
    $ui::clock [simlib::format_clock [lindex $::seen end]]
set sorted [expr {$seen eq [lsort -real -unique $seen]}]
check "each tick is a later instant" $sorted [lrange $seen 0 10]

check_eq "tolm_run on a running network" [tolm_run] "already running"
.tb.run invoke
check_eq "Run pressed again while running" [list $ui::status $ui::state] {{already running} running}

# A key typed into an entry is text, not a command.
focus -force .opts.stop
update
event generate .opts.stop <Key-p>
update
check_eq "p typed in the stop-time entry does not pause" $ui::state running
set ui::stoptext 20000

# --- Pause, Step, Resume, with buttons and keys ---
proc pause_with {how} {
    switch -- $how {
        key-p  { press_key Key-p }
        button { .tb.pause invoke }
    }
    check_eq "pause ($how) shows" [list $ui::state [.tb.pause cget -text]] {paused Resume}
    set at $::ticks
    # The tick pending when the user paused may still come.
    settle 50
    check "at most one tick after pause ($how)" [expr {$::ticks <= $at + 1}] "[expr {$::ticks - $at}] ticks"
    set t [tolm_time]
    set n $::ticks
    settle 250
    check_eq "paused ($how): the clock and the ticks stand" [list [tolm_time] $::ticks] [list $t $n]
}

proc resume_with {how} {
    switch -- $how {
        key-p  { press_key Key-p }
        key-r  { press_key Key-r }
        button { .tb.pause invoke }
    }
    set n $::ticks
    set t [tolm_time]
    check "resume ($how) brings ticks back" [wait_until "\$::ticks >= $n + 20"] \
        "[expr {$::ticks - $n}] ticks"
    check "resume ($how) moves the clock on" [expr {[tolm_time] > $t}] "[tolm_time] after $t"
    check_eq "resume ($how) shows" [list $ui::state [.tb.pause cget -text]] {running Pause}
}

# One press is one instant: the clock changes once and update_time runs once.
proc step_with {how} {
    set n $::ticks
    set t [tolm_time]
    set first [llength $::seen]
    switch -- $how {
        button    { .tb.step invoke }
        key-s     { press_key Key-s }
        key-space { press_key Key-space }
    }
    settle 150
    check_eq "step ($how): exactly one tick" [expr {$::ticks - $n}] 1
    set new [lrange $::seen $first end]
    check "step ($how): the clock moved once, forward" \
        [expr {[llength $new] == 1 && [lindex $new 0] > $t && [tolm_time] == [lindex $new 0]}] \
        "before $t, ticks saw [llength $new] instants {[lrange $new 0 4]}, now [tolm_time]"
    check_eq "step ($how) shows" [list $ui::state [.tb.pause cget -text]] {stepped Resume}
}

pause_with key-p
foreach how {button key-s key-space} { step_with $how }
resume_with button
pause_with button
step_with button
resume_with key-p
pause_with key-p
resume_with key-r

# --- The end of the run ---
check "the run ends by itself" [wait_quiet 300 25000] "ticks $::ticks, clock [tolm_time]"
set end [tolm_time]
check "it ends at the stop time, on the first instant not before it" \
    [expr {$end >= $stop_us && $end < $stop_us + $instant_us}] "clock $end"
check_eq "the last tick saw the final clock" [lindex $::seen end] $end

# The program does not say that a run ended; the front end notices the
# silence and says so.
check "the front end shows the run as stopped" \
    [wait_until {$ui::state eq "finished"} 4000] $ui::state
check "the status line gives the final clock" \
    [string match "Stopped at [simlib::format_clock $end]*" $ui::status] $ui::status

# The graph windows of the world got the points of this run.
check "congestion window: points kept and a line drawn" \
    [expr {[llength $plot::P(.ss1.c,data,sending)] >= 4
           && [llength [.ss1.c find withtag data]] >= 1}] \
    "data {$plot::P(.ss1.c,data,sending)}"
# Node 1 sends: its data sent and the acknowledgements that came back.
foreach kind {sent acked} {
    check "sequence numbers: $kind points kept" \
        [expr {[llength $plot::P(.sn1.c,data,$kind)] >= 2}] "data {$plot::P(.sn1.c,data,$kind)}"
}
check "sequence numbers: markers drawn" [expr {[llength [.sn1.c find withtag data]] >= 3}] \
    [llength [.sn1.c find withtag data]]
set labels [lmap id [.st_1_2.c find withtag frame] {
    expr {[.st_1_2.c type $id] eq "text" ? [.st_1_2.c itemcget $id -text] : [continue]}
}]
check "space-time: frames both ways drawn with labels" \
    [expr {[llength $labels] >= 2 && [llength [.st_1_2.c find withtag frame]] == 2 * [llength $labels]}] \
    "labels {$labels}"
# Every point lies inside the run's time span; the congestion-window and
# sequence graphs are in milliseconds.
set late {}
foreach key {sent resent acked received acksent} {
    foreach {x y} $plot::P(.sn1.c,data,$key) {
        if {$x < 0 || $x > $end / 1000.0} { lappend late "$key $x" }
    }
}
check_eq "sequence points lie within the run" $late {}

check_eq "saving answers" [tolm_save] "Function not supported yet"

# --- Raising the stop time lets the ended run go on ---
set ui::stoptext 40000
ui::apply_stop
check_eq "the new stop time is taken" [tolm_stopTime] 40000000
set n $::ticks
.tb.pause invoke
check "Resume after the end carries on past the old stop time" \
    [wait_until "\$::ticks >= $n + 20 && \[tolm_time\] > $stop_us"] \
    "ticks [expr {$::ticks - $n}], clock [tolm_time]"
check_eq "and shows it runs" $ui::state running

# Quitting with Ctrl+Q while ticks are pending ends the program with 0.
finish_by {press_key Control-q}
