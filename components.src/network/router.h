// Router: joins links as a physical layer does, and forwards every frame
// that arrives on one of them onto the link its route entries name for the
// frame's destination node. A frame it cannot forward (no route, a route
// back over the link it came on, or forwarded too often already: a loop)
// is dropped, reported once per router and destination, and counted.
#pragma once

#include "component.h"

#include <cstdint>

namespace layersim {

struct Param;
struct RouteIndex;

// More forwardings than this and a frame is in a loop.
constexpr int max_router_hops = 64;

struct ROUTERConnectiont : Component {
    std::int32_t cn_flash;
    Param *cn_Name;
    list *cn_crt;  // route entries (tolm_route_table), in the order added
    RouteIndex *cn_index;  // the first entry per destination; made at the first lookup
    // For the run summary, since the last start.
    std::int64_t cn_forwarded;
    std::int64_t cn_no_route;   // no entry, or the entry's link is the one it came on
    std::int64_t cn_hop_limit;  // forwarded max_router_hops times already
};

caddr_t router_action(Component *src, Component *cn, Evtype type, PDU_TYPE *pdu, caddr_t arg);
// Entries were added to the table other than by a route line (EV_ROUTE):
// the index is made again at the next lookup.
void router_routes_changed(ROUTERConnectiont *router);
ROUTERConnectiont *router_create(const char *name);
void router_release(ROUTERConnectiont *router);
// From a link a frame goes on to any other link.
list *router_hops(Component *router, Component *prev);

} // namespace layersim
