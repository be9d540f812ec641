// Routes computed for a world: auto_routes_make() -> build() the graph of
// physical layers, routers and links once; then, for each host,
// search_from() it backwards and add what each component lacks.
#include "auto_routes.h"

#include "component.h"
#include "link.h"
#include "list.h"
#include "physical_layer.h"
#include "router.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace layersim {

namespace {

// A way between two components over a link; "to" is the far one's index.
struct Hop {
    int to;
    Component *link;
    std::int64_t delay_ns;
};

struct Graph {
    std::vector<Component *> nodes;     // physical layers and routers, in the network's order
    std::vector<std::vector<Hop>> out;  // by index: the ways out, in neighbor-list order
    std::vector<std::vector<Hop>> in;   // by index: the ways in, "to" being where they start
};

bool forwards(const Component *c)
{
    return c->co_type == ROUTER_TYPE;
}

list *table_of(Component *c)
{
    return forwards(c) ? static_cast<ROUTERConnectiont *>(c)->cn_crt
                       : static_cast<PHYConnectiont *>(c)->cn_crt;
}

// A component sends over the links among its neighbors; a link hands a
// frame to its first neighbor other than the sender (link.cpp).
Graph build(list *comps)
{
    Graph g;
    std::unordered_map<const Component *, int> index;
    for (Component *c : chain<Component>(comps->l_head))
        if (c->co_class == PHY_CLASS) {
            index.emplace(c, int(g.nodes.size()));
            g.nodes.push_back(c);
        }
    g.out.resize(g.nodes.size());
    g.in.resize(g.nodes.size());
    for (std::size_t u = 0; u < g.nodes.size(); u++)
        for (Neighbor *n : chain<Neighbor>(g.nodes[u]->co_neighbors->l_head)) {
            if (n->n_c->co_class != LINK_CLASS)
                continue;
            Component *link = n->n_c, *far = nullptr;
            for (Neighbor *m : chain<Neighbor>(link->co_neighbors->l_head))
                if (m->n_c != g.nodes[u]) {
                    far = m->n_c;
                    break;
                }
            auto it = far ? index.find(far) : index.end();
            if (it == index.end())
                continue;
            const std::int64_t d = link_delay_ns(static_cast<LINKConnectiont *>(link));
            g.out[u].push_back({it->second, link, d});
            g.in[std::size_t(it->second)].push_back({int(u), link, d});
        }
    return g;
}

// Distances to one host: the fewest links (-1: it cannot be reached) and,
// among those paths, the least delay.
struct Distances {
    std::vector<int> hops;
    std::vector<std::int64_t> delay_ns;
    std::vector<int> reached;  // in the order found, the host first
};

// Breadth first, backwards from host t through routers only (a host's
// physical layer takes frames up, never on). Every component of one layer
// is taken before the next layer's, so a component's least delay is final
// before the components it leads on to are found.
void search_from(const Graph &g, int t, Distances &d)
{
    d.hops.assign(g.nodes.size(), -1);
    d.delay_ns.assign(g.nodes.size(), 0);
    d.reached.assign(1, t);
    d.hops[std::size_t(t)] = 0;
    for (std::size_t i = 0; i < d.reached.size(); i++) {
        const int x = d.reached[i];
        if (x != t && !forwards(g.nodes[std::size_t(x)]))
            continue;
        for (const Hop &h : g.in[std::size_t(x)]) {
            const auto u = std::size_t(h.to);
            const int hops = d.hops[std::size_t(x)] + 1;
            const std::int64_t delay = d.delay_ns[std::size_t(x)] + h.delay_ns;
            if (d.hops[u] < 0) {
                d.hops[u] = hops;
                d.delay_ns[u] = delay;
                d.reached.push_back(h.to);
            } else if (d.hops[u] == hops && delay < d.delay_ns[u]) {
                d.delay_ns[u] = delay;
            }
        }
    }
}

// The first hop from s towards host t: fewest links, then least delay,
// then the first in s's neighbor list. Null when t is out of reach.
const Hop *first_hop(const Graph &g, int s, int t, const Distances &d)
{
    const Hop *best = nullptr;
    int best_hops = 0;
    std::int64_t best_delay = 0;
    for (const Hop &h : g.out[std::size_t(s)]) {
        const auto v = std::size_t(h.to);
        if (d.hops[v] < 0 || (h.to != t && !forwards(g.nodes[v])))
            continue;
        const int hops = d.hops[v] + 1;
        const std::int64_t delay = d.delay_ns[v] + h.delay_ns;
        if (!best || hops < best_hops || (hops == best_hops && delay < best_delay)) {
            best = &h;
            best_hops = hops;
            best_delay = delay;
        }
    }
    return best;
}

// What a component routes by itself: the destinations of its own entries
// (the world's, read before any entry is made), a router's "default" for
// all of them, and a host's own node numbers.
struct Own {
    std::unordered_set<int> dests;
    bool everything = false;
};

} // namespace

AutoRoutes auto_routes_make(list *comps)
{
    AutoRoutes made;
    const Graph g = build(comps);
    std::vector<Own> own(g.nodes.size());
    for (std::size_t s = 0; s < g.nodes.size(); s++) {
        for (l_elt *e = table_of(g.nodes[s])->l_head; e; e = e->le_next) {
            const int dest = reinterpret_cast<const CRT *>(e->le_data)->dest;
            own[s].dests.insert(dest);
            own[s].everything |= forwards(g.nodes[s]) && dest == route_default;
        }
        if (!forwards(g.nodes[s]))
            for (int n : phy_node_numbers(g.nodes[s]))
                own[s].dests.insert(n);
    }
    std::unordered_set<int> claimed;  // node numbers of the hosts before
    std::vector<bool> changed(g.nodes.size());
    Distances d;
    for (std::size_t t = 0; t < g.nodes.size(); t++) {
        if (forwards(g.nodes[t]))
            continue;
        std::vector<int> numbers;
        for (int n : phy_node_numbers(g.nodes[t]))
            if (claimed.insert(n).second)
                numbers.push_back(n);
        if (numbers.empty())
            continue;
        made.destinations += std::int64_t(numbers.size());
        search_from(g, int(t), d);
        for (int s : d.reached) {
            const auto si = std::size_t(s);
            if (s == int(t) || own[si].everything)
                continue;
            const Hop *h = first_hop(g, s, int(t), d);
            if (!h)
                continue;
            for (int n : numbers) {
                if (own[si].dests.count(n))
                    continue;
                route_add_made(table_of(g.nodes[si]), h->link, n, d.hops[si], d.delay_ns[si]);
                changed[si] = true;
                made.entries++;
            }
        }
    }
    for (std::size_t s = 0; s < g.nodes.size(); s++)
        if (changed[s] && forwards(g.nodes[s]))
            router_routes_changed(static_cast<ROUTERConnectiont *>(g.nodes[s]));
    return made;
}

} // namespace layersim
