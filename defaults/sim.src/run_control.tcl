# Run control: the run state behind Run, Step, Pause and Resume, the speed
# and bit-rate switches, the watchdog that notices a run has ended, the
# settings row (delay, stop time, seed) and loading worlds, with the
# script's own arguments applied at start-up. Sourced by sim.tcl after
# main_window.tcl, which creates namespace ui.

proc ui::set_state {s} {
    variable state $s
    set text [dict get {idle "not started" running "running" paused "paused"
                        stepped "stepping" finished "stopped"} $s]
    .sb.state configure -text $text
    if {$s in {paused stepped finished}} {
        .tb.pause configure -text "Resume"
    } else {
        .tb.pause configure -text "Pause"
    }
    if {$s eq "running"} { ui::arm_watchdog }
}

proc ui::run {} {
    variable state
    variable rate
    if {![ui::call r tolm_run]} return
    if {$r eq "already running"} {
        # Run on a paused or stepped network means "carry on".
        if {$state in {paused stepped finished}} { ui::resume }
        return
    }
    ui::set_state running
    # A newcomer's first run shows a clock and little else: say why.
    if {!$rate} { ui::say [ui::how_to_send] }
}

proc ui::how_to_send {} {
    return "Nothing is sent on its own: tick \u201cSend at bit rate\u201d, or send a message\
        or picture from a node's window (Windows menu)."
}

proc ui::step {} {
    if {[ui::call r tolm_step]} { ui::set_state stepped }
}

proc ui::pause {} {
    if {![ui::call r tolm_pause]} return
    if {$r in {paused "already paused"}} { ui::set_state paused }
}

proc ui::resume {} {
    variable state
    # An ended run restarts its ticks only through a pause; this is how a
    # raised stop time lets it go on.
    if {$state eq "finished"} { catch {tolm_pause} }
    if {![ui::call r tolm_resume]} return
    if {$r eq "running"} { ui::set_state running }
}

proc ui::rate_switched {} {
    variable rate
    variable state
    if {[catch {tolm_rate $rate} err]} {
        ui::say $err error
        return
    }
    if {!$rate} {
        ui::say "Applications now send only the messages and pictures you hand them."
    } elseif {$::Mrunning} {
        ui::say "Applications now send at their bit rate."
        # A run that had nothing left to do goes on.
        if {$state eq "finished"} { ui::set_state running }
    } else {
        ui::say "Applications will send at their bit rate when the run starts."
    }
}

proc ui::show_speed {} {
    variable speed
    variable speed_text "Speed: [string totitle $speed]"
}

proc ui::speed_chosen {} {
    variable speed
    if {[catch {tolm_speed $speed} now]} {
        ui::say $now error
        return
    }
    set speed $now
    ui::show_speed
    # The delay paces normal and fast ticks; express has none.
    if {$speed eq "express"} {
        .opts.delay state disabled
    } else {
        .opts.delay state !disabled
    }
    ui::say [dict get {
        normal  "Normal speed: one instant per tick, every packet animated."
        fast    "Fast: many instants per tick; packets are drawn where they are at the end of each."
        express "Express: as fast as the machine goes; the clock and graphs catch up a few times a second."
    } $speed]
}

proc ui::next_speed {} {
    variable speed
    variable speeds
    set order [dict keys $speeds]
    set speed [lindex $order [expr {([lsearch $order $speed] + 1) % [llength $order]}]]
    ui::speed_chosen
}

proc ui::toggle_pause {} {
    variable state
    if {$state in {paused stepped finished}} { ui::resume } else { ui::pause }
}

# The program does not say when a run ends (empty queue or stop time); a
# run that has had no tick for a while is shown as stopped.
proc ui::arm_watchdog {} {
    variable watchdog
    variable last_tick
    after cancel $watchdog
    set last_tick [clock milliseconds]
    set watchdog [after 1000 ui::check_ticks]
}

proc ui::check_ticks {} {
    variable state
    variable last_tick
    variable watchdog
    if {$state ne "running"} return
    set quiet [expr {[clock milliseconds] - $last_tick}]
    if {$quiet > 1000 + [ui::delay_ms]} {
        ui::set_state finished
        if {$ui::rate} {
            ui::say "Stopped at [ui::clock_text]: the stop time was reached or nothing is left\
                to do. Reload to start again."
        } else {
            ui::say "Stopped at [ui::clock_text]. [ui::how_to_send]"
        }
        return
    }
    set watchdog [after 1000 ui::check_ticks]
}

proc ui::clock_text {} {
    if {[catch {tolm_time} us]} { return "" }
    return [simlib::format_clock $us]
}

