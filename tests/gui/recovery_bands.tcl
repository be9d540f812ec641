# The window graph's fast-recovery bands, in the real program started with
#   -s 1 worlds/newreno-recovery.world 50000
# NewReno loses three segments of one window at 16 ms and recovers from
# all three in one period. The band must lie where the TCP was in recovery,
# as the acknowledgements it reports show: from the third duplicate
# acknowledgement to the first acknowledgement of everything sent before
# it, with the three segments sent again inside. A run that ends in
# recovery shows an open band up to its last time; the band follows a
# resize, goes into the PostScript, and a reload starts the graph without
# bands. Reno on the same losses leaves recovery at the first new
# acknowledgement, and its timeout lies outside the band.

source [file join [file dirname [info script]] driver_lib.tcl]

set ticks 0
rename update_time real_update_time
proc update_time {} { incr ::ticks; real_update_time }

# The program drops what its calls of the script return, errors included:
# here an error in a graph procedure fails the test. Node 1's reports are
# kept, with times in milliseconds: recovery {on|off time}, sequence
# numbers {kind time seq}.
set script_errors {}
foreach p {ss_event ss_recovery sn_event} {
    rename $p real_$p
    proc $p args [format {
        if {[catch {real_%1$s {*}$args} err]} { lappend ::script_errors "%1$s $args: $err" }
        if {[lindex $args 0] == 1} { record %1$s {*}[lrange $args 1 end] }
    } $p]
}
proc record {p args} {
    switch -- $p {
        ss_recovery {
            lassign $args on time
            lappend ::recovery [list $on [expr {$time / 10.0}]]
        }
        sn_event {
            lassign $args kind time seq
            lappend ::seqs [list $kind [expr {$time / 10.0}] $seq]
        }
    }
}
proc forget_reports {} {
    set ::recovery {}
    set ::seqs {}
}

# Where recovery began and ended by the acknowledgements node 1 received:
# it begins at the third duplicate of an acknowledgement, and ends at the
# first new one (reno) or at the first that covers everything sent before
# it began (newreno). Returns {begin end}, end "" when it had not ended.
proc recovery_by_acks {cc} {
    set last "" ; set dups 0 ; set highest 0 ; set begin "" ; set end ""
    foreach r $::seqs {
        lassign $r kind t seq
        if {$kind eq "sending"} { set highest [expr {max($highest, $seq + 512)}] }
        if {$kind ne "ack"} continue
        if {$begin eq ""} {
            if {$seq == $last} { incr dups } else { set dups 0 ; set last $seq }
            if {$dups == 3} { set begin $t ; set recover $highest ; set at $seq }
        } elseif {($cc eq "reno" && $seq > $at) || ($cc eq "newreno" && $seq >= $recover)} {
            set end $t
            break
        }
    }
    return [list $begin $end]
}
proc times_of {kind} {
    lmap r $::seqs { if {[lindex $r 0] ne $kind} continue ; lindex $r 1 }
}

# The band items as the canvas has them: fills (rectangles) and edges
# (lines), by their x coordinates.
proc band_fills {c} {
    lmap id [$c find withtag band] {
        if {[$c type $id] ne "rectangle"} continue
        lmap v [$c coords $id] { expr {round($v)} }
    }
}
proc band_edges {c} {
    lsort -integer [lmap id [$c find withtag band] {
        if {[$c type $id] ne "line"} continue
        expr {round([lindex [$c coords $id] 0])}
    }]
}
proc near {a b} {
    expr {[string is double -strict $a] && [string is double -strict $b] && abs($a - $b) < 1e-6}
}

# Runs (or goes on) to the stop time, at the fast speed.
# Checks that the graph holds one period of recovery, where the
# acknowledgements the TCP reported say it began and ended; returns both.
proc one_period {c cc what} {
    lassign [recovery_by_acks $cc] begin end
    set periods $plot::P($c,data,recovery)
    check $what [expr {$end ne "" && [llength $periods] == 2
                       && [near [lindex $periods 0] $begin] && [near [lindex $periods 1] $end]}] \
        "$periods; by the acknowledgements $begin..$end"
    return [list $begin $end]
}

set c .ss1.c
tolm_delay 1
.tb.speed.m invoke [lsearch {normal fast express} fast]
set ui::rate 1
ui::rate_switched
forget_reports
check "the world opens the window graph" [plot::exists $c]

