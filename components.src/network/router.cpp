// Router: router_action() adds route entries from route lines (EV_ROUTE,
// with "default" for every node without an entry of its own) and forwards
// frames (EV_RECEIVE) from link to link. Each pass takes 10 ticks, as a
// physical layer's; the frame is passed on unchanged but for its count of
// forwardings. The queue on the way out is the outgoing link's.
#include "router.h"

#include "comptypes.h"
#include "list.h"
#include "log.h"
#include "pdu.h"
#include "physical_layer.h"

#include <unordered_map>

namespace layersim {

static_assert(is_component_record<ROUTERConnectiont>());

// A router of a large network holds an entry per node: looked up by
// destination rather than by a walk through them all for every frame.
struct RouteIndex {
    std::unordered_map<int, const CRT *> first;  // by destination, the first entry
    const CRT *fallback = nullptr;               // the first "default" entry
};

static void forget_index(ROUTERConnectiont *router)
{
    delete router->cn_index;
    router->cn_index = nullptr;
}

void router_routes_changed(ROUTERConnectiont *router)
{
    forget_index(router);
}

static const CRT *route_for(ROUTERConnectiont *router, int dest)
{
    if (!router->cn_index) {
        router->cn_index = new RouteIndex;
        for (l_elt *e = router->cn_crt->l_head; e; e = e->le_next) {
            const CRT *r = reinterpret_cast<const CRT *>(e->le_data);
            router->cn_index->first.emplace(r->dest, r);
        }
        auto d = router->cn_index->first.find(route_default);
        if (d != router->cn_index->first.end())
            router->cn_index->fallback = d->second;
    }
    auto it = router->cn_index->first.find(dest);
    return it != router->cn_index->first.end() ? it->second : router->cn_index->fallback;
}

static void forward(ROUTERConnectiont *router, Component *src, PDU_TYPE *frame)
{
    const int dest = frame->u.d_pdu.next_node;
    std::uint8_t &hops = frame->u.d_pdu.t_pdu.tcp_hdr.pk_hops;
    Component *out = nullptr;
    if (hops >= max_router_hops) {
        router->cn_hop_limit++;
        dbg_write_once(DBG_FAULT, router,
                       "frames for node %d dropped: forwarded %d times already (a routing loop?)",
                       dest, max_router_hops);
    } else if (const CRT *r = route_for(router, dest); !r) {
        router->cn_no_route++;
        dbg_write_once(DBG_FAULT, router, "no route to node %d: frames for it dropped", dest);
    } else if (out = route_link(router, r); !out || out == src) {
        router->cn_no_route++;
        if (out)
            dbg_write_once(DBG_FAULT, router,
                           "the route to node %d leads back over %s: frames for it dropped", dest,
                           out->co_name);
        else
            dbg_write_once(DBG_FAULT, router, "no link '%s' attached: frames for node %d dropped",
                           r->link, dest);
        out = nullptr;
    }
    if (!out) {
        pdu_free(frame);
        return;
    }
    hops++;
    router->cn_forwarded++;
    deliver(router, out, layer_pass_ticks, frame);
}

ROUTERConnectiont *router_create(const char *name)
{
    auto *router = comp_create<ROUTERConnectiont>(name, PHY_CLASS, router_action);
    router->co_type = ROUTER_TYPE;
    router->cn_Name = name_param(router);
    router->cn_crt = l_create();
    return router;
}

void router_release(ROUTERConnectiont *router)
{
    forget_index(router);
    l_obliterate(router->cn_crt);
}

list *router_hops(Component *router, Component *prev)
{
    return neighbors_past(router, prev, LINK_CLASS);
}

caddr_t router_action(Component *src, Component *cn, Evtype type, PDU_TYPE *pdu, caddr_t arg)
{
    const Component_type &t = component_types[ROUTER_TYPE];
    trace_event(t, cn, type);
    auto *router = static_cast<ROUTERConnectiont *>(cn);
    switch (type) {
    case EV_ROUTE:
        forget_index(router);
        return as_result(route_add(router->cn_crt, router, arg ? arg : "", true));
    case EV_NEIGHBOR:
    case EV_UNNEIGHBOR:
        return route_neighbor_event(t, router->cn_crt, src, cn, type, arg);
    case EV_START:
        router->cn_forwarded = router->cn_no_route = router->cn_hop_limit = 0;
        return as_result(router);
    case EV_RECEIVE:
        if (src && src->co_class == LINK_CLASS)
            forward(router, src, pdu);
        else
            pdu_free(pdu);  // only links are a router's neighbors
        return as_result(router);
    default:
        return manage_component(t, src, cn, type, arg);
    }
}

} // namespace layersim
