# The side panel on the real program:  -s 7 worlds/lossy.world 20000
# A click on a TCP's icon shows its parameters with friendly labels and
# units, settings and measured values in two groups; measured values wait
# for the run, then follow it.

source [file join [file dirname [info script]] driver_lib.tcl]

set ticks 0
rename update_time real_update_time
proc update_time {} { incr ::ticks; real_update_time }

# Clicks the icon of a component as a user would.
proc click_icon {name} {
    set box [lindex [net::items_of $name] 0]
    lassign [.c bbox $box] x0 y0 x1 y1
    set x [expr {round(($x0 + $x1) / 2 - [.c canvasx 0])}]
    set y [expr {round(($y0 + $y1) / 2 - [.c canvasy 0])}]
    event generate .c <Motion> -x $x -y $y
    event generate .c <Button-1> -x $x -y $y
    update
}

# The main window alone, as a user looking at the panel would arrange it.
proc shot {name} {
    foreach w [winfo children .] {
        if {[winfo toplevel $w] eq $w} { wm withdraw $w }
    }
    settle 150
    screenshot $name
}

# label -> shown value of the rows under a group heading.
proc rows_of {group} {
    set out {}
    foreach id [.side.tree children $group] {
        lappend out [.side.tree item $id -text] [lindex [.side.tree item $id -values] 0]
    }
    return $out
}

click_icon tcp1
check_eq "the panel shows tcp1" [.side.title cget -text] tcp1
check_eq "two groups" [lmap g [.side.tree children {}] {.side.tree item $g -text}] \
    [list "Settings \u2014 from the world file" "Measured \u2014 during the run"]
check_eq "the settings, with units" [rows_of setting] [list \
    Name tcp1 \
    "Buffer size" "0 bytes" \
    "Max segment size" "512 bytes" \
    "Receive window" "65\u2009535 bytes" \
    "Option bits" 1 \
    "Timer granularity" "50 \u00b5s" \
    "Window scale (shift)" 0 \
    "Congestion control" reno \
    "Initial window (segments)" "1 segment" \
    "Minimum timeout" "2 timer ticks" \
    "First timeout" "3 timer ticks" \
    "Maximum timeout" "128 timer ticks" \
    "Delayed ACK" off \
    "CUBIC Reno-friendly region" on]
set waiting [rows_of measured]
check "before the run, no measured value is shown" \
    [expr {[llength $waiting] == 22 && [lsort -unique [lmap {l v} $waiting {set v}]] eq "\u2014"}] \
    $waiting
shot before-run

# Running, the measured values show with their units and keep changing.
# Applications send at their bit rate from the next load.
.opts.rate invoke
.tb.reload invoke
click_icon tcp1
tolm_delay 1
.tb.run invoke
# The waits bound a hang, not the speed: a loaded machine running the
# sanitized build animates slowly.
check "the run goes" [wait_until {[tolm_time] > 3000} 60000] "time [tolm_time]"
settle 300
set ::first [dict get [rows_of measured] "Last sequence number sent"]
check "the panel follows the run" \
    [wait_until {[dict get [rows_of measured] "Last sequence number sent"] ne $::first} 30000] \
    "$::first, then [dict get [rows_of measured] {Last sequence number sent}]"
.tb.pause invoke
settle 300
panel::refresh
set shown [rows_of measured]
foreach {label pattern} {
    "Last sequence number sent"         {^[0-9][0-9\u2009]*$}
    "Peer's receive window"             {^65\u2009535 bytes$}
    "Congestion window"                 {^[0-9][0-9\u2009]* bytes$}
    "Slow-start threshold"              {^[0-9][0-9\u2009]* bytes$}
    "Round-trip time, last sample"      {^[0-9.]+ (\u00b5s|ms)$}
    "Retransmission timeout, estimate"  {^[0-9.]+ (\u00b5s|ms)$}
    "Retransmission timeout in force"   {^[0-9.]+ (\u00b5s|ms)$}
} {
    check "$label is shown with its unit" \
        [expr {[dict exists $shown $label] && [regexp $pattern [dict get $shown $label]]}] \
        [expr {[dict exists $shown $label] ? [dict get $shown $label] : "missing"}]
}
shot tcp1-running

# A link's values: a probability, a delay, no queue without a bandwidth.
click_icon link1
check_eq "a link's settings" [rows_of setting] [list \
    Name link1 Delay "5 \u00b5s" "Error probability" 0.02 Bandwidth "unlimited (no queue)" \
    "Queue limit" "100 frames" "Queue discipline" droptail "RED min threshold" "5 frames" \
    "RED max threshold" "15 frames" "RED max probability" 0.1 "RED queue weight" 0.002 \
    "CoDel target" "5 ms" "CoDel interval" "100 ms"]
check_eq "and its queues" [rows_of measured] [list \
    "Queue length" "0 frames" "Queue length, way back" "0 frames" \
    "Queueing delay, last frame" "0 \u00b5s" "Queueing delay, way back" "0 \u00b5s"]

finish_by {.menu.file invoke Quit}
