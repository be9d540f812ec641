// The generic component record and the action routine through which every
// component is driven, by queued events and by direct management calls alike.
#pragma once

#include "chain.h"
#include "list.h"
#include "eventdefs.h"
#include "types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace layersim {

struct list;
struct queue;
struct PDU_TYPE;
struct Param;
struct XComponent;  // the component's icon, drawn by the front end
struct Component;

// Action routine: (source, destination, event code, PDU, argument). A code
// the routine does not handle is answered with 0.
using PFP = caddr_t (*)(Component *src, Component *cn, Evtype type, PDU_TYPE *pdu, caddr_t arg);

enum : short { APP_CLASS = 0, TCP_CLASS = 1, DLC_CLASS = 2, PHY_CLASS = 3, LINK_CLASS = 4 };
enum : short {
    APPLICATION_LAYER_TYPE = 0,
    TCP_LAYER_TYPE = 1,
    DLC_LAYER_TYPE = 2,
    PHYSICAL_LAYER_TYPE = 3,
    LINK_TYPE = 4,
    ROUTER_TYPE = 5,  // of the physical layers' class: links join it as one
};

constexpr std::size_t component_name_size = 40;

// The common prefix of the five component records, which derive from it.
struct Component {
    Component *co_next;  // network list
    Component *co_prev;
    std::int16_t co_class;
    std::int16_t co_type;
    char co_name[component_name_size];
    PFP co_action;
    XComponent *co_picture;  // null without a display
    list *co_neighbors;      // intrusive chain of Neighbor records
    std::int16_t co_menu_up;
    std::int16_t co_big_menu;
    queue *co_params;        // intrusive chain of Param records, creation order
    std::int32_t iq_length;
    std::int32_t iq_limit;
};
using COMPONENT = Component;

// A component record of a protocol type derives from Component (single,
// non-virtual inheritance, so the Component sits at offset 0 and converts
// both ways with static_cast); the type's own fields follow the common
// display flag and "Name" parameter. Records stay plain data.
template <typename Record> constexpr bool is_component_record()
{
    return std::is_base_of_v<Component, Record> && !std::is_polymorphic_v<Record> &&
           std::is_trivially_copyable_v<Record>;
}

struct Neighbor {
    Neighbor *n_next;
    Neighbor *n_prev;
    Component *n_c;       // the neighbor component
    queue *n_pq;          // per-neighbor packet queue; released with the neighbor
    std::int16_t n_busy;
    double n_prev_sample;
    Param *n_p;           // per-neighbor parameters, also in the component's
    Param *n_pp;          // parameter queue; released with the neighbor
    Param *n_ppp;         // not released with the neighbor
    caddr_t n_data;       // released with the neighbor
};
using NEIGHBOR = Neighbor;

using Icon_routine = XComponent *(*)(Component *c, int x, int y);

// Which neighbors a type accepts: at most max_neighbors of them (0: no
// limit), each of one of the listed classes (none listed: any class).
struct Neighbor_rules {
    int max_neighbors;
    int num_classes;
    std::int16_t classes[2];
};

// A component type. The first four fields are what the world file sees;
// the rest is what the management events that every type answers alike
// need to know of it (see manage_component in the type table's unit).
struct Component_type {
    char _typename[component_name_size];
    std::int16_t _class;
    PFP action;
    Icon_routine icon;
    Component *(*create)(const char *name);  // EV_CREATE: the new record
    void (*release)(Component *c);           // EV_DELETE: the type's own tail; may be null
    Neighbor_rules neighbors;
    // EV_HOPS: the neighbors a packet coming from prev (null: from
    // nowhere) may go to next.
    list *(*hops)(Component *c, Component *prev);
    const char *trace_name;  // "DLC layer": the level-30 line per event
};

// The table of component types, indexed by type; the first entry with an
// empty name ends it.
extern Component_type component_types[];
// The entry whose name equals typename exactly, or null.
const Component_type *find_component_type(const char *type_name);

// Attaches neighc at the end of c's neighbor list unless c already has
// max_num_neighbors (when at least 1), neighc is already there, or neighc's
// class is not among the num_classes class values that follow (when at
// least 1). Gives the new record, or null when refused (reported at level 2).
// The relation is one-way.
Neighbor *add_neighbor(Component *c, Component *neighc, int max_num_neighbors, int num_classes,
                       ...);
