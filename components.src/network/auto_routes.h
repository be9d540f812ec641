// Routes computed for a world ("route auto"): route entries for every
// physical layer and router along shortest paths. The world reader calls
// auto_routes_make() once the file is read and its values applied.
#pragma once

#include <cstdint>

namespace layersim {

struct list;

struct AutoRoutes {
    std::int64_t entries = 0;       // added to the tables
    std::int64_t destinations = 0;  // hosts' node numbers routed to
};

// For every physical layer and router of the network, an entry for each
// node number of each host it can reach (phy_node_numbers) that it has no
// entry of its own for, over the first link of a shortest path: fewest
// links, then the least sum of their delays, then the link that comes
// first among the component's neighbors (the order of the neighbor
// lines). Routers forward, physical layers do not: a path passes through
// routers only. A router's "default" entry is its own for every node, so
// it gets no entry made. A node number that two hosts answer to is
// routed to the first of them in the network's order.
//
// Cost: one breadth-first search per host over the physical layers,
// routers and links, O(H (V + E)); the entries, one per source and
// reachable number, are the bulk of the memory (about 110 bytes each: a
// dumbbell of 1000 hosts gets a million, in 0.5 s).
AutoRoutes auto_routes_make(list *comps);

} // namespace layersim
