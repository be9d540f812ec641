# Front end of layersim's graphical mode: the main window (tool bar, clock,
# network canvas .c, status line), the protocol graphs and the node dialogs.
# Sourced by the program at start-up from $tolm_library after it created the
# tolm_* commands; the program then calls the global procedures at the end
# of this file (update_time, make_icon, st_event, ...) while it loads and runs.

package require Tk 8.6
source [file join $tolm_library lib.tcl]

# --- Look: fonts and colours -------------------------------------------------

namespace eval theme {
    # Light, calm palette; the canvas background is also the colour the
    # program XORs the packet blocks against, so it must stay one plain colour.
    variable canvas_bg white
    variable ui_bg    #eef1f4
    variable ink      #2b2f33
    variable faint    #6b737b
    variable grid     #e4e8ec
    variable line     #9aa4ae
    variable error_fg #c0001a
    variable warn_fg  #6b4300
    variable warn_bg  #ffe9a8
    # What a frame carries, one colour each in every view: the packet
    # blocks on the canvas, the space-time diagram, the sequence-number
    # graph. None is an icon's colour, so that a block never reads as a
    # layer; each stays legible as a thin line or a small mark on white.
    #   data    segments with new data
    #   resent  segments with data sent before (retransmissions)
    #   ack     acknowledgements without data
    #   lost    frames damaged on a link or dropped at a full queue
    variable kind_color
    array set kind_color {
        data    #b88a00
        resent  #c2307f
        ack     #0f8fa3
        lost    #d00000
    }
}

# Point size of a named font; Tk reports pixel sizes as negative numbers.
proc theme::points {font} {
    set s [font actual $font -size]
    if {$s < 0} { set s [expr {round(-$s / [tk scaling])}] }
    return $s
}

proc theme::init {} {
    variable ui_bg
    variable ink
    # Sizes in points follow the screen's resolution, so text stays readable
    # on large screens; 10 points is the floor for a learner's eyes.
    set base [expr {max(10, [theme::points TkDefaultFont])}]
    foreach f {TkDefaultFont TkTextFont TkMenuFont TkHeadingFont TkTooltipFont} {
        font configure $f -size $base
    }
    set family [font actual TkDefaultFont -family]
    font create SimSmall -family $family -size [expr {max(9, $base - 1)}]
    font create SimBold  -family $family -size $base -weight bold
    font create SimTitle -family $family -size [expr {$base + 2}] -weight bold
    font create SimClock -family $family -size [expr {$base * 2}] -weight bold

    ttk::style theme use clam
    ttk::style configure . -background $ui_bg -foreground $ink
    ttk::style configure TButton -padding {10 3} -width -6
    ttk::style configure Tool.TButton -padding {10 4} -font SimBold -width -7
    ttk::style configure Clock.TLabel -font SimClock -foreground #1f4e79
    ttk::style configure Status.TLabel -padding {8 3}
    ttk::style configure Error.TLabel -padding {8 3} -foreground $theme::error_fg
    ttk::style configure Warning.TLabel -padding {8 3} -foreground $theme::warn_fg \
        -background $theme::warn_bg
    ttk::style configure Hint.TLabel -foreground $theme::faint -font SimSmall
    ttk::style configure Speed.TMenubutton -padding {8 4} -width -13
    option add *Menu.font TkMenuFont
    option add *Text.font TkTextFont
    . configure -background $ui_bg
}

# A darker (f < 1) or lighter (f > 1) shade of a colour, as #rrggbb.
proc theme::shade {color f} {
    lassign [winfo rgb . $color] r g b
    set out #
    foreach c [list $r $g $b] {
        set c [expr {$c / 257.0}]
        if {$f <= 1} { set c [expr {$c * $f}] } else {
            set c [expr {255 - (255 - $c) / $f}]
        }
        append out [format %02x [expr {min(255, max(0, round($c)))}]]
    }
    return $out
}

# The colour for words written in a colour that is also a line's: the same
# hue, dark enough to read in small type on white.
proc theme::text_color {color} {
    variable text_shades
    if {![info exists text_shades($color)]} {
        set text_shades($color) [theme::shade $color 0.75]
    }
    return $text_shades($color)
}

# --- Main window: tool bar, clock, network canvas, status line ---------------

namespace eval ui {
    variable clock      "0.000 \u00b5s"
    variable status     ""
    variable state      idle    ;# idle running paused stepped finished
    variable delaypos   1.0     ;# slider position: log10 of the delay in ms
    variable delaytext  ""
    variable stoptext   ""
    variable seed       ""
    variable world      ""
    variable last_tick  0
    variable watchdog   ""
    variable rate       0       ;# applications send at their bit rate
    variable speed      normal  ;# normal fast express: how much a tick runs
    # The speeds in their order, as the menus name them.
    variable speeds {normal "Normal: one instant per tick" fast "Fast: many instants per tick"
                     express "Express: as fast as it goes"}
    variable speed_text ""
    variable load_report {}     ;# what the last load said (tolm_load_messages)
    variable passed_over {}     ;# the status a passing note covers: {text style cursor}
}

proc ui::build {} {
    wm title . "layersim"
    wm minsize . 760 480
    set sw [winfo screenwidth .]
    set sh [winfo screenheight .]
    wm geometry . [expr {min(1280, $sw - 40)}]x[expr {min(900, $sh - 70)}]+10+10

    ui::build_menu

    # Tool bar: file and run control on the left, the clock on the right.
    ttk::frame .tb -padding {6 6 6 2}
    ttk::button .tb.load   -text "Load\u2026" -command ui::load_dialog
    ttk::button .tb.reload -text "Reload"     -command ui::reload
    ttk::separator .tb.s1 -orient vertical
    ttk::button .tb.run   -text "\u25b6 Run"  -style Tool.TButton -command ui::run
    ttk::button .tb.step  -text "Step"        -style Tool.TButton -command ui::step
    ttk::button .tb.pause -text "Pause"       -style Tool.TButton -command ui::toggle_pause
    ttk::label  .tb.clockcap -text "Simulated time" -style Hint.TLabel
    # At least 16 characters, so that it does not jump as the digits turn
    # over; more for runs of minutes and hours.
    ttk::label  .tb.clock -textvariable ui::clock -style Clock.TLabel -anchor e -width -16
    # Speed: one instant per tick, as many as fit in a short slice per
    # tick, or as fast as the machine goes.
    # A menu button rather than three: the clock needs the room.
    ttk::separator .tb.s2 -orient vertical
    ttk::menubutton .tb.speed -textvariable ui::speed_text -menu .tb.speed.m \
        -style Speed.TMenubutton -takefocus 0
    menu .tb.speed.m -tearoff 0
    foreach {v text} $ui::speeds {
        .tb.speed.m add radiobutton -label $text -value $v -variable ui::speed \
            -command ui::speed_chosen
    }
    ui::show_speed
    foreach b {load reload run step pause} { .tb.$b configure -takefocus 0 }
    pack .tb.load .tb.reload -side left -padx 2
    pack .tb.s1 -side left -fill y -padx 8
    pack .tb.run .tb.step .tb.pause -side left -padx 2
    pack .tb.s2 -side left -fill y -padx 8
    pack .tb.speed -side left -padx 2
    pack .tb.clock -side right
    pack .tb.clockcap -side right -padx {0 6}

    # Settings row: pace, stop time, seed.
    ttk::frame .opts -padding {8 2 8 6}
    ttk::label .opts.dl -text "Delay"
    ttk::scale .opts.delay -from 0 -to 3 -length 130 -variable ui::delaypos \
        -command ui::delay_moved -takefocus 0
    ttk::label .opts.dv -textvariable ui::delaytext -width 8
    ttk::label .opts.sl -text "Stop at"
    ttk::entry .opts.stop -textvariable ui::stoptext -width 10 -justify right
    ttk::label .opts.su -text "\u00b5s" -style Hint.TLabel
    ttk::label .opts.seedl -text "Seed"
    ttk::entry .opts.seed -textvariable ui::seed -width 9 -justify right
    ttk::button .opts.seedset -text "Set" -command ui::apply_seed -takefocus 0
    ttk::button .opts.seedrnd -text "Random" -command {ui::apply_seed rand} -takefocus 0
    pack .opts.dl .opts.delay .opts.dv -side left -padx 2
    pack [ttk::separator .opts.s1 -orient vertical] -side left -fill y -padx 10
    pack .opts.sl .opts.stop .opts.su -side left -padx 2
    pack [ttk::separator .opts.s2 -orient vertical] -side left -fill y -padx 10
    pack .opts.seedl .opts.seed .opts.seedset .opts.seedrnd -side left -padx 2
    # Off: applications send only what the user hands them (messages,
    # pictures). On: they send at their bit rate, as in a headless run.
    ttk::checkbutton .opts.rate -text "Send at bit rate" -variable ui::rate \
        -command ui::rate_switched -takefocus 0
    pack [ttk::separator .opts.s3 -orient vertical] -side left -fill y -padx 10
    pack .opts.rate -side left -padx 2
    bind .opts.stop <Return>   ui::apply_stop
    bind .opts.stop <FocusOut> ui::apply_stop
    bind .opts.seed <Return>   ui::apply_seed

    # The network canvas. The program places icons, tracks and packet blocks
    # at the world file's coordinates, which are canvas coordinates: the
    # scroll region is anchored at the origin.
    ttk::frame .net -borderwidth 1 -relief sunken
    canvas .c -background $theme::canvas_bg -borderwidth 0 -highlightthickness 0 \
        -width 760 -height 480 -confine 1 -scrollregion {0 0 760 480} \
        -xscrollcommand {.net.xs set} -yscrollcommand {.net.ys set}
    ttk::scrollbar .net.xs -orient horizontal -command {.c xview}
    ttk::scrollbar .net.ys -orient vertical   -command {.c yview}
    grid .c -in .net -row 0 -column 0 -sticky nsew
    grid .net.ys -row 0 -column 1 -sticky ns
    grid .net.xs -row 1 -column 0 -sticky ew
    grid rowconfigure .net 0 -weight 1
    grid columnconfigure .net 0 -weight 1
    raise .c

    # Status line: last command answer or error, run state, world file.
    ttk::frame .sb
    ttk::label .sb.msg -textvariable ui::status -style Status.TLabel -anchor w
    ttk::label .sb.state -style Status.TLabel -width 14 -anchor e
    ttk::label .sb.file -textvariable ui::world -style Status.TLabel -anchor e
    pack .sb.state -side right
    pack .sb.file -side right
    pack .sb.msg -side left -fill x -expand 1
    # A load that drew messages marks the status line and the file's name:
    # a click on either lists the messages.
    bind .sb.msg <Button-1> {ui::marked_clicked %W}
    bind .sb.file <Button-1> {ui::marked_clicked %W}

    panel::build
    legend::build .legend

    grid .tb   -row 0 -columnspan 2 -sticky ew
    grid .opts -row 1 -columnspan 2 -sticky ew
    grid .net  -row 2 -column 0 -sticky nsew -padx {6 0}
    grid .side -row 2 -column 1 -rowspan 2 -sticky ns -padx 6
    grid .legend -row 3 -column 0 -sticky ew -padx {6 0} -pady {4 0}
    grid .sb   -row 4 -columnspan 2 -sticky ew
    grid rowconfigure . 2 -weight 1
    grid columnconfigure . 0 -weight 1

    ui::bind_keys
    ui::set_state idle
}

