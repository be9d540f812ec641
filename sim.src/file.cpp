// The world file reader: read_world() -> process_line() -> the line
// handlers, then conclude_components() applies the queued parameter lines.
#include "file.h"

#include "component.h"
#include "display.h"
#include "list.h"
#include "param.h"
#include "q.h"
#include "sim.h"
#include "subr.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace layersim {

// Lines come in pieces of at most 1023 characters: a longer line is handled
// as several lines, each counted in the line numbers.
constexpr int line_buffer_size = 1024;

// Set by the loop in read_world and printed by every line report.
static int LineNum;
static Component *current;     // created by the last "component" line, if any
static queue *current_params;  // its queue of Param_info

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

int create_PS_file(list *, const char *)
{
    return 1;
}

// A linear search on the exact name, so with duplicate names the earliest created component wins.
// The report has no line break.
Component *find_comp(const list *comps, const char *name)
{
    for (Component *c : chain<Component>(comps->l_head))
        if (std::strcmp(c->co_name, name) == 0)
            return c;
    std::printf("    Line %d: couldn't find component '%s' in list", LineNum, name);
    return nullptr;
}

// %32s reads at most 32 characters, so a longer name is split: its remainder is read as the type.
// The component is added at the tail, so the list keeps file order, which conclude_components
// relies on.
Component *create_component_of_type(const char *line, list *comps)
{
    char keyword[33], name[33], type[33];
    int x, y;
    if (std::sscanf(line, "%32s%32s%32s%d%d", keyword, name, type, &x, &y) != 5) {
        std::printf("    Line %d: expects component <name> <type> <xpos> <ypos>\n", LineNum);
        return nullptr;
    }
    const Component_type *t = find_component_type(type);
    if (!t) {
        std::printf("    Line %d: unknown type of component: %s\n", LineNum, type);
        return nullptr;
    }
    Component *c = reinterpret_cast<Component *>(t->action(nullptr, nullptr, EV_CREATE, nullptr, name));
    l_link_tail(comps, c);
    if (M.doX && t->icon)
        c->co_picture = t->icon(c, x, y);
    return c;
}

// The record is queued even when sscanf matches nothing. Fields not read stay zero, and a zero
// flag or type leaves the parameter's own value. A value is at most 60 characters, or empty when
// missing. Flags and kind are read as hexadecimal.
void get_param(const char *line, const char *keyword, queue *pq)
{
    auto *pi = sim_new_zeroed<Param_info>();
    qe_append(pq, pi);
    unsigned flags = 0, type = 0;
    if (std::strcmp(keyword, "pflags") == 0) {
        pi->pi_is_pflags = 1;
        std::sscanf(line, "%*s%x%x%hd%hd%hd%hd", &flags, &type, &pi->pi_x, &pi->pi_y,
                    &pi->pi_width, &pi->pi_height);
    } else {
        char value[61] = "";
        std::sscanf(line, "%*s%60s%x%x%hd%hd%hd%hd", value, &flags, &type, &pi->pi_x, &pi->pi_y,
                    &pi->pi_width, &pi->pi_height);
        pi->pi_value = static_cast<char *>(sim_malloc(std::strlen(value) + 1));
        std::strcpy(pi->pi_value, value);
    }
    pi->pi_flags = static_cast<std::int32_t>(flags);
    pi->pi_type = static_cast<std::int32_t>(type);
}

// Both names must be found. For "neighbor1" only name1's routine is asked, which makes the
// relation one-way. The line is drawn whenever both components exist, even when the neighbor is
// refused.
int make_neighbor(const char *line, const char *keyword, list *comps)
{
    char name1[33], name2[33];
    if (std::sscanf(line, "%*s%32s%32s", name1, name2) != 2) {
        std::printf("    Line %d: %s needs two names.\n", LineNum, keyword);
        return -1;
    }
    Component *c1 = find_comp(comps, name1);
    Component *c2 = find_comp(comps, name2);
    if (!c1 || !c2)
        return -1;
    // The second direction is asked only when the first was accepted.
    if (c1->co_action(nullptr, c1, EV_NEIGHBOR, nullptr, reinterpret_cast<caddr_t>(c2)) &&
        std::strcmp(keyword, "neighbor") == 0)
        c2->co_action(nullptr, c2, EV_NEIGHBOR, nullptr, reinterpret_cast<caddr_t>(c1));
    if (M.doX)
        show_neighbor_relation(c1, c2);
    return 0;
}

// The next whitespace-separated word at or after *p, of any length; *p
// moves past it. Empty at the end of the line.
static std::string next_word(char **p)
{
    char *s = *p;
    while (*s && std::isspace(static_cast<unsigned char>(*s)))
        s++;
    char *start = s;
    while (*s && !std::isspace(static_cast<unsigned char>(*s)))
        s++;
    *p = s;
    return std::string(start, s);
}

// "route" and "route1" are handled alike. Hops that are unknown or not neighbors of the last
// accepted hop are skipped. For example, in "route A B X C" with X unknown, B a neighbor of A and
// C a neighbor of B, the list is [B, C].
int make_route(char *line, list *comps)
{
    char *p = line;
    next_word(&p);  // the keyword
    std::string first_name = next_word(&p);
    if (first_name.empty())
        return -1;
    Component *first = find_comp(comps, first_name.c_str());
    if (!first)
        return -1;
    // The rest of the line, leading blanks and line break included.
    first->co_action(nullptr, first, EV_ROUTE, nullptr, p);

    list *route = l_create();
    Component *prev = first;
    for (std::string word = next_word(&p); !word.empty(); word = next_word(&p)) {
        Component *c = find_comp(comps, word.c_str());
        if (!c)
            continue;
        if (!find_neighbor(prev->co_neighbors, c)) {
            std::printf("   Line %d: route to a non-neighbor %s\n", LineNum, word.c_str());
            continue;
        }
        l_addt(route, reinterpret_cast<caddr_t>(c));
        prev = c;
    }
    // The list joins route_table even when it is empty.
    l_addt(route_table, reinterpret_cast<caddr_t>(route));
    return 0;
}

