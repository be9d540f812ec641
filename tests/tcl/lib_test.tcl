# Tests of the front end's display-free helpers (defaults/sim.src/lib.tcl).
# Run with plain tclsh:  tclsh tests/tcl/lib_test.tcl   (exit status 1 on failure)

package require tcltest 2
namespace import tcltest::test
tcltest::configure -verbose {error}

source [file join [file dirname [file normalize [info script]]] .. .. defaults sim.src lib.tcl]

# Axis growth: a range must hold the new value, keep its far end, land on
# the tick grid, and grow at least twofold so a rising series redraws rarely.
foreach {name lo hi v want} {
    inside-unchanged   0 10   7      {0 10}
    edge-unchanged     0 10   10     {0 10}
    grows-to-fit       0 10   37     {0 40}
    huge-jump          0 1    450.5  {0 600}
    downward           100 110 3     {-50 150}
    fraction           0 1    1.3    {0 2}
    integer-ends       0 10   11     {0 20}
} {
    test expand-$name "expand_range $lo $hi $v" -body {
        simlib::expand_range $lo $hi $v
    } -result $want
}

test expand-properties "every grown range holds the value and is twice as wide" -body {
    set bad {}
    foreach {lo hi} {0 1 0 10 -5 5 1000 1010} {
        foreach v {-1e6 -3 0.001 12.5 999 123456.7} {
            lassign [simlib::expand_range $lo $hi $v] a b
            set step [simlib::tick_step [expr {$b - $a}]]
            set on_grid [expr {abs($a / $step - round($a / $step)) < 1e-9}]
            if {$v < $a || $v > $b || !$on_grid
                || (($v < $lo || $v > $hi) && $b - $a < 2 * ($hi - $lo))
                || ($v > $hi && $a > $lo) || ($v < $lo && $b < $hi)} {
                lappend bad [list $lo $hi $v -> $a $b]
            }
        }
    }
    set bad
} -result {}

# Zooming in: a drag's ends become the roundest numbers within a pixel of
# where the pointer went, whichever way it went.
foreach {name lo hi want} {
    coarsest-wins      48.8 50.2     50
    five-over-one      24.5 25.9     25
    thousands          19957 20063   20000
    zero-inside        -3 4          0
    negative           -50.3 -49.1   -50
    fraction           0.0012 0.0019 0.0015
    no-round-one       123.4 123.45  123.4
    empty              7 7           7
} {
    test roundest-$name "roundest $lo $hi" -body { simlib::roundest $lo $hi } -result $want
}

foreach {name a b unit want} {
    down-right         20010 50030 53   {20000 50000}
    up-left            49.5 25.2 0.7    {25 50}
    ends-meet          10 10.5 1        ""
} {
    test zoom-range-$name "zoom_range $a $b $unit" -body {
        simlib::zoom_range $a $b $unit
    } -result $want
}

test roundest-properties "the number lies in the interval, and no rounder one does" -body {
    expr {srand(5)}
    set bad {}
    for {set run 0} {$run < 500} {incr run} {
        set lo [expr {(rand() - 0.3) * pow(10, int(rand() * 8) - 3)}]
        set hi [expr {$lo + rand() * abs($lo) * 0.2 + 1e-6}]
        set v [simlib::roundest $lo $hi]
        if {$v < $lo - 1e-12 || $v > $hi + 1e-12} { lappend bad "$lo..$hi: $v outside"; continue }
        if {$v == 0} continue
        # No multiple of the power of ten above v's leading digit lies there.
        set coarser [expr {pow(10, floor(log10(abs($v))) + 1)}]
        if {ceil($lo / $coarser - 1e-9) * $coarser <= $hi} { lappend bad "$lo..$hi: $v, but a multiple of $coarser fits" }
    }
    lrange $bad 0 4
} -result {}

# A step curve zoomed to 10..20 on its time axis: the value that holds at
# 10 starts it there, the one that holds at 20 ends it there.
foreach {name data want} {
    inside             {12 1 15 2}          {12 1 15 2}
    held-from-before   {5 1 12 2}           {10 1 12 2}
    held-past-end      {12 1 25 2}          {12 1 20 1}
    across             {5 1 25 2}           {10 1 20 1}
    on-the-edges       {10 1 20 2 21 3}     {10 1 20 2}
    all-before         {1 1 5 2}            {10 2}
    all-after          {21 1 30 2}          {}
    none               {}                   {}
} {
    test steps-within-$name "steps_within {$data} 10 20" -body {
        simlib::steps_within $data 10 20
    } -result $want
}