# --- A run that stops in recovery: the band is open up to the last time ---
run_to 20000
lassign [recovery_by_acks newreno] begin end
check "the TCP is in recovery at 20 ms" [expr {$begin ne "" && $end eq ""}] "$begin..$end"
check_eq "the program said so once" [llength $::recovery] 1
set periods $plot::P($c,data,recovery)
check "one open period, from the third duplicate acknowledgement" \
    [expr {[llength $periods] == 2 && [near [lindex $periods 0] $begin] && [lindex $periods 1] eq ""}] \
    "$periods, begun $begin"
set fills [band_fills $c]
set last_time [lindex $plot::P($c,data,sending) end-1]
check_eq "the open band reaches the window's last change" $fills \
    [list [list [plot::px $c $begin] $plot::P($c,py1) [plot::px $c $last_time] $plot::P($c,py0)]]
check_eq "... and has its left edge only" [band_edges $c] [list [plot::px $c $begin]]
set legend [lmap id [$c find withtag legend] {
    if {[$c type $id] ne "text"} continue
    $c itemcget $id -text
}]
check "the legend names it" [expr {"fast recovery" in $legend}] $legend
screenshot open

# --- The run goes on: recovery ends where NewReno says -----------------
run_to 50000
lassign [one_period $c newreno \
    "one period, from the third duplicate to the acknowledgement of all sent before"] begin end
set inside [lmap t [times_of resending] { expr {$t >= $begin && $t <= $end} }]
check_eq "the three segments sent again lie inside it" $inside {1 1 1}
proc band_where {c begin end} {
    if {$end eq ""} return
    check_eq "the band covers the period, the plotting area's height" [band_fills $c] \
        [list [list [plot::px $c $begin] $plot::P($c,py1) [plot::px $c $end] $plot::P($c,py0)]]
    check_eq "... with an edge each side" [band_edges $c] [list [plot::px $c $begin] [plot::px $c $end]]
}
band_where $c $begin $end
set order [$c find all]
set band [lsearch $order [lindex [$c find withtag band] 0]]
check "the band lies behind the curve and above the plotting area" \
    [expr {$band > [lsearch $order [$c find withtag plotarea]]
           && $band < [lsearch $order [lindex [$c find withtag data] 0]]}]
screenshot closed

# A resize draws it again where the new axes put the period.
set before [band_fills $c]
wm geometry .ss1 900x420
update
check "the resize changed the plot" [expr {[band_fills $c] ne $before}]
band_where $c $begin $end

# The PostScript of the graph has the band's colour.
set fill [$c itemcget [lindex [$c find withtag band] 0] -fill]
set rgb [lmap v [winfo rgb $c $fill] { format %.3f [expr {$v / 65535.0}] }]
set ps [$c postscript -colormode color]
check "the PostScript paints the band" [string match "*[join $rgb { }] setrgbcolor*" $ps] \
    "$fill = $rgb"

check_eq "no graph procedure failed" $script_errors {}

# --- Reno on the same losses, after a reload -----------------------------
set art [expr {[info exists env(LAYERSIM_ARTIFACTS)] ? $env(LAYERSIM_ARTIFACTS) : "/tmp"}]
set reno [file join $art reno-recovery.world]
set f [open worlds/newreno-recovery.world]
set text [string map {"param newreno" "param reno"} [read $f]]
close $f
set f [open $reno w]
puts -nonewline $f $text
close $f
ui::load $reno
forget_reports
check "a reload starts the window graph without bands" \
    [expr {[plot::exists $c] && $plot::P($c,data,recovery) eq "" && [$c find withtag band] eq ""}]
run_to 50000
lassign [one_period $c reno \
    "reno: one period, from the third duplicate to the first new acknowledgement"] begin end
set resent [times_of resending]
check "reno: the fast retransmit inside it, the timeout's resends after it" \
    [expr {[llength $resent] >= 2 && [lindex $resent 0] >= $begin && [lindex $resent 0] <= $end
           && [lindex $resent end] > $end}] "resent at $resent"
band_where $c $begin $end
check_eq "no graph procedure failed" $script_errors {}
screenshot reno

finish_by {destroy .}
