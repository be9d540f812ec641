// Components and neighbors: the attachment rules and their messages,
// removal, deletion through the action protocol, and the small utilities.
#include "component.h"
#include "event.h"
#include "list.h"
#include "log.h"
#include "param.h"
#include "q.h"
#include "random.h"
#include "alloc.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace layersim {
namespace {

// A component type for the tests: its neighbor rule is set per instance.
struct TestComp : Component {
    // cn_flash and cn_Name follow Component in the same order as the Record in
    // DerivedRecordsStartWithTheirComponent. cn_Name is the Name parameter, and renaming a
    // component in the lookup test goes through it.
    std::int32_t cn_flash;
    Param *cn_Name;
    // This is the limit passed to add_neighbor. In these tests 0 lets a component take any number
    // of neighbors: phy1 takes five and r1 takes sixty or more.
    int max_neighbors;
    std::vector<int> legal_classes;  // not part of a real record
};

// Declared ahead because make stores it in co_action before its definition.
caddr_t test_action(Component *src, Component *cn, Evtype type, PDU_TYPE *, caddr_t arg);

// The name is cut to fit co_name. Class and type are both set to cls. Registering the Name
// parameter leaves co_params with one entry, which RemovalReleasesPerNeighborData expects to find
// again after a removal.
TestComp *make(const char *name, short cls, int max_neighbors, std::vector<int> legal)
{
    auto *c = new TestComp{};
    std::snprintf(c->co_name, sizeof c->co_name, "%s", name);
    c->co_class = c->co_type = cls;
    c->co_action = test_action;
    c->co_neighbors = l_create();
    c->co_params = q_create();
    c->cn_Name = param_init(c, "Name", nullptr, make_name_text, make_short_name_text,
                            param_input_name, 0, 0x32, 0.0);
    c->max_neighbors = max_neighbors;
    c->legal_classes = std::move(legal);
    return c;
}

// src is ignored, and arg carries the other component. An empty legal_classes means no class
// check, and one or two classes are passed with their count. With more than two, only the first
// two are passed.
caddr_t test_action(Component *, Component *cn, Evtype type, PDU_TYPE *, caddr_t arg)
{
    auto *c = static_cast<TestComp *>(cn);
    Component *other = reinterpret_cast<Component *>(arg);
    switch (type) {
    case EV_NEIGHBOR: {
        const auto &l = c->legal_classes;
        switch (l.size()) {
        case 0:
            return reinterpret_cast<caddr_t>(add_neighbor(c, other, c->max_neighbors, 0));
        case 1:
            return reinterpret_cast<caddr_t>(add_neighbor(c, other, c->max_neighbors, 1, l[0]));
        default:
            return reinterpret_cast<caddr_t>(
                add_neighbor(c, other, c->max_neighbors, 2, l[0], l[1]));
        }
    }
    case EV_UNNEIGHBOR:
        // remove_neighbor's int goes back through intptr_t. In these tests it is 1 when the
        // neighbor was listed and 0 when it was not.
        return reinterpret_cast<caddr_t>(std::intptr_t(remove_neighbor(c, other)));
    default:
        return nullptr;
    }
}

// Releases what comp_delete would, for components that are not deleted by it.
void destroy(TestComp *c)
{
    // Used for components made by make with new. comp_delete's free() does not fit them, so the
    // list and queue are released here instead.
    lq_delete(c->co_neighbors);
    lq_delete(c->co_params);
    delete c;
}

// Goes through co_action so the component's own neighbor rule decides. A non-null result counts as
// attached.
bool attach(Component *c, Component *n)
{
    return c->co_action(nullptr, c, EV_NEIGHBOR, nullptr, reinterpret_cast<caddr_t>(n));
}

std::vector<std::string> neighbor_names(const Component *c)
{
    // The names come out in list order, starting from l_head.
    std::vector<std::string> out;
    for (Neighbor *n : chain<Neighbor>(c->co_neighbors->l_head))
        out.push_back(n->n_c->co_name);
    return out;
}

class Neighbors : public testing::Test {
protected:
    // Every test starts on a fresh simulator with standard error captured from here on.
    void SetUp() override
    {
        testing_support::start_simulator();
        testing::internal::CaptureStderr();
    }
    // GetCapturedStderr ends the capture begun in SetUp. Every test calls this once, even the ones
    // that ignore the text.
    std::string diagnostics() { return testing::internal::GetCapturedStderr(); }
};

TEST_F(Neighbors, LimitIsTestedBeforeClassAndDuplicates)
{
    // app1 allows one neighbor, of TCP_CLASS only. tcp1 and tcp2 allow two, of APP_CLASS or
    // DLC_CLASS.
    TestComp *app = make("app1", APP_CLASS, 1, {TCP_CLASS});
    TestComp *tcp1 = make("tcp1", TCP_CLASS, 2, {APP_CLASS, DLC_CLASS});
    TestComp *tcp2 = make("tcp2", TCP_CLASS, 2, {APP_CLASS, DLC_CLASS});
    TestComp *link = make("link1", LINK_CLASS, 2, {PHY_CLASS});
    EXPECT_TRUE(attach(app, tcp1));
    EXPECT_FALSE(attach(app, tcp2));  // limit 1
    EXPECT_FALSE(attach(app, link));  // limit again, not the class
    EXPECT_FALSE(attach(tcp1, link)); // wrong class
    EXPECT_TRUE(attach(tcp1, app));
    EXPECT_FALSE(attach(tcp1, app));  // twice
    EXPECT_EQ(diagnostics(), "app1 0 cannot attach more than 1 neighbors\n"
                             "app1 0 cannot attach more than 1 neighbors\n"
                             "tcp1 0 attempt to attach 'link1'--not a legal neighbor\n"
                             "tcp1 0 attempt to attach 'app1' twice as neighbor\n");
    for (auto *c : {app, tcp1, tcp2, link})
        destroy(c);
}

TEST_F(Neighbors, RelationsAreOneWayAndCanBeRebuilt)
{
    // The limit is 0, so any number of links can be attached. Attaching a link to phy1 does not
    // list phy1 in the link.
    TestComp *phy = make("phy1", PHY_CLASS, 0, {LINK_CLASS, DLC_CLASS});
    std::vector<TestComp *> links;
    for (int i = 0; i < 5; i++) {  // a physical layer takes any number of links
        links.push_back(make(("link" + std::to_string(i)).c_str(), LINK_CLASS, 2, {PHY_CLASS}));
        EXPECT_TRUE(attach(phy, links.back()));
    }
    EXPECT_TRUE(neighbor_names(links[0]).empty());
    // link0 never listed phy1, so this returns 0 and writes the one diagnostic checked below.
    EXPECT_EQ(remove_neighbor(links[0], phy), 0);
    EXPECT_EQ(remove_neighbor(phy, links[2]), 1);
    EXPECT_EQ(neighbor_names(phy),
              (std::vector<std::string>{"link0", "link1", "link3", "link4"}));
    // A re-attached neighbor goes to the end of the list, after link4.
    EXPECT_TRUE(attach(phy, links[2]));
    EXPECT_EQ(neighbor_names(phy).back(), "link2");
    // l_max is 5 here, the same as l_len after the removal and re-attachment.
    EXPECT_EQ(phy->co_neighbors->l_len, 5);
    EXPECT_EQ(phy->co_neighbors->l_max, 5);
    EXPECT_EQ(diagnostics(), "link0 0 tried to remove nonexistant neighbor 'phy1'\n");
    destroy(phy);
    for (auto *l : links)
        destroy(l);
}

TEST_F(Neighbors, InformativeLinesShowWithLevelOne)
{
    // With level 1, the add and remove messages appear. The other fixture tests leave the level
    // alone and see only refusals.
    dbg_set_level(1);
    TestComp *a = make("a", APP_CLASS, 0, {});
    TestComp *b = make("b", TCP_CLASS, 0, {});
    attach(a, b);
    remove_neighbor(a, b);
    EXPECT_EQ(diagnostics(), "a 0 added 'b' as neighbor\na 0 removed 'b' from neighbor list\n");
    destroy(a);
    destroy(b);
}

TEST_F(Neighbors, RemovalReleasesPerNeighborData)
{
    TestComp *a = make("a", APP_CLASS, 0, {});
    TestComp *b = make("b", TCP_CLASS, 0, {});
    attach(a, b);
    Neighbor *n = find_neighbor(a->co_neighbors, b);
    // Each of the three per-neighbor fields gets something. n_pq holds one element, n_p is
    // registered on a and raises co_params from 1 to 2 entries, and n_data is a 32-byte block.
    n->n_pq = q_create();
    q_addt(n->n_pq, nullptr);
    n->n_p = param_init(a, "per-neighbor", int_calc, make_int_text, make_short_int_text,
                        param_input_int, 0, 0x12, 0.0);
    n->n_data = static_cast<caddr_t>(sim_malloc(32));
    EXPECT_EQ(a->co_params->q_len, 2);
    EXPECT_EQ(remove_neighbor(a, b), 1);  // the leak checker sees anything left
    // Back to the single Name entry: the removal took the per-neighbor parameter off a's queue.
    EXPECT_EQ(a->co_params->q_len, 1);
    EXPECT_EQ(a->co_params->q_tail, reinterpret_cast<q_elt *>(a->cn_Name));
    diagnostics();
    destroy(a);
    destroy(b);
}

// comp_delete releases with free(), so these components come from sim_calloc.
TEST_F(Neighbors, DeleteAsksEveryNeighborToLetGo)
{
    // gone has no co_action, so its own neighbors are added directly with no limit and no class
    // rule.
    auto *gone = static_cast<Component *>(sim_calloc(1, sizeof(Component)));
    std::strcpy(gone->co_name, "gone");
    gone->co_neighbors = l_create();
    gone->co_params = q_create();
    TestComp *a = make("a", TCP_CLASS, 0, {});
    TestComp *b = make("b", TCP_CLASS, 0, {});
    add_neighbor(gone, a, 0, 0);
    add_neighbor(gone, b, 0, 0);
    attach(a, gone);  // b never listed gone: its removal fails
    // comp_delete asks a and b to drop gone. a succeeds; b refuses, and gone reports the failure.
    // gone itself is released here, so it is not destroyed below.
    comp_delete(gone);
    EXPECT_TRUE(neighbor_names(a).empty());
    EXPECT_EQ(diagnostics(), "b 0 tried to remove nonexistant neighbor 'gone'\n"
                             "gone 0 couldn't remove self from a neighbor while deleting\n");
    destroy(a);
    destroy(b);
}

// A component with many neighbors answers from an index: after any mix of
// attachments, removals and renamings the answers are those of a walk of
// its list, the first in list order among neighbors of one name.
TEST_F(Neighbors, LookupsInALongListFollowEveryChange)
{
    TestComp *router = make("r1", PHY_CLASS, 0, {});
    std::vector<TestComp *> pool;
    // i % 40 gives 90 components only 40 names. Every third one, where i % 3 is 0, is PHY_CLASS,
    // so one name can occur in both classes.
    for (int i = 0; i < 90; i++)  // names repeat, in both classes
        pool.push_back(make(("link" + std::to_string(i % 40)).c_str(),
                            i % 3 ? LINK_CLASS : PHY_CLASS, 0, {}));
    auto walk_find = [&](const Component *c) -> Neighbor * {
        for (Neighbor *n : chain<Neighbor>(router->co_neighbors->l_head))
            if (n->n_c == c)
                return n;
        return nullptr;
    };
    auto walk_named = [&](short cls, const std::string &name) -> Component * {
        for (Neighbor *n : chain<Neighbor>(router->co_neighbors->l_head))
            if (n->n_c->co_class == cls && name == n->n_c->co_name)
                return n->n_c;
        return nullptr;
    };
    // A fixed-seed generator makes the steps and any failure the same on every run.
    std::uint32_t state = 12345;
    auto next = [&](std::uint32_t n) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % n;
    };
    int mismatches = 0;
    // Stopping after five mismatches bounds the output. Of eight draws, three attach, one removes,
    // one renames and three only query.
    for (int step = 0; step < 4000 && mismatches < 5; step++) {
        TestComp *c = pool[next(std::uint32_t(pool.size()))];
        switch (next(8)) {
        case 0: case 1: case 2:
            attach(router, c);  // refused when already there
            break;
        case 3:
            remove_neighbor(router, c);  // refused when not there
            break;
        case 4:
            // The component is renamed while it may be listed, so the name lookup must follow the
            // rename.
            param_input_name(c->cn_Name, ("link" + std::to_string(next(40))).c_str(), c);
            break;
        default:
            break;
        }
        // next(45) reaches link40 through link44, names no component ever has, so lookups that
        // must miss are checked too.
        const std::string name = "link" + std::to_string(next(45));
        const short cls = next(2) ? LINK_CLASS : PHY_CLASS;
        TestComp *asked = pool[next(std::uint32_t(pool.size()))];
        if (find_neighbor(router->co_neighbors, asked) != walk_find(asked) ||
            find_neighbor_named(router, cls, name.c_str()) != walk_named(cls, name)) {
            ADD_FAILURE() << "step " << step << ": " << asked->co_name << " or " << name
                          << " answered otherwise than by a walk of "
                          << router->co_neighbors->l_len << " neighbors";
            mismatches++;
        }
    }
    EXPECT_GE(router->co_neighbors->l_max, 60);  // the index was in use
    // Removes the head until none is left, so the list is empty through remove_neighbor before
    // destroy.
    while (router->co_neighbors->l_head)
        remove_neighbor(router, reinterpret_cast<Neighbor *>(router->co_neighbors->l_head)->n_c);
    diagnostics();
    destroy(router);
    for (auto *c : pool)
        destroy(c);
}

