# Helpers for drivers that run inside the real program (see harness/sim.tcl
# and run-gui-test). A driver records expectations with check/check_eq, lets
# the program's event loop run with wait_until/settle, and ends with finish
# or finish_by. The verdict line "NAME: N checks, M failed" is what the
# runner reads; a failed check also photographs the screen into
# $env(LAYERSIM_ARTIFACTS).

namespace eval drv {
    variable failures {}
    variable checks 0
    variable shots 0
    variable name [file rootname [file tail $::env(LAYERSIM_DRIVER)]]
}

proc check {what ok {detail ""}} {
    incr drv::checks
    if {$ok} return
    set msg "FAIL: $what"
    if {$detail ne ""} { append msg " ($detail)" }
    puts stderr $msg
    lappend drv::failures $what
    # The first few show the state that went wrong; later ones add little.
    if {[llength $drv::failures] <= 3} { screenshot fail-[llength $drv::failures] }
}

proc check_eq {what got want} {
    check $what [expr {$got eq $want}] "got {$got}, want {$want}"
}

# Runs the event loop until the condition (a global-level expression) holds
# or timeout_ms have passed; returns whether it holds.
proc wait_until {cond {timeout_ms 5000}} {
    set end [expr {[clock milliseconds] + $timeout_ms}]
    while {![uplevel #0 [list expr $cond]]} {
        if {[clock milliseconds] >= $end} { return 0 }
        after 2 {set ::drv::wake 1}
        vwait ::drv::wake
    }
    return 1
}

# Lets the event loop run for ms milliseconds.
proc settle {ms} {
    after $ms {set ::drv::wake 1}
    vwait ::drv::wake
}

# The whole screen, as a person would see it.
proc screenshot {name} {
    if {![info exists ::env(LAYERSIM_ARTIFACTS)]} return
    update
    set out [file join $::env(LAYERSIM_ARTIFACTS) $drv::name-$name.png]
    set convert [expr {[info exists ::env(LAYERSIM_CONVERT)] ? $::env(LAYERSIM_CONVERT) : "convert"}]
    if {[catch {exec sh -c {xwd -root -silent | "$1" xwd:- "$2"} sh $convert $out} err]} {
        puts stderr "screenshot $out failed: $err"
    }
}

proc drv::verdict {} {
    variable name
    variable checks
    variable failures
    puts "$name: $checks checks, [llength $failures] failed"
    flush stdout
}

# Ends the driver with exit status 0 or 1.
proc finish {} {
    drv::verdict
    exit [expr {[llength $drv::failures] > 0}]
}

# Ends the driver the way a user ends the program: `script` (e.g. the Quit
# menu entry) runs from the event loop once the driver has returned, and the
# program must then exit by itself with status 0. After a failure the
# program exits 1 at once.
proc finish_by {script} {
    if {[llength $drv::failures]} finish
    drv::verdict
    after idle $script
    after 5000 {
        puts stderr "FAIL: the program still runs 5 s after quitting"
        exit 1
    }
}

# An error in a callback, the driver's or the front end's, fails the test
# at once instead of leaving it to the runner's timeout.
proc bgerror {msg} {
    puts stderr "FAIL: background error: $::errorInfo"
    lappend drv::failures "background error"
    finish
}

# A driver that hangs inside the event loop fails before the runner's limit,
# with a screenshot of where it stood.
after [expr {max(5, [info exists ::env(LAYERSIM_GUI_TIMEOUT)] ? $::env(LAYERSIM_GUI_TIMEOUT) - 10 : 50) * 1000}] {
    puts stderr "FAIL: the driver did not finish in time"
    lappend drv::failures "timeout"
    screenshot timeout
    finish
}

# Runs the event loop until no tick came for `quiet` ms; the driver counts
# ticks in ::ticks (by wrapping update_time).
proc wait_quiet {{quiet 300} {timeout 20000}} {
    set end [expr {[clock milliseconds] + $timeout}]
    while {[clock milliseconds] < $end} {
        set n $::ticks
        settle $quiet
        if {$::ticks == $n} { return 1 }
    }
    return 0
}

# Runs the world on to `us` microseconds and waits until the front end is
# quiet; a run held at its stop time goes on through Pause and Resume.
proc run_to {us} {
    set ui::stoptext $us
    ui::apply_stop
    if {$::Mrunning} {
        ui::pause
        ui::resume
    } else {
        .tb.run invoke
    }
    check "the run reaches $us us" [wait_until "\[tolm_time\] >= $us" 30000] [tolm_time]
    wait_quiet
}

# The drop marks (each {rectangle colour}) whose centre lies outside the
# icon of component comp on the network canvas.
proc marks_off_icon {comp marks} {
    set off {}
    foreach id [net::items_of $comp] {
        if {"box" in [.c gettags $id]} { lassign [.c coords $id] bx0 by0 bx1 by1 }
    }
    foreach m $marks {
        lassign [lindex $m 0] x0 y0 x1 y1
        set cx [expr {($x0 + $x1) / 2.0}]
        set cy [expr {($y0 + $y1) / 2.0}]
        if {$cx < $bx0 || $cx > $bx1 || $cy < $by0 || $cy > $by1} { lappend off [lindex $m 0] }
    }
    return $off
}
