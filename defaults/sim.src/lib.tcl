# Display-free helpers of the front end: axis ranges and ticks, value-to-pixel
# mapping, number formats, argument parsing, window placement, and what
# graph windows and menus call the network's nodes.
# Sourced by sim.tcl; runs under plain tclsh so tests/tcl/lib_test.tcl can check it.

namespace eval simlib {
    # The largest stop time the program takes, in nanoseconds (2^63 - 1,
    # about 292 years); it also stands for "no stop".
    variable max_ticks 9223372036854775807
    # Largest and smallest seed the program's "%d" accepts.
    variable seed_min -2147483648
    variable seed_max 2147483647
}

# --- Axis ranges and ticks -------------------------------------------------

# The smallest of 1, 2, 5 times a power of ten that is >= x (x > 0).
proc simlib::nice_ceil {x} {
    if {$x <= 0} { return 1 }
    set e [expr {floor(log10($x))}]
    foreach m {1 2 5 10} {
        set v [expr {$m * pow(10, $e)}]
        # Relative slack: log10 and pow round, and 0.3 must map to 0.5, not 1.
        if {$v >= $x * (1 - 1e-9)} { return [simlib::clean $v] }
    }
    return [simlib::clean [expr {10 * pow(10, $e)}]]
}

# Tick step for a span of `span` units that gives about `want` intervals.
proc simlib::tick_step {span {want 5}} {
    if {$span <= 0} { return 1 }
    return [simlib::nice_ceil [expr {double($span) / $want}]]
}

# Tick values of [lo, hi] at multiples of step, ends included when they fall
# on the grid.
proc simlib::ticks {lo hi step} {
    set out {}
    set k [expr {int(ceil($lo / double($step) - 1e-9))}]
    while {1} {
        set v [expr {$k * $step}]
        if {$v > $hi + abs($step) * 1e-9} break
        lappend out [simlib::clean $v]
        incr k
    }
    return $out
}

# Range that holds [lo, hi] and v. A value outside grows the range by
# doubling its span toward v, then snaps the ends to the tick grid, so a run
# of growing values costs a logarithmic number of redraws.
proc simlib::expand_range {lo hi v} {
    if {$v >= $lo && $v <= $hi} { return [list $lo $hi] }
    set span [expr {double($hi - $lo)}]
    if {$span <= 0} { set span 1.0 }
    while {$v > $hi || $v < $lo} {
        if {$v > $hi} {
            set hi [expr {$lo + 2 * $span}]
        } else {
            set lo [expr {$hi - 2 * $span}]
        }
        set span [expr {$hi - $lo}]
    }
    set step [simlib::tick_step $span]
    set lo [expr {floor(double($lo) / $step) * $step}]
    set hi [expr {ceil(double($hi) / $step) * $step}]
    return [list [simlib::clean $lo] [simlib::clean $hi]]
}

# Pixel of v on an axis whose range lo..hi spans pixels p0..p1 (p1 may be
# smaller than p0: screen y grows downward while values grow upward).
proc simlib::map {v lo hi p0 p1} {
    if {$hi == $lo} { return $p0 }
    return [expr {$p0 + ($v - $lo) * double($p1 - $p0) / ($hi - $lo)}]
}

# The roundest number of [lo, hi]: a multiple of the coarsest step of 1, 2
# or 5 times a power of ten that has one there (0 when it lies inside).
proc simlib::roundest {lo hi} {
    if {$hi <= $lo} { return [simlib::clean $lo] }
    set top [expr {int(ceil(log10(max(abs($lo), abs($hi))))) + 1}]
    set bottom [expr {int(floor(log10($hi - $lo))) - 1}]
    for {set e $top} {$e >= $bottom} {incr e -1} {
        foreach m {5 2 1} {
            set step [expr {$m * pow(10, $e)}]
            set v [expr {ceil($lo / $step - 1e-9) * $step}]
            if {$v <= $hi + abs($hi) * 1e-12} { return [simlib::clean [expr {$v == 0 ? 0 : $v}]] }
        }
    }
    return [simlib::clean $lo]
}

