// The routing table of the network model: maps the link a packet arrived
// over to its route and to its next link and hop. Created at start-up; no
// component of this system enters routes into it (physical layers route by
// their own entries from the world file's route lines).
#pragma once

#include <cstdint>

namespace layersim {

struct Component;
struct Htable;
struct list;

struct Route_key {
    Component *rk_last_link;
};

struct Route_info {
    Component *next_link;
    Component *next_hop;
    std::int32_t connection_type;
};

struct Route_rec {
    list *rr_route;
    Route_info rr_info;
};

constexpr int routing_table_buckets = 1117;

extern Htable *routing_table;

int rt_create();  // 1, or 0 when the table exists already
void rt_destroy();
Route_info *rt_lookup(Component *c, Htable *table);
int rt_make_route(list *route, int oneway);
list *rt_find_route(Component *c);
list *rt_is_in_route(Component *c);
int rt_delete_route(Component *c);

} // namespace layersim
