# The reader's messages in the window, on the real program:
#   -s 7 tests/gui/faulty.world
# A load that skipped lines says so in the status line, as a warning, and
# a click lists the messages with their lines; a clean reload clears it; a
# file that cannot be read says why.

source [file join [file dirname [info script]] driver_lib.tcl]

proc messages_text {} { string trimright [.loadmsgs.f.t get 1.0 end] }
proc menu_state {} { .menu.file entrycget "World File Messages\u2026" -state }

check_eq "the status line counts the skipped lines" [list $ui::status [.sb.msg cget -style]] \
    [list "\u26a0 File tests/gui/faulty.world loaded; 4 lines skipped \u2014 click here for the messages" \
         Warning.TLabel]
check_eq "the file's name is marked" [list $ui::world [.sb.file cget -style]] \
    [list "\u26a0 faulty.world" Warning.TLabel]
check_eq "the menu entry is there" [menu_state] normal
check "the missing component is missing" [expr {[net::items_of phy1] eq ""}]

# Passing over an icon covers the warning only while the pointer is there.
ui::say_passing "tcp1: TCP"
ui::end_passing
check_eq "the warning comes back after a passing note" [.sb.msg cget -style] Warning.TLabel

event generate .sb.msg <Button-1>
update
check "a click on the status line opens the list" [winfo ismapped .loadmsgs]
check_eq "the list: each message with its line, in the file's order" [split [messages_text] \n] [list \
    "Line 15\ttcp1: Max segment size (octets) = five-hundred is not a number, keeping 512" \
    "Line 18\tunknown type of component: PHYSICAL_LAYR_TYPE" \
    "Line 22\tcouldn't find component 'phy1' in list" \
    "Line 24\tslow-start: 20 is not a node; graph windows are for nodes 1 to 10 (and the line needs them before its x y position)" \
    "Line 25\tunknown keyword nieghbor in file. Skip." \
    "\tthe types of component are APPLICATION_LAYER_TYPE, TCP_LAYER_TYPE, DLC_LAYER_TYPE, PHYSICAL_LAYER_TYPE, LINK_TYPE, ROUTER_TYPE"]
check_eq "its heading" [.loadmsgs.f.head cget -text] \
    "faulty.world: 4 lines skipped. The network was built without them."
.loadmsgs.f.b.copy invoke
check "Copy All puts the lines on the clipboard" \
    [string match "Line 15: tcp1: Max segment size*\nLine 18: unknown type*" [clipboard get]]
settle 200
screenshot messages

# A clean world after the faulty one: no warning left anywhere.
set ::Mfilename worlds/lossy.world
.tb.reload invoke
check_eq "a clean load says only that it loaded" [list $ui::status [.sb.msg cget -style]] \
    [list "File worlds/lossy.world loaded" Status.TLabel]
check_eq "the file's name is plain again" [list $ui::world [.sb.file cget -style]] \
    [list lossy.world Status.TLabel]
check_eq "the open list says so" [list [.loadmsgs.f.head cget -text] [messages_text]] \
    [list "lossy.world was read without problems." ""]
check_eq "the menu entry is off" [menu_state] disabled
event generate .sb.msg <Button-1>
destroy .loadmsgs
update
event generate .sb.msg <Button-1>
update
check "a click on a plain status line opens nothing" [expr {![winfo exists .loadmsgs]}]

# A file that cannot be read: the reason in the status line and the list.
set ::Mfilename worlds/no-such.world
.tb.reload invoke
check_eq "a failed load says why" [list $ui::status [.sb.msg cget -style]] \
    [list "Unable to load file worlds/no-such.world (No such file or directory)" Error.TLabel]
.menu.file invoke "World File Messages\u2026"
update
check_eq "and lists the reason" [list [.loadmsgs.f.head cget -text] [messages_text]] \
    [list "no-such.world could not be loaded." "\tcannot read the file: No such file or directory"]

finish_by {.menu.file invoke Quit}