# The range that a drag across a plot from value a to value b zooms one
# axis to, where a pixel is `unit` long: in order, each end the roundest
# number within a pixel of where the pointer was, so that the axis ends on
# round numbers; "" when the ends meet.
proc simlib::zoom_range {a b unit} {
    set lo [expr {min($a, $b)}]
    set hi [expr {max($a, $b)}]
    set lo [simlib::roundest [expr {$lo - $unit}] [expr {$lo + $unit}]]
    set hi [simlib::roundest [expr {$hi - $unit}] [expr {$hi + $unit}]]
    if {$hi <= $lo} { return "" }
    return [list $lo $hi]
}

# The points of a step series ("x y x y ...", x in order) that a plot
# zoomed to lo..hi on its time axis draws: the value that holds at lo,
# from lo; the points inside; and, when the series goes on past hi, the
# value that holds there up to hi. Empty when no point comes before hi.
proc simlib::steps_within {data lo hi} {
    set out {}
    set held ""
    foreach {x y} $data {
        if {$x < $lo} {
            set held $y
            continue
        }
        if {$held ne ""} {
            lappend out $lo $held
            set held ""
        }
        if {$x > $hi} {
            if {[llength $out] && [lindex $out end-1] < $hi} { lappend out $hi [lindex $out end] }
            return $out
        }
        lappend out $x $y
    }
    if {$held ne ""} { lappend out $lo $held }
    return $out
}

# --- Number formats ---------------------------------------------------------

# Drops binary noise: 0.30000000000000004 -> 0.3, 2.0 -> 2.
proc simlib::clean {v} {
    set s [format %.10g $v]
    if {[string is integer -strict $s]} { return $s }
    if {[regexp {^-?[0-9.]+$} $s] && [string first . $s] >= 0} {
        set s [string trimright [string trimright $s 0] .]
    }
    return $s
}

# Groups the digits of the integer part by threes with a thin space:
# 152345.678 -> "152 345.678". Keeps the text of the fraction as given.
proc simlib::group {s} {
    set sign ""
    if {[string index $s 0] eq "-"} { set sign - ; set s [string range $s 1 end] }
    set dot [string first . $s]
    if {$dot < 0} { set int $s ; set frac "" } else {
        set int [string range $s 0 [expr {$dot - 1}]]
        set frac [string range $s $dot end]
    }
    while {[regsub {([0-9])([0-9]{3})(\u2009|$)} $int "\\1\u2009\\2\\3" int]} {}
    return $sign$int$frac
}

# Tick label: the clean value with grouped thousands.
proc simlib::tick_label {v} {
    return [simlib::group [simlib::clean $v]]
}

# Clock display from the program's "%.3f" microseconds: grouped microseconds.
proc simlib::format_clock {us} {
    if {![string is double -strict $us]} { return $us }
    return "[simlib::group [format %.3f $us]] \u00b5s"
}

# --- Periods on a time axis -------------------------------------------------
# The window graph shades the periods a TCP spends in fast recovery. A list
# of periods is flat, "start end start end ...", in time order; the last
# end is "" while that period goes on.

# The periods once one begins at x; one that goes on already goes on.
proc simlib::period_begin {periods x} {
    if {[llength $periods] && [lindex $periods end] eq ""} { return $periods }
    lappend periods $x ""
}

# The periods once the one going on ends at x. An end with none going on
# belongs to a period that began before the graph was opened: the first
# one runs from `since`, the earliest time the graph has ("" for none).
# Any other unmatched end changes nothing.
proc simlib::period_end {periods x since} {
    if {[llength $periods] && [lindex $periods end] eq ""} {
        return [lreplace $periods end end $x]
    }
    if {[llength $periods]} { return $periods }
    if {$since eq "" || $since > $x} { set since $x }
    return [list $since $x]
}

# Where the periods lie on an axis whose range lo..hi spans pixels p0..p1
# (p0 < p1): a list of {left right open}, open for a period that goes on,
# drawn up to `now`. Each is at least `least` pixels wide and stays within
# p0..p1, so that the shortest period shows; ended periods that touch or
# overlap on the screen become one, with no hairline between them. The one
# that goes on stays apart, so that it can be drawn again alone as it grows
# and when it ends. Periods wholly outside lo..hi are left out.
proc simlib::period_columns {periods now lo hi p0 p1 least} {
    set out {}
    foreach {x0 x1} $periods {
        set open [expr {$x1 eq ""}]
        if {$open} { set x1 [expr {max($x0, $now eq "" ? $x0 : $now)}] }
        if {$x1 < $lo || $x0 > $hi} continue
        set left [expr {round([simlib::map $x0 $lo $hi $p0 $p1])}]
        set right [expr {round([simlib::map $x1 $lo $hi $p0 $p1])}]
        set left [expr {min(max($left, $p0), $p1)}]
        set right [expr {min(max($right, $left + $least), $p1)}]
        set left [expr {max($p0, min($left, $right - $least))}]
        if {!$open && [llength $out] && $left <= [lindex $out end 1] + 1} {
            lassign [lindex $out end] pl pr
            lset out end [list $pl [expr {max($pr, $right)}] 0]
        } else {
            lappend out [list $left $right $open]
        }
    }
    return $out
}

