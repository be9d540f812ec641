# One colour per kind of frame in every view, and labels that say what a
# frame carries, in the real program started with
#   -s 7 worlds/lossy.world 200000
# which opens node 1's congestion and sequence graphs and the space-time
# diagram of nodes 1 and 2. Node 1 sends, node 2 acknowledges.
# The legend under the canvas is on the screen and clear of every icon; the
# diagram's labels are data and acknowledgement numbers that the two TCPs
# reported on their own; a data block, its arrow and its graph series share
# one colour; the sender's graph draws no series of zeros.

source [file join [file dirname [info script]] driver_lib.tcl]

# What the program hands the script, as it hands it.
set frames {}
rename st_event drawn_st_event
proc st_event {n1 n2 dir t1 t2 label err} {
    lappend ::frames [list $n1 $n2 $dir $label $err]
    drawn_st_event $n1 $n2 $dir $t1 $t2 $label $err
}
array set reported {}
rename sn_event drawn_sn_event
proc sn_event {n kind time seq} {
    set ::reported($n,$kind,$seq) 1
    drawn_sn_event $n $kind $time $seq
}
# The colours of the blocks in flight, a few times per tick.
set ticks 0
array set block_fill {}
rename update_time real_update_time
proc update_time {} {
    incr ::ticks
    foreach id [lrange [.c find withtag packet] 0 5] {
        if {[.c type $id] eq "rectangle"} { set ::block_fill([.c itemcget $id -fill]) 1 }
    }
    real_update_time
}

# Screen rectangle of a window, and whether two rectangles overlap.
proc screen_rect {w} {
    list [winfo rootx $w] [winfo rooty $w] \
        [expr {[winfo rootx $w] + [winfo width $w]}] [expr {[winfo rooty $w] + [winfo height $w]}]
}
proc overlap {a b} {
    lassign $a ax0 ay0 ax1 ay1
    lassign $b bx0 by0 bx1 by1
    expr {$ax0 < $bx1 && $bx0 < $ax1 && $ay0 < $by1 && $by0 < $ay1}
}

lassign [split $env(LAYERSIM_SCREEN) x] sw sh
check "the world opened the sequence graph and the diagram" \
    [expr {[winfo exists .sn1] && [winfo exists .st_1_2]}]

# --- The legend under the canvas ---
update
set legend [screen_rect .legend]
lassign $legend lx0 ly0 lx1 ly1
check "the legend is mapped" [winfo ismapped .legend]
check "the legend lies on the screen" \
    [expr {$lx0 >= 0 && $ly0 >= 0 && $lx1 <= $sw && $ly1 <= $sh}] "$legend on ${sw}x$sh"
lassign [.legend bbox all] - - bx1 by1
check "every entry fits in the strip" \
    [expr {$bx1 <= [winfo width .legend] && $by1 <= [winfo height .legend]}] \
    "entries to $bx1,$by1 in [winfo width .legend]x[winfo height .legend]"
check "the legend keeps to a row or two" \
    [expr {[winfo height .legend] <= 2 * [legend::row_height]}] [winfo height .legend]
set covered {}
set cx [expr {[winfo rootx .c] - [.c canvasx 0]}]
set cy [expr {[winfo rooty .c] - [.c canvasy 0]}]
foreach id [.c find withtag icon] {
    lassign [.c bbox $id] x0 y0 x1 y1
    set r [list [expr {$cx + $x0}] [expr {$cy + $y0}] [expr {$cx + $x1}] [expr {$cy + $y1}]]
    if {[overlap $r $legend]} { lappend covered $id }
}
check_eq "the legend covers no icon" $covered {}
check "the legend is not on the canvas" [expr {![overlap [screen_rect .c] $legend]}]

# --- A run at the applications' bit rate ---
set ui::rate 1
ui::rate_switched
ui::reload
tolm_delay 1
ui::run
proc labelled {pattern} {
    llength [lsearch -all -regexp [lmap f $::frames {lindex $f 3}] $pattern]
}
check "data and acknowledgements reached the diagram" \
    [wait_until {[labelled {^data }] >= 40 && [labelled {^ack }] >= 40} 40000] \
    "[llength $frames] frames"
