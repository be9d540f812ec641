// The world file reader: read_world() -> process_line() -> the line
// handlers, then conclude_components() applies the queued parameter lines.
#include "file.h"

#include "alloc.h"
#include "auto_routes.h"
#include "component.h"
#include "display.h"
#include "list.h"
#include "log.h"
#include "param.h"
#include "q.h"
#include "run.h"
#include "sim.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace layersim {

// Lines come in pieces of at most 1023 characters: a longer line is handled
// as several lines, each counted in the line numbers.
constexpr int line_buffer_size = 1024;

// Everything one reading of a world file keeps between its lines.
struct World_reader {
    list *comps;            // the network being built, in file order
    list *pqueues;          // one queue of Param_info per component, in the same order
    int line_num;
    Component *current;     // created by the last "component" line, if any
    queue *current_params;  // its queue of Param_info
    // The components by name; with two of one name the first is found, as
    // a walk of the list would find it. Names cannot change while the file
    // is read: "param" lines are applied after its last line.
    std::unordered_map<std::string, Component *> by_name;
    int lines_reported;     // lines that drew a message
    int last_reported;      // the line of the last message
    bool unknown_type;      // a component line named a type there is none of
    bool route_auto;        // a "route auto" line: routes are made after the last line
    World_report *report;   // null: the messages go to the terminal only
};

static void note(World_reader &r, int line, std::string text)
{
    if (r.report)
        r.report->messages.push_back({line, std::move(text)});
}

