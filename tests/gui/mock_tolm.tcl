# Stand-in for the program's side of the graphical mode: the tolm_* commands,
# the linked variables and tolm_library, with the program's answers; loading
# reads the world file's component, neighbor and graph lines and calls the
# script's drawing procedures; a fake tick emits frames, windows and segments.
# Sourced by script_test.tcl; run directly to try the front end without the
# program:  wish tests/gui/mock_tolm.tcl [-s seed] [worldfile [stoptime]]

namespace eval mock {
    variable clock 0            ;# nanoseconds, as the program's clock
    variable stoptime 9223372036854775807
    variable delay 0
    variable seed 0
    variable paused 0
    variable single_step 0
    variable comps {}           ;# name -> {x y} of the loaded network
    variable nodes {}           ;# node -> {app tcp peer}, as tolm_nodes gives them
    variable loaded 0
    variable timer ""
    variable ticks 0
    variable calls {}           ;# every tolm_ call with its arguments
    variable init2_errors {}
    # Fake traffic: node 1 sends to node 2, one data frame per tick.
    variable tick_ns 10000
}

set tolm_library [file normalize [file join [file dirname [info script]] .. .. defaults sim.src]]
set Mbg_name ""
set Mfilename ""
set Mrunning 0
set MdebugLevel 3

proc mock::log {args} {
    variable calls
    lappend calls $args
}

proc tolm_init2 {} {
    mock::log tolm_init2
    if {![winfo exists .c] || [winfo class .c] ne "Canvas"} { error "no canvas .c" }
    if {[catch {winfo rgb .c $::Mbg_name}]} { error "bad background colour \"$::Mbg_name\"" }
    foreach e {bomb app tcp dlc phy link sending ack} {
        if {![info exists ::icon_color($e)]} {
            lappend mock::init2_errors "icon_color($e) missing"
        } elseif {[catch {winfo rgb .c $::icon_color($e)}]} {
            lappend mock::init2_errors "icon_color($e) not a colour"
        }
    }
    return ok
}

proc tolm_load {} {
    mock::log tolm_load
    set f $::Mfilename
    if {$f eq ""} { return "No file name" }
    mock::stop_timer
    set mock::clock 0
    set mock::paused 0
    set mock::single_step 0
    set mock::comps {}
    set mock::nodes {}
    set mock::loaded 0
    if {[catch {open $f} ch]} { return "Unable to load file $f" }
    set lines [split [read $ch] \n]
    close $ch
    set kinds {APPLICATION_LAYER_TYPE app TCP_LAYER_TYPE tcp DLC_LAYER_TYPE dlc
               PHYSICAL_LAYER_TYPE phy}
    set params 0
    foreach line $lines {
        if {[string index $line 0] eq "#"} continue
        set w [regexp -all -inline {\S+} $line]
        switch -- [lindex $w 0] {
            param {
                # An application's fourth parameter is its destination.
                if {[incr params] == 4 && [info exists app_node]} {
                    dict set mock::nodes $app_node peer [lindex $w 1]
                }
            }
            component {
                lassign $w - name type x y
                set params 0
                unset -nocomplain app_node
                if {$type eq "APPLICATION_LAYER_TYPE" && [regexp {[0-9]+} $name n]
                    && ![dict exists $mock::nodes [scan $n %d]]} {
                    set app_node [scan $n %d]
                    dict set mock::nodes $app_node [dict create app $name tcp "" peer ""]
                }
                dict set mock::comps $name [list $x $y]
                if {$type eq "LINK_TYPE"} {
                    catch {make_netcloud $name link $x $y}
                } elseif {[dict exists $kinds $type]} {
                    catch {make_icon $name [dict get $kinds $type] $x $y}
                }
            }
            neighbor - neighbor1 {
                lassign $w - a b
                if {[dict exists $mock::comps $a] && [dict exists $mock::comps $b]} {
                    catch {show_neighbor_relation {*}[dict get $mock::comps $a] \
                               {*}[dict get $mock::comps $b] $a $b}
                }
            }
            node-graph - slow-start - seq-number {
                lassign $w key n x y
                if {$n < 1 || $n > 10} continue
                set p [dict get {node-graph make_node_dialog slow-start make_node_slow_start
                                 seq-number make_node_seq_num} $key]
                catch {$p $n +$x+$y}
            }
            space-time {
                lassign $w - n1 n2 x y
                if {$n1 < 1 || $n1 > 10 || $n2 < 1 || $n2 > 10} continue
                catch {make_node_space_time $n1 $n2 +$x+$y}
            }
        }
    }
    # The TCP beside each application, by the usual names.
    dict for {n info} $mock::nodes {
        if {[dict exists $mock::comps tcp$n]} { dict set mock::nodes $n tcp tcp$n }
    }
    set mock::loaded 1
    return "File $f loaded"
}

proc tolm_nodes {} {
    if {!$mock::loaded} { return {} }
    set out {}
    foreach n [lsort -integer [dict keys $mock::nodes]] {
        lappend out [dict merge [dict create node $n] [dict get $mock::nodes $n]]
    }
    return $out
}

