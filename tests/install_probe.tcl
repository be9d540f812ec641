# Probe for install_test.sh, run with wish beside an installed layersim on
# the same X display: through Tk's send it asks the program where it found
# its front-end script and where its Load… dialog starts, then quits it
# from the File menu as a user would. No driver can be slipped into the
# program itself here, since that takes TOLM_LIBRARY, which the installed
# program must do without.
#
#   wish install_probe.tcl PID WANT_SCRIPT_DIR WANT_WORLDS_DIR
#
# Exits 0 when both answers are right; 1, saying why, otherwise.
wm withdraw .
lassign $argv pid want_lib want_worlds
set deadline [expr {[clock milliseconds] + 45000}]

proc give_up {why} {
    puts "install_probe: $why"
    exit 1
}

# Waits until the program answers $script with $want, or gives up when the
# program has gone or time is up. The program registers its interpreter
# (named after its script) before its script runs, and answers only once
# it waits for events, so the first tries may find nothing or an answer
# from half-way through loading.
proc await {script want} {
    global pid deadline
    set got "(no answer)"
    while {[clock milliseconds] < $deadline} {
        if {![file exists /proc/$pid]} {
            give_up "the program exited before answering '$script' (last answer: $got)"
        }
        foreach app [winfo interps] {
            if {[string match sim.tcl* $app] && ![catch {send $app $script} got]} {
                if {$got eq $want} { return $app }
            }
        }
        after 100
    }
    give_up "'$script' answered '$got', want '$want'"
}

set app [await {set ::ui::world} two-nodes.world]
set failed 0
foreach {what script want} [list \
        "the script directory" {file normalize $tolm_library} [file normalize $want_lib] \
        "Load's directory" ui::worlds_dir [file normalize $want_worlds]] {
    if {[catch {send $app $script} got] || $got ne $want} {
        puts "install_probe: $what is '$got', want '$want'"
        incr failed
    }
}
send -async $app {.menu.file invoke Quit}
exit [expr {$failed ? 1 : 0}]
