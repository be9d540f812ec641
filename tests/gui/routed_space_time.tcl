# Through routers a frame crosses several links, but the space-time diagram
# between two hosts draws it once: from when it left its host to when it
# reached the other. dumbbell.world's flow from node 1 to node 2 crosses an
# access link, r1, the bottleneck, r2 and another access link; its diagram
# must hold no frame as short as one hop.

source [file join [file dirname [info script]] driver_lib.tcl]

# Every frame and drop the program hands the diagram, as it hands it.
set frames {}
rename st_event drawn_st_event
proc st_event {n1 n2 dir t1 t2 label err} {
    lappend ::frames [list $n1 $n2 $dir $t1 $t2 $label]
    drawn_st_event $n1 $n2 $dir $t1 $t2 $label $err
}

check "the world opened the space-time diagram of nodes 1 and 2" [winfo exists .st_1_2]

# On a 1280x1024 screen the graph windows of the first flows open clear of
# the tool bar and of each other.
update
proc frame_of {w} {
    # From the top of its menu bar (the geometry's y) to its bottom.
    list [winfo rootx $w] [lindex [split [wm geometry $w] +] 2] \
        [expr {[winfo rootx $w] + [winfo width $w]}] [expr {[winfo rooty $w] + [winfo height $w]}]
}
set graphs [lsort [graph::all]]
check_eq "the world opened three graph windows" [llength $graphs] 3
set overlaps {}
foreach a $graphs {
    lassign [frame_of $a] ax0 ay0 ax1 ay1
    if {$ay0 < [winfo rooty .c]} { lappend overlaps "$a over the tool bar" }
    foreach b $graphs {
        if {[string compare $a $b] >= 0} continue
        lassign [frame_of $b] bx0 by0 bx1 by1
        if {$ax0 < $bx1 && $bx0 < $ax1 && $ay0 < $by1 && $by0 < $ay1} { lappend overlaps "$a over $b" }
    }
}
check_eq "no graph window hides another or the tool bar" $overlaps {}
set ui::rate 1
ui::rate_switched
ui::reload
tolm_delay 1
ui::run
check "frames reached the diagram" [wait_until {[llength $::frames] >= 40} 60000]
ui::pause

# Host to host without queueing: 2 x 5 us of access links, 1000 us of
# bottleneck, and each frame's time on the lines; never less than 1010 us.
set short {}
foreach f $frames {
    lassign $f n1 n2 dir t1 t2 label
    if {$n1 == 1 && $n2 == 2 && $t2 - $t1 < 1010} { lappend short $f }
}
check_eq "no frame of nodes 1 and 2 is drawn as one hop" $short {}
check "data and acknowledgements both ways" \
    [expr {[llength [lsearch -all -index 2 $frames 0]] > 0 && [llength [lsearch -all -index 2 $frames 1]] > 0}]
# For the eye: the diagram, without the message dialogs the first messages
# opened over it.
foreach w [graph::all] { if {[string match .node* $w]} { wm withdraw $w } }
raise .st_1_2
update
screenshot routed
finish_by {destroy .}