# --- Link queues --------------------------------------------------------------

# What a queue bar is drawn against: the queue's limit, or for a queue
# without one (limit 0) the largest queue seen so far, rounded up to 1, 2
# or 5 times a power of ten, so that the scale changes seldom and a bar
# never overflows.
proc simlib::queue_scale {limit most} {
    if {$limit > 0} { return $limit }
    return [simlib::nice_ceil [expr {max(1, $most)}]]
}

# The part of a bar that `waiting` frames fill, from 0 to 1.
proc simlib::queue_fraction {waiting scale} {
    if {$scale <= 0} { return 0.0 }
    return [expr {min(1.0, max(0.0, double($waiting) / $scale))}]
}

# The number beside a bar: "waiting/limit", or only what waits when the
# queue has no limit.
proc simlib::queue_text {waiting limit} {
    if {$limit > 0} { return "$waiting/$limit" }
    return $waiting
}

# The arrows for a link's two directions, when its direction 0 runs dx, dy
# across the canvas (y down): along the dominant axis, direction 0 first.
proc simlib::direction_arrows {dx dy} {
    if {abs($dx) >= abs($dy)} {
        set arrows [list \u2192 \u2190]
        return [expr {$dx >= 0 ? $arrows : [lreverse $arrows]}]
    }
    set arrows [list \u2193 \u2191]
    return [expr {$dy > 0 ? $arrows : [lreverse $arrows]}]
}

# --- User input -------------------------------------------------------------

# Stop time typed in microseconds -> clock ticks. Empty means no stop.
# Raises an error with a message fit for the status line.
proc simlib::stop_ticks {text} {
    variable max_ticks
    set text [string trim $text]
    if {$text eq ""} { return $max_ticks }
    if {![regexp {^([0-9]+)(?:\.([0-9]{0,3}))?$} $text -> whole frac]} {
        error "stop time \"$text\": give microseconds, e.g. 200000 or 12.5"
    }
    # Exact, in integers of any size (a leading zero must not make octal).
    set whole [string trimleft $whole 0]
    set frac [string trimleft [string range "${frac}000" 0 2] 0]
    set ticks [expr {[expr {$whole eq "" ? 0 : $whole}] * 1000 + ($frac eq "" ? 0 : $frac)}]
    if {$ticks >= $max_ticks} {
        error "stop time $text \u00b5s is past the end of the clock (about 292 years);\
            leave it empty for no stop"
    }
    return $ticks
}

# Clock ticks -> microseconds, exact: 12500 -> 12.5.
proc simlib::usecs_text {ticks} {
    set frac [expr {$ticks % 1000}]
    if {$frac == 0} { return [expr {$ticks / 1000}] }
    return [string trimright [format %s.%03d [expr {$ticks / 1000}] $frac] 0]
}

# Clock ticks -> stop time text in microseconds; empty for "no stop".
proc simlib::stop_text {ticks} {
    variable max_ticks
    if {![string is wideinteger -strict $ticks] || $ticks < 0 || $ticks >= $max_ticks} {
        return ""
    }
    return [simlib::usecs_text $ticks]
}

proc simlib::check_seed {text} {
    variable seed_min
    variable seed_max
    set text [string trim $text]
    if {![regexp {^[-+]?[0-9]+$} $text]
        || $text < $seed_min || $text > $seed_max} {
        error "seed \"$text\": give a whole number"
    }
    return [expr {$text + 0}]
}

