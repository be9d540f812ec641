# Start-up script for driving the real program in tests: the program sources
# this file (TOLM_LIBRARY points here) instead of the front end. It hands the
# front end its real directory, sources it unchanged, then the test driver,
# which shares the interpreter and so sees the real tolm_ commands and the
# real windows.
#
# An error in either script ends the program with status 1: the program
# would otherwise report it and go on waiting for events, and the test
# would only end at the runner's timeout.
set tolm_library $env(LAYERSIM_SCRIPT_DIR)
foreach script [list [file join $tolm_library sim.tcl] $env(LAYERSIM_DRIVER)] {
    if {[catch {uplevel #0 [list source $script]} err]} {
        puts stderr "FAIL: error in $script: $::errorInfo"
        exit 1
    }
}
