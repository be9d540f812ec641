// The neighbor and component operations shared by every component type.
#include "component.h"

#include "alloc.h"
#include "clock.h"
#include "display.h"
#include "event.h"
#include "list.h"
#include "log.h"
#include "param.h"
#include "pdu.h"
#include "q.h"

#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

namespace layersim {

// A component with many neighbors (the router of a large network has a
// link per host) is asked again and again whether a component is among
// them, and which of them has a name: for every neighbor line and route
// line of its world file. A walk of the list each time makes reading such a
// network quadratic, so a list that reaches indexed_from neighbors gets an
// index, kept up to date by every attachment and removal (the only ways in
// and out of a neighbor list) and dropped when the list is emptied or its
// component deleted.
constexpr int indexed_from = 32;

struct NeighborIndex {
    std::unordered_map<const Component *, Neighbor *> by_component;
    // The first neighbor of each class and name, in list order; made on
    // demand, and made again after a removal or once any component has been
    // renamed (renamings then differs from names_as_of).
    std::unordered_map<std::string, Neighbor *> first_by_name;
    unsigned names_as_of = 0;  // 0: not made
};
static std::unordered_map<const list *, NeighborIndex> neighbor_indexes;
static unsigned renamings = 1;

void component_renamed()
{
    renamings++;
}

static std::string name_key(short cls, const char *name)
{
    return std::to_string(cls) + ' ' + name;
}

static NeighborIndex *index_of(const list *l)
{
    if (neighbor_indexes.empty())
        return nullptr;
    auto it = neighbor_indexes.find(l);
    return it == neighbor_indexes.end() ? nullptr : &it->second;
}

// After n was linked at the tail of l.
static void index_attached(list *l, Neighbor *n)
{
    NeighborIndex *ix = index_of(l);
    if (!ix && l->l_len >= indexed_from) {
        ix = &neighbor_indexes[l];
        for (Neighbor *m : chain<Neighbor>(l->l_head))
            ix->by_component.emplace(m->n_c, m);
        return;
    }
    if (!ix)
        return;
    ix->by_component.emplace(n->n_c, n);
    if (ix->names_as_of == renamings)
        ix->first_by_name.emplace(name_key(n->n_c->co_class, n->n_c->co_name), n);
}

Neighbor *find_neighbor(const list *l, const Component *c)
{
    if (l->l_len >= indexed_from)
        if (NeighborIndex *ix = index_of(l)) {
            auto it = ix->by_component.find(c);
            return it == ix->by_component.end() ? nullptr : it->second;
        }
    for (Neighbor *n : chain<Neighbor>(l->l_head))
        if (n->n_c == c)
            return n;
    return nullptr;
}

Component *find_neighbor_named(const Component *c, short cls, const char *name)
{
    const list *l = c->co_neighbors;
    if (l->l_len >= indexed_from)
        if (NeighborIndex *ix = index_of(l)) {
            if (ix->names_as_of != renamings) {
                ix->first_by_name.clear();
                for (Neighbor *n : chain<Neighbor>(l->l_head))
                    ix->first_by_name.emplace(name_key(n->n_c->co_class, n->n_c->co_name), n);
                ix->names_as_of = renamings;
            }
            auto it = ix->first_by_name.find(name_key(cls, name));
            return it == ix->first_by_name.end() ? nullptr : it->second->n_c;
        }
    for (Neighbor *n : chain<Neighbor>(l->l_head))
        if (n->n_c->co_class == cls && std::strcmp(n->n_c->co_name, name) == 0)
            return n->n_c;
    return nullptr;
}

// The checks in this order: the limit, a second attachment, the class.
static Neighbor *attach(Component *c, Component *neighc, int max_num_neighbors, int num_classes,
                        const int *classes)
{
    list *nl = c->co_neighbors;
    if (max_num_neighbors >= 1 && nl->l_len >= max_num_neighbors) {
        dbg_write(DBG_FAULT, c, "cannot attach more than %d neighbors", max_num_neighbors);
        return nullptr;
    }
    if (find_neighbor(nl, neighc)) {
        dbg_write(DBG_FAULT, c, "attempt to attach '%s' twice as neighbor", neighc->co_name);
        return nullptr;
    }
    if (num_classes >= 1) {
        bool legal = false;
        for (int i = 0; i < num_classes; i++)
            legal |= classes[i] == neighc->co_class;
        if (!legal) {
            dbg_write(DBG_FAULT, c, "attempt to attach '%s'--not a legal neighbor", neighc->co_name);
            return nullptr;
        }
    }
    Neighbor *n = sim_new_zeroed<Neighbor>();
    n->n_c = neighc;
    l_link_tail(nl, n);
    index_attached(nl, n);
    dbg_write(DBG_INFO, c, "added '%s' as neighbor", neighc->co_name);
    return n;
}

Neighbor *add_neighbor(Component *c, Component *neighc, int max_num_neighbors, int num_classes,
                       ...)
{
    constexpr int max_classes = LINK_CLASS + 1;  // more would repeat a class
    int classes[max_classes];
    int n = num_classes < max_classes ? num_classes : max_classes;
    va_list ap;
    va_start(ap, num_classes);
    for (int i = 0; i < n; i++)
        classes[i] = va_arg(ap, int);
    va_end(ap);
    return attach(c, neighc, max_num_neighbors, n, classes);
}

Neighbor *attach_neighbor(Component *c, Component *neighc, const Neighbor_rules &rules)
{
    int classes[2] = {rules.classes[0], rules.classes[1]};
    return attach(c, neighc, rules.max_neighbors, rules.num_classes, classes);
}

void deliver(Component *from, Component *to, tick_t delay, PDU_TYPE *pdu)
{
    if (from->co_class != TCP_CLASS)
        display().hand_over(from, to, delay, pdu->color);
    ev_enqueue(EV_RECEIVE, from, to, event_standard_time + delay, to->co_action, pdu, nullptr);
}

static void release_neighbor_param(Component *c, Param *p)
{
    if (!p)
        return;
    qe_del(c->co_params, p);
    std::free(p);
}

int remove_neighbor(Component *c, Component *neighc)
{
    list *nl = c->co_neighbors;
    Neighbor *n = find_neighbor(nl, neighc);
    if (!n) {
        dbg_write(DBG_FAULT, c, "tried to remove nonexistant neighbor '%s'", neighc->co_name);
        return 0;
    }
    l_unlink(nl, n);
    if (NeighborIndex *ix = index_of(nl)) {
        ix->by_component.erase(neighc);
        ix->names_as_of = 0;
        if (!nl->l_len)
            neighbor_indexes.erase(nl);  // nothing left behind by an emptied list
    }
    if (n->n_pq)
        lq_delete(n->n_pq);
    release_neighbor_param(c, n->n_p);
    release_neighbor_param(c, n->n_pp);
    std::free(n->n_data);
    std::free(n);
    dbg_write(DBG_INFO, c, "removed '%s' from neighbor list", neighc->co_name);
    return 1;
}

void comp_delete(Component *c)
{
    for (Neighbor *n : chain<Neighbor>(c->co_neighbors->l_head))
        if (!n->n_c->co_action(c, n->n_c, EV_UNNEIGHBOR, nullptr, reinterpret_cast<caddr_t>(c)))
            dbg_write(DBG_FAULT, c, "couldn't remove self from a neighbor while deleting");
    neighbor_indexes.erase(c->co_neighbors);
    lq_delete(c->co_neighbors);
    lq_delete(c->co_params);
    std::free(c->co_picture);  // the viewer's icon record lives as long as its component
    std::free(c);
}

Component *comp_create(std::size_t size, const char *name, short cls, PFP action)
{
    auto *c = static_cast<Component *>(sim_calloc(1, size));
    std::snprintf(c->co_name, sizeof c->co_name, "%s", name ? name : "");
    c->co_neighbors = l_create();
    c->co_params = q_create();
    c->co_class = c->co_type = cls;
    c->co_action = action;
    return c;
}

Param *name_param(Component *c)
{
    return param_init(c, "Name", nullptr, make_name_text, make_short_name_text, param_input_name,
                      0, 0x32, 0.0);
}

Component *first_neighbor(const Component *c, short cls)
{
    for (Neighbor *n : chain<Neighbor>(c->co_neighbors->l_head))
        if (n->n_c->co_class == cls)
            return n->n_c;
    return nullptr;
}

list *neighbors_past(const Component *c, const Component *prev, short from)
{
    const bool passes = prev && prev->co_class == from;
    return neighbors_where(c, [&](Component *n) { return passes && n != prev; });
}

Component *last_hop(caddr_t path)
{
    const list *l = reinterpret_cast<const list *>(path);
    return l && l->l_tail ? reinterpret_cast<Component *>(l->l_tail->le_data) : nullptr;
}

int get_number_from_string(const char *word)
{
    while (*word && !std::isdigit(static_cast<unsigned char>(*word)))
        word++;
    long long n = 0;
    for (; std::isdigit(static_cast<unsigned char>(*word)) && n <= INT_MAX; word++)
        n = n * 10 + (*word - '0');
    return n <= INT_MAX ? int(n) : INT_MAX;
}

std::string next_word(const char *&text)
{
    while (*text && std::isspace(static_cast<unsigned char>(*text)))
        text++;
    const char *start = text;
    while (*text && !std::isspace(static_cast<unsigned char>(*text)))
        text++;
    return std::string(start, text);
}

std::string double_text(double v)
{
    char text[32];
    for (int digits = 6; digits < 17; digits++) {
        std::snprintf(text, sizeof text, "%.*g", digits, v);
        if (!(std::strtod(text, nullptr) != v))  // NaNs never compare equal
            return text;
    }
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// The fallback for a value outside [lo, hi] (a NaN is outside any range).
template <typename T> static T usable(Component *c, Param *p, T &value, T lo, T hi, T fallback)
{
    T v = value;
    if (v >= lo && v <= hi)
        return v;
    if constexpr (std::is_same_v<T, double>)
        param_fault(c, p, " = %s is not usable, using %g", double_text(v).c_str(), fallback);
    else
        param_fault(c, p, " = %d is not usable, using %d", v, fallback);
    value = fallback;
    log_param(c, p);
    return fallback;
}

double usable_double(Component *c, Param *p, double lo, double hi, double fallback)
{
    return usable(c, p, p->u.d, lo, hi, fallback);
}

int usable_int(Component *c, Param *p, int lo, int hi, int fallback)
{
    return usable(c, p, p->u.i, lo, hi, fallback);
}

} // namespace layersim