# Script arguments: [-s seed] [worldfile [stoptime]]. Returns a dict with
# seed, world, stop (ticks) -- each "" when not given -- and errors, a list
# of messages; a bad argument is reported and skipped, the rest still used.
proc simlib::parse_argv {argv} {
    set r [dict create seed "" world "" stop "" errors {}]
    # Tk leaves a "--" that ended its own options; it is not ours.
    if {[lindex $argv 0] eq "--"} { set argv [lrange $argv 1 end] }
    set words {}
    for {set i 0} {$i < [llength $argv]} {incr i} {
        set a [lindex $argv $i]
        if {$a eq "-s"} {
            incr i
            if {$i >= [llength $argv]} {
                dict lappend r errors "-s needs a seed"
            } elseif {[catch {simlib::check_seed [lindex $argv $i]} seed]} {
                dict lappend r errors $seed
            } else {
                dict set r seed $seed
            }
        } elseif {[string match -?* $a] && ![string is double -strict $a]} {
            dict lappend r errors "unknown option $a"
        } else {
            lappend words $a
        }
    }
    if {[llength $words] > 2} {
        dict lappend r errors "extra arguments ignored: [lrange $words 2 end]"
    }
    dict set r world [lindex $words 0]
    if {[llength $words] >= 2} {
        if {[catch {simlib::stop_ticks [lindex $words 1]} ticks]} {
            dict lappend r errors $ticks
        } else {
            dict set r stop $ticks
        }
    }
    return $r
}

# --- Windows ---------------------------------------------------------------

# World files give "+x+y" screen positions. Returns "+x+y" moved so that a
# w x h window lies on a sw x sh screen (top-left kept when it cannot fit),
# or "" when pos is not of that form.
proc simlib::clamp_position {pos w h sw sh} {
    if {![regexp {^\+(-?[0-9]+)\+(-?[0-9]+)$} $pos -> x y]} { return "" }
    set x [expr {max(0, min($x, $sw - $w))}]
    set y [expr {max(0, min($y, $sh - $h))}]
    return "+$x+$y"
}

# What a graph window shows and for which nodes, for its title row and the
# Windows menu: kind ss (congestion window), sn (sequence numbers) or st
# (the frames between n1 and n2). nodes is what tolm_nodes says of the
# network's nodes, a dict by number of dicts with app, tcp and peer; while
# it is empty (no network known yet) a node is named by its number alone.
proc simlib::graph_title {kind n1 {n2 ""} {nodes {}}} {
    switch -- $kind {
        ss { return "Congestion window \u2014 [simlib::tcp_of_node $n1 $nodes]" }
        sn { return "Sequence numbers \u2014 [simlib::tcp_of_node $n1 $nodes]" }
        st { return "Frames between node $n1 and node $n2" }
    }
    error "unknown graph kind \"$kind\""
}

# "node 3 (tcp3 \u2192 node 4)": the node, its TCP and the node the TCP's
# connection goes to, as far as they are known.
proc simlib::tcp_of_node {n nodes} {
    if {![dict size $nodes]} { return "node $n" }
    if {![dict exists $nodes $n]} { return "node $n (no such node in this network)" }
    set tcp [dict get $nodes $n tcp]
    set peer [dict get $nodes $n peer]
    if {$tcp eq ""} { return "node $n (no TCP)" }
    if {$peer eq ""} { return "node $n ($tcp)" }
    return "node $n ($tcp \u2192 node $peer)"
}

# The entries of a menu of nodes: each node's own while there are at most
# `most`; beyond that groups of consecutive ones, ten or a hundred or more
# at a time, so that no menu has more than `most` entries and one of a
# thousand nodes is three short menus deep. nodes is in increasing order.
# Each entry is {node N} or {group LABEL MEMBERS}.
proc simlib::node_menu {nodes {most 20}} {
    if {[llength $nodes] <= $most} {
        return [lmap n $nodes { list node $n }]
    }
    set size 10
    while {([llength $nodes] + $size - 1) / $size > $most} { set size [expr {$size * 10}] }
    set out {}
    for {set i 0} {$i < [llength $nodes]} {incr i $size} {
        set members [lrange $nodes $i [expr {$i + $size - 1}]]
        set first [lindex $members 0]
        set last [lindex $members end]
        set label [expr {$first == $last ? "Node $first" : "Nodes $first\u2013$last"}]
        lappend out [list group $label $members]
    }
    return $out
}

# --- World file messages --------------------------------------------------------

