# The main window: the state the tool bar and status line show (namespace
# ui), the window's layout (tool bar, settings row, network canvas .c, side
# panel, legend, status line), the menus, the one-key shortcuts and the
# status line's messages. Sourced by sim.tcl before the other units that
# add procedures to namespace ui (run_control.tcl, world_messages.tcl).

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
    # The zoom buttons share the horizontal scroll bar's row, at its right.
    ttk::frame .net.bottom
    net::build_zoom .net.zoom
    pack .net.zoom -in .net.bottom -side right
    pack .net.xs -in .net.bottom -side left -fill x -expand 1
    raise .net.xs
    grid .c -in .net -row 0 -column 0 -sticky nsew
    grid .net.ys -row 0 -column 1 -sticky ns
    grid .net.bottom -row 1 -column 0 -columnspan 2 -sticky ew
    grid rowconfigure .net 0 -weight 1
    grid columnconfigure .net 0 -weight 1
    raise .c

    # Status line: last command answer or error, run state, world file.
    ttk::frame .sb
    ttk::label .sb.msg -textvariable ui::status -style Status.TLabel -anchor w
    ttk::label .sb.state -style Status.TLabel -width 14 -anchor e
    ttk::label .sb.file -textvariable ui::world -style Status.TLabel -anchor e
    # Shown while nodes have messages nobody has seen; a click lists them.
    ttk::label .sb.mail -style Mail.TLabel -cursor hand2
    bind .sb.mail <Button-1> {ui::unread_clicked %X %Y}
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
    # Graphs on demand: every node of the network, filled in as the menus
    # open, so that a network of thousands of nodes costs nothing until a
    # person looks.
    menu .menu.win.nodes -tearoff 0 -postcommand {ui::fill_node_menu .menu.win.nodes \
        [graph::node_numbers] ui::node_entry}
}

# The Windows menu lists the graph windows open now, the nodes with new
# messages, then the on-demand windows.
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
    if {[llength [nodedlg::unread]]} {
        $m add separator
        ui::add_unread_entries $m
    }
    $m add separator
    $m add cascade -label "Open for node" -menu $m.nodes
}

# An entry per node with messages nobody has seen: "Node 4: 1 new message".
proc ui::add_unread_entries {m} {
    foreach u [nodedlg::unread] {
        lassign $u n count
        $m add command -label "Node $n: [simlib::plural_of $count {new message}]" \
            -command [list make_node_dialog $n ""]
    }
}

# The status line's mark of nodes with new messages, shown while there
# are any.
proc ui::show_unread {} {
    set unread [nodedlg::unread]
    if {![llength $unread]} {
        pack forget .sb.mail
        return
    }
    set nodes [lmap u $unread { lindex $u 0 }]
    if {[llength $nodes] == 1} {
        set text "\u2709 New message at node $nodes"
    } elseif {[llength $nodes] <= 4} {
        set text "\u2709 New messages at nodes [join [lrange $nodes 0 end-1] {, }] and [lindex $nodes end]"
    } else {
        set text "\u2709 New messages at [llength $nodes] nodes"
    }
    .sb.mail configure -text $text
    if {[winfo manager .sb.mail] eq ""} { pack .sb.mail -side right -before .sb.file }
}

# A click on the mark: the one node's window, or a list of them to choose.
proc ui::unread_clicked {x y} {
    set unread [nodedlg::unread]
    if {[llength $unread] == 1} {
        make_node_dialog [lindex $unread 0 0] ""
        return
    }
    set m .sb.mail.menu
    if {![winfo exists $m]} { menu $m -tearoff 0 }
    $m delete 0 end
    ui::add_unread_entries $m
    tk_popup $m $x $y
}

# Fills menu m with the nodes: an entry per node made by `{*}$entry m n`,
# or, for many, a cascade per group of them whose own menu is filled the
# same way when it opens.
proc ui::fill_node_menu {m nodes entry} {
    $m delete 0 end
    if {![llength $nodes]} {
        $m add command -label "(no nodes: load a world)" -state disabled
        return
    }
    foreach e [simlib::node_menu $nodes] {
        if {[lindex $e 0] eq "node"} {
            {*}$entry $m [lindex $e 1]
            continue
        }
        lassign $e - label members
        set sub $m.g[lindex $members 0]
        if {![winfo exists $sub]} { menu $sub -tearoff 0 }
        $sub configure -postcommand [list ui::fill_node_menu $sub $members $entry]
        $m add cascade -label $label -menu $sub
    }
}

# A node of the Windows menu: its graphs and its message window.
proc ui::node_entry {m n} {
    set sub $m.n$n
    if {![winfo exists $sub]} {
        menu $sub -tearoff 0
        $sub add command -label "Message dialog"     -command [list make_node_dialog $n ""]
        $sub add command -label "Congestion window"  -command [list make_node_slow_start $n ""]
        $sub add command -label "Sequence numbers"   -command [list make_node_seq_num $n ""]
        $sub add cascade -label "Space-time diagram with" -menu $sub.st
        menu $sub.st -tearoff 0
    }
    $sub.st configure -postcommand [list ui::fill_node_menu $sub.st \
        [lsearch -all -inline -not -exact [graph::node_numbers] $n] [list ui::peer_entry $n]]
    $m add cascade -label "Node $n" -menu $sub
}

proc ui::peer_entry {n m k} {
    $m add command -label "Node $k" -command [list make_node_space_time $n $k ""]
}

# One-key shortcuts act anywhere in the application except while the user
# types text or a button has the keyboard focus (space would press it twice).
proc ui::bind_keys {} {
    foreach {seq cmd} {<Key-r> ui::run <Key-s> ui::step <Key-space> ui::step
                       <Key-p> ui::toggle_pause <Key-f> ui::next_speed
                       <Key-plus> net::zoom_in <Key-equal> net::zoom_in <Key-KP_Add> net::zoom_in
                       <Key-minus> net::zoom_out <Key-KP_Subtract> net::zoom_out
                       <Key-0> net::zoom_to_fit <Key-KP_0> net::zoom_to_fit} {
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
