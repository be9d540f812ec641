// Physical layer component: sends frames from its data-link layers onto the
// link its route table names for their destination node, and hands frames
// from links up to the data-link layer of the stack they are addressed to.
#pragma once

#include "component.h"

#include <cstdint>
#include <vector>

namespace layersim {

struct Param;

// One route entry: frames for node dest leave over the link named link.
// The entry follows that link once it is attached, so that a link renamed
// by its name parameter is still found.
struct tolm_route_table {
    std::int32_t dest;
    std::int32_t path_id;  // the number in the link's name
    char link[component_name_size];
    Component *link_comp;  // the attached link of that name, or null
    // An entry "route auto" made rather than a route line: the links to
    // the destination that way (0 for the world's own entries), and the
    // sum of their delays.
    std::int32_t made_hops;
    std::int64_t made_delay_ns;
};
using CRT = tolm_route_table;

// The destination of a router's "default" entry: no node has this number.
constexpr std::int32_t route_default = INT32_MIN;

// Route tables, shared by physical layers and routers. The route text is
// what follows the component's name on a route line: a link word and a
// destination word (a node's name or number, its digits taken; "default"
// too where defaults is set). Without both words nothing is added (null).
l_elt *route_add(list *crt, Component *owner, const char *text, bool defaults);
// Entries naming link (by its name) follow it from now on; unbinding
// forgets it.
void route_bind(list *crt, Component *link);
void route_unbind(list *crt, const Component *link);
// An entry made for the owner of the table rather than read from a route
// line: frames for dest leave over link, an attached link, hops links and
// delay_ns from dest. Never null.
l_elt *route_add_made(list *crt, Component *link, int dest, int hops, std::int64_t delay_ns);
// The first entry for node dest, or null.
const CRT *route_entry(const list *crt, int dest);
// The owner's attached link that entry r names, or null.
Component *route_link(Component *owner, const CRT *r);
// EV_NEIGHBOR and EV_UNNEIGHBOR of a component with route entries: the
// management event, and the entries bound to a link attached or unbound
// from one removed.
caddr_t route_neighbor_event(const Component_type &t, list *crt, Component *src, Component *cn,
                             Evtype type, caddr_t arg);

struct PHYConnectiont : Component {
    std::int32_t cn_flash;
    Param *cn_Name;
    list *cn_crt;  // route entries in the order they were added
};

caddr_t physical_layer_action(Component *src, Component *cn, Evtype type, PDU_TYPE *pdu,
                              caddr_t arg);
// The link name of the first entry for node dest, or null.
const char *find_route(const PHYConnectiont *phy, int dest);
// The node numbers frames reach a host by: its physical layer's own, then
// each stack's above it (its TCP's application's), each number once.
std::vector<int> phy_node_numbers(const Component *phy);
PHYConnectiont *phy_create(const char *name);
void phy_release(PHYConnectiont *phy);
// From the data-link layer a packet goes anywhere but back; from a link,
// up to the data-link layers (EV_RECEIVE picks the one whose stack is the
// frame's destination).
list *phy_hops(Component *phy, Component *prev);

} // namespace layersim