# The status line after a load: the program's answer (tolm_load) and what
# the reader said (tolm_load_messages: a dict of loaded, skipped and
# messages). Returns {text kind}, kind being info, warning or error; a load
# that drew messages says how many lines it skipped and where to look.
proc simlib::load_status {answer report} {
    set messages [dict get $report messages]
    set skipped [dict get $report skipped]
    if {![dict get $report loaded]} {
        set reasons {}
        foreach m $messages {
            lassign $m line text
            if {$line == 0} { lappend reasons [regsub {^cannot read the file: } $text {}] }
        }
        if {[llength $reasons]} { append answer " ([join $reasons {; }])" }
        return [list $answer error]
    }
    if {![llength $messages]} { return [list $answer info] }
    if {$skipped > 0} {
        set what "[simlib::plural_of $skipped line] skipped"
    } else {
        set what [simlib::plural_of [llength $messages] warning]
    }
    return [list "\u26a0 $answer; $what \u2014 click here for the messages" warning]
}

# The messages as lines of text, in the file's order: "Line 12: text"; those
# about the file as a whole (line 0) after them, as the text alone.
proc simlib::load_message_lines {messages} {
    set out {}
    set whole {}
    # lsort keeps the order of equal lines: a line's messages as they came.
    foreach m [lsort -integer -index 0 $messages] {
        lassign $m line text
        if {$line > 0} { lappend out "Line $line: $text" } else { lappend whole $text }
    }
    return [concat $out $whole]
}

# --- Parameters in the side panel -------------------------------------------------

namespace eval simlib {
    # How the panel shows a parameter, by the name its component gives it
    # (the world files' and the parameter log's name, which never changes):
    # a label for people, the unit of its value, and the text of a value
    # that means something else than a number. Names not listed are shown
    # by their own words, a unit in parentheses at the end read as below.
    #   us, ms      times in microseconds, milliseconds
    #   Mbit/s      rates in megabits a second;  Mbit  volumes in megabits
    #   bytes frames packets   counts of them;  count  a plain whole number
    #   fraction    a probability;  text  as it is
    variable param_table {
        Name                                {Name text}
        "Bit Rate (Mbits/s)"                {"Bit rate" Mbit/s}
        "Start time (usecs)"                {"Start time" us}
        "Stop time (usecs)"                 {"Stop time" us}
        "Destination node"                  {"Destination node" count}
        "Number of MBits to be sent"        {"Data to send" Mbit}
        "Number of Pkts Received"           {"Packets received" packets}
        "Delay (usecs)"                     {Delay us}
        "Error Probability"                 {"Error probability" fraction}
        "Bandwidth (Mbits/s)"               {Bandwidth Mbit/s {0 "unlimited (no queue)"}}
        "Queue limit (frames)"              {"Queue limit" frames {0 "no limit"}}
        "Queue length (frames)"             {"Queue length" frames}
        "Queue length back (frames)"        {"Queue length, way back" frames}
        "Queue discipline"                  {"Queue discipline" text}
        "RED min threshold (frames)"        {"RED min threshold" frames}
        "RED max threshold (frames)"        {"RED max threshold" frames}
        "RED max probability"               {"RED max probability" fraction}
        "RED queue weight"                  {"RED queue weight" fraction}
        "CoDel target (us)"                 {"CoDel target" us}
        "CoDel interval (us)"               {"CoDel interval" us}
        "Queue delay (us)"                  {"Queueing delay, last frame" us}
        "Queue delay back (us)"             {"Queueing delay, way back" us}
        "Buffer size (Bytes)"               {"Buffer size" bytes}
        "Sender sequence number logging"    {"Last sequence number sent" count}
        "Sender ACK sequence number logging" {"Last acknowledgement received" count}
        "Receiver sequence number logging"  {"Last sequence number received" count}
        "Max segment size (octets)"         {"Max segment size" bytes}
        "My Receive Window Size (octets)"   {"Receive window" bytes}
        "Peer Receive Window Size (octets)" {"Peer's receive window" bytes}
        "Congestion Window Size logging"    {"Congestion window" bytes}
        "RTT (uSecs)"                       {"Round-trip time, last sample" us}
        "RTO (uSecs)"                       {"Retransmission timeout, estimate" us}
        "RTO Current"                       {"Retransmission timeout in force" us}
        "TCP Option Mask"                   {"Option bits" count}
        "TCP Timer Granularity (ms)"        {"Timer granularity" ms}
        "TCP Window Scale"                  {"Window scale (shift)" count}
        "Congestion control"                {"Congestion control" text}
        "Initial window (segments)"         {"Initial window (segments)" count {0 "1 segment"}}
        "Minimum RTO (ms)"                  {"Minimum timeout" ms {0 "2 timer ticks"}}
        "Initial RTO (ms)"                  {"First timeout" ms {0 "3 timer ticks"}}
        "Maximum RTO (ms)"                  {"Maximum timeout" ms {0 "128 timer ticks"}}
        "Delayed ACK (ms)"                  {"Delayed ACK" ms {0 off}}
        "Slow start threshold logging"      {"Slow-start threshold" bytes}
        "CUBIC W_max (bytes)"               {"CUBIC W_max" bytes}
        "CUBIC K (usecs)"                   {"CUBIC K" us}
        "CUBIC Reno-friendly region"        {"CUBIC Reno-friendly region" count {1 on 0 off}}
    }
}

