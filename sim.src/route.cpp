// The routing table.
#include "route.h"

#include "hash.h"
#include "list.h"
#include "log.h"

namespace layersim {

Htable *routing_table;

int rt_create()
{
    if (routing_table)
        return 0;
    routing_table = ht_create(routing_table_buckets, sizeof(Route_key), sizeof(Route_rec));
    return 1;
}

// The table lives until the process ends.
void rt_destroy()
{
}

Route_info *rt_lookup(Component *c, Htable *table)
{
    Route_key key{c};
    auto *rec = static_cast<Route_rec *>(ht_find(table, &key));
    return rec ? &rec->rr_info : nullptr;
}

// Routes are not entered into the table in this system.
int rt_make_route(list *, int)
{
    return 1;
}

list *rt_find_route(Component *)
{
    return nullptr;
}

list *rt_is_in_route(Component *)
{
    return nullptr;
}

int rt_delete_route(Component *c)
{
    list *route = rt_find_route(c);
    if (!route) {
        dbg_write(2, nullptr, "rt_delete_route: rt_find_route failed");
        return 0;
    }
    // Deleting the entry the iterator has just handed out leaves the walk intact.
    ht_iter_setup(routing_table);
    while (char *key = ht_iter(routing_table)) {
        auto *rec = reinterpret_cast<Route_rec *>(key + sizeof(Route_key));
        if (rec->rr_route == route && ht_delete(routing_table, key) != 1)
            dbg_write(2, nullptr, "rt_delete_route: ht_delete failed");
    }
    lq_delete(route);  // the cells; the components stay
    return 1;
}

} // namespace layersim
