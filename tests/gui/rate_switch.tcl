# The rate switch in the real program, started with
#   -s 7 worlds/two-nodes.world 2000
# With the switch on, applications send at their bit rate from the next
# start, and a run prints the same trace as a headless run of the same
# seed, world and stop time. This driver makes the runs, each between two
# marker lines on standard output ("=== run WORLD STOP_US", "=== end");
# tests/gui/rate-switch compares them with the headless program's.

source [file join [file dirname [info script]] driver_lib.tcl]

set ticks 0
rename update_time real_update_time
proc update_time {} { incr ::ticks; real_update_time }
tolm_delay 1


# The switch is set before the world it applies to is loaded, as the
# status line tells a user to do.
.opts.rate invoke
check_eq "the switch is on" [list $ui::rate [tolm_rate]] {1 1}

# world | stop time (us): the first from the command line, the other typed
# into the stop-time field. The lossy world loses frames and retransmits.
foreach {world stop} {
    worlds/two-nodes.world 2000
    worlds/lossy.world     3000
} {
    set ::Mfilename $world
    set ui::stoptext $stop
    ui::apply_stop
    check_eq "$world: stop time" [tolm_stopTime] [expr {$stop * 1000}]
    # The program's own lines are all out when a tick or a load returns.
    puts "=== run $world $stop"
    flush stdout
    .tb.reload invoke
    .tb.run invoke
    check "$world: the run ends" [wait_quiet 300 30000] "ticks $::ticks, clock [tolm_time]"
    check "$world: at the stop time" [expr {[tolm_time] >= $stop}] [tolm_time]
    puts "=== end"
    flush stdout
}

finish
