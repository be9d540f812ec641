// Physical layer: physical_layer_action() adds route entries from route
// lines (EV_ROUTE) and forwards frames (EV_RECEIVE): down onto the link that
// the route table names for the frame's destination, up to the data-link
// layer. Each pass takes 10 ticks; the frame itself is passed on unchanged.
#include "physical_layer.h"

#include "alloc.h"
#include "comptypes.h"
#include "list.h"
#include "log.h"
#include "pdu.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace layersim {

static_assert(is_component_record<PHYConnectiont>());

// Route entries name their link by the word of the route line. The word
// is matched with the link's name while the world file is read, when the
// entry is added or the link attached (names change only after the file's
// last line); from then on the entry keeps the link itself.
void route_bind(list *crt, Component *link)
{
    for (l_elt *e = crt->l_head; e; e = e->le_next) {
        CRT *r = reinterpret_cast<CRT *>(e->le_data);
        if (!r->link_comp && std::strcmp(r->link, link->co_name) == 0)
            r->link_comp = link;
    }
}

void route_unbind(list *crt, const Component *link)
{
    for (l_elt *e = crt->l_head; e; e = e->le_next) {
        CRT *r = reinterpret_cast<CRT *>(e->le_data);
        if (r->link_comp == link)
            r->link_comp = nullptr;
    }
}

l_elt *route_add(list *crt, Component *owner, const char *text, bool defaults)
{
    std::string link_word = next_word(text);
    std::string dest_word = next_word(text);
    // Without both words, or with a link word too long to be a name, the
    // entry would send some node's frames where nobody asked: none is added.
    if (link_word.empty() || dest_word.empty() || link_word.size() >= sizeof CRT::link)
        return nullptr;
    CRT *r = sim_new_zeroed<CRT>();
    std::snprintf(r->link, sizeof r->link, "%s", link_word.c_str());
    r->path_id = get_number_from_string(link_word.c_str());
    r->dest = defaults && dest_word == "default" ? route_default
                                                 : get_number_from_string(dest_word.c_str());
    // Only the new entry: a router of a large network adds thousands.
    r->link_comp = find_neighbor_named(owner, LINK_CLASS, r->link);
    return l_addt(crt, reinterpret_cast<caddr_t>(r));
}

l_elt *route_add_made(list *crt, Component *link, int dest, int hops, std::int64_t delay_ns)
{
    CRT *r = sim_new_zeroed<CRT>();
    std::snprintf(r->link, sizeof r->link, "%s", link->co_name);
    r->path_id = get_number_from_string(link->co_name);
    r->dest = dest;
    r->link_comp = link;
    r->made_hops = hops;
    r->made_delay_ns = delay_ns;
    return l_addt(crt, reinterpret_cast<caddr_t>(r));
}

const CRT *route_entry(const list *crt, int dest)
{
    for (l_elt *e = crt->l_head; e; e = e->le_next) {
        const CRT *r = reinterpret_cast<const CRT *>(e->le_data);
        if (r->dest == dest)
            return r;
    }
    return nullptr;
}

Component *route_link(Component *owner, const CRT *r)
{
    // A bound entry's link is attached: unbinding follows its removal.
    if (r->link_comp)
        return r->link_comp;
    for (Neighbor *n : chain<Neighbor>(owner->co_neighbors->l_head))
        if (n->n_c->co_class == LINK_CLASS && std::strcmp(n->n_c->co_name, r->link) == 0)
            return n->n_c;
    return nullptr;
}

caddr_t route_neighbor_event(const Component_type &t, list *crt, Component *src, Component *cn,
                             Evtype type, caddr_t arg)
{
    auto *link = reinterpret_cast<Component *>(arg);
    if (type == EV_UNNEIGHBOR) {
        if (link)
            route_unbind(crt, link);
        return manage_component(t, src, cn, type, arg);
    }
    caddr_t attached = manage_component(t, src, cn, type, arg);
    if (attached && link && link->co_class == LINK_CLASS)
        route_bind(crt, link);
    return attached;
}

static Component *next_down(PHYConnectiont *phy, const PDU_TYPE *frame)
{
    int dest = frame->u.d_pdu.next_node;
    const CRT *r = route_entry(phy->cn_crt, dest);
    if (!r) {
        dbg_write_once(DBG_FAULT, phy, "no route to node %d", dest);
        return nullptr;
    }
    Component *link = route_link(phy, r);
    if (!link)
        dbg_write_once(DBG_FAULT, phy, "no link '%s' attached", r->link);
    return link;
}

