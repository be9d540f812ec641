# A front-end script that gets the canvas and colour set-up wrong before it
# gets it right: tolm_init2 must refuse without harm, then prepare once.
# Run as layersim's script (TOLM_LIBRARY=<this directory>); exits 0 when
# every check holds.
set failed 0
proc check {what script want} {
    set code [catch {uplevel #0 $script} got]
    set outcome [expr {$code ? "error: $got" : $got}]
    if {![string match $want $outcome]} {
        puts "FAIL $what: got {$outcome}, want {$want}"
        incr ::failed
    }
}

check "no canvas yet" tolm_init2 {error: bad window path name ".c"}
canvas .c -background white
pack .c
check "no background colour" tolm_init2 {error: Mbg_name must name the background colour}
set Mbg_name white
array set icon_color {bomb red app blue tcp orange dlc green phy purple link gray
                      sending gold ack no-such-colour}
check "a bad colour name" tolm_init2 {error: unknown color name "no-such-colour"}
set icon_color(ack) cyan
check "prepared" tolm_init2 ok
set icon_color(ack) still-no-colour
check "a second call changes nothing" tolm_init2 ok
puts "init2: [expr {$failed ? "$failed checks failed" : "all checks passed"}]"
exit [expr {$failed ? 1 : 0}]
