# A world file that does not exist, on the command line of the real program:
#   -s 7 worlds/no-such.world
# The program says so in the status line and stays usable: Run answers that
# there is no network, and a world loaded afterwards runs.

source [file join [file dirname [info script]] driver_lib.tcl]

set ticks 0
rename update_time real_update_time
proc update_time {} { incr ::ticks; real_update_time }

check_eq "the status line names the file and why" $ui::status \
    "Unable to load file worlds/no-such.world (No such file or directory)"
check_eq "nothing is drawn" [.c find all] {}
check_eq "no graph windows" [graph::all] {}

# Still answering: events are handled and the controls work.
settle 300
.tb.run invoke
check_eq "Run without a network" [list $ui::status [.sb.msg cget -style] $ui::state] \
    {{No network loaded} Error.TLabel idle}
.tb.step invoke
check_eq "Step without a network" $ui::status "No network loaded"
settle 100
check_eq "no tick without a network" $::ticks 0

set ::Mfilename worlds/two-nodes.world
.tb.reload invoke
check_eq "a world loaded afterwards" $ui::status "File worlds/two-nodes.world loaded"
.tb.run invoke
check "and runs" [wait_until {$::ticks >= 10 && [tolm_time] > 0}] "ticks $::ticks"

finish_by {.menu.file invoke Quit}
