// The viewer the graphical front end installs in the display seam: the
// script calls it makes, the protocol events it forwards to the graphs
// (with the labels and resend marks of the space-time diagram), the
// links' queue bars and drops, and the canvas's colour slots (tolm_init2).
#include "tolm_internal.h"

#include "clock.h"
#include "display.h"
#include "link.h"
#include "list.h"
#include "log.h"
#include "param.h"
#include "pdu.h"
#include "router.h"
#include "sim.h"
#include "tcp_layer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <vector>

namespace layersim {

// ---------------------------------------------------------------------------
// Script calls, and the protocol events they hand to the graphs.

// Evaluates the words as one command; its result stays in the interpreter.
static int eval_words(std::initializer_list<Script_word> words)
{
    constexpr std::size_t max_words = 16;
    Tcl_Obj *objv[max_words] = {};
    int n = 0;
    for (const Script_word &w : words) {
        if (std::size_t(n) == max_words)
            break;
        objv[n] = w.kind == Script_word::TEXT ? Tcl_NewStringObj(w.text, -1)
                                              : Tcl_NewLongObj(w.value);
        Tcl_IncrRefCount(objv[n++]);
    }
    int code = Tcl_EvalObjv(M.interp, n, objv, TCL_EVAL_GLOBAL);
    for (int i = 0; i < n; i++)
        Tcl_DecrRefCount(objv[i]);
    return code;
}

int call_script(std::initializer_list<Script_word> words)
{
    if (!M.interp)
        return 0;
    eval_words(words);
    Tcl_ResetResult(M.interp);
    return 0;
}

long script_number(std::initializer_list<Script_word> words)
{
    if (!M.interp)
        return 0;
    long value = 0;
    if (eval_words(words) == TCL_OK)
        Tcl_GetLongFromObj(nullptr, Tcl_GetObjResult(M.interp), &value);
    Tcl_ResetResult(M.interp);
    return value;
}

// One-decimal numbers, as the graphs expect them.
struct Decimal {
    char text[32];
    explicit Decimal(double v) { std::snprintf(text, sizeof text, "%.1f", v); }
};

// The space-time diagram of two nodes is named by the lower number first;
// direction 1 is a frame from the higher to the lower.
struct Diagram_ends {
    int low, high, direction;
    Diagram_ends(int node1, int node2)
        : low(std::min(node1, node2)), high(std::max(node1, node2)), direction(node1 > node2)
    {
    }
};

int tolm_st_event(int node1, int node2, tick_t t1, tick_t t2, const char *label, int error)
{
    const Diagram_ends e(node1, node2);
    return call_script({"st_event", e.low, e.high, e.direction, Decimal(t1 / 1000.0).text,
                        Decimal(t2 / 1000.0).text, label, error});
}

int tolm_st_drop(int node1, int node2, tick_t t1, tick_t t2, const char *label)
{
    const Diagram_ends e(node1, node2);
    return call_script({"st_drop", e.low, e.high, e.direction, Decimal(t1 / 1000.0).text,
                        Decimal(t2 / 1000.0).text, label});
}

int tolm_ss_event(int node, const char *type, tick_t time, unsigned conges_win)
{
    return call_script({"ss_event", node, type, Decimal(time / 100000.0).text,
                        Decimal(conges_win / 1000.0).text});
}

int tolm_ss_recovery(int node, bool on, tick_t time)
{
    return call_script({"ss_recovery", node, on ? "on" : "off", Decimal(time / 100000.0).text});
}

int tolm_sn_event(int node, const char *type, tick_t time, int seq)
{
    return call_script({"sn_event", node, type, Decimal(time / 100000.0).text, seq});
}

void st_frame_label(const PDU_TYPE *frame, bool resent, char *label, std::size_t size)
{
    const TCP_HEADER_TYPE &h = frame->u.d_pdu.t_pdu.tcp_hdr;
    if (h.pk_len > 0)
        std::snprintf(label, size, "%s %d", resent ? "resent" : "data", h.pk_seq);
    else
        std::snprintf(label, size, "ack %d", h.pk_ack);
}

bool Resend_watch::resent(const PDU_TYPE *frame)
{
    const TCP_HEADER_TYPE &h = frame->u.d_pdu.t_pdu.tcp_hdr;
    if (h.pk_len <= 0)
        return false;
    const std::uint64_t key = std::uint64_t(std::uint32_t(h.snode)) << 32 | std::uint32_t(h.dnode);
    const int end = seq_add(h.pk_seq, h.pk_len);
    auto [it, fresh] = end_.try_emplace(key, end);
    const bool again = !fresh && seq_lt(h.pk_seq, it->second);
    if (seq_gt(end, it->second))
        it->second = end;
    return again || frame->color == TCP_COLOR;
}

// ---------------------------------------------------------------------------
// The queues of the links with a bandwidth, as a bar per direction beside
// each link's icon.

struct Queue_bar {
    LINKConnectiont *link;
    int shown[2];  // frames waiting as the bars show them
    int limit;     // the limit they are drawn against
};
// The links of the loaded network that have bars; empty without a network.
static std::vector<Queue_bar> queue_bars;

// Bars for each link with a bandwidth and an icon, empty. The script is
// told which way direction 0 runs (from the link's first neighbor to the
// other), so that each bar can say whose frames it counts.
void make_queue_bars()
{
    queue_bars.clear();
    if (!M.comps)
        return;
    for (Component *c : chain<Component>(M.comps->l_head)) {
        if (c->co_class != LINK_CLASS || !c->co_picture)
            continue;
        auto *link = static_cast<LINKConnectiont *>(c);
        if (!(link->cn_bandwidth->u.d > 0))
            continue;
        const auto *first = reinterpret_cast<const Neighbor *>(link->co_neighbors->l_head);
        const Neighbor *second = first ? first->n_next : nullptr;
        int dx = 0, dy = 0;
        if (second && first->n_c->co_picture && second->n_c->co_picture) {
            dx = second->n_c->co_picture->x - first->n_c->co_picture->x;
            dy = second->n_c->co_picture->y - first->n_c->co_picture->y;
        }
        const int limit = link->cn_queue_limit->u.i;
        call_script({"make_queue_bars", c->co_name, c->co_picture->x, c->co_picture->y, dx, dy,
                     limit, queue_discipline_names[int(link_discipline(link))]});
        queue_bars.push_back({link, {0, 0}, limit});
    }
}

// Once per tick: a script call only for a bar whose queue changed, so that
// a long run with a steady queue costs no call at all.
void update_queue_bars()
{
    for (Queue_bar &b : queue_bars) {
        int waiting[2];
        link_queue_lengths(b.link, waiting);
        const int limit = b.link->cn_queue_limit->u.i;
        if (waiting[0] == b.shown[0] && waiting[1] == b.shown[1] && limit == b.limit)
            continue;
        b.shown[0] = waiting[0];
        b.shown[1] = waiting[1];
        b.limit = limit;
        call_script({"queue_lengths", b.link->co_name, waiting[0], waiting[1], limit});
    }
}

// Frames on their way through routers, by record (a frame keeps its record
// from link to link): when each left its host. The space-time diagram
// draws a frame from its host to its destination, however many links lie
// between.
static std::unordered_map<const PDU_TYPE *, tick_t> left_host;
// The bytes each connection's frames have carried, for their labels.
static Resend_watch resend_watch;

// When the frame left its host: `sent` itself on its first link, else as
// remembered (forgotten when its trip ends here). False for a frame that
// left before the diagram's world was loaded.
static bool left_host_at(const PDU_TYPE *frame, bool trip_ends, tick_t *sent)
{
    if (frame->u.d_pdu.t_pdu.tcp_hdr.pk_hops == 0)
        return true;
    auto it = left_host.find(frame);
    if (it == left_host.end())
        return false;
    *sent = it->second;
    if (trip_ends)
        left_host.erase(it);
    return true;
}

void clear_resend_watch()
{
    resend_watch.clear();
}

void forget_shown_frames()
{
    queue_bars.clear();
    left_host.clear();
    resend_watch.clear();
}

// The label of a frame that reached its destination or was dropped on the
// way, its bytes remembered for those that follow.
struct Frame_label {
    char text[32];
    explicit Frame_label(const PDU_TYPE *frame)
    {
        st_frame_label(frame, resend_watch.resent(frame), text, sizeof text);
    }
};

static void show_frame(const PDU_TYPE *frame, const Component *far_end, tick_t sent,
                       tick_t arrives)
{
    const bool last = far_end->co_type != ROUTER_TYPE;
    if (!left_host_at(frame, last, &sent))
        return;
    if (!last) {
        left_host[frame] = sent;
        return;
    }
    const D_PDU_TYPE &d = frame->u.d_pdu;
    tolm_st_event(d.curr_node, d.next_node, sent, arrives, Frame_label(frame).text, d.error);
}

// A frame dropped at a full queue or early by the link's discipline: a
// mark at the link, with the drops of each direction so far, and in the space-time diagram a frame that never
// arrives. Its line aims where the frame would have arrived through an
// empty queue, so that it leaves at the slope of the frames that got
// through.
static std::int64_t early_drops(const LinkDirection &d)
{
    return d.red_dropped + d.codel_dropped;
}

// An early drop (by the queue discipline, the queue not full) is marked
// apart from an overflow at the link; the diagram shows both alike.
static void show_drop(const Component *c, const PDU_TYPE *frame, tick_t now, bool early = false)
{
    if (c->co_class != LINK_CLASS)
        return;
    const auto *link = static_cast<const LINKConnectiont *>(c);
    if (c->co_picture) {
        if (early)
            call_script({"link_early_drop", c->co_name, long(early_drops(link->cn_dirs[0])),
                         long(early_drops(link->cn_dirs[1]))});
        else
            call_script({"link_drop", c->co_name, long(link->cn_dirs[0].dropped),
                         long(link->cn_dirs[1].dropped)});
    }
    long double usecs = link->cn_delay->u.d;
    if (link->cn_bandwidth->u.d > 0)
        usecs += (long double)wire_bytes(frame) * 8 / link->cn_bandwidth->u.d;
    // Past a router the line starts where the frame left its host.
    tick_t sent = now;
    if (!left_host_at(frame, true, &sent))
        return;
    const D_PDU_TYPE &d = frame->u.d_pdu;
    tolm_st_drop(d.curr_node, d.next_node, sent, clock_after(now, usecs_to_ticks(usecs)),
                 Frame_label(frame).text);
}

// ---------------------------------------------------------------------------
// The canvas and the colour slots.

static_assert(colour_slot_count <= color_slots);

int Tolm_Init2(ClientData, Tcl_Interp *interp, int, const char **)
{
    if (M.gc)
        return answer(interp, "ok");  // prepared already
    Tk_Window canvas = window_named(interp, ".c");
    if (!canvas)
        return TCL_ERROR;
    if (!M.bg_name || !*M.bg_name)
        return answer(interp, "Mbg_name must name the background colour", TCL_ERROR);
    XColor *bg = Tk_GetColor(interp, canvas, Tk_GetUid(M.bg_name));
    if (!bg)
        return TCL_ERROR;
    // Every colour is checked before anything is made, so that a bad name
    // leaves nothing half prepared.
    XColor *slot_color[colour_slot_count] = {};
    for (int i = 0; i < colour_slot_count; i++) {
        const char *name = Tcl_GetVar2(interp, "icon_color", colour_slot_names[i], TCL_GLOBAL_ONLY);
        if (!name) {
            trace_text("    Internal error #1001. Please report to the author.\n");
            continue;
        }
        slot_color[i] = Tk_GetColor(interp, canvas, Tk_GetUid(name));
        if (!slot_color[i])
            return TCL_ERROR;
    }
    Tk_MakeWindowExist(canvas);
    M.tk_canvas = reinterpret_cast<Tk_Window_ *>(canvas);
    M.display = Tk_Display(canvas);
    M.canvas = Tk_WindowId(canvas);
    M.depth = Tk_Depth(canvas);
    M.bg_color = bg;
    M.gc = Tk_GetGC(canvas, 0, nullptr);
    for (int i = 0; i < colour_slot_count; i++) {
        M.gccopy[i] = XCreateGC(M.display, M.canvas, 0, nullptr);
        M.gcxor[i] = XCreateGC(M.display, M.canvas, 0, nullptr);
        XSetFunction(M.display, M.gcxor[i], GXxor);
        if (!slot_color[i])
            continue;
        M.colors[i] = std::uint32_t(bg->pixel ^ slot_color[i]->pixel);
        XSetForeground(M.display, M.gccopy[i], slot_color[i]->pixel);
        XSetForeground(M.display, M.gcxor[i], M.colors[i]);
    }
    prepare_bomb_image();
    return answer(interp, "ok");
}

// tolm_zoom ?scale?: canvas pixels per unit of the world's coordinates,
// which the script draws the network at; the blocks follow. Answers the
// scale in effect after the call.
int Tolm_Zoom(ClientData, Tcl_Interp *interp, int argc, const char **argv)
{
    if (argc > 2)
        return answer(interp, "usage: tolm_zoom ?scale?", TCL_ERROR);
    if (argc == 2) {
        double scale;
        if (Tcl_GetDouble(nullptr, argv[1], &scale) != TCL_OK || !(scale >= min_view_scale) ||
            !(scale <= max_view_scale)) {
            char message[96];
            std::snprintf(message, sizeof message, "a zoom is a number from %g to %g",
                          min_view_scale, max_view_scale);
            return answer(interp, message, TCL_ERROR);
        }
        set_view_scale(scale);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%g", current_view_scale());
    return answer(interp, text);
}

// ---------------------------------------------------------------------------
// The viewer.

namespace {

// What the simulation tells the display seam, handed on to the script.
class Tk_display final : public Display {
public:
    XComponent *icon(Component *c, const char *kind, int x, int y) override
    {
        return make_icon(c, kind, x, y);
    }
    void neighbor_line(Component *c1, Component *c2) override { show_neighbor_relation(c1, c2); }
    void graph_window(Graph graph, int node1, int node2, int x, int y) override
    {
        char position[40];
        std::snprintf(position, sizeof position, "+%d+%d", x, y);
        switch (graph) {
        case Graph::node_dialog:
            call_script({"make_node_dialog", node1, position});
            break;
        case Graph::space_time:
            call_script({"make_node_space_time", node1, node2, position});
            break;
        case Graph::slow_start:
            call_script({"make_node_slow_start", node1, position});
            break;
        case Graph::seq_number:
            call_script({"make_node_seq_num", node1, position});
            break;
        }
    }
    void network_loaded() override { init_route_activity(); }
    void hand_over(Component *from, Component *to, tick_t delay, int color) override
    {
        route_activity(from, to, delay, color, 0);
    }
    void frame_on_link(const PDU_TYPE *frame, const Component *, const Component *far_end,
                       tick_t sent, tick_t arrives) override
    {
        show_frame(frame, far_end, sent, arrives);
    }
    void frame_dropped(const Component *link, const PDU_TYPE *frame, tick_t now) override
    {
        show_drop(link, frame, now);
    }
    void frame_dropped_early(const Component *link, const PDU_TYPE *frame, tick_t now) override
    {
        show_drop(link, frame, now, true);
    }
    void congestion_window(int node, tick_t t, unsigned cwnd) override
    {
        tolm_ss_event(node, "sending", t, cwnd);
    }
    void fast_recovery(int node, tick_t t, bool on) override { tolm_ss_recovery(node, on, t); }
    void sequence_number(int node, const char *kind, tick_t t, int seq) override
    {
        tolm_sn_event(node, kind, t, seq);
    }
    void message_received(const Component *app, const char *data) override
    {
        tolm_recv_msg(app->co_name, data);
    }
    void picture_piece_sent(char *data, tick_t interval) override
    {
        Tolm_SendBulk1(data, interval);
    }
    void update_track(Component *src, Component *dest) override { update_routes(src, dest); }
    bool traffic_on_demand() const override { return !sending_at_rate(); }
};

} // namespace

Display &tk_display()
{
    static Tk_display viewer;
    return viewer;
}

} // namespace layersim
