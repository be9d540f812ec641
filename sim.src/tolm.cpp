// Front-end bridge: protocol events forwarded to the script as procedure
// calls, and the viewer that the graphical front end installs.
#include "tolm.h"

#include "display.h"
#include "link.h"
#include "pdu.h"
#include "sim.h"

#include <cstdarg>
#include <cstdio>
#include <utility>
#include <tcl.h>

namespace layersim {

constexpr std::size_t command_size = 1024;

// Evaluates a script command when there is an interpreter; failures of the
// script's procedures are ignored.
__attribute__((format(printf, 1, 2))) static int evaluate(const char *format, ...)
{
    if (!M.interp)
        return 0;
    char command[command_size];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(command, sizeof command, format, ap);
    va_end(ap);
    Tcl_Eval(M.interp, command);
    return 0;
}

int tolm_st_event(int node1, int node2, tick_t t1, tick_t t2, const char *label, int error)
{
    int direction = 0;
    if (node1 > node2) {
        std::swap(node1, node2);
        direction = 1;
    }
    return evaluate("st_event %d %d %d %.1f %.1f \"%s\" %d", node1, node2, direction, t1 / 1000.0,
                    t2 / 1000.0, label, error);
}

int tolm_ss_event(int node, const char *type, tick_t time, unsigned conges_win)
{
    return evaluate("ss_event %d \"%s\" %.1f %.1f", node, type, time / 100000.0,
                    conges_win / 1000.0);
}

int tolm_sn_event(int node, const char *type, tick_t time, int seq)
{
    return evaluate("sn_event %d \"%s\" %.1f %d", node, type, time / 100000.0, seq);
}

// The front end's message and picture display is not built yet: received
// messages are not shown and image transfers do not continue.
int Tolm_SendBulk1(char *, tick_t)
{
    return 0;
}

int tolm_recv_msg(const char *, const char *)
{
    return 0;
}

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
        switch (graph) {
        case Graph::node_dialog:
            evaluate("make_node_dialog %d +%d+%d", node1, x, y);
            break;
        case Graph::space_time:
            evaluate("make_node_space_time %d %d +%d+%d", node1, node2, x, y);
            break;
        case Graph::slow_start:
            evaluate("make_node_slow_start %d +%d+%d", node1, x, y);
            break;
        case Graph::seq_number:
            evaluate("make_node_seq_num %d +%d+%d", node1, x, y);
            break;
        }
    }
    void network_loaded() override { init_route_activity(); }
    void hand_over(Component *from, Component *to, tick_t delay, int color) override
    {
        route_activity(from, to, delay, color, 0);
    }
    void frame_on_link(const PDU_TYPE *frame, tick_t sent, tick_t arrives) override
    {
        char label[32];
        link_frame_label(frame, label, sizeof label);
        const D_PDU_TYPE &d = frame->u.d_pdu;
        tolm_st_event(d.curr_node, d.next_node, sent, arrives, label, d.error);
    }
    void congestion_window(int node, tick_t t, unsigned cwnd) override
    {
        tolm_ss_event(node, "sending", t, cwnd);
    }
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
    bool traffic_on_demand() const override { return true; }
};

} // namespace

Display &tk_display()
{
    static Tk_display viewer;
    return viewer;
}

} // namespace layersim