// '#' starts a comment only in the first column. A blank line has no word, so it is ignored with
// 0.
int process_line(char *line, list *comps, list *pqueues)
{
    if (line[0] == '#')
        return 0;
    char keyword[32];
    if (std::sscanf(line, "%31s", keyword) != 1)
        return 0;
    auto is = [&](const char *k) { return std::strcmp(keyword, k) == 0; };

    if (is("component")) {
        // When the component line fails, current becomes null, so the "param" lines after it are
        // rejected instead of going to the previous component.
        current = create_component_of_type(line, comps);
        current_params = nullptr;
        if (current) {
            // There is one queue per created component, in the same order as comps, because
            // conclude_components pairs them by position.
            current_params = q_create();
            l_addt(pqueues, reinterpret_cast<caddr_t>(current_params));
        }
        return current ? 0 : -1;
    }
    if (is("param") || is("pflags")) {
        if (!current) {
            std::printf("    Line %d: No component defined yet.\n", LineNum);
            return -1;
        }
        get_param(line, keyword, current_params);
        return 0;
    }
    if (is("neighbor") || is("neighbor1"))
        return make_neighbor(line, keyword, comps);
    if (is("route") || is("route1"))
        return make_route(line, comps);
    if (is("node-graph"))
        return make_node_graph(line);
    if (is("space-time"))
        return make_space_time(line);
    if (is("slow-start"))
        return make_slow_start(line);
    if (is("seq-number"))
        return make_seq_num(line);
    std::printf("    Line %d: unknown keyword %s in file. Skip.\n", LineNum, keyword);
    return -1;
}

// Applies one component's queued lines: a cursor walks its parameters in
// creation order; a "pflags" line takes the parameter at the cursor, a
// "param" line the next settable one; each line then moves the cursor on.
static void apply_params(Component *c, queue *pq)
{
    Param *cursor = reinterpret_cast<Param *>(c->co_params->q_head);
    for (Param_info *pi : chain<Param_info>(pq->q_head)) {
        if (!pi->pi_is_pflags) {
            while (cursor && !(cursor->p_flags & PARAM_SETTABLE))
                cursor = cursor->p_next;
            // Without an input routine the value is dropped, but the flags are still applied and
            // the cursor still moves. Example: with P1 not settable and P2 settable, "param v"
            // feeds P2, and a following "pflags" sets P3.
            if (cursor && cursor->p_input)
                cursor->p_input(cursor, pi->pi_value, c);
        }
        if (!cursor)
            return;  // past the last parameter: the remaining lines are dropped
        if (pi->pi_flags)
            cursor->p_flags = pi->pi_flags;
        if (pi->pi_type)
            cursor->p_display_type = pi->pi_type;
        cursor = cursor->p_next;
    }
}

void conclude_components(list *comps, list *pqueues)
{
    Component *c = reinterpret_cast<Component *>(comps->l_head);
    // Components and queues are walked in step, and the walk stops at the shorter list.
    for (l_elt *e = pqueues->l_head; c && e; c = c->co_next, e = e->le_next) {
        apply_params(c, reinterpret_cast<queue *>(e->le_data));
        if (M.doX)
            c->co_menu_up = 0;
    }
    for (l_elt *e = pqueues->l_head; e; e = e->le_next) {
        auto *pq = reinterpret_cast<queue *>(e->le_data);
        for (Param_info *pi : chain<Param_info>(pq->q_head)) {
            // pi_value is null for "pflags" records, and free ignores null.
            std::free(pi->pi_value);
            std::free(pi);
        }
    }
    l_obliterate(pqueues);  // the queue headers and the cells
}

void free_network(list *comps)
{
    // All relations are removed before any deletion, so no component still lists a deleted one.
    for (Component *c : chain<Component>(comps->l_head))
        while (auto *n = reinterpret_cast<Neighbor *>(c->co_neighbors->l_head))
            remove_neighbor(c, n->n_c);
    while (auto *c = reinterpret_cast<Component *>(comps->l_head)) {
        // The component is unlinked before EV_DELETE, so the list never holds a deleted record.
        l_unlink(comps, c);
        c->co_action(nullptr, c, EV_DELETE, nullptr, nullptr);
    }
    lq_delete(comps);
}

list *read_world(const char *filename)
{
    list *comps = l_create();
    // This clears the previous file's component, so that file's "param" lines cannot reach this
    // network.
    current = nullptr;
    current_params = nullptr;
    // The file is closed on every return path.
    std::unique_ptr<FILE, int (*)(FILE *)> fp(std::fopen(filename, "r"), std::fclose);
    if (!fp) {
        std::printf("read_world:  couldn't open world file '%s'", filename);
        lq_delete(comps);
        return nullptr;
    }
    list *pqueues = l_create();
    char line[line_buffer_size];
    // A piece of a long line is parsed as a line of its own, with its first word taken as the
    // keyword.
    for (LineNum = 1; std::fgets(line, sizeof line, fp.get()); LineNum++)
        process_line(line, comps, pqueues);
    conclude_components(comps, pqueues);
    fp.reset();
    // Drops the tracks of any earlier network and starts an empty table.
    if (M.doX)
        init_route_activity();
    return comps;
}

} // namespace layersim