// add_neighbor with the limits given as data.
Neighbor *attach_neighbor(Component *c, Component *neighc, const Neighbor_rules &rules);
// Detaches and releases neighc's record: 1, or 0 when it was not a neighbor.
int remove_neighbor(Component *c, Component *neighc);
Neighbor *find_neighbor(const list *l, const Component *c);
// c's first neighbor, in list order, of class cls and with the name, or null.
Component *find_neighbor_named(const Component *c, short cls, const char *name);
// To be called after a component's name changed: the answers of
// find_neighbor_named follow the names.
void component_renamed();
// Asks every neighbor to forget c, then releases c with its neighbors and
// parameters. c must already be out of the network list.
void comp_delete(Component *c);

// What every type's EV_CREATE does first: a zeroed record of size bytes
// with the name (cut to 39 characters), an empty neighbor list and
// parameter queue, class and type cls, and the action routine. Never null.
Component *comp_create(std::size_t size, const char *name, short cls, PFP action);
template <typename Record> Record *comp_create(const char *name, short cls, PFP action)
{
    static_assert(is_component_record<Record>());
    return static_cast<Record *>(comp_create(sizeof(Record), name, cls, action));
}
// The "Name" parameter every component has first (the name text routines
// and input, flags 0x32).
Param *name_param(Component *c);

// A setting from a world file that the arithmetic cannot use (outside
// [lo, hi], or not a number): reported at level 2 with the component's name,
// the parameter's label and the value, and replaced by the fallback, which
// is returned. A usable value is returned unchanged.
double usable_double(Component *c, Param *p, double lo, double hi, double fallback);
int usable_int(Component *c, Param *p, int lo, int hi, int fallback);
// A refused value as a message shows it: as "%g" writes it when that reads
// back as the value, else with the digits that tell it from its neighbors
// ("1000000.0000001", not the "1e+06" of the limit it passed).
std::string double_text(double v);

// Every layer takes this long to pass a PDU on to its neighbor.
constexpr tick_t layer_pass_ticks = 10;

// Hands pdu from a component to its neighbor `to`, where it arrives as
// EV_RECEIVE after delay ticks; the PDU passes with the event. The viewer
// is told of every hand-over except a TCP's, whose segments and data it
// learns of from the TCP's own reports.
void deliver(Component *from, Component *to, tick_t delay, PDU_TYPE *pdu);

// Action routine results.
template <typename T> caddr_t as_result(T *p)
{
    return reinterpret_cast<caddr_t>(p);
}
inline caddr_t as_result(int v)
{
    return reinterpret_cast<caddr_t>(static_cast<std::intptr_t>(v));
}

// The first neighbor of class cls, in neighbor-list order, or null: a
// layer's neighbor above or below it.
Component *first_neighbor(const Component *c, short cls);

// The previous hop of an EV_HOPS query: the last component of the path, a
// cell list; null for an empty path.
Component *last_hop(caddr_t path);
// A new cell list of c's neighbor components for which keep() holds, in
// neighbor-list order.
template <typename Keep> list *neighbors_where(const Component *c, Keep keep);
// The hops of a component that passes on what comes from a neighbor of
// class from: every other neighbor; nothing for what comes from elsewhere.
list *neighbors_past(const Component *c, const Component *prev, short from);

// The node number in a name: the decimal number that starts at its first
// digit (app12 gives 12; a minus sign is skipped like any other non-digit);
// 0 for a name without a digit. Values past the int range give INT_MAX.
int get_number_from_string(const char *word);

// The next blank-separated word of the text, of any length; the text moves
// past it. Empty at the end of the text.
std::string next_word(const char *&text);

double random_range(double a, double b);
void ucase(char *text);

// Iteration over an intrusive chain whose records begin with their next
// link: for (Neighbor *n : chain<Neighbor>(c->co_neighbors->l_head)) ...
// The record just handed out may be unlinked before the next step.
template <typename T> struct chain {
    void *head;
    explicit chain(const void *h) : head(const_cast<void *>(h)) {}
    struct iterator {
        void *cur, *next;
        explicit iterator(void *c) : cur(c), next(c ? chain_next(c) : nullptr) {}
        T *operator*() const { return static_cast<T *>(cur); }
        iterator &operator++()
        {
            cur = next;
            next = cur ? chain_next(cur) : nullptr;
            return *this;
        }
        bool operator!=(const iterator &o) const { return cur != o.cur; }
    };
    iterator begin() const { return iterator(head); }
    iterator end() const { return iterator(nullptr); }
};

template <typename Keep> list *neighbors_where(const Component *c, Keep keep)
{
    list *hops = l_create();
    for (Neighbor *n : chain<Neighbor>(c->co_neighbors->l_head))
        if (keep(n->n_c))
            l_addt(hops, reinterpret_cast<caddr_t>(n->n_c));
    return hops;
}

} // namespace layersim
