# The side panel: the parameters of the component last clicked on the
# canvas. Shows what the component's parameters hold, each with its unit,
# in two groups: the settings the world file gave (or the defaults) and the
# values the component measures as the run goes. It follows the run a few
# times a second while it ticks. Before a run has started, the measured
# values are only the placeholders the components begin with (a timeout of
# 1.2 s that the start replaces by three ticks of the timer), so none is
# shown. Sourced by sim.tcl; ui::build places the panel.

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
