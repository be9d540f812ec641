# The rate switch and the speeds in the real program, started with
#   -s 7 worlds/two-nodes.world 2000
# With the switch on, applications send at their bit rate from the next
# start, and a run prints the same trace as a headless run of the same
# seed, world and stop time, at every speed, and its clock stops at the
# stop time (or where the headless run ends, if sooner). This driver makes the runs, each between two marker
# lines on standard output ("=== run WORLD STOP_US SPEED", "=== end"), the
# clock at the end on a line of its own before the last ("=== clock US");
# tests/gui/rate-switch compares them with the headless program's.

source [file join [file dirname [info script]] driver_lib.tcl]

set ticks 0
rename update_time real_update_time
proc update_time {} { incr ::ticks; real_update_time }
tolm_delay 1

# As a user chooses it: from the tool bar's speed menu.
proc choose_speed {speed} {
    .tb.speed.m invoke [lsearch {normal fast express} $speed]
}


# The switch is set before the world it applies to is loaded, as the
# status line tells a user to do.
.opts.rate invoke
check_eq "the switch is on" [list $ui::rate [tolm_rate]] {1 1}

# world | stop time (us) | speed: the first stop time from the command
# line, the others typed into the stop-time field. The lossy world loses
# frames and retransmits; its long runs go at the fast speeds only.
foreach {world stop speed} {
    worlds/two-nodes.world 2000   normal
    worlds/lossy.world     3000   normal
    worlds/two-nodes.world 2000   fast
    worlds/lossy.world     3000   fast
    worlds/lossy.world     30000  fast
    worlds/two-nodes.world 2000   express
    worlds/lossy.world     200000 express
} {
    choose_speed $speed
    check_eq "$world: speed" [list [tolm_speed] $ui::speed_text] [list $speed "Speed: [string totitle $speed]"]
    set ::Mfilename $world
    set ui::stoptext $stop
    ui::apply_stop
    check_eq "$world: stop time" [tolm_stopTime] [expr {$stop * 1000}]
    # The program's own lines are all out when a tick or a load returns.
    puts "=== run $world $stop $speed"
    flush stdout
    .tb.reload invoke
    set t0 [clock milliseconds]
    .tb.run invoke
    check "$world: the run ends" [wait_quiet 300 60000] "ticks $::ticks, clock [tolm_time]"
    # What a user may expect of express: the bundled example's 200 ms
    # within a minute (here it is a second or two).
    if {$speed eq "express"} {
        set took [expr {[clock milliseconds] - $t0}]
        check "$world: express to $stop us within a minute" [expr {$took < 60000}] "$took ms"
    }
    check "$world: at the stop time" [expr {[tolm_time] >= $stop}] [tolm_time]
    # Where the clock stopped, for the runner to compare with the stop time
    # and the headless run's end.
    puts "=== clock [tolm_time]"
    puts "=== end"
    flush stdout
}

# Express keeps the window answering: a click on Pause made while a long
# run goes is taken within a slice, and the clock then stands still.
set ::Mfilename worlds/lossy.world
set ui::stoptext ""
ui::apply_stop
.tb.reload invoke
choose_speed express
set t_run [clock milliseconds]
.tb.run invoke
set pressed 0
after 150 {set ::pressed [clock milliseconds]; .tb.pause invoke}
check "express: Pause is taken" [wait_until {$::pressed && $ui::state eq "paused"} 5000]
set at [tolm_time]
settle 600
check_eq "express: the clock stands still once paused" [tolm_time] $at
check "express: the click waited at most a slice" [expr {$::pressed - $t_run < 1500}] \
    "the click came [expr {$::pressed - $t_run}] ms after Run"
ui::next_speed
check_eq "after express the key F goes back to normal" [tolm_speed] normal

finish
