# Front end of layersim's graphical mode: the main window (tool bar, clock,
# network canvas .c, status line), the protocol graphs and the node dialogs.
# Sourced by the program at start-up from $tolm_library after it created the
# tolm_* commands; the program then calls the global procedures at the end
# of this file (update_time, make_icon, st_event, ...) while it loads and runs.
# This file is the entry: it sources the units from its own directory, holds
# the procedures the program calls, and builds the window at its end.

package require Tk 8.6

# The units only define namespaces, their variables and procedures: no
# window exists and nothing is bound until the start-up at the end of this
# file, so the order matters only where a unit adds procedures to a
# namespace another creates. main_window.tcl creates namespace ui, which
# run_control.tcl and world_messages.tcl extend; the rest follow the window
# from the top down, then the windows it opens.
source [file join $tolm_library lib.tcl]              ;# display-free helpers
source [file join $tolm_library arrange.tcl]          ;# where a world's graph windows go
source [file join $tolm_library theme.tcl]            ;# fonts, colours, styles
source [file join $tolm_library main_window.tcl]      ;# layout, menus, keys, status line
source [file join $tolm_library run_control.tcl]      ;# run, step, pause, speed, settings, loading
source [file join $tolm_library world_messages.tcl]   ;# what the reader said about a load
source [file join $tolm_library network.tcl]          ;# canvas: icons, lines, queue bars, legend
source [file join $tolm_library param_panel.tcl]      ;# the side panel of parameters
source [file join $tolm_library graphs.tcl]           ;# graph windows, plots
source [file join $tolm_library space_time.tcl]       ;# the space-time diagram
source [file join $tolm_library node_dialog.tcl]      ;# messages and pictures of a node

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

# The periods of fast recovery are shaded behind the window, in a pale
# shade of the colour of the retransmissions that begin them.
proc make_node_slow_start {n pos} {
    if {![string is integer -strict $n]} return
    graph::open_plot .ss$n $pos \
        "time (ms)" "congestion window (KB)" \
        [list [list sending "congestion window" $::icon_color(tcp) step] \
              [list recovery "fast recovery" $theme::kind_color(resent) band]]
}

# A sender's graph shows the data it sends and the acknowledgements that
# come back; a receiver's the data that comes in and the acknowledgements
# it sends. A series appears in the legend with its first point.
proc make_node_seq_num {n pos} {
    if {![string is integer -strict $n]} return
    set k [array get theme::kind_color]
    graph::open_plot .sn$n $pos \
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
proc make_queue_bars {name x y dx dy limit {discipline droptail}} {
    queue::make $name $x $y $dx $dy $limit $discipline
}

proc queue_lengths {name w0 w1 limit} {
    queue::show $name $w0 $w1 $limit
}

proc link_drop {name d0 d1} {
    queue::drop $name $d0 $d1
}

# A frame the link's queue discipline dropped before the queue was full;
# d0, d1: such drops of each direction since the run began.
proc link_early_drop {name d0 d1} {
    queue::drop $name $d0 $d1 early
}

# Congestion window change: time in units of 100 us, window in KB.
# The TCP reports only its sending side; every kind goes to the one series.
proc ss_event {n kind time cwnd} {
    if {[plot::exists .ss$n.c]} {
        plot::add .ss$n.c sending [expr {$time / 10.0}] $cwnd
    }
}

# The TCP entered fast recovery (on) or left it (off): time in units of
# 100 us.
proc ss_recovery {n on time} {
    if {[plot::exists .ss$n.c]} {
        plot::band .ss$n.c recovery [expr {$on eq "on"}] [expr {$time / 10.0}]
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

# A text node n's application received: sent by a person from a node's
# window ("person"), which opens the receiver's window, or by the
# application itself ("world": its initial message), which only joins the
# node's list.
proc show_msg {n text {by world}} {
    if {![string is integer -strict $n]} return
    nodedlg::receive $n $text $by
}

# A piece of a picture for node n, whose window is not open: a person sent
# it, and the window opens for the program to paint it into.
proc picture_arrives {n} {
    if {![string is integer -strict $n]} return
    nodedlg::open $n ""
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
