// Interface stubs: routines that the system's interfaces name but that
// nothing in the simulator calls, or that have nothing to do. They are kept
// in one place so that the working code stays free of them, and so that
// tools and tests written against the interfaces still link.
#include "interface_stubs.h"

#include "alloc.h"
#include "component.h"
#include "hash.h"
#include "list.h"
#include "log.h"
#include "random.h"
#include "route.h"

#include <cctype>

namespace layersim {

struct Param;
struct TCPConnectiont;

// There is no world file writer: the front end's "save" reports that it is
// not supported before it would get here.
int save_whatever(list *, const char *, int, list *)
{
    return 1;
}

int save_world(list *comps, const char *filename, list *routes)
{
    return save_whatever(comps, filename, 0, routes);
}

int save_snapshot(list *comps, const char *filename, list *routes)
{
    return save_whatever(comps, filename, 1, routes);
}

// The graph windows print themselves (the canvas makes PostScript).
int create_PS_file(list *, const char *)
{
    return 1;
}

// A connection is never closed: a run ends when the clock passes the stop
// time.
void tcp_close_rcv(TCPConnectiont *)
{
}

void tcp_close_snd(TCPConnectiont *)
{
}

// The parameter log stays open until the process ends.
void log_param_close(Param *)
{
}

// Packets are not logged; the switch only remembers its position.
static int packet_logging;

int log_toggle_packet_logging()
{
    packet_logging = !packet_logging;
    return packet_logging;
}

// Utilities of the component interface that no component needs.
double random_range(double a, double b)
{
    return a + Tolm_random() / 2147483647.0 * (b - a);
}

void ucase(char *text)
{
    for (; *text; text++)
        *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

// The routing table: created at start-up, but physical layers route by their
// own entries from the world file's route lines, so nothing enters a route
// into it or looks one up.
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
        dbg_write(DBG_FAULT, nullptr, "rt_delete_route: rt_find_route failed");
        return 0;
    }
    // Deleting the entry the iterator has just handed out leaves the walk intact.
    ht_iter_setup(routing_table);
    while (char *key = ht_iter(routing_table)) {
        auto *rec = reinterpret_cast<Route_rec *>(key + sizeof(Route_key));
        if (rec->rr_route == route && ht_delete(routing_table, key) != 1)
            dbg_write(DBG_FAULT, nullptr, "rt_delete_route: ht_delete failed");
    }
    lq_delete(route);  // the cells; the components stay
    return 1;
}

} // namespace layersim