# --- Settings row ---

proc ui::delay_ms {} {
    variable delaypos
    set ms [expr {pow(10, $delaypos)}]
    # Two significant digits are plenty for a pace.
    set mag [expr {pow(10, max(0, floor(log10($ms)) - 1))}]
    return [expr {int(round($ms / $mag) * $mag)}]
}

proc ui::delay_moved {args} {
    variable delaytext
    set ms [ui::delay_ms]
    set delaytext "$ms ms"
    catch {tolm_delay $ms}
}

proc ui::show_delay {ms} {
    variable delaypos [expr {log10(max(1, min(1000, $ms)))}]
    variable delaytext "$ms ms"
}

proc ui::apply_stop {} {
    variable stoptext
    if {[catch {simlib::stop_ticks $stoptext} ticks]} {
        ui::say $ticks error
        return
    }
    if {[ui::call r tolm_stopTime $ticks]} {
        ui::say [expr {$stoptext eq "" ? "No stop time" : "Stop time $stoptext \u00b5s"}]
    }
}

proc ui::apply_seed {{how ""}} {
    variable seed
    if {$how eq "rand"} {
        set arg rand
    } elseif {[catch {simlib::check_seed $seed} arg]} {
        ui::say $arg error
        return
    }
    if {[ui::call r tolm_srandom $arg]} {
        set seed $r
        ui::say "Seed is $r"
    }
}

# --- Loading worlds ---

# Where Load… starts: the example worlds, in the source tree beside
# defaults/sim.src, or where an installed program's documentation keeps
# them (share/layersim beside share/doc/layersim/worlds).
proc ui::worlds_dir {} {
    global tolm_library
    foreach d [list [file join $tolm_library .. .. worlds] \
                   [file join $tolm_library .. doc layersim worlds]] {
        set d [file normalize $d]
        if {[file isdirectory $d]} { return $d }
    }
    return [pwd]
}

proc ui::load_dialog {} {
    set f [tk_getOpenFile -parent . -title "Load a world" \
               -initialdir [ui::worlds_dir] \
               -filetypes {{"World files" {.world}} {"All files" *}}]
    if {$f ne ""} { ui::load $f }
}

proc ui::reload {} {
    if {$::Mfilename eq ""} {
        ui::say "No world loaded yet: use Load\u2026" error
        return
    }
    ui::load $::Mfilename
}

# Replaces the network. The old drawing and graphs go first: the program
# calls make_icon & co. while it reads the new file. Reseeding with the seed
# shown makes Reload then Run repeat the previous run exactly.
proc ui::load {file} {
    variable seed
    net::clear
    graph::close_all
    nodedlg::forget_all
    set graph::nodes {}
    set ::Mrunning 0
    ui::set_state idle
    if {![catch {simlib::check_seed $seed} s]} { catch {tolm_srandom $s} }
    set ::Mfilename $file
    variable world [file tail $file]
    # The world's graph windows wait until the network is drawn and fitted
    # to the canvas, so that they can be placed clear of it.
    set graph::reading 1
    set loaded [ui::call r tolm_load]
    set graph::reading 0
    if {$loaded} { ui::show_load_report $r }
    graph::learn_nodes
    graph::retitle_all
    catch {set ::ui::clock [simlib::format_clock [tolm_time]]}
    wm title . "layersim \u2014 [file tail $file]"
    net::zoom_to_fit
    graph::arrange_world
}

proc ui::quit {} {
    destroy .
}

# Applies the script's arguments: [-s seed] [worldfile [stoptime in us]].
proc ui::start {argv} {
    variable seed
    variable stoptext
    set a [simlib::parse_argv $argv]
    if {[dict get $a seed] ne ""} { catch {tolm_srandom [dict get $a seed]} }
    if {![catch {tolm_srandom} s]} { set seed $s }
    if {[dict get $a stop] ne ""} { catch {tolm_stopTime [dict get $a stop]} }
    if {![catch {tolm_stopTime} t]} { set stoptext [simlib::stop_text $t] }
    # The program starts with no delay, which no one can watch.
    if {![catch {tolm_delay} d]} {
        if {$d <= 1} { set d 20 }
        catch {tolm_delay $d}
        ui::show_delay $d
    }
    if {[dict get $a world] ne ""} {
        ui::load [dict get $a world]
    } else {
        ui::say "Load a world file to begin (File \u25b8 Load\u2026, Ctrl+O)."
    }
    set errors [dict get $a errors]
    if {[llength $errors]} {
        ui::say "Command line: [join $errors {; }]" error
    }
}