# For the eye: the main window mid-run with the graphs the world opened,
# then the main window alone.
foreach w [graph::all] { if {[string match .node* $w]} { wm withdraw $w } }
raise .sn1
raise .st_1_2
update
screenshot graphs
ui::pause
foreach w [graph::all] { wm withdraw $w }
update
screenshot main
wm deiconify .sn1
update
screenshot sequence
wm deiconify .st_1_2
update

# --- Labels: what the frame carries, numbered as the TCPs numbered it ---
set odd {}
foreach f $frames {
    lassign $f n1 n2 dir label err
    if {![regexp {^(data|resent|ack) (-?[0-9]+)$} $label - kind number]} {
        lappend odd "unreadable: $label"
        continue
    }
    # Node 1 sends data, node 2 acknowledges it.
    if {($kind eq "ack") != ($dir == 1)} { lappend odd "$label the wrong way" }
    set from [dict get {data {1 sending} resent {1 resending} ack {2 acking}} $kind]
    if {![info exists reported([lindex $from 0],[lindex $from 1],$number)]} {
        lappend odd "$label: node [lindex $from 0] never reported [lindex $from 1] $number"
    }
}
check_eq "every label names a kind and a number its TCP sent" [lrange $odd 0 4] {}
check_eq "no frame is labelled as the data-link layer numbers it" [labelled {Info\(}] 0
check "acknowledgements count up from the first byte" \
    [expr {[labelled {^ack [1-9]}] == [labelled {^ack }]}]

# --- One colour for data in every view ---
set data_color $theme::kind_color(data)
check "data blocks in the data colour" [info exists block_fill($data_color)] [array names block_fill]
set stray {}
foreach c [array names block_fill] {
    # A damaged frame's block turns red before it turns into the bomb.
    if {$c ni [list $data_color $theme::kind_color(resent) $theme::kind_color(ack) \
                   $theme::kind_color(lost)]} {
        lappend stray $c
    }
}
check_eq "blocks only in the frames' colours" $stray {}
set arrow_colors {}
foreach id [.st_1_2.c find withtag frame] {
    if {[.st_1_2.c type $id] ne "line"} continue
    set label [.st_1_2.c itemcget [expr {$id + 1}] -text]
    set kind [lindex $label 0]
    if {[.st_1_2.c itemcget $id -dash] eq ""} { dict lappend arrow_colors $kind [.st_1_2.c itemcget $id -fill] }
}
foreach kind {data ack} {
    check_eq "the diagram's $kind arrows in one colour, the blocks'" \
        [expr {[dict exists $arrow_colors $kind] ? [lsort -unique [dict get $arrow_colors $kind]] : "none"}] \
        [list $theme::kind_color($kind)]
}
set c .sn1.c
check_eq "the sent series in the data colour" $plot::P($c,color,sent) $data_color
set dots [lmap id [$c find withtag data] {
    expr {[$c type $id] eq "oval" ? [$c itemcget $id -fill] : [continue]}
}]
check_eq "its points drawn in it" [lsort -unique $dots] \
    [lsort -unique [concat $data_color [expr {[llength $plot::P($c,data,resent)] ? $theme::kind_color(resent) : {}}]]]

# --- The sender's graph: data sent and acknowledged, no line of zeros ---
check "data sent drawn" [llength $plot::P($c,data,sent)]
check "acknowledgements drawn" [llength $plot::P($c,data,acked)]
# (Data sent may well be all zeros this early: the first segment, sent
# again by the first timeout.)
set zeros {}
foreach s $plot::P($c,series) {
    set key [lindex $s 0]
    if {$key in {sent resent}} continue
    set ys [lmap {x y} $plot::P($c,data,$key) {set y}]
    if {[llength $ys] && [lsort -unique $ys] eq {0}} { lappend zeros $key }
}
check_eq "no series of zeros" $zeros {}
check_eq "a sender receives no data" [llength $plot::P($c,data,received)] 0
set words [lsort [lmap id [$c find withtag legend] {
    expr {[$c type $id] eq "text" ? [$c itemcget $id -text] : [continue]}}]]
check "the legend names what is drawn" \
    [expr {"data sent" in $words && "acknowledged" in $words && "data received" ni $words}] $words

finish_by {destroy .}
