# What the screen shows, read back from the X server for drivers that check
# pixels: the program paints some things straight into windows, where only
# the server knows the result. Reads the root window, so a window covered by
# another shows the cover, as a person would see it.

namespace eval screen {}

# The w x h rectangle at x, y of window win (window pixels) as a string of
# bytes, three per pixel (red, green, blue), rows top to bottom.
proc screen::grab {win x y w h} {
    update idletasks
    set rx [expr {[winfo rootx $win] + $x}]
    set ry [expr {[winfo rooty $win] + $y}]
    set convert [expr {[info exists ::env(LAYERSIM_CONVERT)] ? $::env(LAYERSIM_CONVERT) : "convert"}]
    set ch [open [list | sh -c {xwd -root -silent | "$1" xwd:- -crop "$2" +repage -depth 8 rgb:-} \
                      sh $convert ${w}x${h}+${rx}+${ry}] rb]
    set bytes [read $ch]
    close $ch
    if {[string length $bytes] != 3 * $w * $h} {
        error "screen::grab $win $x $y $w $h: got [string length $bytes] bytes"
    }
    return $bytes
}

# The pixel at column x, row y of a grab w pixels wide, as #rrggbb.
proc screen::at {bytes w x y} {
    binary scan $bytes @[expr {3 * ($y * $w + $x)}]cu3 rgb
    return [format #%02x%02x%02x {*}$rgb]
}

# The colour a name stands for on this display, as #rrggbb.
proc screen::rgb {color} {
    return [format #%02x%02x%02x {*}[lmap c [winfo rgb . $color] {expr {$c >> 8}}]]
}

# The pixels of two grabs of width w that differ: at most `most` of them, as
# {x y first second} lists.
proc screen::differences {a b w {most 5}} {
    set out {}
    if {$a eq $b} { return $out }
    set n [expr {min([string length $a], [string length $b]) / 3}]
    for {set i 0} {$i < $n && [llength $out] < $most} {incr i} {
        if {[string range $a [expr {3 * $i}] [expr {3 * $i + 2}]] ne
            [string range $b [expr {3 * $i}] [expr {3 * $i + 2}]]} {
            set x [expr {$i % $w}]
            set y [expr {$i / $w}]
            lappend out [list $x $y [screen::at $a $w $x $y] [screen::at $b $w $x $y]]
        }
    }
    return $out
}