TEST(ComponentRecords, DerivedRecordsStartWithTheirComponent)
{
    // Record has Component as its first base. Its address and that of its Component part must
    // coincide.
    static_assert(is_component_record<Component>());
    struct Record : Component {
        std::int32_t cn_flash;
        Param *cn_Name;
        double tail;
    } r{};
    static_assert(is_component_record<Record>());
    EXPECT_EQ(static_cast<void *>(static_cast<Component *>(&r)), static_cast<void *>(&r));
}

TEST(ComponentTypes, LookupIsExactAndStopsAtTheEmptyEntry)
{
    // An empty name finds nothing, not even the entry that ends the table.
    EXPECT_EQ(find_component_type(""), nullptr);
    EXPECT_EQ(find_component_type("no_such_type"), nullptr);
    // The loop stops at the first entry with an empty _typename. Lookup must be case-sensitive: a
    // lowercased copy of every name finds nothing.
    for (const Component_type *t = component_types; t->_typename[0]; t++) {
        EXPECT_EQ(find_component_type(t->_typename), t);
        std::string lower = t->_typename;
        for (char &ch : lower)
            ch = char(std::tolower(ch));
        EXPECT_EQ(find_component_type(lower.c_str()), nullptr);
    }
}

TEST(Utilities, UcaseAndRandomRange)
{
    // Letters are raised in place. Digits, spaces and '-' stay as they are.
    char text[] = "tcp1 Bit-rate 9x";
    ucase(text);
    EXPECT_STREQ(text, "TCP1 BIT-RATE 9X");
    // Reseeding with 1 before each draw makes random_range use the same first value r. It scales r
    // / 2147483647 onto the 10-unit span from 10.
    Tolm_srandom(1);
    std::int32_t r = Tolm_random();
    Tolm_srandom(1);
    EXPECT_DOUBLE_EQ(random_range(10, 20), 10 + r / 2147483647.0 * 10);
}

} // namespace
} // namespace layersim
