# Node dialogs: the window of an application node, from which the user
# sends messages and pictures, and in which the node's received messages
# and pictures appear; and each node's list of received messages, kept
# whether its window is open or not, with those nobody has seen yet shown
# in the status line and the Windows menu. Sourced by sim.tcl, whose
# show_msg and picture_arrives hand it what the nodes receive.

namespace eval nodedlg {
    # The picture each dialog sends: its size on the source canvas.
    variable picture_size [dict create]
    # The largest picture the source canvas shows and sends.
    variable max_w 160
    variable max_h 120
    # Per node: the texts received since the world was loaded, each
    # {stamp text}, and how many of them came while its window was closed.
    variable inbox [dict create]
    variable unread [dict create]
}

# What a node received: it joins the node's list. A person's message opens
# the node's window; the application's own waits there, counted as new
# until the window is opened.
proc nodedlg::receive {n text by} {
    variable inbox
    variable unread
    set stamp ""
    catch {set stamp [simlib::format_clock [tolm_time]]}
    dict lappend inbox $n [list $stamp $text]
    set w .node$n
    if {[winfo exists $w]} {
        nodedlg::show_line $n $stamp $text
        if {$by eq "person"} { graph::show $w }
    } elseif {$by eq "person"} {
        nodedlg::open $n ""
    } else {
        dict incr unread $n
        ui::show_unread
    }
}

# The nodes with messages nobody has seen, in order, each {node count}.
proc nodedlg::unread {} {
    variable unread
    return [lsort -integer -index 0 [lmap {n count} $unread { list $n $count }]]
}

# A new world: its nodes have received nothing yet.
proc nodedlg::forget_all {} {
    variable inbox [dict create]
    variable unread [dict create]
    ui::show_unread
}

proc nodedlg::open {n pos} {
    variable unread
    set w .node$n
    if {[graph::bring_forward $w $pos]} { return $w }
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

    # A person's message or picture opens the window by itself: it says
    # whose it is.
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
    # What the node received while its window was closed.
    variable inbox
    if {[dict exists $inbox $n]} {
        foreach m [dict get $inbox $n] { nodedlg::show_line $n {*}$m }
    }
    dict unset unread $n
    ui::show_unread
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

# Appends a received text exactly as it came, after the clock when it
# came.
proc nodedlg::show_line {n stamp text} {
    set t .node$n.msgs.t
    if {$stamp ne ""} { append stamp "  " }
    $t configure -state normal
    $t insert end $stamp time $text {} \n {}
    $t configure -state disabled
    $t see end
}
