// Checked allocation, and the neighbor and component operations shared by
// every component type.
#include "subr.h"

#include "component.h"
#include "list.h"
#include "log.h"
#include "param.h"
#include "q.h"
#include "random.h"

#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace layersim {

// Writes the text unformatted and flushes standard error so the message is out before std::abort
// ends the process; abort runs no atexit handlers.
void zor_panic(const char *s)
{
    std::fputs(s, stderr);
    std::fflush(stderr);
    std::abort();
}

// A request of 0 bytes may legally give null; ask for one byte instead so
// that null always means exhaustion.
void *sim_malloc(std::size_t size)
{
    void *p = std::malloc(size ? size : 1);
    if (!p)
        zor_panic("No memory\n");
    return p;
}

// Each zero count is raised to one, so even a request for nothing gets a real block and a null
// result can only mean the memory is exhausted.
void *sim_calloc(std::size_t nelem, std::size_t elsize)
{
    void *p = std::calloc(nelem ? nelem : 1, elsize ? elsize : 1);
    if (!p)
        zor_panic("No memory\n");
    return p;
}

// A size of 0 becomes 1, so the block is kept rather than possibly freed with a null result that
// would be taken for exhaustion.
void *sim_realloc(void *ptr, std::size_t size)
{
    void *p = std::realloc(ptr, size ? size : 1);
    if (!p)
        zor_panic("No memory\n");
    return p;
}

} // namespace layersim

// ---------------------------------------------------------------------------
// Neighbors and components.

namespace layersim {

// A linear walk of the list in order that stops at the first neighbor entry pointing at c; null
// when c is not in the list.
Neighbor *find_neighbor(const list *l, const Component *c)
{
    for (Neighbor *n : chain<Neighbor>(l->l_head))
        if (n->n_c == c)
            return n;
    return nullptr;
}

// The checks run in a fixed order: capacity, then duplicates, then class. A max_num_neighbors
// below 1 means no limit, and a num_classes below 1 accepts any class. For example, with a limit
// of 2 and two neighbors already attached, the call is refused before any class is read. On
// success a zeroed Neighbor is appended at the tail.
Neighbor *add_neighbor(Component *c, Component *neighc, int max_num_neighbors, int num_classes,
                       ...)
{
    list *nl = c->co_neighbors;
    if (max_num_neighbors >= 1 && nl->l_len >= max_num_neighbors) {
        dbg_write(2, c, "cannot attach more than %d neighbors", max_num_neighbors);
        return nullptr;
    }
    if (find_neighbor(nl, neighc)) {
        dbg_write(2, c, "attempt to attach '%s' twice as neighbor", neighc->co_name);
        return nullptr;
    }
    if (num_classes >= 1) {
        bool legal = false;
        va_list ap;
        va_start(ap, num_classes);
        for (int i = 0; i < num_classes; i++)
            legal |= va_arg(ap, int) == neighc->co_class;
        va_end(ap);
        if (!legal) {
            dbg_write(2, c, "attempt to attach '%s'--not a legal neighbor", neighc->co_name);
            return nullptr;
        }
    }
    Neighbor *n = sim_new_zeroed<Neighbor>();
    n->n_c = neighc;
    l_link_tail(nl, n);
    dbg_write(1, c, "added '%s' as neighbor", neighc->co_name);
    return n;
}

// The parameter leaves the component's queue before it is freed, so the queue never holds a freed
// entry. A null pointer means the neighbor had no such parameter.
static void release_neighbor_param(Component *c, Param *p)
{
    if (!p)
        return;
    qe_del(c->co_params, p);
    std::free(p);
}

// Returns 1 once the entry and everything it owns are freed, and 0, after a level-2 message, when
// neighc is not a neighbor.
int remove_neighbor(Component *c, Component *neighc)
{
    list *nl = c->co_neighbors;
    Neighbor *n = find_neighbor(nl, neighc);
    if (!n) {
        dbg_write(2, c, "tried to remove nonexistant neighbor '%s'", neighc->co_name);
        return 0;
    }
    l_unlink(nl, n);
    if (n->n_pq)
        lq_delete(n->n_pq);
    release_neighbor_param(c, n->n_p);
    release_neighbor_param(c, n->n_pp);
    std::free(n->n_data);
    std::free(n);
    dbg_write(1, c, "removed '%s' from neighbor list", neighc->co_name);
    return 1;
}

void comp_delete(Component *c)
{
    // Each neighbor's own action is asked to drop c, with c as the event argument; a zero result
    // is only logged.
    for (Neighbor *n : chain<Neighbor>(c->co_neighbors->l_head))
        if (!n->n_c->co_action(c, n->n_c, EV_UNNEIGHBOR, nullptr, reinterpret_cast<caddr_t>(c)))
            dbg_write(2, c, "couldn't remove self from a neighbor while deleting");
    lq_delete(c->co_neighbors);
    lq_delete(c->co_params);
    std::free(c);
}

// The whole size bytes are zeroed, so a larger type that begins with a Component starts with every
// field cleared. The name is cut to fit co_name, and a null name becomes empty.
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

// The search follows neighbor-list order, so with two neighbors of the same class the one attached
// first is returned.
Component *first_neighbor(const Component *c, short cls)
{
    for (Neighbor *n : chain<Neighbor>(c->co_neighbors->l_head))
        if (n->n_c->co_class == cls)
            return n->n_c;
    return nullptr;
}

// path is a list of Component pointers, as make_route builds them. The result is null for a null
// path or an empty list.
Component *last_hop(caddr_t path)
{
    const list *l = reinterpret_cast<const list *>(path);
    return l && l->l_tail ? reinterpret_cast<Component *>(l->l_tail->le_data) : nullptr;
}

// Skips to the first digit and reads that run only, so "phy12x" gives 12 and a word with no digits
// gives 0. Overlong runs saturate at INT_MAX.
int get_number_from_string(const char *word)
{
    while (*word && !std::isdigit(static_cast<unsigned char>(*word)))
        word++;
    long long n = 0;
    for (; std::isdigit(static_cast<unsigned char>(*word)) && n <= INT_MAX; word++)
        n = n * 10 + (*word - '0');
    return n <= INT_MAX ? int(n) : INT_MAX;
}

// The bounds are inclusive, and NaN fails both of them. An unusable value is overwritten in the
// parameter itself and logged, so later reads also get the fallback.
double usable_double(Component *c, Param *p, double lo, double hi, double fallback)
{
    double v = p->u.d;
    if (v >= lo && v <= hi)
        return v;
    dbg_write(2, c, "%s = %g is not usable, using %g", p->p_name, v, fallback);
    p->u.d = fallback;
    log_param(c, p);
    return fallback;
}

int usable_int(Component *c, Param *p, int lo, int hi, int fallback)
{
    int v = p->u.i;
    if (v >= lo && v <= hi)
        return v;
    dbg_write(2, c, "%s = %d is not usable, using %d", p->p_name, v, fallback);
    p->u.i = fallback;
    log_param(c, p);
    return fallback;
}

// Scales Tolm_random()'s value over 2147483647 into the span from a to b; a value of 0 gives
// exactly a.
double random_range(double a, double b)
{
    return a + Tolm_random() / 2147483647.0 * (b - a);
}

// Converts in place; the cast keeps toupper defined for negative char values.
void ucase(char *text)
{
    for (; *text; text++)
        *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

} // namespace layersim
