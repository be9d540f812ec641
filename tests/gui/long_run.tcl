# A run longer than 4.29 s of simulated time (the 2^32 ns the clock once
# held), in the real program: started with
#   -s 7 tests/gui/slow-clock.world 4300000
# whose only events are a TCP timer tick a second. The stop time from the
# command line and one typed later are taken, the run reaches them, its
# clock stops at each, and the tool bar shows the clock whole.

source [file join [file dirname [info script]] driver_lib.tcl]

set ticks 0
rename update_time real_update_time
proc update_time {} {
    incr ::ticks
    real_update_time
}
tolm_delay 1

check_eq "the world is loaded" $ui::status "File tests/gui/slow-clock.world loaded"
check_eq "a stop time past 4.29 s from the command line" $ui::stoptext 4300000
check_eq "the program has it" [tolm_stopTime] 4300000000

# One tick a second: 999999999 ticks, the granularity 1000 ms converted.
.tb.run invoke
check "the run ends by itself" [wait_quiet 300 10000] "ticks $::ticks, clock [tolm_time]"
# The network's last batch is its first instant past the stop time
# (4999999.995 us); the window's clock stops at the stop time.
check_eq "the clock stops at the stop time" [tolm_time] 4300000.000
check_eq "the tool bar shows the clock" $ui::clock [simlib::format_clock 4300000.000]
check "the front end shows the run as stopped" \
    [wait_until {$ui::state eq "finished"} 4000] $ui::state

# A later stop time typed in the entry: 12 s, then on.
set ui::stoptext 12000000
ui::apply_stop
check_eq "a typed stop time past 4.29 s is taken" [tolm_stopTime] 12000000000
.tb.pause invoke
check "the run goes on to it" [wait_until {[tolm_time] >= 12000000} 10000] "clock [tolm_time]"
check "and stops there" [wait_quiet 300 10000] "ticks $::ticks, clock [tolm_time]"
check_eq "at it" [tolm_time] 12000000.000
update
screenshot long-run
# The label holds the whole time, of this run and of one of ten minutes.
foreach us [list [tolm_time] 600000000] {
    set ui::clock [simlib::format_clock $us]
    update
    check "the clock's label holds $ui::clock" \
        [expr {[font measure SimClock $ui::clock] <= [winfo width .tb.clock]}] \
        "[font measure SimClock $ui::clock] pixels in [winfo width .tb.clock]"
}

finish_by {destroy .}