proc ui::build_menu {} {
    menu .menu -tearoff 0
    . configure -menu .menu
    foreach {m label} {file File run Run win Windows} {
        .menu add cascade -label $label -menu .menu.$m -underline 0
        menu .menu.$m -tearoff 0
    }
    .menu.file add command -label "Load\u2026" -accelerator Ctrl+O -command ui::load_dialog
    .menu.file add command -label "Reload" -accelerator Ctrl+R -command ui::reload
    .menu.file add command -label "World File Messages\u2026" -command loadmsgs::open \
        -state disabled
    .menu.file add separator
    .menu.file add command -label "Quit" -accelerator Ctrl+Q -command ui::quit

    .menu.run add command -label "Run"    -accelerator R -command ui::run
    .menu.run add command -label "Step"   -accelerator "S, Space" -command ui::step
    .menu.run add command -label "Pause"  -accelerator P -command ui::pause
    .menu.run add command -label "Resume" -accelerator P -command ui::resume
    .menu.run add separator
    foreach {v text} $ui::speeds {
        .menu.run add radiobutton -label $text -value $v -variable ui::speed \
            -command ui::speed_chosen
    }
    .menu.run entryconfigure [lindex $ui::speeds 1] -accelerator "F cycles"
    .menu.run add separator
    .menu.run add cascade -label "Diagnostics on the terminal" -menu .menu.run.dbg
    menu .menu.run.dbg -tearoff 0
    foreach {level text} {-1 "World file errors only" 3 "Notices (default)"
                          10 "Picture transfer detail" 30 "Every event"} {
        .menu.run.dbg add radiobutton -label $text -value $level -variable ::MdebugLevel
    }

    .menu.win configure -postcommand ui::fill_windows_menu
    # Graphs on demand, one cascade per node.
    menu .menu.win.nodes -tearoff 0
    for {set n 1} {$n <= 10} {incr n} {
        set m .menu.win.nodes.n$n
        .menu.win.nodes add cascade -label "Node $n" -menu $m
        menu $m -tearoff 0
        $m add command -label "Message dialog"     -command [list make_node_dialog $n ""]
        $m add command -label "Congestion window"  -command [list make_node_slow_start $n ""]
        $m add command -label "Sequence numbers"   -command [list make_node_seq_num $n ""]
        $m add cascade -label "Space-time diagram with" -menu $m.st
        menu $m.st -tearoff 0
        for {set k 1} {$k <= 10} {incr k} {
            if {$k != $n} {
                $m.st add command -label "Node $k" -command [list make_node_space_time $n $k ""]
            }
        }
    }
}

# The Windows menu lists the graph windows open now, then the on-demand ones.
proc ui::fill_windows_menu {} {
    set m .menu.win
    $m delete 0 end
    set open [graph::all]
    foreach w $open {
        $m add command -label [wm title $w] -command [list graph::show $w]
    }
    if {![llength $open]} {
        $m add command -label "(no graph windows open)" -state disabled
    }
    $m add separator
    $m add cascade -label "Open for node" -menu $m.nodes
}

# One-key shortcuts act anywhere in the application except while the user
# types text or a button has the keyboard focus (space would press it twice).
proc ui::bind_keys {} {
    foreach {seq cmd} {<Key-r> ui::run <Key-s> ui::step <Key-space> ui::step
                       <Key-p> ui::toggle_pause <Key-f> ui::next_speed} {
        bind all $seq [list ui::key %W $cmd]
    }
    bind all <Control-o> {ui::load_dialog; break}
    bind all <Control-r> {ui::reload; break}
    bind all <Control-q> {ui::quit}
}

proc ui::key {w cmd} {
    if {![winfo exists $w]} return
    # Dialogs such as the file chooser use letters for their own navigation.
    set top [winfo toplevel $w]
    if {$top ne "." && $top ni [graph::all]} return
    if {[winfo class $w] in {
        Entry TEntry Text Spinbox TSpinbox TCombobox Button TButton
        Checkbutton TCheckbutton Radiobutton TRadiobutton Listbox}} return
    $cmd
}

proc ui::say {msg {kind info}} {
    variable status
    variable passed_over {}
    set status $msg
    .sb.msg configure -style [dict get {info Status.TLabel warning Warning.TLabel
                                        error Error.TLabel} $kind] -cursor ""
}

# A note while the pointer is over something: the status line it covers
# (a load's warning, say) comes back when the pointer leaves.
proc ui::say_passing {msg} {
    variable status
    variable passed_over
    if {![llength $passed_over]} {
        set passed_over [list $status [.sb.msg cget -style] [.sb.msg cget -cursor]]
    }
    set status $msg
    .sb.msg configure -style Status.TLabel -cursor ""
}

proc ui::end_passing {} {
    variable status
    variable passed_over
    if {![llength $passed_over]} return
    lassign $passed_over status style cursor
    .sb.msg configure -style $style -cursor $cursor
    set passed_over {}
}

# A click on the status line or the file's name, while marked, opens the
# messages of the load they tell of.
proc ui::marked_clicked {w} {
    if {[$w cget -cursor] ne ""} { loadmsgs::open }
}

# After a load: the status line says what the reader found (nothing for a
# clean file), the file's name is marked while its messages stand, and the
# messages window, if open, shows the new list.
proc ui::show_load_report {answer} {
    variable load_report
    variable world
    if {[catch {tolm_load_messages} load_report]} {
        set load_report [dict create file "" loaded 1 skipped 0 messages {}]
    }
    lassign [simlib::load_status $answer $load_report] text kind
    ui::say $text $kind
    set have [llength [dict get $load_report messages]]
    if {$have} { .sb.msg configure -cursor hand2 }
    .sb.file configure -style [expr {$have ? "Warning.TLabel" : "Status.TLabel"}] \
        -cursor [expr {$have ? "hand2" : ""}]
    if {$have} { set world "\u26a0 $world" }
    .menu.file entryconfigure "World File Messages\u2026" \
        -state [expr {$have ? "normal" : "disabled"}]
    loadmsgs::fill
}

# Runs a tolm_ command; answers go to the status line, errors too (in red).
# Returns 1 and puts the answer in the caller's "result", or returns 0.
proc ui::call {resultVar args} {
    upvar 1 $resultVar result
    if {[catch {{*}$args} result]} {
        ui::say $result error
        return 0
    }
    ui::say $result
    return 1
}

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
    set ::Mrunning 0
    ui::set_state idle
    if {![catch {simlib::check_seed $seed} s]} { catch {tolm_srandom $s} }
    set ::Mfilename $file
    variable world [file tail $file]
    if {[ui::call r tolm_load]} { ui::show_load_report $r }
    catch {set ::ui::clock [simlib::format_clock [tolm_time]]}
    wm title . "layersim \u2014 [file tail $file]"
    net::fit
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

# --- Network canvas: icons, clouds, neighbor lines ---------------------------

namespace eval net {
    variable items [dict create]   ;# component name -> canvas item ids
    variable names [dict create]   ;# box item id -> {name kind}
    variable fit_pending 0
}

proc net::clear {} {
    variable items
    variable names
    panel::show ""
    queue::clear
    .c delete all
    set items [dict create]
    set names [dict create]
}

# Canvas item ids of a component's icon (empty when it has none).
proc net::items_of {name} {
    variable items
    if {[dict exists $items $name]} { return [dict get $items $name] }
    return {}
}

