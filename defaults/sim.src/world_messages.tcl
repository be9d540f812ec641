# What the world file's reader said about the last load: the status line
# and the file's name marked while there are messages, and the window that
# lists them (File > World File Messages), the same messages the terminal
# shows, each with its line, as text that can be selected and copied.
# Sourced by sim.tcl after main_window.tcl, which creates namespace ui.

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

namespace eval loadmsgs {}

proc loadmsgs::open {} {
    set w .loadmsgs
    if {[winfo exists $w]} {
        graph::show $w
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