const char *find_route(const PHYConnectiont *phy, int dest)
{
    const CRT *r = route_entry(phy->cn_crt, dest);
    return r ? r->link : nullptr;
}

// The node of the stack above a data-link layer, as its TCP numbers itself:
// the number in its application's name; -1 for a stack without one.
static int stack_node(const Component *dlc)
{
    const Component *tcp = first_neighbor(dlc, TCP_CLASS);
    const Component *app = tcp ? first_neighbor(tcp, APP_CLASS) : nullptr;
    return app ? get_number_from_string(app->co_name) : -1;
}

std::vector<int> phy_node_numbers(const Component *phy)
{
    std::vector<int> numbers{get_number_from_string(phy->co_name)};
    for (Neighbor *n : chain<Neighbor>(phy->co_neighbors->l_head))
        if (n->n_c->co_class == DLC_CLASS) {
            int node = stack_node(n->n_c);
            if (node >= 0 && std::find(numbers.begin(), numbers.end(), node) == numbers.end())
                numbers.push_back(node);
        }
    return numbers;
}

// Up from a link: to the data-link layer whose stack is the frame's
// destination, when the physical layer carries several hosts' stacks. With
// one, or when none is the destination's, the first takes the frame; its
// TCP then tells whether the frame is its own (a frame for the physical
// layer's own number is: routes know the host by it). A frame that several
// stacks leave to the first is said once per destination.
static Component *next_up(PHYConnectiont *phy, const PDU_TYPE *frame)
{
    Component *first = nullptr;
    bool several = false;
    for (Neighbor *n : chain<Neighbor>(phy->co_neighbors->l_head))
        if (n->n_c->co_class == DLC_CLASS) {
            if (first) {
                several = true;
                break;
            }
            first = n->n_c;
        }
    if (!first) {
        dbg_write_once(DBG_FAULT, phy, "no data-link layer attached");
        return nullptr;
    }
    if (!several)
        return first;
    const int dest = frame->u.d_pdu.next_node;
    for (Neighbor *n : chain<Neighbor>(phy->co_neighbors->l_head))
        if (n->n_c->co_class == DLC_CLASS && stack_node(n->n_c) == dest)
            return n->n_c;
    if (dest != get_number_from_string(phy->co_name))
        dbg_write_once(DBG_FAULT, phy, "frames for node %d go up to %s: no stack here is node %d",
                       dest, first->co_name, dest);
    return first;
}

static void forward(PHYConnectiont *phy, Component *src, PDU_TYPE *frame)
{
    Component *next = nullptr;
    if (src && src->co_class == DLC_CLASS) {
        next = next_down(phy, frame);
        // Leaving its host: no router has forwarded it yet.
        frame->u.d_pdu.t_pdu.tcp_hdr.pk_hops = 0;
    }
    else if (src && src->co_class == LINK_CLASS)
        next = next_up(phy, frame);
    if (!next) {
        pdu_free(frame);
        return;
    }
    deliver(phy, next, layer_pass_ticks, frame);
}

PHYConnectiont *phy_create(const char *name)
{
    auto *phy = comp_create<PHYConnectiont>(name, PHY_CLASS, physical_layer_action);
    phy->cn_Name = name_param(phy);
    phy->cn_crt = l_create();
    return phy;
}

void phy_release(PHYConnectiont *phy)
{
    l_obliterate(phy->cn_crt);
}

list *phy_hops(Component *phy, Component *prev)
{
    short from = prev ? prev->co_class : -1;
    return neighbors_where(phy, [&](Component *n) {
        return n != prev && (from == DLC_CLASS || (from == LINK_CLASS && n->co_class == DLC_CLASS));
    });
}

caddr_t physical_layer_action(Component *src, Component *cn, Evtype type, PDU_TYPE *pdu,
                              caddr_t arg)
{
    const Component_type &t = component_types[PHYSICAL_LAYER_TYPE];
    trace_event(t, cn, type);
    auto *phy = static_cast<PHYConnectiont *>(cn);
    switch (type) {
    case EV_ROUTE:
        return as_result(route_add(phy->cn_crt, phy, arg ? arg : "", false));
    case EV_NEIGHBOR:
    case EV_UNNEIGHBOR:
        return route_neighbor_event(t, phy->cn_crt, src, cn, type, arg);
    case EV_RECEIVE:
        forward(phy, src, pdu);
        return as_result(phy);
    default:
        return manage_component(t, src, cn, type, arg);
    }
}

} // namespace layersim