foreach {x want} {0.3 0.5  1 1  1.01 2  2 2  2.5 5  7 10  0.07 0.1  4321 5000  0 1} {
    test nice-ceil-$x "nice_ceil $x" -body { simlib::nice_ceil $x } -result $want
}

foreach {name lo hi step want} {
    unit          0 1    0.2  {0 0.2 0.4 0.6 0.8 1}
    offset-start  3 17   5    {5 10 15}
    negative      -10 10 10   {-10 0 10}
    no-noise      0 0.3  0.1  {0 0.1 0.2 0.3}
} {
    test ticks-$name "ticks $lo $hi $step" -body { simlib::ticks $lo $hi $step } -result $want
}

# Pixels: values grow upward while screen y grows downward.
foreach {name args want} {
    x-low      {0 0 10 80 480}    80.0
    x-high     {10 0 10 80 480}   480.0
    x-mid      {2.5 0 10 80 480}  180.0
    y-inverted {10 0 10 300 40}   40.0
    y-offset   {150 100 200 300 40} 170.0
    empty-span {5 5 5 80 480}     80
} {
    test map-$name "map $args" -body { simlib::map {*}$args } -result $want
}

foreach {in want} {
    0.000        "0.000 \u00b5s"
    999.5        "999.500 \u00b5s"
    1234.567     "1\u2009234.567 \u00b5s"
    4294967.295  "4\u2009294\u2009967.295 \u00b5s"
} {
    test clock-$in "format_clock $in" -body { simlib::format_clock $in } -result $want
}

# Stop times typed in microseconds become clock ticks (nanoseconds, 64
# bits), exactly; the largest number stands for no stop.
foreach {in want} {
    ""                     9223372036854775807
    200000                 200000000
    12.5                   12500
    0                      0
    4294967.296            4294967296
    600000000              600000000000
    9223372036854775.806   9223372036854775806
    010.5                  10500
    " 7 "                  7000
} {
    test stop-ok-[list $in] "stop_ticks {$in}" -body { simlib::stop_ticks $in } -result $want
}
foreach {in pattern} {
    9223372036854775.807   "*past the end*"
    99999999999999999999   "*past the end*"
    -5           "*give microseconds*"
    abc          "*give microseconds*"
    1e3          "*give microseconds*"
    0.0001       "*give microseconds*"
} {
    test stop-bad-$in "stop_ticks $in fails" -body {
        list [catch {simlib::stop_ticks $in} msg] [string match $pattern $msg]
    } -result {1 1}
}

foreach {ticks want} {
    9223372036854775807 "" 200000000 200000 12500 12.5 0 0 4294967296 4294967.296
    9223372036854775806 9223372036854775.806
} {
    test stop-text-$ticks "stop_text $ticks" -body { simlib::stop_text $ticks } -result $want
}

# Arguments: [-s seed] [worldfile [stoptime]]; a bad word is reported and the
# rest still applies.
foreach {name argv seed world stop nerr} {
    none          {}                                 "" ""        ""        0
    world-only    {a.world}                          "" a.world   ""        0
    all           {-s 7 a.world 200}                 7  a.world   200000    0
    tk-dashdash   {-- -s 7 a.world}                  7  a.world   ""        0
    seed-last     {a.world 5 -s -3}                  -3 a.world   5000      0
    bad-seed      {-s x a.world}                     "" a.world   ""        1
    missing-seed  {a.world -s}                       "" a.world   ""        1
    bad-stop      {a.world soon}                     "" a.world   ""        1
    unknown-opt   {-q a.world}                       "" a.world   ""        1
    extra-words   {a.world 5 6}                      "" a.world   5000      1
    name-w-space  {{my world.world}}                 "" {my world.world} "" 0
} {
    test argv-$name "parse_argv $argv" -body {
        set r [simlib::parse_argv $argv]
        list [dict get $r seed] [dict get $r world] [dict get $r stop] \
            [llength [dict get $r errors]]
    } -result [list $seed $world $stop $nerr]
}

# Windows from world files stay on a 1024x768 screen.
foreach {name pos w h want} {
    inside      +20+20     300 200 +20+20
    right-edge  +900+100   300 200 +724+100
    bottom      +100+700   300 200 +100+568
    negative    +-50+-10   300 200 +0+0
    too-big     +10+10     2000 900 +0+0
    not-a-pos   20x20      300 200 ""
} {
    test clamp-$name "clamp_position $pos" -body {
        simlib::clamp_position $pos $w $h 1024 768
    } -result $want
}