proc mock::need_network {} {
    if {!$mock::loaded} { error "No network loaded" }
}

proc mock::start {} {
    set ::Mrunning 1
    set mock::clock 0
    set mock::ticks 0
}

# One pending timer at most, as the program does it.
proc mock::arm {} {
    variable timer
    if {$timer ne ""} return
    set timer [after [expr {max(1, $mock::delay)}] mock::tick]
}

proc mock::stop_timer {} {
    variable timer
    after cancel $timer
    set timer ""
}

proc mock::tick {} {
    variable timer ""
    variable clock
    variable ticks
    variable tick_ns
    incr ticks
    set t [expr {$clock / 1000.0}]
    set n $ticks
    # A data frame 1 -> 2 and its acknowledgement 2 -> 1; every 7th is damaged.
    catch {st_event 1 2 0 [format %.1f $t] [format %.1f [expr {$t + 33}]] \
               "data [expr {($n - 1) * 512}]" [expr {$n % 7 == 0}]}
    catch {st_event 1 2 1 [format %.1f [expr {$t + 4}]] [format %.1f [expr {$t + 9}]] \
               "ack [expr {$n * 512}]" 0}
    set t100 [format %.1f [expr {$clock / 100000.0}]]
    catch {ss_event 1 sending $t100 [format %.1f [expr {min(64.0, 1.0 + $n * 0.512)}]]}
    catch {sn_event 1 sending $t100 [expr {($n - 1) * 512}]}
    catch {sn_event 2 receiving $t100 [expr {($n - 1) * 512}]}
    catch {sn_event 2 acking $t100 [expr {$n * 512}]}
    catch {sn_event 1 ack $t100 [expr {$n * 512}]}
    incr clock $tick_ns
    catch {update_time}
    if {$clock < $mock::stoptime && !$mock::paused && !$mock::single_step} { mock::arm }
}

proc tolm_run {} {
    mock::log tolm_run
    if {$::Mrunning} { return "already running" }
    mock::need_network
    mock::start
    mock::arm
    return running
}

proc tolm_step {} {
    mock::log tolm_step
    mock::need_network
    set mock::single_step 1
    if {!$::Mrunning} { mock::start }
    mock::arm
    return "single step"
}

proc tolm_pause {} {
    mock::log tolm_pause
    if {!$::Mrunning} { return "You have to run it first" }
    if {$mock::paused} { return "already paused" }
    set mock::paused 1
    return paused
}

proc tolm_resume {} {
    mock::log tolm_resume
    if {!$::Mrunning} { return "You have to run it first" }
    if {$mock::paused || $mock::single_step} {
        set mock::paused 0
        set mock::single_step 0
        mock::arm
    }
    return running
}

proc tolm_stopTime {args} {
    mock::log tolm_stopTime {*}$args
    set old $mock::stoptime
    if {[llength $args] == 1} {
        set v [lindex $args 0]
        if {![string is wideinteger -strict $v] || $v < 0} {
            error "bad stop time \"$v\""
        }
        set mock::stoptime $v
    }
    return $old
}

proc tolm_delay {args} {
    mock::log tolm_delay {*}$args
    set old $mock::delay
    if {[llength $args] == 1 && [string is integer -strict [lindex $args 0]]} {
        set mock::delay [lindex $args 0]
    }
    set mock::delay [expr {max(1, min(1073741824, $mock::delay))}]
    return $old
}

proc tolm_save {} {
    if {$::Mfilename eq ""} { error "No file name" }
    mock::need_network
    return "Function not supported yet"
}

proc tolm_time {} {
    return [format %.3f [expr {$mock::clock / 1000.0}]]
}

proc tolm_srandom {args} {
    mock::log tolm_srandom {*}$args
    if {[llength $args]} {
        set a [lindex $args 0]
        if {$a eq "rand"} {
            set mock::seed [clock seconds]
        } elseif {[string is integer -strict $a]} {
            set mock::seed $a
        }
    }
    return $mock::seed
}

# Text goes from node 1 to node 2 and back, arriving a little later.
proc tolm_send {args} {
    mock::log tolm_send {*}$args
    if {[llength $args] != 2} { error "usage: tolm_send <src node> <msg>" }
    lassign $args n text
    after 20 [list show_msg [expr {$n == 1 ? 2 : 1}] $text person]
    return OK
}

proc tolm_sendBulk {args} {
    mock::log tolm_sendBulk {*}$args
    error "Must load graph first"
}

proc tolm_getImg {args} {
    mock::log tolm_getImg {*}$args
    return OK
}

proc tolm_clrImg {args} {
    mock::log tolm_clrImg {*}$args
    if {[llength $args] != 2} { error "usage: tolm_clrImg <node> <canvas>" }
    return OK
}

# Run directly: bring up the real front end on top of this stand-in.
if {[info exists ::argv0] && [file normalize $::argv0] eq [file normalize [info script]]} {
    source [file join $tolm_library sim.tcl]
}