# Every icon is drawn inside the 30x30 box whose top-left is x,y: the
# program runs packet tracks between the edges of that box.
proc net::icon {name kind x y} {
    variable items
    variable names
    if {![string is double -strict $x] || ![string is double -strict $y]} return
    set col [expr {[info exists ::icon_color($kind)] ? $::icon_color($kind) : "gray60"}]
    set dark [theme::shade $col 0.65]
    set x1 [expr {$x + 30}]
    set y1 [expr {$y + 30}]
    set tags {comp icon}
    set ids {}
    switch -- $kind {
        app {
            lappend ids [.c create oval $x $y $x1 $y1 -fill $col -outline $dark -width 2 -tags $tags]
        }
        tcp {
            lappend ids [.c create rectangle $x $y $x1 $y1 -fill $col -outline $dark -width 2 -tags $tags]
        }
        dlc {
            lappend ids [.c create polygon [expr {$x + 8}] $y [expr {$x + 22}] $y $x1 [expr {$y + 15}] \
                [expr {$x + 22}] $y1 [expr {$x + 8}] $y1 $x [expr {$y + 15}] \
                -fill $col -outline $dark -width 2 -joinstyle round -tags $tags]
        }
        phy {
            lappend ids [.c create rectangle $x [expr {$y + 2}] $x1 [expr {$y + 22}] \
                -fill $col -outline $dark -width 2 -tags $tags]
            lappend ids [.c create rectangle $x [expr {$y + 25}] $x1 $y1 \
                -fill $dark -outline $dark -tags $tags]
        }
        link {
            # Overlapping ovals: outlined first, then filled again without
            # outline, which leaves only the cloud's outer edge.
            set puffs [list {0 11 13 25} {6 3 21 18} {15 6 30 21} {8 14 27 27}]
            foreach pass {outline fill} {
                foreach p $puffs {
                    lassign $p a b c d
                    set o [expr {$pass eq "outline" ? $dark : ""}]
                    lappend ids [.c create oval [expr {$x + $a}] [expr {$y + $b}] \
                        [expr {$x + $c}] [expr {$y + $d}] -fill $col -outline $o -width 2 -tags $tags]
                }
            }
        }
        router {
            # The usual router symbol: a disc with four arrows, two in, two out.
            lappend ids [.c create oval $x $y $x1 $y1 -fill $col -outline $dark -width 2 -tags $tags]
            set cx [expr {$x + 15}]
            set cy [expr {$y + 15}]
            foreach {ax ay bx by} {-9 -9 -3 -3  9 9 3 3  3 -3 9 -9  -3 3 -9 9} {
                lappend ids [.c create line [expr {$cx + $ax}] [expr {$cy + $ay}] \
                    [expr {$cx + $bx}] [expr {$cy + $by}] -fill white -width 2 \
                    -arrow last -arrowshape {5 6 3} -tags $tags]
            }
        }
        default {
            lappend ids [.c create rectangle $x $y $x1 $y1 -fill $col -outline $dark -tags $tags]
        }
    }
    # The exact box, invisible; also the pointer target for the name hint.
    set box [.c create rectangle $x $y $x1 $y1 -outline "" -fill "" -tags {comp box}]
    lappend ids $box
    # Name under the icon, on a patch of background so neighbor lines
    # running through it do not cross the letters.
    set t [.c create text [expr {$x + 15}] [expr {$y1 + 3}] -text $name -anchor n \
        -font SimSmall -fill $theme::ink -tags {comp label}]
    lassign [.c bbox $t] a b c d
    set bg [.c create rectangle $a $b $c $d -fill $theme::canvas_bg -outline "" -tags {comp label}]
    .c lower $bg $t
    lappend ids $bg $t
    dict lappend items $name {*}$ids
    foreach id $ids { dict set names $id [list $name $kind] }
    net::fit_later
}

# A neighbor line between box centres, below every icon.
proc net::relation {x1 y1 x2 y2 name1 name2} {
    foreach v [list $x1 $y1 $x2 $y2] {
        if {![string is double -strict $v]} return
    }
    set id [.c create line [expr {$x1 + 15}] [expr {$y1 + 15}] [expr {$x2 + 15}] [expr {$y2 + 15}] \
        -fill $theme::line -width 2 -capstyle round -tags relation]
    .c lower $id
    net::fit_later
}

# Names the component under the pointer in the status line.
proc net::hover {} {
    variable names
    set id [.c find withtag current]
    if {$id eq "" || ![dict exists $names $id]} return
    lassign [dict get $names $id] name kind
    set what [dict create app "application" tcp "TCP" dlc "data-link layer" \
                  phy "physical layer" link "link" \
                  queue "frames waiting for the link, each way, and those dropped"]
    if {[dict exists $what $kind]} { set kind [dict get $what $kind] }
    ui::say_passing "$name: $kind"
}

# A click on an icon shows the component's parameters in the side panel.
proc net::select {} {
    variable names
    set id [.c find withtag current]
    if {$id eq "" || ![dict exists $names $id]} return
    panel::show [lindex [dict get $names $id] 0]
}

# The scroll region covers every item plus a margin, from the origin.
proc net::fit_later {} {
    variable fit_pending
    if {!$fit_pending} {
        set fit_pending 1
        after idle net::fit
    }
}

proc net::fit {} {
    variable fit_pending 0
    set bb [.c bbox all]
    if {$bb eq ""} { set bb {0 0 0 0} }
    lassign $bb a b c d
    .c configure -scrollregion [list 0 0 [expr {$c + 40}] [expr {$d + 40}]]
}

# --- Legend: what the colours of the moving blocks mean ----------------------
#
# A strip under the canvas, never on it, so that it hides no part of the
# network however the world is laid out. Its entries flow onto a second
# row when the window is too narrow for one.

namespace eval legend {
    variable gap 22        ;# between entries, pixels
}

# The entries: how each is drawn (block, bomb or cross), its colour, its words.
proc legend::entries {} {
    return [list \
        [list block $theme::kind_color(data)   "data"] \
        [list block $theme::kind_color(resent) "data sent again"] \
        [list block $theme::kind_color(ack)    "acknowledgement"] \
        [list bomb  $theme::kind_color(lost)   "damaged on a link"] \
        [list cross $theme::kind_color(lost)   "dropped at a full queue"]]
}

proc legend::build {c} {
    canvas $c -background $theme::ui_bg -highlightthickness 0 -borderwidth 0 \
        -height [legend::row_height]
    bind $c <Configure> [list legend::draw $c]
}

proc legend::row_height {} {
    return [expr {max(18, [font metrics SimSmall -linespace]) + 6}]
}

# Lays the entries out for the strip's width; grows the strip to the rows
# they take.
proc legend::draw {c} {
    variable gap
    $c delete all
    set width [winfo width $c]
    set rh [legend::row_height]
    set x 4
    set row 0
    set t [$c create text 4 [expr {$rh / 2}] -text "Blocks:" -anchor w \
        -font SimSmall -fill $theme::faint -tags title]
    set x [expr {[lindex [$c bbox $t] 2] + 10}]
    foreach e [legend::entries] {
        lassign $e mark color words
        set w [expr {18 + [font measure SimSmall $words]}]
        if {$x + $w > $width - 4 && $x > 120} {
            incr row
            set x 4
        }
        set cy [expr {$row * $rh + $rh / 2}]
        legend::mark $c $mark $color [expr {$x + 6}] $cy
        $c create text [expr {$x + 18}] $cy -text $words -anchor w -font SimSmall \
            -fill $theme::ink -tags entry
        set x [expr {$x + $w + $gap}]
    }
    set h [expr {($row + 1) * $rh}]
    if {[$c cget -height] != $h} { $c configure -height $h }
}

# The mark as the canvas shows it, centred on x, y: a block as the packet
# blocks, the bomb the program draws for a damaged frame, the cross it
# flashes on a link that dropped one.
proc legend::mark {c mark color x y} {
    switch -- $mark {
        block {
            # Square, as the program's blocks, a little smaller.
            $c create rectangle [expr {$x - 6}] [expr {$y - 6}] [expr {$x + 6}] [expr {$y + 6}] \
                -fill $color -outline "" -tags [list swatch block]
        }
        bomb {
            if {"layersim_bomb" in [image names]} {
                $c create image $x $y -image layersim_bomb -tags [list swatch bomb]
            } else {
                st::cross $c $x $y $color [list swatch bomb]
            }
        }
        cross {
            st::cross $c $x $y $color [list swatch cross]
        }
    }
}

# --- Link queues: a bar per direction beside each link with a bandwidth -----
#
# A bar fills with the frames waiting in its direction, against the queue's
# limit (red when full: the next frame is dropped), or against the largest
# queue seen when there is no limit. The program calls queue::show only
# when a queue changed. A frame dropped at a full queue flashes a cross on
# the link's icon for a moment and counts in its direction's row.

namespace eval queue {
    variable Q              ;# per link: name,key -> value
    variable bar_w 52       ;# bar size, pixels
    variable bar_h 9
    variable row_h 16       ;# distance of the two rows
    variable mark_ms 700    ;# how long a drop's cross stays, wall time
}

proc queue::clear {} {
    variable Q
    foreach key [array names Q *,after] { after cancel $Q($key) }
    array unset Q
}

# Rows of the link whose icon's top-left is x, y: beside a link that runs
# across, above the icon (below its name when the canvas has no room
# above); beside one that runs up and down, right of it, clear of the
# packet tracks. Returns the bars' left edge and the rows' centres, the
# row with the rightward or downward arrow first.
proc queue::place {x y across} {
    variable bar_w
    variable row_h
    if {!$across} {
        set left [expr {$x + 30 + 26}]
        return [list $left [expr {$y + 8}] [expr {$y + 8 + $row_h}]]
    }
    set left [expr {$x + 15 - $bar_w / 2}]
    # The lower row clears the blocks that leave the icon's upper quarter.
    set bottom [expr {$y - 18}]
    if {$bottom - $row_h - 10 < 0} {
        # Under the name, which sits on its line 3 pixels below the box.
        set top [expr {$y + 30 + 3 + [font metrics SimSmall -linespace] + 10}]
        return [list $left $top [expr {$top + $row_h}]]
    }
    return [list $left [expr {$bottom - $row_h}] $bottom]
}

