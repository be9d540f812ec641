# The space-time diagram of the frames between two nodes: its window, the
# key to its arrows, the frames drawn as they are reported, the time grid,
# zoom and scrolling. Sourced by sim.tcl, whose st_event and st_drop feed it.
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
    if {[graph::bring_forward $w $pos]} return
    # Node a is drawn on the left, as asked.
    set S($w,left) $a
    graph::window $w [simlib::graph_title st $a $b] $pos $w.c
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
    set h [expr {min(460, max(260, round(0.31 * [winfo screenheight .])))
                 - [graph::title_height]}]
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
    grid $w.title -row 0 -column 0 -columnspan 2 -sticky ew
    grid $w.head -row 1 -column 0 -sticky ew
    grid $w.c    -row 2 -column 0 -sticky nsew
    grid $w.ys   -row 2 -column 1 -sticky ns
    grid $w.bar  -row 3 -column 0 -columnspan 2 -sticky ew
    grid rowconfigure $w 2 -weight 1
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
