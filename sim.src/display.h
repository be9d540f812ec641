// The front end's entry points that the simulation calls. The packet
// animation, icons and graph windows draw only in graphical mode; callers
// make the drawing calls only when M.doX is set.
#pragma once

#include "types.h"

namespace layersim {

struct Component;
struct XComponent;

// Packet animation (sim.src/route_activity).
int init_route_activity();
int route_activity(Component *src, Component *dest, tick_t delay, int color, int error);
int update_routes(Component *src, Component *dest);

// Icons and neighbor lines (sim.src/sim_tk).
XComponent *icon_app(Component *c, int x, int y);
XComponent *icon_tcp(Component *c, int x, int y);
XComponent *icon_dlc(Component *c, int x, int y);
XComponent *icon_phy(Component *c, int x, int y);
XComponent *icon_link(Component *c, int x, int y);
int show_neighbor_relation(Component *c1, Component *c2);

// Protocol event displays and graph windows (sim.src/tolm). The graph-line
// routines take a whole world file line, check its node numbers (1 to 10)
// and report a bad one at dprintf level -1 with the result -1.
int tolm_st_event(int node1, int node2, tick_t t1, tick_t t2, const char *label, int error);
int tolm_ss_event(int node, const char *type, tick_t time, unsigned conges_win);
int tolm_sn_event(int node, const char *type, tick_t time, int seq);
int make_node_graph(const char *line);
int make_space_time(const char *line);
int make_slow_start(const char *line);
int make_seq_num(const char *line);

// Messages and pictures (sim.src/tolm): the next chunk of an image transfer,
// and a received message shown at its node.
int Tolm_SendBulk1(char *data, tick_t interval);
int tolm_recv_msg(const char *name, const char *data);

// The application node registry (sim.src/tolm): every application
// component registers itself when it is created.
int tolm_register_node(Component *app);

} // namespace layersim