# What the graph windows say they show, from what tolm_nodes reports.
set nodes {3 {app app3 tcp tcp3 peer 4} 4 {app app4 tcp tcp4 peer 3}
           7 {app sink7 tcp {} peer {}} 9 {app app9 tcp tcp9 peer {}}}
foreach {name kind n1 n2 known want} [subst -nocommands {
    window         ss 3 {} yes "Congestion window \u2014 node 3 (tcp3 \u2192 node 4)"
    sequence       sn 4 {} yes "Sequence numbers \u2014 node 4 (tcp4 \u2192 node 3)"
    frames         st 1 2  yes "Frames between node 1 and node 2"
    no-tcp         ss 7 {} yes "Congestion window \u2014 node 7 (no TCP)"
    no-peer        sn 9 {} yes "Sequence numbers \u2014 node 9 (tcp9)"
    no-such-node   ss 5 {} yes "Congestion window \u2014 node 5 (no such node in this network)"
    nothing-known  ss 5 {} no  "Congestion window \u2014 node 5"
}] {
    test graph-title-$name "graph_title $kind $n1 $n2" -body {
        simlib::graph_title $kind $n1 $n2 [expr {$known ? $nodes : {}}]
    } -result $want
}

# The Windows menu's nodes: each one directly while they are few, else in
# groups of consecutive nodes, a group's members the entries of its own
# menu.
test node-menu-few "up to the limit, every node is an entry" -body {
    simlib::node_menu {1 2 5 16} 4
} -result {{node 1} {node 2} {node 5} {node 16}}

test node-menu-tens "past it, groups of ten named by their first and last nodes" -body {
    simlib::node_menu {1 2 3 4 5 6 7 8 9 10 11 12 14 16} 10
} -result [list [list group "Nodes 1\u201310" {1 2 3 4 5 6 7 8 9 10}] \
               [list group "Nodes 11\u201316" {11 12 14 16}]]

test node-menu-reaches-all "any count: every node once, no menu longer than the limit, few levels" -body {
    set bad {}
    foreach count {1 20 21 199 200 201 2000 20001} {
        set nodes {}
        for {set i 1} {$i <= $count} {incr i} { lappend nodes [expr {2 * $i}] }
        set found {}
        set depth 0
        set todo [list [list $nodes 1]]
        while {[llength $todo]} {
            set todo [lassign $todo item]
            lassign $item members level
            set depth [expr {max($depth, $level)}]
            set entries [simlib::node_menu $members]
            if {[llength $entries] > 20} { lappend bad "$count: a menu of [llength $entries]" }
            foreach e $entries {
                if {[lindex $e 0] eq "node"} {
                    lappend found [lindex $e 1]
                } else {
                    lappend todo [list [lindex $e 2] [expr {$level + 1}]]
                }
            }
        }
        if {[lsort -integer $found] ne $nodes} { lappend bad "$count: not every node once" }
        if {$depth > 1 + int(ceil(log10(max(1, $count / 20.0))))} { lappend bad "$count: $depth levels" }
    }
    set bad
} -result {}

# Periods of fast recovery as the window graph keeps them: begin and end
# events (b x, e x) in the order the program sends them, and `since`, the
# earliest time the graph had when an end came.
foreach {name since events want} {
    one-then-open      0  {b 2 e 5 b 7}        {2 5 7 {}}
    begin-while-open   0  {b 2 b 3 e 5}        {2 5}
    opened-mid-period  1  {e 4 b 6}            {1 4 6 {}}
    opened-mid-empty   {} {e 4}                {4 4}
    since-after-end    9  {e 4}                {4 4}
    stray-end          0  {b 2 e 5 e 6}        {2 5}
} {
    test periods-$name "periods from $events" -body {
        set periods {}
        foreach {what x} $events {
            if {$what eq "b"} {
                set periods [simlib::period_begin $periods $x]
            } else {
                set periods [simlib::period_end $periods $x $since]
            }
        }
        set periods
    } -result $want
}

