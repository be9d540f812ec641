// The graphical front end's bridge: the script commands that drive the
// simulator, the timer that runs it one instant per tick, the routines that
// turn what the simulation tells the display seam into calls of the
// front-end script, and the viewer that installs them.
#pragma once

#include "types.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <unordered_map>

struct Tcl_Interp;

namespace layersim {

class Display;
struct Component;
struct PDU_TYPE;

// The icon_color element of each prepared colour slot (pdu.h), in slot
// order: the script names the colours, the blocks take them by slot.
inline constexpr const char *colour_slot_names[] = {"bomb", "app",  "tcp",     "dlc",
                                                    "phy",  "link", "sending", "ack"};
constexpr int colour_slot_count = int(sizeof colour_slot_names / sizeof *colour_slot_names);

// An icon on the canvas .c: the 30 by 30 box with top-left corner x, y.
// Made by the viewer for each component while a world is read; released
// with its component.
struct XComponent {
    Component *scomponent;  // not filled in
    int x, y;
    int w, h;
};
constexpr int icon_size = 30;

// Start-up of the interpreter (tolm_commands): the script commands, the
// linked variables and tolm_library; installs the front end's viewer.
// Needs no display.
int Tolm_Init(Tcl_Interp *interp);
// Drops the loaded network with its pending tick and events, as a load
// does before it reads the new one.
void tolm_unload();
// The viewer of the graphical front end.
Display &tk_display();

// Script calls of the viewer (tolm_viewer). Each takes the procedure and
// its arguments as separate words, so that no character of a name or
// label is interpreted; results and errors of the procedure are ignored.
struct Script_word {
    enum Kind { TEXT, INT } kind;
    const char *text;
    long value;
    Script_word(const char *t) : kind(TEXT), text(t), value(0) {}
    Script_word(int v) : kind(INT), text(nullptr), value(v) {}
    Script_word(long v) : kind(INT), text(nullptr), value(v) {}
};
int call_script(std::initializer_list<Script_word> words);
// The same for a command whose result is a number (a canvas item id): the
// number, 0 when the command failed or gave none. Takes at most 16 words.
long script_number(std::initializer_list<Script_word> words);

// Protocol event displays (tolm_viewer): one script call each.
int tolm_st_event(int node1, int node2, tick_t t1, tick_t t2, const char *label, int error);
// A frame that never arrives: sent at t1, it would have arrived at t2.
int tolm_st_drop(int node1, int node2, tick_t t1, tick_t t2, const char *label);
int tolm_ss_event(int node, const char *type, tick_t time, unsigned conges_win);
// A TCP entered (on) or left fast recovery: the window graph's bands.
int tolm_ss_recovery(int node, bool on, tick_t time);
int tolm_sn_event(int node, const char *type, tick_t time, int seq);
// What the space-time diagram writes beside a frame: "data S" for a
// segment with data (S its first byte's sequence number), "resent S" when
// its TCP sent those bytes before, "ack A" for a pure acknowledgement (A
// the next byte the receiver expects). The word before the number is the
// script's key to the frame's colour.
void st_frame_label(const PDU_TYPE *frame, bool resent, char *label, std::size_t size);

// Whether a data frame repeats bytes its connection sent before, judged by
// the frames the diagram has seen: the TCP's colour marks most
// retransmissions, but a damaged frame loses its colour, and the one that
// brings the sender back up to its highest byte keeps new data's.
class Resend_watch {
public:
    // Remembers the frame's bytes; true when they start below the end of
    // those its connection's frames carried before.
    bool resent(const PDU_TYPE *frame);
    void clear() { end_.clear(); }

private:
    std::unordered_map<std::uint64_t, int> end_;  // by sending and receiving node
};

// Messages and pictures (tolm_pictures): the next piece of a picture
// transfer, and a received message shown at its node.
int Tolm_SendBulk1(char *data, tick_t interval);
int tolm_recv_msg(const char *name, const char *data);

// Icons and neighbor lines (sim_tk).
XComponent *make_icon(Component *co, const char *kind, int x, int y);
int show_neighbor_relation(Component *c1, Component *c2);

// Packet animation (route_activity).
int init_route_activity();
void delete_route_activity();
int route_activity(Component *src, Component *dest, tick_t delay, int color, int error);
int update_routes(Component *src, Component *dest);
// The animation's own timeline, which the ticks follow besides the
// network's events: the time of the next track update (1, or 0 when no
// block is moving), and the updates of every track due by `now`.
int route_activity_next(tick_t *t);
void update_due_routes(tick_t now);
// At the fast speeds a tick runs many instants: blocks are then drawn only
// by draw_routes at its end, each where it is at `now`, and those that
// arrived meanwhile never show.
void animate_each_instant(bool on);
void draw_routes(tick_t now);
// The view's scale, canvas pixels per unit of the world's coordinates:
// the blocks in flight move to it at once, and later ones follow it.
void set_view_scale(double scale);
constexpr double min_view_scale = 0.05, max_view_scale = 8;
double current_view_scale();
// The picture of a damaged frame, the Tk image "layersim_bomb" in the
// bomb slot's colour, for the blocks and the script's legend.
void prepare_bomb_image();

} // namespace layersim