// The terminal's text of a message as a list beside the line numbers shows
// it: without the indent, the "Line N:" it begins with, or the line break.
static std::string without_line_number(const std::string &text, int line)
{
    std::size_t b = text.find_first_not_of(' ');
    std::string s = b == std::string::npos ? std::string() : text.substr(b);
    std::string prefix = "Line " + std::to_string(line) + ": ";
    if (s.compare(0, prefix.size(), prefix) == 0)
        s.erase(0, prefix.size());
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// A message about the line being read, on standard output with the trace;
// a report gets it too, as shown (or, when shown is null, as written without
// its line number). Each line that draws one counts once.
static void vcomplain(World_reader &r, const char *shown, const char *format, va_list ap)
    __attribute__((format(printf, 3, 0)));
static void vcomplain(World_reader &r, const char *shown, const char *format, va_list ap)
{
    if (r.last_reported != r.line_num) {
        r.last_reported = r.line_num;
        r.lines_reported++;
    }
    std::string text = format_text(format, ap);
    trace_text("%s", text.c_str());
    note(r, r.line_num, shown ? std::string(shown) : without_line_number(text, r.line_num));
}

static void complain(World_reader &r, const char *format, ...) __attribute__((format(printf, 2, 3)));
static void complain(World_reader &r, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vcomplain(r, nullptr, format, ap);
    va_end(ap);
}

// A message about how the line being read was taken, which does not make
// it a skipped line.
static void tell(World_reader &r, const char *format, ...) __attribute__((format(printf, 2, 3)));
static void tell(World_reader &r, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string text = format_text(format, ap);
    va_end(ap);
    trace_text("%s", text.c_str());
    note(r, r.line_num, without_line_number(text, r.line_num));
}

// complain, with a text of its own for the report: for messages whose
// terminal text names routines rather than what is wrong with the line.
static void complain_as(World_reader &r, const std::string &shown, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
static void complain_as(World_reader &r, const std::string &shown, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vcomplain(r, shown.c_str(), format, ap);
    va_end(ap);
}

// A component's refusal (of a value, of a neighbor) while the file is
// read belongs to the line being applied; the report keeps the line apart
// from a refused value's text, which names it.
static void tap_fault(const Component *c, const char *text, void *data)
{
    auto &r = *static_cast<World_reader *>(data);
    std::string s = without_line_number(text, r.line_num);
    note(r, r.line_num, c ? std::string(c->co_name) + ": " + s : s);
}

// Words of a line longer than the fields they are read into would be cut
// in two, the rest read as the next field: such a line is reported and
// skipped. Each limit is the field width of the next word after the
// keyword, with the name the message gives the field.
static bool word_too_long(World_reader &r, const char *line,
                          std::initializer_list<std::pair<std::size_t, const char *>> limits)
{
    const char *p = line;
    auto next = [&p]() {
        while (*p && std::isspace(static_cast<unsigned char>(*p)))
            p++;
        const char *start = p;
        while (*p && !std::isspace(static_cast<unsigned char>(*p)))
            p++;
        return std::size_t(p - start);
    };
    next();  // the keyword
    for (auto [limit, what] : limits) {
        std::size_t n = next();
        if (n > limit) {
            complain(r, "    Line %d: %s longer than %zu characters. Skip.\n", r.line_num, what,
                     limit);
            return true;
        }
    }
    return false;
}

static Component *find_comp(World_reader &r, const char *name)
{
    auto it = r.by_name.find(name);
    if (it != r.by_name.end())
        return it->second;
    complain(r, "    Line %d: couldn't find component '%s' in list\n", r.line_num, name);
    return nullptr;
}

static Component *create_component_of_type(World_reader &r, const char *line)
{
    char keyword[33], name[33], type[33];
    int x, y;
    if (word_too_long(r, line, {{32, "name"}, {32, "type"}}))
        return nullptr;
    if (std::sscanf(line, "%32s%32s%32s%d%d", keyword, name, type, &x, &y) != 5) {
        complain(r, "    Line %d: expects component <name> <type> <xpos> <ypos>\n", r.line_num);
        return nullptr;
    }
    const Component_type *t = find_component_type(type);
    if (!t) {
        complain(r, "    Line %d: unknown type of component: %s\n", r.line_num, type);
        r.unknown_type = true;
        return nullptr;
    }
    Component *c = reinterpret_cast<Component *>(t->action(nullptr, nullptr, EV_CREATE, nullptr, name));
    l_link_tail(r.comps, c);
    r.by_name.emplace(c->co_name, c);
    if (t->icon)
        c->co_picture = t->icon(c, x, y);
    return c;
}

static void get_param(World_reader &r, const char *line, const char *keyword, queue *pq)
{
    auto *pi = sim_new_zeroed<Param_info>();
    pi->pi_line = r.line_num;
    qe_append(pq, pi);
    unsigned flags = 0, type = 0;
    // A value too long to read is not applied, but its line still takes its
    // parameter's place, so that the lines after it set what they were
    // written for.
    if (std::strcmp(keyword, "param") == 0 && word_too_long(r, line, {{60, "value"}}))
        return;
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

static int make_neighbor(World_reader &r, const char *line, const char *keyword)
{
    char name1[33], name2[33];
    if (word_too_long(r, line, {{32, "name"}, {32, "name"}}))
        return -1;
    if (std::sscanf(line, "%*s%32s%32s", name1, name2) != 2) {
        complain(r, "    Line %d: %s needs two names.\n", r.line_num, keyword);
        return -1;
    }
    Component *c1 = find_comp(r, name1);
    Component *c2 = find_comp(r, name2);
    if (!c1 || !c2)
        return -1;
    // The second direction is asked only when the first was accepted.
    if (c1->co_action(nullptr, c1, EV_NEIGHBOR, nullptr, reinterpret_cast<caddr_t>(c2)) &&
        std::strcmp(keyword, "neighbor") == 0)
        c2->co_action(nullptr, c2, EV_NEIGHBOR, nullptr, reinterpret_cast<caddr_t>(c1));
    display().neighbor_line(c1, c2);
    return 0;
}

static bool joins_router(const Component *link)
{
    for (Neighbor *n : chain<Neighbor>(link->co_neighbors->l_head))
        if (n->n_c->co_type == ROUTER_TYPE)
            return true;
    return false;
}

// Whether a route's node word has the usual form, a name ending in the
// node's number ("phy7", "h12", "7"): letters, then digits that fit a node
// number. Any other word still gives a number, by its first digits (or 0),
// which the reader then tells.
static bool usual_node_word(const std::string &word)
{
    std::size_t i = 0;
    while (i < word.size() &&
           (std::isalpha(static_cast<unsigned char>(word[i])) || word[i] == '_'))
        i++;
    if (i == word.size())
        return false;
    long long n = 0;
    for (; i < word.size(); i++) {
        if (!std::isdigit(static_cast<unsigned char>(word[i])))
            return false;
        n = n * 10 + (word[i] - '0');
        if (n > INT32_MAX)
            return false;
    }
    return true;
}

// A route line is checked whole before anything is added: a line that is
// reported adds no entry, or a misspelt word would add one that shadows the
// good line after it (the first entry for a node wins).
static int make_route(World_reader &r, const char *keyword, char *line)
{
    const char *p = line;
    next_word(p);  // the keyword
    std::string first_name = next_word(p);
    // "route auto" alone asks for every route the world does not give.
    if (first_name == "auto") {
        const char *rest = p;
        if (next_word(rest).empty()) {
            r.route_auto = true;
            return 0;
        }
    }
    Component *first = nullptr;
    if (!first_name.empty() && !(first = find_comp(r, first_name.c_str())))
        return -1;
    // The rest of the line, leading blanks and line break included.
    char *text = line + (p - line);

    std::vector<Component *> route;
    std::vector<std::string> words;
    bool refused = false;
    Component *prev = first;
    for (std::string word = next_word(p); prev && !word.empty(); word = next_word(p)) {
        words.push_back(word);
        // Past a link to a router the destination is a node further on, or
        // a router's "default": not a neighbor, and nothing wrong.
        if (prev->co_class == LINK_CLASS && joins_router(prev)) {
            auto it = r.by_name.find(word);
            if (it == r.by_name.end() || !find_neighbor(prev->co_neighbors, it->second))
                break;
        }
        Component *c = find_comp(r, word.c_str());
        if (!c) {
            refused = true;
            continue;
        }
        if (!find_neighbor(prev->co_neighbors, c)) {
            complain(r, "   Line %d: route to a non-neighbor %s\n", r.line_num, word.c_str());
            refused = true;
            continue;
        }
        route.push_back(c);
        prev = c;
    }
    if (refused)
        return -1;
    if (words.size() < 2) {
        complain(r, "    Line %d: %s needs a component, a link and a node.\n", r.line_num, keyword);
        return -1;
    }
    // Routers and physical layers take the second word as a node.
    const std::string &node = words[1];
    const bool router = first->co_type == ROUTER_TYPE;
    if (first->co_class == PHY_CLASS && !(router && node == "default") && !usual_node_word(node))
        tell(r, "    Line %d: route node word '%s' taken as node %d\n", r.line_num, node.c_str(),
             get_number_from_string(node.c_str()));

    first->co_action(nullptr, first, EV_ROUTE, nullptr, text);
    list *path = l_create();
    for (Component *c : route)
        l_addt(path, reinterpret_cast<caddr_t>(c));
    l_addt(route_table, reinterpret_cast<caddr_t>(path));
    return 0;
}

// The graph windows a world file opens: their node numbers are checked
// even when there is no viewer to open them.
static bool node_ok(int node)
{
    return node >= 1 && node <= 10;
}

// What the report says of a graph line that names no node.
static std::string graph_line_text(const char *line, const std::string &nodes)
{
    char keyword[32] = "";
    std::sscanf(line, "%31s", keyword);
    return std::string(keyword) + ": " + nodes +
           " is not a node; graph windows are for nodes 1 to 10 (and the line needs them "
           "before its x y position)";
}

// A graph line of one node: "<keyword> node x y". Missing numbers read as 0,
// which is not a node, so such a line is rejected.
static int single_node_graph(World_reader &r, const char *line, const char *routine, const char *field,
                             Graph graph)
{
    int node = 0, x = 0, y = 0;
    std::sscanf(line, "%*s%d%d%d", &node, &x, &y);
    if (!node_ok(node)) {
        if (M.debugLevel >= V_WORLD_DISPLAY)
            complain_as(r, graph_line_text(line, std::to_string(node)),
                        "    Line %d: %s: Bad value %s=%d\n", r.line_num, routine, field, node);
        return -1;
    }
    display().graph_window(graph, node, 0, x, y);
    return 0;
}

static int make_node_graph(World_reader &r, const char *line)
{
    return single_node_graph(r, line, "make_node_graph", "node", Graph::node_dialog);
}

static int make_slow_start(World_reader &r, const char *line)
{
    return single_node_graph(r, line, "make_slow_start", "ss", Graph::slow_start);
}

static int make_seq_num(World_reader &r, const char *line)
{
    return single_node_graph(r, line, "make_seq_num", "sn", Graph::seq_number);
}

static int make_space_time(World_reader &r, const char *line)
{
    int node1 = 0, node2 = 0, x = 0, y = 0;
    std::sscanf(line, "%*s%d%d%d%d", &node1, &node2, &x, &y);
    if (!node_ok(node1) || !node_ok(node2)) {
        if (M.debugLevel >= V_WORLD_DISPLAY)
            complain_as(r, graph_line_text(line, std::to_string(node1) + " or " + std::to_string(node2)),
                        "    Line %d: make_space_time: Bad value st1=%d st2=%d\n", r.line_num,
                        node1, node2);
        return -1;
    }
    display().graph_window(Graph::space_time, node1, node2, x, y);
    return 0;
}


// A word that begins with '#' starts a comment that runs to the end of the
// line, on every kind of line: the guide's own examples end route lines
// with one. A '#' inside a word is part of the word, as it always was.
// Cuts the comment off; true when there was one.
static bool cut_comment(char *line)
{
    for (char *p = line; *p; p++)
        if (*p == '#' && (p == line || std::isspace(static_cast<unsigned char>(p[-1])))) {
            *p = '\0';
            return true;
        }
    return false;
}

static int process_line(World_reader &r, char *line)
{
    char keyword[32];
    if (std::sscanf(line, "%31s", keyword) != 1)
        return 0;
    auto is = [&](const char *k) { return std::strcmp(keyword, k) == 0; };

    if (is("component")) {
        r.current = create_component_of_type(r, line);
        r.current_params = nullptr;
        if (r.current) {
            r.current_params = q_create();
            l_addt(r.pqueues, reinterpret_cast<caddr_t>(r.current_params));
        }
        return r.current ? 0 : -1;
    }
    if (is("param") || is("pflags")) {
        if (!r.current) {
            complain(r, "    Line %d: No component defined yet.\n", r.line_num);
            return -1;
        }
        get_param(r, line, keyword, r.current_params);
        return 0;
    }
    if (is("neighbor") || is("neighbor1"))
        return make_neighbor(r, line, keyword);
    if (is("route") || is("route1"))
        return make_route(r, keyword, line);
    if (is("node-graph"))
        return make_node_graph(r, line);
    if (is("space-time"))
        return make_space_time(r, line);
    if (is("slow-start"))
        return make_slow_start(r, line);
    if (is("seq-number"))
        return make_seq_num(r, line);
    complain(r, "    Line %d: unknown keyword %s in file. Skip.\n", r.line_num, keyword);
    return -1;
}

// Applies one component's queued lines: a cursor walks its parameters in
// creation order; a "pflags" line takes the parameter at the cursor, a
// "param" line the next settable one; each line then moves the cursor on.
static void apply_params(World_reader &r, Component *c, queue *pq)
{
    Param *cursor = reinterpret_cast<Param *>(c->co_params->q_head);
    for (Param_info *pi : chain<Param_info>(pq->q_head)) {
        r.line_num = pi->pi_line;  // for a refusal of the value
        if (!pi->pi_is_pflags) {
            while (cursor && !(cursor->p_flags & PARAM_SETTABLE))
                cursor = cursor->p_next;
            if (cursor && cursor->p_input && pi->pi_value) {
                // A bare "param" keeps the value, and whence it came.
                if (*pi->pi_value)
                    cursor->p_line = pi->pi_line;
                cursor->p_input(cursor, pi->pi_value, c);
            }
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

static void conclude_components(World_reader &r, list *comps, list *pqueues)
{
    Component *c = reinterpret_cast<Component *>(comps->l_head);
    for (l_elt *e = pqueues->l_head; c && e; c = c->co_next, e = e->le_next) {
        apply_params(r, c, reinterpret_cast<queue *>(e->le_data));
        c->co_menu_up = 0;
    }
    for (l_elt *e = pqueues->l_head; e; e = e->le_next) {
        auto *pq = reinterpret_cast<queue *>(e->le_data);
        for (Param_info *pi : chain<Param_info>(pq->q_head)) {
            std::free(pi->pi_value);
            std::free(pi);
        }
    }
    l_obliterate(pqueues);  // the queue headers and the cells
}

void free_network(list *comps)
{
    for (Component *c : chain<Component>(comps->l_head))
        while (auto *n = reinterpret_cast<Neighbor *>(c->co_neighbors->l_head))
            remove_neighbor(c, n->n_c);
    while (auto *c = reinterpret_cast<Component *>(comps->l_head)) {
        l_unlink(comps, c);
        c->co_action(nullptr, c, EV_DELETE, nullptr, nullptr);
    }
    lq_delete(comps);
}

// Why a world file cannot be read, on standard error (and in the report);
// standard output gets the lines scripts expect.
static void cannot_read(const char *filename, const char *reason, World_report *report)
{
    flush_trace();  // the lines before it come first when both streams meet
    std::fprintf(stderr, "layersim: cannot read the world file %s: %s\n", filename, reason);
    if (report)
        report->messages.push_back({0, std::string("cannot read the file: ") + reason});
}

// Opens a world file for reading: a regular file or a stream (a pipe, a
// FIFO, a terminal), never a directory or another kind of file whose reads
// fail and would pass for an empty world.
static FILE *open_world(const char *filename, World_report *report)
{
    FILE *fp = std::fopen(filename, "r");
    if (!fp) {
        int e = errno;
        trace_text("read_world:  couldn't open world file '%s'\n", filename);
        cannot_read(filename, std::strerror(e), report);
        return nullptr;
    }
    struct stat st;
    const char *reason = nullptr;
    if (fstat(fileno(fp), &st) != 0)
        reason = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        reason = std::strerror(EISDIR);
    else if (S_ISBLK(st.st_mode))
        reason = "not a regular file or a stream";
    if (reason) {
        cannot_read(filename, reason, report);
        std::fclose(fp);
        return nullptr;
    }
    return fp;
}

// Installs the reader's fault tap for as long as it lives.
class Tap_scope {
public:
    explicit Tap_scope(World_reader *r)
        : active_(r->report != nullptr)
    {
        if (active_)
            previous_ = set_fault_tap(tap_fault, r, &previous_data_);
    }
    ~Tap_scope()
    {
        if (active_)
            set_fault_tap(previous_, previous_data_, nullptr);
    }
    Tap_scope(const Tap_scope &) = delete;
    Tap_scope &operator=(const Tap_scope &) = delete;

private:
    bool active_;
    Fault_tap previous_ = nullptr;
    void *previous_data_ = nullptr;
};

static list *read_world_into(const char *filename, World_report *report);

list *read_world(const char *filename, World_report *report)
{
    if (report)
        *report = World_report{};
    list *comps = read_world_into(filename, report);
    if (report && !comps)
        report->failed = true;
    return comps;
}

static list *read_world_into(const char *filename, World_report *report)
{
    std::unique_ptr<FILE, int (*)(FILE *)> fp(open_world(filename, report), std::fclose);
    if (!fp)
        return nullptr;
    World_reader r{};
    r.report = report;
    Tap_scope tap(&r);
    r.comps = l_create();
    r.pqueues = l_create();
    char line[line_buffer_size];
    // A comment goes on to the end of its line, through the pieces of a
    // long one.
    bool comment_goes_on = false;
    // A stop asked for by a signal is seen after each line: a slow stream
    // need not be read to its end first.
    for (r.line_num = 1; !stop_requested() && std::fgets(line, sizeof line, fp.get());
         r.line_num++) {
        const bool line_ends = std::strchr(line, '\n') != nullptr;
        if (!comment_goes_on) {
            const bool cut = cut_comment(line);
            process_line(r, line);
            comment_goes_on = cut && !line_ends;
        } else if (line_ends) {
            comment_goes_on = false;
        }
    }
    int read_error = std::ferror(fp.get()) ? errno : 0;
    conclude_components(r, r.comps, r.pqueues);
    r.line_num = 0;  // what follows belongs to no line
    fp.reset();
    if (stop_requested()) {
        free_network(r.comps);
        return nullptr;
    }
    if (read_error) {
        // Never a network from part of a file taken for all of it.
        cannot_read(filename, std::strerror(read_error), report);
        free_network(r.comps);
        return nullptr;
    }
    // With every neighbor line read and the values applied: the names and
    // the delays are the run's.
    if (r.route_auto)
        auto_routes_make(r.comps);
    if (r.lines_reported) {
        flush_trace();
        std::fprintf(stderr, "layersim: %d line%s of %s %s skipped (see the messages in the output)\n",
                     r.lines_reported, r.lines_reported == 1 ? "" : "s", filename,
                     r.lines_reported == 1 ? "was" : "were");
        if (r.unknown_type) {
            std::string names;
            for (const Component_type *t = component_types; t->_typename[0]; t++)
                names += std::string(names.empty() ? "" : ", ") + t->_typename;
            std::fprintf(stderr, "layersim: the types of component are %s\n", names.c_str());
            note(r, 0, "the types of component are " + names);
        }
    }
    if (report)
        report->lines_skipped = r.lines_reported;
    display().network_loaded();
    return r.comps;
}

} // namespace layersim