# Where they are drawn, on an axis of 0..100 over pixels 0..500 (5 pixels a
# unit), at least 3 pixels wide.
foreach {name periods now want} {
    plain              {10 20}              ""  {{50 100 0}}
    shorter-than-least {10 10.1}            ""  {{50 53 0}}
    least-at-the-end   {99.9 100}           ""  {{497 500 0}}
    open-to-now        {10 {}}              30  {{50 150 1}}
    open-nothing-since {10 {}}              ""  {{50 53 1}}
    touching-merge     {10 20 20.1 30}      ""  {{50 150 0}}
    gap-stays          {10 20 21 30}        ""  {{50 100 0} {105 150 0}}
    widened-overlap    {10 10.1 10.2 10.3}  ""  {{50 54 0}}
    open-stays-apart   {10 20 20.1 {}}      25  {{50 100 0} {101 125 1}}
    clipped            {-5 3 90 130}        ""  {{0 15 0} {450 500 0}}
    wholly-outside     {-9 -2 40 50 120 130} ""  {{200 250 0}}
    open-from-outside  {-9 {}}              30  {{0 150 1}}
} {
    test period-columns-$name "period_columns $periods" -body {
        simlib::period_columns $periods $now 0 100 0 500 3
    } -result $want
}

test period-columns-cover "every period lies inside a column; columns apart, in order, none narrow" -body {
    expr {srand(7)}
    set bad {}
    for {set run 0} {$run < 200} {incr run} {
        set periods {}
        set x [expr {rand() * 5}]
        for {set k 0} {$k < 20} {incr k} {
            set end [expr {$x + rand() * rand() * 4}]
            lappend periods $x $end
            set x [expr {$end + rand() * 3}]
        }
        set columns [simlib::period_columns $periods "" 0 100 60 460 3]
        foreach {x0 x1} $periods {
            set l [expr {round([simlib::map $x0 0 100 60 460])}]
            set r [expr {round([simlib::map $x1 0 100 60 460])}]
            set inside 0
            foreach col $columns {
                lassign $col cl cr
                if {$cl <= $l && $r <= $cr} { set inside 1 }
            }
            if {!$inside} { lappend bad "$x0..$x1 in none of $columns" }
        }
        set last -1
        foreach col $columns {
            lassign $col cl cr
            if {$cl <= $last + 1 || $cr - $cl < 3 || $cl < 60 || $cr > 460} { lappend bad "column $col" }
            set last $cr
        }
    }
    lrange $bad 0 4
} -result {}

# Queue bars: against a limit the bar is waiting/limit; without one it
# is drawn against the largest queue so far, which it must hold, fill
# visibly (at least 40 %) and not rescale at every new largest value.
test queue-scale-limit "a queue with a limit is drawn against it" -body {
    list [simlib::queue_scale 20 7] [simlib::queue_fraction 5 20] \
        [simlib::queue_fraction 20 20] [simlib::queue_text 5 20] [simlib::queue_text 5 0]
} -result {20 0.25 1.0 5/20 5}

test queue-scale-unlimited "without a limit the scale holds the largest queue, and moves seldom" -body {
    set bad {}
    set scales {}
    for {set most 0} {$most <= 5000} {incr most} {
        set scale [simlib::queue_scale 0 $most]
        set f [simlib::queue_fraction $most $scale]
        if {$scale < max(1, $most) || ($most > 0 && $f < 0.4) || $f > 1} {
            lappend bad "$most: $scale"
        }
        if {$scale != [lindex $scales end]} { lappend scales $scale }
    }
    list $bad [expr {[llength $scales] <= 3 * 4 + 1}]
} -result {{} 1}