# {label unit specials} of a parameter name.
proc simlib::param_kind {name} {
    variable param_table
    if {[dict exists $param_table $name]} {
        lassign [dict get $param_table $name] label unit specials
        return [list $label $unit $specials]
    }
    set units {usecs us uSecs us ms ms Mbits/s Mbit/s MBits Mbit Bytes bytes octets bytes
               frames frames pkts packets}
    if {[regexp {^(.*\S)\s*\(([^()]*)\)$} $name -> label u] && [dict exists $units $u]} {
        return [list $label [dict get $units $u] {}]
    }
    return [list $name text {}]
}

# A number with at most six significant digits: 1.2, 155.52, 4.29497; a
# large one in grouped whole digits, up to where whole digits stop being
# exact. Only numbers beyond that, or below a ten-thousandth, take an
# exponent (1e-07).
proc simlib::short_number {x} {
    if {abs($x) >= 1e15} { return [format %.6g $x] }
    if {abs($x) >= 1e6 || $x == round($x)} { return [simlib::group [format %.0f $x]] }
    return [simlib::clean [format %.6g $x]]
}

# x scaled to the first of the units (value of each in the base unit, from
# the largest) that leaves a number of at least 1; the smallest otherwise.
# Zero is shown in the unit zero_unit.
proc simlib::scaled {x units zero_unit} {
    if {$x == 0} { return "0 $zero_unit" }
    foreach {factor unit} $units {
        if {abs($x) >= $factor * (1 - 1e-12)} break
    }
    return "[simlib::short_number [expr {$x / $factor}]] $unit"
}

# What the panel shows of a parameter: {label text}. raw is the value as
# tolm_params -detail gives it (numbers in full); a text that is no finite
# number is shown as it is.
proc simlib::param_show {name raw} {
    lassign [simlib::param_kind $name] label unit specials
    if {$unit eq "text" || ![string is double -strict $raw]
            || [catch {expr {double($raw)}} x] || abs($x) > 1.7976931348623157e308} {
        return [list $label $raw]
    }
    foreach {value text} $specials {
        if {$x == $value} { return [list $label $text] }
    }
    set time {1e6 s 1e3 ms 1 \u00b5s 1e-3 ns}
    switch -- $unit {
        us      { set text [simlib::scaled $x $time \u00b5s] }
        ms      { set text [simlib::scaled [expr {$x * 1e3}] $time ms] }
        Mbit/s  { set text [simlib::scaled [expr {$x * 1e6}] {1e9 Gbit/s 1e6 Mbit/s 1e3 kbit/s 1 bit/s} Mbit/s] }
        Mbit    { set text [simlib::scaled [expr {$x * 1e6}] {1e9 Gbit 1e6 Mbit 1e3 kbit 1 bit} Mbit] }
        bytes   { set text [simlib::plural_of $x byte] }
        frames  { set text [simlib::plural_of $x frame] }
        packets { set text [simlib::plural_of $x packet] }
        fraction { set text [simlib::clean [format %.6g $x]] }
        default { set text [simlib::short_number $x] }
    }
    return [list $label $text]
}

# A count and its word: "1 byte", "65 535 bytes".
proc simlib::plural_of {x word} {
    return "[simlib::short_number $x] [expr {$x == 1 ? $word : "${word}s"}]"
}
