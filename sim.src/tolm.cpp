// Front-end bridge: protocol events forwarded to the script as procedure
// calls, and the graph windows that world files open.
#include "display.h"

#include "application_layer.h"
#include "sim.h"
#include "tolm.h"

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

static bool node_ok(int node)
{
    return node >= 1 && node <= 10;
}

// A graph line of one node: "<keyword> node x y". Missing numbers read as 0,
// which is not a node, so such a line is rejected.
static int single_node_graph(const char *line, const char *routine, const char *field,
                             const char *procedure)
{
    int node = 0, x = 0, y = 0;
    std::sscanf(line, "%*s%d%d%d", &node, &x, &y);
    if (!node_ok(node)) {
        dprintf(-1, " %s: Bad value %s=%d\n", routine, field, node);
        return -1;
    }
    return M.doX ? evaluate("%s %d +%d+%d", procedure, node, x, y) : 0;
}

int make_node_graph(const char *line)
{
    return single_node_graph(line, "make_node_graph", "node", "make_node_dialog");
}

int make_slow_start(const char *line)
{
    return single_node_graph(line, "make_slow_start", "ss", "make_node_slow_start");
}

int make_seq_num(const char *line)
{
    return single_node_graph(line, "make_seq_num", "sn", "make_node_seq_num");
}

int make_space_time(const char *line)
{
    int node1 = 0, node2 = 0, x = 0, y = 0;
    std::sscanf(line, "%*s%d%d%d%d", &node1, &node2, &x, &y);
    if (!node_ok(node1) || !node_ok(node2)) {
        dprintf(-1, " make_space_time: Bad value st1=%d st2=%d\n", node1, node2);
        return -1;
    }
    return M.doX ? evaluate("make_node_space_time %d %d +%d+%d", node1, node2, x, y) : 0;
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

app_info App[max_app_nodes];
int tolm_registrations;

// Stays within the table: a name that is not "app" and a number from 0 to
// 9 gives no node record, and a registration beyond the table fills none
// (an index past the table would be worse than none); the count goes on.
int tolm_register_node(Component *app)
{
    int k = tolm_registrations;
    int n;
    if (k < max_app_nodes) {
        App[k].AppLayer = static_cast<APPConnectiont *>(app);
        if (std::sscanf(app->co_name, "app%d", &n) == 1 && n >= 0 && n < max_app_nodes)
            App[n].AppIndex = k;
    }
    tolm_registrations++;
    if (tolm_registrations < max_app_nodes) {
        App[tolm_registrations].pm = 0;
        App[tolm_registrations].width = App[tolm_registrations].height = -1;
    }
    return 0;
}

} // namespace layersim