# Empty bars for the link whose icon's top-left is x, y; frames of its
# direction 0 travel dx, dy across the canvas.
proc queue::make {name x y dx dy limit} {
    variable Q
    variable bar_w
    variable bar_h
    foreach v [list $x $y $dx $dy $limit] {
        if {![string is integer -strict $v]} return
    }
    set arrows [simlib::direction_arrows $dx $dy]
    lassign [queue::place $x $y [expr {abs($dx) >= abs($dy)}]] left row(0) row(1)
    set right [expr {$left + $bar_w}]
    # The drop count goes past the widest number this bar can show.
    set widest [expr {$limit > 0 ? "$limit/$limit" : "0000"}]
    set drops_x [expr {$right + 5 + [font measure SimSmall $widest] + 8}]
    set Q($name,x) $x
    set Q($name,y) $y
    set Q($name,most) 0
    set Q($name,limit) $limit
    set Q($name,left) $left
    set tags [list comp queue q:$name]
    set ids {}
    # Rightward or downward on the upper row.
    set top [expr {[lindex $arrows 0] in [list \u2192 \u2193] ? 0 : 1}]
    foreach dir {0 1} {
        set arrow [lindex $arrows $dir]
        set cy $row([expr {$dir == $top ? 0 : 1}])
        set y0 [expr {$cy - $bar_h / 2}]
        set y1 [expr {$y0 + $bar_h}]
        lappend ids [.c create text [expr {$left - 4}] $cy -text $arrow -anchor e \
            -font SimBold -fill $theme::ink -tags $tags]
        lappend ids [.c create rectangle $left $y0 $right $y1 -fill $theme::canvas_bg \
            -outline #8a939b -tags $tags]
        set Q($name,fill,$dir) [.c create rectangle $left $y0 $left $y1 \
            -fill [queue::color 0 $limit] -outline "" -tags $tags]
        set Q($name,count,$dir) [.c create text [expr {$right + 5}] $cy \
            -text [simlib::queue_text 0 $limit] -anchor w -font SimSmall -fill $theme::ink \
            -tags $tags]
        # On a patch of background, like the icons' names: a neighbor line
        # may run behind a long count.
        set Q($name,patch,$dir) [.c create rectangle $drops_x $cy $drops_x $cy \
            -fill $theme::canvas_bg -outline "" -tags $tags]
        set Q($name,drops,$dir) [.c create text $drops_x $cy -text "" -anchor w \
            -font SimSmall -fill $::icon_color(bomb) -tags $tags]
        lappend ids $Q($name,fill,$dir) $Q($name,count,$dir) $Q($name,patch,$dir) \
            $Q($name,drops,$dir)
        set Q($name,shown,$dir) {0 1}
    }
    foreach id $ids { dict set net::names $id [list $name queue] }
    net::fit_later
}

# A bar's colour: a shade of the links' own, or the lost frames' when the
# queue is full and the next frame will be dropped.
proc queue::color {waiting limit} {
    variable shade
    if {$limit > 0 && $waiting >= $limit} { return $::icon_color(bomb) }
    if {![info exists shade]} { set shade [theme::shade $::icon_color(link) 0.8] }
    return $shade
}

proc queue::show {name w0 w1 limit} {
    variable Q
    variable bar_w
    if {![info exists Q($name,left)]} return
    foreach v [list $w0 $w1 $limit] {
        if {![string is integer -strict $v]} return
    }
    set Q($name,most) [expr {max($Q($name,most), $w0, $w1)}]
    set scale [simlib::queue_scale $limit $Q($name,most)]
    foreach dir {0 1} waiting [list $w0 $w1] {
        # Only what changed is redrawn.
        if {$Q($name,shown,$dir) eq [list $waiting $scale] && $limit == $Q($name,limit)} continue
        set Q($name,shown,$dir) [list $waiting $scale]
        set fill $Q($name,fill,$dir)
        lassign [.c coords $fill] - y0 - y1
        set x1 [expr {$Q($name,left) + round([simlib::queue_fraction $waiting $scale] * $bar_w)}]
        .c coords $fill $Q($name,left) $y0 $x1 $y1
        .c itemconfigure $fill -fill [queue::color $waiting $limit]
        .c itemconfigure $Q($name,count,$dir) -text [simlib::queue_text $waiting $limit]
    }
    set Q($name,limit) $limit
}

# A frame dropped at the link's full queue; d0, d1: the drops of each
# direction since the run began.
proc queue::drop {name d0 d1} {
    variable Q
    variable mark_ms
    if {![info exists Q($name,left)]} return
    foreach dir {0 1} n [list $d0 $d1] {
        if {[string is integer -strict $n] && $n > 0} {
            .c itemconfigure $Q($name,drops,$dir) -text "$n dropped"
            .c coords $Q($name,patch,$dir) {*}[.c bbox $Q($name,drops,$dir)]
        }
    }
    # One cross per link, kept while drops follow each other.
    if {[info exists Q($name,after)]} {
        after cancel $Q($name,after)
    } else {
        set cx [expr {$Q($name,x) + 15}]
        set cy [expr {$Q($name,y) + 15}]
        set r 8
        set arms [list [list [expr {$cx - $r}] [expr {$cy - $r}] [expr {$cx + $r}] [expr {$cy + $r}]] \
                       [list [expr {$cx - $r}] [expr {$cy + $r}] [expr {$cx + $r}] [expr {$cy - $r}]]]
        # A halo of the background keeps the cross clear on the cloud.
        foreach {width color} [list 8 $theme::canvas_bg 4 $::icon_color(bomb)] {
            foreach arm $arms {
                .c create line {*}$arm -width $width -fill $color -capstyle round \
                    -tags [list dropmark d:$name]
            }
        }
    }
    .c raise d:$name
    set Q($name,after) [after $mark_ms [list queue::unmark $name]]
}

proc queue::unmark {name} {
    variable Q
    unset -nocomplain Q($name,after)
    .c delete d:$name
}

# --- Graph windows: common frame, placement, PostScript --------------------

namespace eval graph {}

# Toplevel graph window with a File menu; `canvas` is what gets printed.
proc graph::window {w title pos canvas} {
    toplevel $w -background $theme::ui_bg
    wm title $w $title
    wm protocol $w WM_DELETE_WINDOW [list graph::close $w]
    menu $w.menu -tearoff 0
    $w configure -menu $w.menu
    $w.menu add cascade -label File -menu $w.menu.file -underline 0
    menu $w.menu.file -tearoff 0
    $w.menu.file add command -label "Save as PostScript\u2026" \
        -command [list graph::save_ps $w $canvas]
    $w.menu.file add command -label "Close" -command [list graph::close $w]
    return $w
}

# Shows the window at a world file's "+x+y", kept on the screen. A window
# opened from a menu or by a message comes below the tool bar, a little
# further down and right than the one opened before it, never over the
# controls.
proc graph::place {w pos} {
    variable cascade
    if {![info exists cascade]} { set cascade 0 }
    if {$pos eq ""} {
        set k [expr {$cascade % 6}]
        incr cascade
        set pos +[expr {[winfo rootx .] + 60 + 30 * $k}]+[expr {[winfo rooty .] + 150 + 30 * $k}]
    }
    update idletasks
    set p [simlib::clamp_position $pos [winfo reqwidth $w] [winfo reqheight $w] \
        [winfo screenwidth $w] [winfo screenheight $w]]
    if {$p ne ""} { wm geometry $w $p }
}

proc graph::show {w} {
    wm deiconify $w
    raise $w
}

proc graph::all {} {
    set out {}
    foreach w [winfo children .] {
        if {[regexp {^\.(st_[0-9]+_[0-9]+|ss[0-9]+|sn[0-9]+|node[0-9]+)$} $w]} {
            lappend out $w
        }
    }
    return [lsort -dictionary $out]
}

proc graph::close {w} {
    plot::forget $w.c
    st::forget $w
    destroy $w
}

proc graph::close_all {} {
    foreach w [graph::all] { graph::close $w }
}

proc graph::save_ps {w c} {
    set name [string map {" " _} [wm title $w]]
    set f [tk_getSaveFile -parent $w -title "Save as PostScript" \
        -defaultextension .ps -initialfile [regsub -all {[^A-Za-z0-9_.-]} $name ""].ps \
        -filetypes {{"PostScript" {.ps .eps}}}]
    if {$f eq ""} return
    if {[catch {$c postscript -file $f -colormode color} err]} {
        ui::say "Could not save $f: $err" error
    } else {
        ui::say "Saved [file tail $f]"
    }
}

# --- Plot: reusable x-y graph with autoscaled axes and a legend -------------
#
# Data are kept per series so that a change of range or size can redraw;
# points go on the canvas one by one as they come. A point outside the axes
# doubles the range toward it, so the full redraws stay few. Points that
# land on the pixel of the last drawn point of their series are not drawn.

namespace eval plot {
    variable P
    # Points kept per series; the oldest quarter goes when it is exceeded.
    variable keep 200000
}

# Margins around the plotting area follow the font size: a row for the
# legend and one for the y-axis name above, the tick labels and the x-axis
# name below, room for seven-digit tick labels on the left.
proc plot::margins {} {
    set small [font metrics SimSmall -linespace]
    set text [font metrics TkDefaultFont -linespace]
    return [list [expr {[font measure SimSmall "0\u20090000\u2009000"] + 18}] 24 \
                [expr {$small + $text + 20}] [expr {$small + $text + 20}]]
}

# Default plot size, grown with the screen's resolution.
proc plot::default_size {} {
    set f [expr {max(1.0, [tk scaling] / 1.333)}]
    # Short enough that on a 1280x1024 screen two rows of graph windows
    # fit below the main window's controls and above its legend and its
    # status line.
    set h [expr {min(round(340 * $f), max(200, round(0.24 * [winfo screenheight .])))}]
    return [list [expr {round(560 * $f)}] $h]
}

# series: list of {key label colour shape}, shape one of step dot square triangle.
proc plot::create {c xlabel ylabel series args} {
    variable P
    lassign [plot::default_size] width height
    set o [dict merge [list -width $width -height $height -xrange {0 1} -yrange {0 10} \
                           -legend all] $args]
    canvas $c -width [dict get $o -width] -height [dict get $o -height] \
        -background $theme::canvas_bg -highlightthickness 0 -borderwidth 0
    array unset P $c,*
    set P($c,xlabel) $xlabel
    set P($c,ylabel) $ylabel
    set P($c,series) $series
    set P($c,x0range) [dict get $o -xrange]
    set P($c,y0range) [dict get $o -yrange]
    # all: every series in the legend; drawn: those with points so far.
    set P($c,legend) [dict get $o -legend]
    foreach s $series {
        lassign $s key label color shape
        set P($c,color,$key) $color
        set P($c,shape,$key) $shape
    }
    plot::reset $c
    plot::layout $c [dict get $o -width] [dict get $o -height]
    bind $c <Configure> [list plot::resized $c %w %h]
    return $c
}

proc plot::reset {c} {
    variable P
    lassign $P($c,x0range) P($c,xlo) P($c,xhi)
    lassign $P($c,y0range) P($c,ylo) P($c,yhi)
    foreach s $P($c,series) {
        set key [lindex $s 0]
        set P($c,data,$key) {}
        set P($c,last,$key) {}
    }
}

proc plot::forget {c} {
    variable P
    array unset P $c,*
}

proc plot::exists {c} {
    variable P
    return [info exists P($c,xlo)]
}

proc plot::layout {c w h} {
    variable P
    lassign [plot::margins] left right top bottom
    set P($c,px0) $left
    set P($c,px1) [expr {max($left + 50, $w - $right)}]
    set P($c,py0) [expr {max($top + 50, $h - $bottom)}]   ;# bottom of the area
    set P($c,py1) $top                                    ;# top of the area
    set P($c,w) $w
    set P($c,h) $h
}

proc plot::resized {c w h} {
    variable P
    if {![info exists P($c,w)] || ($w == $P($c,w) && $h == $P($c,h))} return
    plot::layout $c $w $h
    plot::redraw $c
}

proc plot::px {c x} {
    variable P
    return [expr {round([simlib::map $x $P($c,xlo) $P($c,xhi) $P($c,px0) $P($c,px1)])}]
}

proc plot::py {c y} {
    variable P
    return [expr {round([simlib::map $y $P($c,ylo) $P($c,yhi) $P($c,py0) $P($c,py1)])}]
}

# Adds one point to a series. Constant time unless the axes must grow.
proc plot::add {c key x y} {
    variable P
    variable keep
    if {![info exists P($c,data,$key)]} return
    set first [expr {![llength $P($c,data,$key)]}]
    lappend P($c,data,$key) $x $y
    if {[llength $P($c,data,$key)] > 2 * $keep} {
        set P($c,data,$key) [lrange $P($c,data,$key) [expr {$keep / 2}] end]
    }
    if {$x < $P($c,xlo) || $x > $P($c,xhi) || $y < $P($c,ylo) || $y > $P($c,yhi)} {
        lassign [simlib::expand_range $P($c,xlo) $P($c,xhi) $x] P($c,xlo) P($c,xhi)
        lassign [simlib::expand_range $P($c,ylo) $P($c,yhi) $y] P($c,ylo) P($c,yhi)
        plot::redraw $c
        return
    }
    if {$first && $P($c,legend) eq "drawn"} {
        # The series joins the legend.
        plot::redraw $c
        return
    }
    plot::draw_point $c $key [plot::px $c $x] [plot::py $c $y]
}

proc plot::draw_point {c key px py} {
    variable P
    set last $P($c,last,$key)
    set col $P($c,color,$key)
    switch -- $P($c,shape,$key) {
        step {
            if {$last eq ""} {
                set P($c,last,$key) [list $px $py]
                return
            }
            lassign $last lx ly
            if {$lx == $px && $ly == $py} return
            $c create line $lx $ly $px $ly $px $py -fill $col -width 2 -tags data
        }
        default {
            if {$last eq [list $px $py]} return
            plot::marker $c $P($c,shape,$key) $px $py $col data
        }
    }
    set P($c,last,$key) [list $px $py]
}

proc plot::marker {c shape x y col tags} {
    switch -- $shape {
        dot {
            $c create oval [expr {$x - 3}] [expr {$y - 3}] [expr {$x + 3}] [expr {$y + 3}] \
                -fill $col -outline $col -tags $tags
        }
        square {
            $c create rectangle [expr {$x - 3}] [expr {$y - 3}] [expr {$x + 3}] [expr {$y + 3}] \
                -fill "" -outline $col -width 1.5 -tags $tags
        }
        triangle {
            $c create polygon $x [expr {$y - 4}] [expr {$x + 4}] [expr {$y + 3}] \
                [expr {$x - 4}] [expr {$y + 3}] -fill $col -outline $col -tags $tags
        }
        step {
            $c create line [expr {$x - 9}] $y [expr {$x + 9}] $y -fill $col -width 2 -tags $tags
        }
    }
}

proc plot::redraw {c} {
    variable P
    $c delete all
    plot::draw_axes $c
    foreach s $P($c,series) {
        set key [lindex $s 0]
        set P($c,last,$key) {}
        if {$P($c,shape,$key) eq "step"} {
            # One line item for the whole series, corners at pixel resolution.
            set pts {}
            set lx "" ; set ly ""
            foreach {x y} $P($c,data,$key) {
                set px [plot::px $c $x]
                set py [plot::py $c $y]
                if {$lx eq ""} {
                    lappend pts $px $py
                } elseif {$px != $lx || $py != $ly} {
                    lappend pts $px $ly $px $py
                } else continue
                set lx $px ; set ly $py
            }
            if {[llength $pts] >= 4} {
                $c create line {*}$pts -fill $P($c,color,$key) -width 2 -tags data
            }
            if {$lx ne ""} { set P($c,last,$key) [list $lx $ly] }
        } else {
            foreach {x y} $P($c,data,$key) {
                plot::draw_point $c $key [plot::px $c $x] [plot::py $c $y]
            }
        }
    }
    $c raise legend
}

proc plot::draw_axes {c} {
    variable P
    set x0 $P($c,px0) ; set x1 $P($c,px1)
    set y0 $P($c,py0) ; set y1 $P($c,py1)
    set ink $theme::ink
    $c create rectangle $x0 $y1 $x1 $y0 -outline "" -fill #fbfcfd -tags axis
    # Tick spacing near 90 px across and 50 px up.
    set xs [simlib::tick_step [expr {$P($c,xhi) - $P($c,xlo)}] [expr {max(2, ($x1 - $x0) / 90)}]]
    foreach v [simlib::ticks $P($c,xlo) $P($c,xhi) $xs] {
        set px [plot::px $c $v]
        $c create line $px $y1 $px $y0 -fill $theme::grid -tags axis
        $c create line $px $y0 $px [expr {$y0 + 5}] -fill $ink -tags axis
        $c create text $px [expr {$y0 + 8}] -text [simlib::tick_label $v] -anchor n \
            -font SimSmall -fill $ink -tags axis
    }
    set ys [simlib::tick_step [expr {$P($c,yhi) - $P($c,ylo)}] [expr {max(2, ($y0 - $y1) / 50)}]]
    foreach v [simlib::ticks $P($c,ylo) $P($c,yhi) $ys] {
        set py [plot::py $c $v]
        $c create line $x0 $py $x1 $py -fill $theme::grid -tags axis
        $c create line [expr {$x0 - 5}] $py $x0 $py -fill $ink -tags axis
        $c create text [expr {$x0 - 8}] $py -text [simlib::tick_label $v] -anchor e \
            -font SimSmall -fill $ink -tags axis
    }
    $c create rectangle $x0 $y1 $x1 $y0 -outline #8a939b -tags axis
    $c create text [expr {($x0 + $x1) / 2}] [expr {$P($c,h) - 6}] -text $P($c,xlabel) \
        -anchor s -font TkDefaultFont -fill $ink -tags axis
    $c create text 10 [expr {$y1 - 8}] -text $P($c,ylabel) -anchor sw \
        -font TkDefaultFont -fill $ink -tags axis
    # Legend in its own row along the top right.
    set x $x1
    set ly [expr {4 + [font metrics SimSmall -linespace] / 2}]
    foreach s [lreverse $P($c,series)] {
        lassign $s key label color shape
        if {$P($c,legend) eq "drawn" && ![llength $P($c,data,$key)]} continue
        set t [$c create text $x $ly -text $label -anchor e \
            -font SimSmall -fill $ink -tags legend]
        set lx [expr {[lindex [$c bbox $t] 0] - 14}]
        plot::marker $c $shape $lx $ly $color legend
        set x [expr {$lx - 22}]
    }
}

# --- Congestion-window and sequence-number graphs ---------------------------

namespace eval graph {}

proc graph::open_plot {w title pos xlabel ylabel series args} {
    if {[winfo exists $w]} {
        graph::show $w
        if {$pos ne ""} { graph::place $w $pos }
        return
    }
    graph::window $w $title $pos $w.c
    plot::create $w.c $xlabel $ylabel $series {*}$args
    pack $w.c -fill both -expand 1 -padx 6 -pady 6
    plot::redraw $w.c
    graph::place $w $pos
}

# --- Space-time diagram ------------------------------------------------------
#
# Two time lines, time growing downward; each frame is an arrow from the
# sender's line at its send time to the receiver's at its arrival time, in
# the colour of what it carries, which the first word of its label names
# (data, resent, ack). A frame damaged on the way is drawn dashed in the
# lost frames' colour; one dropped on the way (err 2) never arrives: its
# line leaves as the frame would have and ends in a cross part way across.
# Only the latest frames stay on the canvas, and the view follows them.

namespace eval st {
    variable S
    # Time labels at the far left; a frame's label sits outside the time
    # line of its sender, at its send time, where no arrow can cross it.
    variable width 540
    variable xl 175         ;# x of the left time line
    variable xr 415         ;# x of the right time line
    variable keep 2000      ;# frames kept on the canvas
    variable drop_at 0.4    ;# how far across a dropped frame's line goes
}

proc st::open {a b pos} {
    variable S
    variable width
    variable xl
    variable xr
    set lo [expr {min($a, $b)}]
    set hi [expr {max($a, $b)}]
    set w .st_${lo}_$hi
    if {[winfo exists $w]} {
        graph::show $w
        if {$pos ne ""} { graph::place $w $pos }
        return
    }
    graph::window $w "Space-time: node $lo \u2194 node $hi" $pos $w.c
    # Node a is drawn on the left, as asked.
    set S($w,left) $a
    set S($w,lo) $lo
    set S($w,hi) $hi
    set S($w,k) 2.0            ;# pixels per microsecond
    st::reset $w

    canvas $w.head -width $width -height 80 -background $theme::canvas_bg \
        -highlightthickness 0 -borderwidth 0
    $w.head create text $xl 8 -text "Node $a" -anchor n -font SimTitle -fill $theme::ink
    $w.head create text $xr 8 -text "Node $b" -anchor n -font SimTitle -fill $theme::ink
    set bottom [st::draw_legend $w.head 12 [expr {12 + [font metrics SimTitle -linespace]}] \
        [expr {$width - 12}]]
    set small [font metrics SimSmall -linespace]
    $w.head create text 12 [expr {$bottom + $small + 4}] -text "time (\u00b5s)" -anchor sw \
        -font SimSmall -fill $theme::faint
    $w.head configure -height [expr {$bottom + $small + 6}]

    # As tall as fits beside a row of plots on the screen; it grows with
    # the window.
    set h [expr {min(460, max(260, round(0.31 * [winfo screenheight .])))}]
    canvas $w.c -width $width -height $h -background $theme::canvas_bg \
        -highlightthickness 0 -borderwidth 0 -yscrollcommand [list $w.ys set] \
        -scrollregion [list 0 -20 $width 40] -confine 1
    ttk::scrollbar $w.ys -orient vertical -command [list st::yview $w]
    ttk::frame $w.bar -padding {6 4}
    ttk::checkbutton $w.bar.follow -text "Follow the clock" -variable st::S($w,follow) \
        -command [list st::fit $w]
    ttk::button $w.bar.out -text "\u2212" -width 3 -command [list st::zoom $w 0.5]
    ttk::button $w.bar.in  -text "+" -width 3 -command [list st::zoom $w 2.0]
    ttk::label $w.bar.scale -style Hint.TLabel
    pack $w.bar.follow -side left
    pack $w.bar.in $w.bar.out -side right -padx 2
    pack $w.bar.scale -side right -padx 6
    grid $w.head -row 0 -column 0 -sticky ew
    grid $w.c    -row 1 -column 0 -sticky nsew
    grid $w.ys   -row 1 -column 1 -sticky ns
    grid $w.bar  -row 2 -column 0 -columnspan 2 -sticky ew
    grid rowconfigure $w 1 -weight 1
    grid columnconfigure $w 0 -weight 1
    wm resizable $w 0 1
    foreach ev {<Button-4> <Button-5> <MouseWheel>} {
        bind $w.c $ev [list st::wheel $w %D %b]
    }
    st::redraw $w
    graph::place $w $pos
}

# The key to the arrows, in rows from x0, y0 to x1; returns the bottom of
# its last row.
proc st::draw_legend {c x0 y0 x1} {
    set rh [expr {max(14, [font metrics SimSmall -linespace]) + 4}]
    set x $x0
    set y [expr {$y0 + $rh / 2}]
    # The words of the labels, so that a label reads as its key.
    foreach {kind words} {data "data" resent "resent" ack "ack" damaged "damaged"
                          dropped "dropped"} {
        set w [expr {34 + [font measure SimSmall $words]}]
        if {$x + $w > $x1} {
            set x $x0
            incr y $rh
        }
        set col $theme::kind_color([expr {$kind in {damaged dropped} ? "lost" : $kind}])
        switch -- $kind {
            dropped {
                $c create line $x $y [expr {$x + 20}] $y -fill $col -width 2 -tags [list key $kind]
                st::cross $c [expr {$x + 20}] $y $col [list key $kind]
            }
            damaged {
                $c create line $x $y [expr {$x + 26}] $y -arrow last -fill $col -width 2 \
                    -dash {6 3} -tags [list key $kind]
            }
            default {
                $c create line $x $y [expr {$x + 26}] $y -arrow last -fill $col -width 2 \
                    -tags [list key $kind]
            }
        }
        $c create text [expr {$x + 32}] $y -text $words -anchor w -font SimSmall \
            -fill $theme::ink -tags [list key $kind]
        set x [expr {$x + $w + 16}]
    }
    return [expr {$y + $rh / 2}]
}

# The colour of a frame whose label is `label`: its kind's, from the
# label's first word.
proc st::kind_color {label} {
    set kind [lindex [split $label] 0]
    if {[info exists theme::kind_color($kind)] && $kind ne "lost"} {
        return $theme::kind_color($kind)
    }
    return $theme::ink
}

proc st::reset {w} {
    variable S
    set S($w,frames) {}     ;# flat: t1 t2 dir label err, per frame
    set S($w,items) {}      ;# the canvas items of each frame, a list per frame
    set S($w,ticks) {}      ;# flat: time line-id text-id, per tick
    set S($w,tmin) 0.0
    set S($w,tmax) 0.0
    set S($w,tick_next) 0.0
    set S($w,fit_pending) 0
    if {![info exists S($w,follow)]} { set S($w,follow) 1 }
}

proc st::forget {w} {
    variable S
    array unset S $w,*
}

proc st::tick_step {w} {
    variable S
    return [simlib::nice_ceil [expr {60.0 / $S($w,k)}]]
}

proc st::x_of {w node} {
    variable S
    return [expr {$node == $S($w,left) ? $st::xl : $st::xr}]
}

# dir 0: the lower-numbered node sends; dir 1: the higher-numbered one.
proc st::add {w dir t1 t2 label err} {
    variable S
    variable keep
    lappend S($w,frames) $t1 $t2 $dir $label $err
    lappend S($w,items) [st::draw_frame $w $t1 $t2 $dir $label $err]
    set end [st::drawn_end $t1 $t2 $err]
    if {$end > $S($w,tmax)} { set S($w,tmax) $end }
    st::extend_ticks $w
    # Drop the oldest frames in chunks, so trimming costs little per frame.
    if {[llength $S($w,frames)] > 5 * ($keep + $keep / 10)} {
        set n [expr {$keep / 10}]
        $w.c delete {*}[concat {*}[lrange $S($w,items) 0 [expr {$n - 1}]]]
        set S($w,items)  [lrange $S($w,items) $n end]
        set S($w,frames) [lrange $S($w,frames) [expr {5 * $n}] end]
        set S($w,tmin) [lindex $S($w,frames) 0]
        st::trim_ticks $w
    }
    if {!$S($w,fit_pending)} {
        set S($w,fit_pending) 1
        after idle [list st::fit $w]
    }
}

# The time down to which a frame is drawn.
proc st::drawn_end {t1 t2 err} {
    if {$err == 2} { return [expr {$t1 + $st::drop_at * ($t2 - $t1)}] }
    return $t2
}

# An x-shaped cross centred on x, y; returns its two items.
proc st::cross {c x y col tags} {
    set r 4
    set ids {}
    foreach s {1 -1} {
        lappend ids [$c create line [expr {$x - $r}] [expr {$y - $s * $r}] \
            [expr {$x + $r}] [expr {$y + $s * $r}] -fill $col -width 2 -tags $tags]
    }
    return $ids
}

proc st::draw_frame {w t1 t2 dir label err} {
    variable S
    set from [expr {$dir ? $S($w,hi) : $S($w,lo)}]
    set to   [expr {$dir ? $S($w,lo) : $S($w,hi)}]
    set xa [st::x_of $w $from]
    set xb [st::x_of $w $to]
    set ya [expr {$t1 * $S($w,k)}]
    set yb [expr {[st::drawn_end $t1 $t2 $err] * $S($w,k)}]
    set lx [expr {$xa < $xb ? $xa - 8 : $xa + 8}]
    set anchor [expr {$xa < $xb ? "e" : "w"}]
    if {$err == 2} {
        set col $theme::kind_color(lost)
        set xb [expr {$xa + $st::drop_at * ($xb - $xa)}]
        set line [$w.c create line $xa $ya $xb $yb -fill $col -width 1.5 -tags drop]
        set cross [st::cross $w.c $xb $yb $col drop]
        set text [$w.c create text $lx $ya -text $label -anchor $anchor \
            -font SimSmall -fill [theme::text_color $col] -tags drop]
        return [list $line {*}$cross $text]
    }
    if {$err} {
        set col $theme::kind_color(lost)
        set dash {6 3}
    } else {
        set col [st::kind_color $label]
        set dash {}
    }
    set line [$w.c create line $xa $ya $xb $yb -arrow last -fill $col -width 1.5 \
        -dash $dash -tags frame]
    set text [$w.c create text $lx $ya -text $label -anchor $anchor \
        -font SimSmall -fill [theme::text_color $col] -tags frame]
    return [list $line $text]
}

# Grid lines and time labels down to just past the latest arrival.
proc st::extend_ticks {w} {
    variable S
    variable xl
    variable xr
    set step [st::tick_step $w]
    while {$S($w,tick_next) <= $S($w,tmax) + $step} {
        set t $S($w,tick_next)
        set y [expr {$t * $S($w,k)}]
        set g [$w.c create line 12 $y $xr $y -fill $theme::grid -tags tick]
        set l [$w.c create text 12 [expr {$y - 1}] -text [simlib::tick_label $t] -anchor sw \
            -font SimSmall -fill $theme::faint -tags tick]
        $w.c lower $g
        lappend S($w,ticks) $t $g $l
        set S($w,tick_next) [expr {$t + $step}]
    }
}

proc st::trim_ticks {w} {
    variable S
    set step [st::tick_step $w]
    set cut 0
    foreach {t g l} $S($w,ticks) {
        if {$t >= $S($w,tmin) - $step} break
        $w.c delete $g $l
        incr cut 3
    }
    set S($w,ticks) [lrange $S($w,ticks) $cut end]
}

# Scroll region over the kept frames; with follow on, show the latest.
proc st::fit {w} {
    variable S
    variable width
    variable xl
    variable xr
    if {![info exists S($w,k)]} return
    set S($w,fit_pending) 0
    set k $S($w,k)
    set top [expr {$S($w,tmin) * $k - 24}]
    set bot [expr {$S($w,tmax) * $k + 60}]
    $w.c coords lineL $xl $top $xl $bot
    $w.c coords lineR $xr $top $xr $bot
    $w.c configure -scrollregion [list 0 $top $width $bot]
    if {$S($w,follow)} {
        set h [winfo height $w.c]
        set frac [expr {($bot - $top - $h) / double($bot - $top)}]
        $w.c yview moveto [expr {max(0.0, $frac)}]
    }
}

proc st::redraw {w} {
    variable S
    variable xl
    variable xr
    $w.c delete all
    $w.c create line $xl 0 $xl 1 -width 3 -fill #8a939b -tags {timeline lineL}
    $w.c create line $xr 0 $xr 1 -width 3 -fill #8a939b -tags {timeline lineR}
    set step [st::tick_step $w]
    set S($w,ticks) {}
    set S($w,tick_next) [expr {floor($S($w,tmin) / $step) * $step}]
    set items {}
    foreach {t1 t2 dir label err} $S($w,frames) {
        lappend items [st::draw_frame $w $t1 $t2 $dir $label $err]
    }
    set S($w,items) $items
    st::extend_ticks $w
    $w.bar.scale configure -text "[simlib::tick_label $step] \u00b5s per grid line"
    st::fit $w
}

proc st::zoom {w f} {
    variable S
    set k [expr {$S($w,k) * $f}]
    if {$k < 0.05 || $k > 40} return
    set S($w,k) $k
    st::redraw $w
}

proc st::yview {w args} {
    variable S
    # Moving the view by hand stops following the clock.
    set S($w,follow) 0
    $w.c yview {*}$args
}

proc st::wheel {w delta button} {
    set units [expr {$button == 4 ? -3 : $button == 5 ? 3 : -$delta / 40}]
    st::yview $w scroll $units units
}

# --- Node dialogs: messages and pictures of an application node -------------

namespace eval nodedlg {
    # The picture each dialog sends: its size on the source canvas.
    variable picture_size [dict create]
    # The largest picture the source canvas shows and sends.
    variable max_w 160
    variable max_h 120
}

proc nodedlg::open {n pos} {
    set w .node$n
    if {[winfo exists $w]} {
        graph::show $w
        if {$pos ne ""} { graph::place $w $pos }
        return $w
    }
    graph::window $w "Node $n \u2014 messages" $pos $w.c

    # The picture to send: the program reads it from this canvas, two
    # pixels below its top, so the picture sits there.
    ttk::labelframe $w.src -text "Picture to send" -padding 6
    canvas $w.srcc -width $nodedlg::max_w -height [expr {$nodedlg::max_h + 2}] \
        -background $theme::canvas_bg -borderwidth 0 -highlightthickness 0
    grid $w.srcc -in $w.src -row 0 -column 0 -columnspan 2
    raise $w.srcc
    ttk::button $w.src.choose -text "Choose\u2026" -command [list nodedlg::choose_picture $n]
    ttk::button $w.src.send -text "Send picture" -command [list nodedlg::send_picture $n]
    grid $w.src.choose $w.src.send -row 1 -pady {6 0} -sticky ew -padx 2
    nodedlg::draw_sample $n

    ttk::labelframe $w.pic -text "Received picture" -padding 6
    # The program paints received pictures straight into this canvas.
    canvas $w.c -width 200 -height 150 -background $theme::canvas_bg \
        -borderwidth 0 -highlightthickness 0
    grid $w.c -in $w.pic -row 0 -column 0 -columnspan 2
    raise $w.c
    ttk::button $w.pic.clear -text "Clear" -command [list nodedlg::clear_picture $n]
    grid $w.pic.clear -row 1 -pady {6 0} -sticky ew -padx 2

    ttk::labelframe $w.msgs -text "Received messages" -padding 6
    text $w.msgs.t -width 36 -height 9 -wrap word -state disabled -relief flat \
        -background $theme::canvas_bg -foreground $theme::ink -font TkTextFont \
        -yscrollcommand [list $w.msgs.ys set] -padx 6 -pady 4
    $w.msgs.t tag configure time -foreground $theme::faint -font SimSmall
    ttk::scrollbar $w.msgs.ys -orient vertical -command [list $w.msgs.t yview]
    grid $w.msgs.t $w.msgs.ys -sticky nsew
    grid rowconfigure $w.msgs 0 -weight 1
    grid columnconfigure $w.msgs 0 -weight 1

    ttk::frame $w.send -padding {0 6 0 0}
    ttk::label $w.send.l -text "Message"
    ttk::entry $w.send.e -width 30
    ttk::button $w.send.b -text "Send" -command [list nodedlg::send $n]
    pack $w.send.l -side left
    pack $w.send.b -side right
    pack $w.send.e -side left -fill x -expand 1 -padx 6
    bind $w.send.e <Return> [list nodedlg::send $n]

    # The window pops up by itself when a message arrives: it says whose it is.
    ttk::frame $w.head -padding {8 8 8 0}
    ttk::label $w.head.n -text "Node $n" -font SimTitle
    ttk::label $w.head.hint -style Hint.TLabel \
        -text "what node $n's application sends and receives"
    pack $w.head.n -side left
    pack $w.head.hint -side left -padx 10

    grid $w.head -row 0 -column 0 -columnspan 3 -sticky ew
    grid $w.src  -row 1 -column 0 -sticky nw -padx {8 4} -pady 8
    grid $w.pic  -row 1 -column 1 -sticky nw -padx 4 -pady 8
    grid $w.msgs -row 1 -column 2 -sticky nsew -padx {4 8} -pady 8
    grid $w.send -row 2 -column 0 -columnspan 3 -sticky ew -padx 8 -pady {0 8}
    grid rowconfigure $w 1 -weight 1
    grid columnconfigure $w 2 -weight 1
    graph::place $w $pos
    return $w
}

proc nodedlg::send {n} {
    set e .node$n.send.e
    set text [$e get]
    if {$text eq ""} return
    if {[ui::call r tolm_send $n $text]} {
        $e delete 0 end
        ui::say "Node $n sent: $text"
    }
}

# The bundled picture: a small landscape of plain colours, 100 by 75.
proc nodedlg::draw_sample {n} {
    variable picture_size
    set c .node$n.srcc
    $c delete all
    set y0 2
    $c create rectangle 0 $y0 100 [expr {$y0 + 50}] -fill #8ec9f0 -width 0
    $c create rectangle 0 [expr {$y0 + 50}] 100 [expr {$y0 + 75}] -fill #5aa64b -width 0
    $c create oval 68 [expr {$y0 + 8}] 88 [expr {$y0 + 28}] -fill #ffd23f -width 0
    $c create rectangle 18 [expr {$y0 + 34}] 48 [expr {$y0 + 60}] -fill #c8553d -width 0
    $c create polygon 14 [expr {$y0 + 34}] 33 [expr {$y0 + 18}] 52 [expr {$y0 + 34}] \
        -fill #6b3e26 -width 0
    $c create rectangle 29 [expr {$y0 + 46}] 37 [expr {$y0 + 60}] -fill #3b2314 -width 0
    dict set picture_size $n {100 75}
}

# A GIF or PNG of the user's, shown on the source canvas (at most 160 by
# 120 of it is sent).
proc nodedlg::choose_picture {n} {
    variable picture_size
    variable max_w
    variable max_h
    set file [tk_getOpenFile -parent .node$n -title "Picture to send from node $n" \
                  -filetypes {{"Pictures" {.gif .png}} {"All files" *}}]
    if {$file eq ""} return
    if {[catch {image create photo -file $file} img]} {
        ui::say "Cannot read $file: $img" error
        return
    }
    set c .node$n.srcc
    $c delete all
    $c create image 0 2 -anchor nw -image $img
    dict set picture_size $n [list [expr {min([image width $img], $max_w)}] \
                                   [expr {min([image height $img], $max_h)}]]
}

proc nodedlg::send_picture {n} {
    variable picture_size
    lassign [dict get $picture_size $n] w h
    # The picture is read from the screen: the dialog comes on top and is
    # drawn before it is read.
    raise .node$n
    update
    if {![ui::call r tolm_getImg $n .node$n.srcc $w $h]} return
    if {[ui::call r tolm_sendBulk $n]} {
        ui::say "Node $n is sending a $w\u00d7$h picture in [expr {$w * $h / 87 + 1}] pieces"
    }
}

proc nodedlg::clear_picture {n} {
    ui::call r tolm_clrImg $n .node$n.c
}

# Appends a received text exactly as it came, stamped with the clock.
proc nodedlg::append {n text} {
    set t .node$n.msgs.t
    set stamp ""
    catch {set stamp "[simlib::format_clock [tolm_time]]  "}
    $t configure -state normal
    $t insert end $stamp time $text {} \n {}
    $t configure -state disabled
    $t see end
}

# --- World file messages: what the reader said about the loaded file -------------
# The same messages the terminal shows, each with its line, as text that
# can be selected and copied.

namespace eval loadmsgs {}

proc loadmsgs::open {} {
    set w .loadmsgs
    if {[winfo exists $w]} {
        wm deiconify $w
        raise $w
        loadmsgs::fill
        return
    }
    toplevel $w -background $theme::ui_bg
    wm title $w "World file messages"
    wm transient $w .
    ttk::frame $w.f -padding 10
    ttk::label $w.f.head -font SimBold -wraplength 560 -justify left
    ttk::label $w.f.hint -style Hint.TLabel -wraplength 560 -justify left -text \
        "The same messages are written to the terminal. Select text to copy it."
    text $w.f.t -width 76 -height 12 -wrap word -relief flat -borderwidth 1 \
        -highlightthickness 1 -highlightcolor $theme::line -highlightbackground $theme::grid \
        -background white -foreground $theme::ink -padx 8 -pady 6 \
        -yscrollcommand [list $w.f.ys set]
    set number_width [font measure TkTextFont "Line 0000  "]
    $w.f.t configure -tabs [list $number_width left] -spacing1 2 -spacing3 2
    $w.f.t tag configure where -foreground $theme::faint
    $w.f.t tag configure text -lmargin2 $number_width
    ttk::scrollbar $w.f.ys -orient vertical -command [list $w.f.t yview]
    ttk::frame $w.f.b
    ttk::button $w.f.b.copy -text "Copy All" -command loadmsgs::copy
    ttk::button $w.f.b.reload -text "Reload" -command ui::reload
    ttk::button $w.f.b.close -text "Close" -command [list destroy $w]
    pack $w.f.b.close $w.f.b.reload $w.f.b.copy -side right -padx {6 0}
    grid $w.f.head - -sticky w
    grid $w.f.hint - -sticky w -pady {2 8}
    grid $w.f.t $w.f.ys -sticky nsew
    grid $w.f.b - -sticky e -pady {10 0}
    grid rowconfigure $w.f 2 -weight 1
    grid columnconfigure $w.f 0 -weight 1
    pack $w.f -fill both -expand 1
    bind $w <Escape> [list destroy $w]
    # Over the network, clear of the tool bar, the status line left in sight.
    wm geometry $w +[expr {[winfo rootx .] + 60}]+[expr {[winfo rooty .] + 110}]
    loadmsgs::fill
}

# Shows the last load's messages, when the window is open.
proc loadmsgs::fill {} {
    set w .loadmsgs
    if {![winfo exists $w]} return
    set r $ui::load_report
    if {![llength $r]} { set r [dict create file "" loaded 0 skipped 0 messages {}] }
    set name [file tail [dict get $r file]]
    set messages [dict get $r messages]
    set skipped [dict get $r skipped]
    if {$name eq ""} {
        set head "No world file has been loaded."
    } elseif {![dict get $r loaded]} {
        set head "$name could not be loaded."
    } elseif {![llength $messages]} {
        set head "$name was read without problems."
    } elseif {$skipped > 0} {
        set head "$name: [simlib::plural_of $skipped line] skipped.\
            The network was built without [expr {$skipped == 1 ? "it" : "them"}]."
    } else {
        set head "$name was loaded with [simlib::plural_of [llength $messages] warning]."
    }
    $w.f.head configure -text $head
    $w.f.t configure -state normal
    $w.f.t delete 1.0 end
    foreach line [simlib::load_message_lines $messages] {
        if {[regexp {^(Line [0-9]+): (.*)$} $line -> where text]} {
            $w.f.t insert end $where where "\t$text\n" text
        } else {
            $w.f.t insert end "\t$line\n" text
        }
    }
    $w.f.t delete "end - 1 char"
    $w.f.t configure -state disabled
    $w.f.b.copy state [expr {[llength $messages] ? "!disabled" : "disabled"}]
}

proc loadmsgs::copy {} {
    clipboard clear
    clipboard append [join [simlib::load_message_lines [dict get $ui::load_report messages]] \n]
}

# --- Side panel: the parameters of one component ----------------------------
# Shows what the component's parameters hold, each with its unit, in two
# groups: the settings the world file gave (or the defaults) and the values
# the component measures as the run goes. It follows the run a few times a
# second while it ticks. Before a run has started, the measured values are
# only the placeholders the components begin with (a timeout of 1.2 s
# that the start replaces by three ticks of the timer), so none is shown.

namespace eval panel {
    variable shown ""      ;# the component on show; empty: none
    variable pending 0     ;# a refresh is scheduled
    variable layout {}     ;# the parameter names on show, in order
}

proc panel::build {} {
    ttk::frame .side -padding {8 4 4 4}
    ttk::label .side.title -text "Parameters" -font SimTitle
    ttk::label .side.hint -text "Click a component to see its parameters." \
        -style Hint.TLabel -wraplength 360 -justify left
    ttk::treeview .side.tree -columns value -show {tree headings} -height 16 \
        -selectmode none -style Params.Treeview
    ttk::style configure Params.Treeview -font SimSmall -rowheight [expr {
        [font metrics SimSmall -linespace] + 5}]
    .side.tree heading #0 -text "Parameter" -anchor w
    .side.tree heading value -text "Value" -anchor e
    # Wide enough for the longest label below its group's heading, and for
    # the longest value text.
    set w [expr {max([font measure SimSmall "Retransmission timeout, estimate"] + 44,
                     [font measure SimBold "Settings \u2014 from the world file"] + 28)}]
    .side.tree column #0 -width $w -stretch 1
    .side.tree column value -width [font measure SimSmall "unlimited (no queue)  "] \
        -anchor e -stretch 0
    .side.tree tag configure group -font SimBold -background $theme::grid
    .side.tree tag configure pending -foreground $theme::faint
    pack .side.title -anchor w
    pack .side.hint -anchor w -pady {2 6}
    pack .side.tree -fill both -expand 1
}

# Shows the named component (empty: nothing).
proc panel::show {name} {
    variable shown $name
    variable layout {}
    .side.tree delete [.side.tree children {}]
    if {$name eq ""} {
        .side.title configure -text "Parameters"
        .side.hint configure -text "Click a component to see its parameters."
        return
    }
    .side.title configure -text $name
    panel::refresh
}

# The tree's rows: a heading for each group, a row per parameter (item
# p<i> for the component's i-th parameter).
proc panel::lay_out {rows} {
    variable layout {}
    set t .side.tree
    $t delete [$t children {}]
    $t insert {} end -id setting -text "Settings \u2014 from the world file" -open 1 -tags group
    $t insert {} end -id measured -text "Measured \u2014 during the run" -open 1 -tags group
    set i 0
    foreach row $rows {
        lassign $row name raw kind
        $t insert $kind end -id p$i
        lappend layout $name $kind
        incr i
    }
}

proc panel::refresh {} {
    variable shown
    variable layout
    variable pending 0
    if {$shown eq ""} return
    if {[catch {tolm_params -detail $shown} rows]} {
        .side.hint configure -text $rows
        return
    }
    set names {}
    foreach row $rows { lappend names [lindex $row 0] [lindex $row 2] }
    if {$names ne $layout} { panel::lay_out $rows }
    set started [expr {$::Mrunning != 0}]
    .side.hint configure -text [expr {$started
        ? "Measured values follow the run."
        : "Measured values appear once the run starts."}]
    set i 0
    foreach row $rows {
        lassign $row name raw kind
        lassign [simlib::param_show $name $raw] label text
        set tags {}
        if {$kind eq "measured" && !$started} {
            set text "\u2014"
            set tags pending
        }
        .side.tree item p$i -text $label -values [list $text] -tags $tags
        incr i
    }
}

# Called every tick: refreshing at most five times a second keeps the
# ticks cheap.
proc panel::refresh_later {} {
    variable shown
    variable pending
    if {$shown eq "" || $pending} return
    set pending 1
    after 200 panel::refresh
}

# --- Procedures the program calls -------------------------------------------
# Their names and arguments are fixed; the program ignores their results.

proc update_time {} {
    set ::ui::clock [simlib::format_clock [tolm_time]]
    set ::ui::last_tick [clock milliseconds]
    panel::refresh_later
}

proc make_icon {name kind x y} {
    net::icon $name $kind $x $y
}

proc make_netcloud {name kind x y} {
    net::icon $name link $x $y
}

proc show_neighbor_relation {x1 y1 x2 y2 name1 name2} {
    net::relation $x1 $y1 $x2 $y2 $name1 $name2
}

proc make_node_dialog {n pos} {
    if {![string is integer -strict $n]} return
    nodedlg::open $n $pos
}

proc make_node_space_time {n1 n2 pos} {
    if {![string is integer -strict $n1] || ![string is integer -strict $n2] || $n1 == $n2} return
    st::open $n1 $n2 $pos
}

proc make_node_slow_start {n pos} {
    if {![string is integer -strict $n]} return
    graph::open_plot .ss$n "Congestion window: node $n" $pos \
        "time (ms)" "congestion window (KB)" \
        [list [list sending "congestion window" $::icon_color(tcp) step]]
}

# A sender's graph shows the data it sends and the acknowledgements that
# come back; a receiver's the data that comes in and the acknowledgements
# it sends. A series appears in the legend with its first point.
proc make_node_seq_num {n pos} {
    if {![string is integer -strict $n]} return
    set k [array get theme::kind_color]
    graph::open_plot .sn$n "Sequence numbers: node $n" $pos \
        "time (ms)" "sequence number (bytes)" \
        [list [list sent "data sent" [dict get $k data] dot] \
              [list resent "data sent again" [dict get $k resent] dot] \
              [list acked "acknowledged" [dict get $k ack] triangle] \
              [list received "data received" [dict get $k data] square] \
              [list acksent "acknowledgements sent" [dict get $k ack] square]] \
        -legend drawn
}

# Frame on a link; n1 < n2, times in microseconds.
proc st_event {n1 n2 dir t1 t2 label err} {
    if {[info exists st::S(.st_${n1}_$n2,k)]} {
        st::add .st_${n1}_$n2 $dir $t1 $t2 $label $err
    }
}

# A frame dropped on its way from n1 to n2 (n1 < n2, times in
# microseconds): sent at t1, it would have arrived at t2.
proc st_drop {n1 n2 dir t1 t2 label} {
    if {[info exists st::S(.st_${n1}_$n2,k)]} {
        st::add .st_${n1}_$n2 $dir $t1 $t2 $label 2
    }
}

# The queue bars of a link with a bandwidth: made empty when the world is
# loaded, then the frames waiting each way whenever they change, and the
# drops of each way at every drop.
proc make_queue_bars {name x y dx dy limit} {
    queue::make $name $x $y $dx $dy $limit
}

proc queue_lengths {name w0 w1 limit} {
    queue::show $name $w0 $w1 $limit
}

proc link_drop {name d0 d1} {
    queue::drop $name $d0 $d1
}

# Congestion window change: time in units of 100 us, window in KB.
# The TCP reports only its sending side; every kind goes to the one series.
proc ss_event {n kind time cwnd} {
    if {[plot::exists .ss$n.c]} {
        plot::add .ss$n.c sending [expr {$time / 10.0}] $cwnd
    }
}

# Segment with data sent, sent again or received, acknowledgement received
# or sent: time in units of 100 us.
namespace eval graph {
    # The sequence graph's series of each kind the program reports.
    variable sn_series {sending sent resending resent receiving received ack acked
                        acking acksent}
}

proc sn_event {n kind time seq} {
    if {[plot::exists .sn$n.c] && [dict exists $graph::sn_series $kind]} {
        plot::add .sn$n.c [dict get $graph::sn_series $kind] [expr {$time / 10.0}] $seq
    }
}

proc show_msg {n text} {
    if {![string is integer -strict $n]} return
    if {![winfo exists .node$n]} { nodedlg::open $n "" }
    nodedlg::append $n $text
}

# --- Start-up ----------------------------------------------------------------
# The program needs .c, Mbg_name and icon_color before tolm_init2, and
# tolm_init2 before the first load.

theme::init
ui::build
.c bind comp <Enter> net::hover
.c bind comp <Button-1> net::select
.c bind comp <Leave> ui::end_passing
set Mbg_name $theme::canvas_bg
# The program's colour slots: the icons' colours, and the frames' from the
# theme (the bomb marks damaged frames, "sending" is new data).
array set icon_color {
    app     #3b75af
    tcp     #ef8a17
    dlc     #2e9e57
    phy     #8e5ea2
    link    #6f8fab
    router  #2f6f6f
}
array set icon_color [list bomb $theme::kind_color(lost) sending $theme::kind_color(data) \
    ack $theme::kind_color(ack)]
# Retransmitted segments carry the TCP's slot: their blocks take the resent
# colour, the TCP icons keep theirs.
set block_color(tcp) $theme::kind_color(resent)
if {[catch {tolm_init2} err]} {
    ui::say "Display set-up failed: $err" error
}
# The program's bomb picture exists now.
legend::draw .legend
ui::start $argv
