// The graphical front end's bridge: the routines that turn what the
// simulation tells the display seam into calls of the front-end script, and
// the viewer that installs them.
#pragma once

#include "types.h"

namespace layersim {

class Display;
struct Component;
struct XComponent;

// The viewer of the graphical front end.
Display &tk_display();

// Protocol event displays (tolm): one script call each.
int tolm_st_event(int node1, int node2, tick_t t1, tick_t t2, const char *label, int error);
int tolm_ss_event(int node, const char *type, tick_t time, unsigned conges_win);
int tolm_sn_event(int node, const char *type, tick_t time, int seq);

// Messages and pictures (tolm): the next piece of a picture transfer, and
// a received message shown at its node.
int Tolm_SendBulk1(char *data, tick_t interval);
int tolm_recv_msg(const char *name, const char *data);

// Icons and neighbor lines (sim_tk).
XComponent *make_icon(Component *co, const char *kind, int x, int y);
int show_neighbor_relation(Component *c1, Component *c2);

// Packet animation (route_activity).
int init_route_activity();
int route_activity(Component *src, Component *dest, tick_t delay, int color, int error);
int update_routes(Component *src, Component *dest);

} // namespace layersim
