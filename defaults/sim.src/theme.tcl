# The front end's look: the palette (one colour per kind of frame, shared
# by every view), the fonts sized for the screen, the ttk styles, and the
# shades derived from a colour. Sourced by sim.tcl; theme::init runs first
# at start-up, before any window is built.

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
    #   early   frames a queue discipline (RED, CoDel) dropped early
    variable kind_color
    array set kind_color {
        data    #b88a00
        resent  #c2307f
        ack     #0f8fa3
        lost    #d00000
        early   #e07000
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
    # The network canvas's names and counts, smaller when it is zoomed out.
    font create SimLabel -family $family
    font create SimLabelBold -family $family -weight bold
    theme::label_fonts 1.0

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
    ttk::style configure Zoom.TButton -padding {6 0} -width -3 -font SimSmall
    ttk::style configure Mail.TLabel -padding {8 3} -foreground #1f4e79 -font SimBold
    # The row at the top of a graph window that says what it shows.
    ttk::style configure GraphTitle.TLabel -font SimBold -padding {10 6 10 0}
    ttk::style configure Speed.TMenubutton -padding {8 4} -width -13
    option add *Menu.font TkMenuFont
    option add *Text.font TkTextFont
    . configure -background $ui_bg
}

# The canvas's fonts at zoom z: the small font's size at the world's own
# size and above, less as the network is zoomed out, never below 7 points
# (the names of a crowded network then give way, see net::tidy_labels).
proc theme::label_fonts {z} {
    set small [theme::points SimSmall]
    set size [expr {max(7, round($small * min(1.0, 0.4 + 0.6 * $z)))}]
    font configure SimLabel -size $size
    font configure SimLabelBold -size [expr {$z >= 1 ? [theme::points SimBold] : $size}]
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