# The parameter panel: each name the components use, its raw value, and
# what a user reads. Units scale to the value (times, rates, volumes),
# counts group their thousands, and values that mean "none" say so.
set thin \u2009
set us \u00b5s
foreach {case name raw want} [subst {
    rto-default         "RTO (uSecs)"                     1200000    {{Retransmission timeout, estimate} {1.2 s}}
    rto-in-force        "RTO Current"                     150        {{Retransmission timeout in force} {150 $us}}
    rto-backed-off      "RTO Current"                     4294967    {{Retransmission timeout in force} {4.29497 s}}
    granularity-ms      "TCP Timer Granularity (ms)"      0.05       {{Timer granularity} {50 $us}}
    granularity-whole   "TCP Timer Granularity (ms)"      500        {{Timer granularity} {500 ms}}
    rtt-zero            "RTT (uSecs)"                     0          {{Round-trip time, last sample} {0 $us}}
    delay-sub-us        "Delay (usecs)"                   0.25       {Delay {250 ns}}
    stop-time           "Stop time (usecs)"               200000     {{Stop time} {200 ms}}
    stop-time-long      "Stop time (usecs)"               3.6e9      {{Stop time} {3${thin}600 s}}
    rate                "Bit Rate (Mbits/s)"              155.52     {{Bit rate} {155.52 Mbit/s}}
    rate-slow           "Bit Rate (Mbits/s)"              0.064      {{Bit rate} {64 kbit/s}}
    rate-fast           "Bit Rate (Mbits/s)"              10000      {{Bit rate} {10 Gbit/s}}
    bandwidth-none      "Bandwidth (Mbits/s)"             0          {Bandwidth {unlimited (no queue)}}
    volume              "Number of MBits to be sent"      2          {{Data to send} {2 Mbit}}
    volume-small        "Number of MBits to be sent"      0.5        {{Data to send} {500 kbit}}
    mss                 "Max segment size (octets)"       512        {{Max segment size} {512 bytes}}
    window-grouped      "My Receive Window Size (octets)" 65535      {{Receive window} {65${thin}535 bytes}}
    one-byte            "Buffer size (Bytes)"             1          {{Buffer size} {1 byte}}
    queue-no-limit      "Queue limit (frames)"            0          {{Queue limit} {no limit}}
    queue-limit         "Queue limit (frames)"            100        {{Queue limit} {100 frames}}
    queue-length        "Queue length back (frames)"      1          {{Queue length, way back} {1 frame}}
    packets             "Number of Pkts Received"         1234       {{Packets received} {1${thin}234 packets}}
    probability         "Error Probability"               0.02       {{Error probability} 0.02}
    congestion-control  "Congestion control"              newreno    {{Congestion control} newreno}
    min-rto-default     "Minimum RTO (ms)"                0          {{Minimum timeout} {2 timer ticks}}
    min-rto-set         "Minimum RTO (ms)"                200        {{Minimum timeout} {200 ms}}
    delayed-ack-off     "Delayed ACK (ms)"                0          {{Delayed ACK} off}
    delayed-ack-set     "Delayed ACK (ms)"                40         {{Delayed ACK} {40 ms}}
    reno-friendly-off   "CUBIC Reno-friendly region"      0          {{CUBIC Reno-friendly region} off}
    ssthresh            "Slow start threshold logging"    65024      {{Slow-start threshold} {65${thin}024 bytes}}
    sequence-negative   "Sender sequence number logging"  -2000000   {{Last sequence number sent} -2${thin}000${thin}000}
    name-as-is          Name                              1e3        {Name 1e3}
    unknown-with-unit   "Hold time (usecs)"               2500       {{Hold time} {2.5 ms}}
    unknown-no-unit     "Colour"                          7          {Colour 7}
    not-a-number        "Delay (usecs)"                   nan        {Delay nan}
    infinite            "Delay (usecs)"                   inf        {Delay inf}
    huge                "Stop time (usecs)"               1e300      {{Stop time} {1e+294 s}}
}] {
    test param-show-$case "param_show {$name} $raw" -body {
        simlib::param_show $name $raw
    } -result $want
}

# The status line after a load, from the program's answer and the reader's
# report: plain when clean, a warning with the count when lines were
# skipped or values refused, the reason when the file could not be read.
foreach {case answer report want} [subst -nocommands {
    clean       "File a.world loaded"
                {loaded 1 skipped 0 messages {}}
                {{File a.world loaded} info}
    one-skipped "File a.world loaded"
                {loaded 1 skipped 1 messages {{4 {unknown keyword x}}}}
                {{\u26a0 File a.world loaded; 1 line skipped \u2014 click here for the messages} warning}
    skipped     "File a.world loaded"
                {loaded 1 skipped 3 messages {{4 a} {5 b} {9 c} {0 d}}}
                {{\u26a0 File a.world loaded; 3 lines skipped \u2014 click here for the messages} warning}
    refused     "File a.world loaded"
                {loaded 1 skipped 0 messages {{7 {tcp1: x = y is not a number, keeping 0}}}}
                {{\u26a0 File a.world loaded; 1 warning \u2014 click here for the messages} warning}
    unreadable  "Unable to load file b.world"
                {loaded 0 skipped 0 messages {{0 {cannot read the file: Is a directory}}}}
                {{Unable to load file b.world (Is a directory)} error}
    interrupted "Unable to load file b.world"
                {loaded 0 skipped 0 messages {}}
                {{Unable to load file b.world} error}
}] {
    test load-status-$case "load_status: $case" -body {
        simlib::load_status $answer $report
    } -result $want
}

test load-message-lines "messages in line order, each line's as they came, the file's last" -body {
    simlib::load_message_lines {{12 b} {0 {whole file}} {3 a} {12 c}}
} -result {{Line 3: a} {Line 12: b} {Line 12: c} {whole file}}

set nfailed $tcltest::numTests(Failed)
tcltest::cleanupTests
exit [expr {$nfailed > 0}]
