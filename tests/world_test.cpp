// The world file reader: every keyword and message, parameter lines applied
// after the last line, neighbor and route lines, graph lines, long lines.
#include "dlc_layer.h"
#include "file.h"
#include "link.h"
#include "param.h"
#include "physical_layer.h"
#include "router.h"
#include "run.h"
#include "sim.h"
#include "support.h"
#include "tcp_layer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace layersim {
namespace {

using namespace testing_support;

class World : public testing::Test {
protected:
    void SetUp() override { start_simulator(); }
    void TearDown() override
    {
        if (loaded.comps)
            free_world(loaded.comps);
    }
    const std::string &load(const std::string &text)
    {
        testing::internal::CaptureStderr();
        loaded = load_world(text);
        err = testing::internal::GetCapturedStderr();
        return loaded.out;
    }
    Component *get(const char *name) { return named(loaded.comps, name); }
    std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (Component *c : chain<Component>(loaded.comps->l_head))
            out.push_back(c->co_name);
        return out;
    }
    std::vector<std::string> neighbors(const char *name)
    {
        std::vector<std::string> out;
        for (Neighbor *n : chain<Neighbor>(get(name)->co_neighbors->l_head))
            out.push_back(n->n_c->co_name);
        return out;
    }
    Loaded loaded{};
    std::string err;
};

TEST_F(World, EmptyFileGivesAnEmptyList)
{
    EXPECT_EQ(load(""), "");
    ASSERT_NE(loaded.comps, nullptr);
    EXPECT_EQ(loaded.comps->l_len, 0);
}

TEST_F(World, LineMessages)
{
    struct Case {
        std::string line, message;
    };
    const Case cases[] = {
        {"# a comment", ""},
        {"", ""},
        {"   \t", ""},
        {"  # a comment too", ""},
        {"\t#", ""},
        {"Component a LINK_TYPE 1 1", "    Line 1: unknown keyword Component in file. Skip.\n"},
        {"component a LINK_TYPE 1", "    Line 1: expects component <name> <type> <xpos> <ypos>\n"},
        {"component a link_type 1 1", "    Line 1: unknown type of component: link_type\n"},
        {"param 5", "    Line 1: No component defined yet.\n"},
        {"pflags 40", "    Line 1: No component defined yet.\n"},
        {"neighbor a", "    Line 1: neighbor needs two names.\n"},
        {"neighbor1", "    Line 1: neighbor1 needs two names.\n"},
        {"neighbor a b", "    Line 1: couldn't find component 'a' in list\n"
                         "    Line 1: couldn't find component 'b' in list\n"},
        {"route nobody l1 p2", "    Line 1: couldn't find component 'nobody' in list\n"},
        {"route", "    Line 1: route needs a component, a link and a node.\n"},
        {"node-graph 0 10 10", "    Line 1: make_node_graph: Bad value node=0\n"},
        {"node-graph 10 10 10", ""},
        {"space-time 1 11 0 0", "    Line 1: make_space_time: Bad value st1=1 st2=11\n"},
        {"slow-start 11 0 0", "    Line 1: make_slow_start: Bad value ss=11\n"},
        {"slow-start 3 0 0", ""},
        {"seq-number -1 0 0", "    Line 1: make_seq_num: Bad value sn=-1\n"},
        {"seq-number", "    Line 1: make_seq_num: Bad value sn=0\n"},
        // A word longer than its field would be cut in two, its rest read
        // as the next field.
        {"component " + std::string(33, 'A') + "LINK_TYPE 1 2 3",
         "    Line 1: name longer than 32 characters. Skip.\n"},
        {"component " + std::string(32, 'A') + " LINK_TYPE 1 2", ""},
        {"component a " + std::string(33, 'T') + " 1 2",
         "    Line 1: type longer than 32 characters. Skip.\n"},
        {"neighbor " + std::string(33, 'a') + " b", "    Line 1: name longer than 32 characters. Skip.\n"},
        {"neighbor1 a " + std::string(40, 'b'), "    Line 1: name longer than 32 characters. Skip.\n"},
        {"component a LINK_TYPE 1 2\nparam " + std::string(61, '7'),
         "    Line 2: value longer than 60 characters. Skip.\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(load(c.line + "\n"), c.message) << c.line;
        free_world(loaded.comps);
        loaded.comps = nullptr;
    }
}

const std::string two_nodes = std::string("# two nodes joined by one link\n") + lower_layers_world;

TEST_F(World, ComponentsNeighborsAndRoutes)
{
    int routes_before = route_table->l_len;
    EXPECT_EQ(load(two_nodes), "");
    EXPECT_EQ(names(), (std::vector<std::string>{"dlc1", "phy1", "link1", "phy2", "dlc2"}));
    EXPECT_EQ(neighbors("phy1"), (std::vector<std::string>{"dlc1", "link1"}));
    EXPECT_EQ(neighbors("link1"), (std::vector<std::string>{"phy1", "phy2"}));
    auto *phy1 = static_cast<PHYConnectiont *>(get("phy1"));
    ASSERT_NE(find_route(phy1, 2), nullptr);
    EXPECT_STREQ(find_route(phy1, 2), "link1");
    ASSERT_EQ(route_table->l_len, routes_before + 2);
    auto *route = reinterpret_cast<list *>(route_table->l_tail->le_data);
    ASSERT_EQ(route->l_len, 2);  // link1, phy1: the first name is not in it
    EXPECT_EQ(reinterpret_cast<Component *>(route->l_head->le_data), get("link1"));
    EXPECT_EQ(reinterpret_cast<Component *>(route->l_tail->le_data), get("phy1"));
}

TEST_F(World, NeighborRefusalsAndOneWayRelations)
{
    int routes_before = route_table->l_len;
    load(two_nodes + "neighbor dlc1 link1\n"
                                   "component dlc3 DLC_LAYER_TYPE 0 0\n"
                                   "neighbor1 dlc3 phy1\n"
                                   "route phy1 dlc2 link1 ghost phy2 dlc2\n");
    // The refused first direction does not ask the second component.
    EXPECT_EQ(err, "dlc1 0 attempt to attach 'link1'--not a legal neighbor\n"
                   "layersim: 1 line of " + loaded.path + " was skipped (see the messages in the output)\n");
    EXPECT_EQ(neighbors("link1"), (std::vector<std::string>{"phy1", "phy2"}));
    EXPECT_EQ(neighbors("dlc3"), (std::vector<std::string>{"phy1"}));
    EXPECT_EQ(neighbors("phy1"), (std::vector<std::string>{"dlc1", "link1"}));
    EXPECT_EQ(loaded.out, "   Line 16: route to a non-neighbor dlc2\n"
                          "    Line 16: couldn't find component 'ghost' in list\n");
    // The route line was reported: it adds nothing, neither the entry its
    // first two words would make (link "dlc2" for node 1) nor a route.
    EXPECT_EQ(route_table->l_len, routes_before + 2);
    EXPECT_EQ(find_route(static_cast<PHYConnectiont *>(get("phy1")), 1), nullptr);
}

// A route line is checked whole before it adds anything: a reported line
// leaves no entry behind to shadow the good line after it (the first entry
// for a node wins). A node word of another form than a name ending in a
// number is taken, and the number taken is told.
TEST_F(World, RouteLinesAreCheckedWhole)
{
    // Host 1 and host 2 joined through router r1; each case's line (line
    // 14) comes before the good routes.
    const std::string fixture = "component phy1 PHYSICAL_LAYER_TYPE 0 0\n"
                                "component link1 LINK_TYPE 0 0\n"
                                "component r1 ROUTER_TYPE 0 0\n"
                                "component link2 LINK_TYPE 0 0\n"
                                "component phy2 PHYSICAL_LAYER_TYPE 0 0\n"
                                "component dlc1 DLC_LAYER_TYPE 0 0\n"
                                "component dlc2 DLC_LAYER_TYPE 0 0\n"
                                "neighbor dlc1 phy1\nneighbor dlc2 phy2\n"
                                "neighbor phy1 link1\nneighbor link1 r1\n"
                                "neighbor r1 link2\nneighbor link2 phy2\n";
    const std::string good = "route phy1 link1 phy2\nroute r1 link2 phy2\nroute r1 link1 phy1\n";
    struct Case {
        std::string line, message;
        const char *owner;  // where the line would add an entry
        int node;           // the node it would add it for
        const char *link;   // the owner's first entry for the node afterwards
    };
    const Case cases[] = {
        // Misspelt words: nothing added, the good line's entry is found.
        {"route r1 lnk2 phy2",
         "    Line 14: couldn't find component 'lnk2' in list\n"
         "   Line 14: route to a non-neighbor phy2\n",
         "r1", 2, "link2"},
        {"route phy1 lnk1 phy2",
         "    Line 14: couldn't find component 'lnk1' in list\n"
         "   Line 14: route to a non-neighbor phy2\n",
         "phy1", 2, "link1"},
        {"route phy1 link2 phy2",
         "   Line 14: route to a non-neighbor link2\n"
         "   Line 14: route to a non-neighbor phy2\n",
         "phy1", 2, "link1"},
        // Words missing: refused, never an entry for node 0.
        {"route r1 link2", "    Line 14: route needs a component, a link and a node.\n", "r1", 0,
         nullptr},
        {"route1 phy1", "    Line 14: route1 needs a component, a link and a node.\n", "phy1", 0,
         nullptr},
        // Node words: the usual forms silently, others with the number taken.
        {"route r1 link2 7", "", "r1", 7, "link2"},
        {"route r1 link1 default", "", "r1", route_default, "link1"},
        {"route r1 link2 phy-1", "    Line 14: route node word 'phy-1' taken as node 1\n", "r1", 1,
         "link2"},
        {"route r1 link2 DEFAULT", "    Line 14: route node word 'DEFAULT' taken as node 0\n", "r1",
         0, "link2"},
        {"route phy1 link1 default", "    Line 14: route node word 'default' taken as node 0\n",
         "phy1", 0, "link1"},
        {"route r1 link2 n99999999999",
         "    Line 14: route node word 'n99999999999' taken as node 2147483647\n", "r1", 2147483647,
         "link2"},
    };
    for (const Case &c : cases) {
        load(fixture + c.line + "\n" + good);
        EXPECT_EQ(loaded.out, c.message) << c.line;
        // Only refused lines count as skipped.
        EXPECT_EQ(err.empty(), c.message.empty() || c.message.find("taken as") != std::string::npos)
            << c.line;
        Component *owner = get(c.owner);
        list *crt = owner->co_type == ROUTER_TYPE ? static_cast<ROUTERConnectiont *>(owner)->cn_crt
                                                  : static_cast<PHYConnectiont *>(owner)->cn_crt;
        const CRT *r = route_entry(crt, c.node);
        EXPECT_STREQ(r ? r->link : nullptr, c.link) << c.line;
        free_world(loaded.comps);
        loaded.comps = nullptr;
    }
}

// A word that begins with '#' ends every kind of line, as the guide's own
// router example writes it; the line still does what it says and is not
// counted as skipped. A '#' inside a word belongs to the word.
TEST_F(World, CommentsEndEveryKindOfLine)
{
    const std::string world = "component phy1 PHYSICAL_LAYER_TYPE 0 0   # host 1\n"
                              "component link1 LINK_TYPE 0 0 #the access link\n"
                              "param link1 # its name\n"
                              "param 250  # delay, us\n"
                              "pflags 40 # the delay is logged\n"
                              "param # keeps the error probability\n"
                              "component r1 ROUTER_TYPE 300 400 #\n"
                              "component link3 LINK_TYPE 0 0\n"
                              "component phy7 PHYSICAL_LAYER_TYPE 0 0\n"
                              "neighbor phy1 link1 # host 1's link\n"
                              "neighbor link1 r1 # and on to the router\n"
                              "neighbor r1 link3\n"
                              "neighbor link3 phy7\n"
                              "route phy1 link1 phy7       # host 1: node 7 is beyond r1\n"
                              "route r1 link3 phy7         # r1: frames for node 7 leave on link3\n"
                              "route r1 link1 default      # and everything else back towards host 1\n"
                              "slow-start 1 560 150 # the sender's window\n"
                              "space-time 1 7 0 150 # frames between the hosts\n"
                              "route phy7 link3 phy1 # " +
                              std::string(1500, 'c') + " a comment in pieces\n";
    EXPECT_EQ(load(world), "");
    EXPECT_EQ(err, "");
    auto *link1 = static_cast<LINKConnectiont *>(get("link1"));
    EXPECT_EQ(link1->cn_delay->u.d, 250);
    EXPECT_EQ(link1->cn_err->p_flags, 0x40);
    EXPECT_EQ(link1->cn_err->u.d, 0);
    EXPECT_EQ(neighbors("link1"), (std::vector<std::string>{"phy1", "r1"}));
    auto *r1 = static_cast<ROUTERConnectiont *>(get("r1"));
    EXPECT_STREQ(find_route(static_cast<PHYConnectiont *>(get("phy1")), 7), "link1");
    EXPECT_STREQ(find_route(static_cast<PHYConnectiont *>(get("phy7")), 1), "link3");
    ASSERT_NE(route_entry(r1->cn_crt, 7), nullptr);
    EXPECT_STREQ(route_entry(r1->cn_crt, 7)->link, "link3");
    ASSERT_NE(route_entry(r1->cn_crt, route_default), nullptr);
    EXPECT_EQ(r1->cn_crt->l_len, 2);

    // A '#' inside a word is no comment: the words draw what they always did.
    // (The long line above took two of the reader's line numbers.)
    struct Case {
        std::string line, message;
    };
    const Case cases[] = {
        {"neighbor phy#1 link1", "    Line 21: couldn't find component 'phy#1' in list\n"},
        {"route r1 link3 phy#7", "    Line 21: route node word 'phy#7' taken as node 7\n"},
        {"bogus# word", "    Line 21: unknown keyword bogus# in file. Skip.\n"},
    };
    for (const Case &c : cases) {
        free_world(loaded.comps);
        EXPECT_EQ(load(world + c.line + "\n"), c.message) << c.line;
    }
}

TEST_F(World, DuplicateNamesFindTheFirst)
{
    load("component x LINK_TYPE 0 0\ncomponent x DLC_LAYER_TYPE 0 0\n"
         "component p PHYSICAL_LAYER_TYPE 0 0\nneighbor x p\n");
    EXPECT_EQ(err, "");
    EXPECT_EQ(neighbors("p"), (std::vector<std::string>{"x"}));
    EXPECT_EQ(get("x")->co_class, LINK_CLASS);
}

TEST_F(World, ParamLinesFillSettableParametersAfterTheLastLine)
{
    load("component link1 LINK_TYPE 0 0\n"
         "param fast\n"
         "param 12.5\n"
         "param 0.25 52 4\n"
         "param 99\n"
         "component phy1 PHYSICAL_LAYER_TYPE 0 0\n"
         "neighbor fast phy1\n"
         "neighbor link1 phy1\n");
    // The name changes only after the last line: the file itself still
    // finds link1 under its old name.
    EXPECT_EQ(loaded.out, "    Line 7: couldn't find component 'fast' in list\n");
    auto *link = static_cast<LINKConnectiont *>(get("fast"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->cn_delay->u.d, 12.5);
    EXPECT_EQ(link->cn_err->u.d, 0.25);
    EXPECT_EQ(link->cn_err->p_flags, 0x52);
    EXPECT_EQ(link->cn_err->p_display_type, 4);
    EXPECT_EQ(neighbors("fast"), (std::vector<std::string>{"phy1"}));
}

// The TCP's later settings follow its first seven by position: a world
// that stops after "TCP Window Scale" keeps today's TCP, and one that goes
// on sets them in order. An unknown congestion control is reported.
TEST_F(World, TcpSettingsAfterTheWindowScale)
{
    const std::string first = "component tcp1 TCP_LAYER_TYPE 0 0\n"
                              "param tcp1\nparam 0\nparam 1024\nparam 65535\nparam 1\n"
                              "param 0.05\nparam 2\n";
    load(first);
    auto *tcp = static_cast<TCPConnectiont *>(get("tcp1"));
    ASSERT_NE(tcp, nullptr);
    EXPECT_EQ(tcp->tcp_wndscale->u.d, 2);
    EXPECT_EQ(tcp->tcp_cc_param->u.i, 0);
    EXPECT_EQ(tcp->tcp_initial_window->u.i, 0);
    EXPECT_EQ(tcp->tcp_delack_param->u.d, 0);
    EXPECT_EQ(err, "");
    free_world(loaded.comps);

    // The measured threshold after the delayed ACK takes no param line:
    // the last one goes nowhere.
    load(first + "param Vegas\nparam 10\nparam 200\nparam 1000\nparam 60000\nparam 40\nparam 99\n");
    tcp = static_cast<TCPConnectiont *>(get("tcp1"));
    ASSERT_NE(tcp, nullptr);
    EXPECT_EQ(err, "tcp1 0 Line 9: Congestion control = Vegas is not usable, using reno\n");
    EXPECT_STREQ(tcp_cc_name(tcp), "reno");
    EXPECT_EQ(tcp->tcp_initial_window->u.i, 10);
    EXPECT_EQ(tcp->tcp_min_rto_param->u.d, 200);
    EXPECT_EQ(tcp->tcp_initial_rto_param->u.d, 1000);
    EXPECT_EQ(tcp->tcp_max_rto_param->u.d, 60000);
    EXPECT_EQ(tcp->tcp_delack_param->u.d, 40);
    EXPECT_NE(tcp->tcp_ssthresh_log->u.i, 99);
}

TEST_F(World, TooLongValueKeepsItsPlace)
{
    // Cut at 60 characters, the rest of the value would be read as flags.
    load("component link1 LINK_TYPE 0 0\n"
         "param link1\n"
         "param " + std::string(59, '1') + "23 40\n"
         "param 0.25\n");
    EXPECT_EQ(loaded.out, "    Line 3: value longer than 60 characters. Skip.\n");
    auto *link = static_cast<LINKConnectiont *>(get("link1"));
    EXPECT_EQ(link->cn_delay->u.d, 5);  // untouched, flags included
    EXPECT_EQ(link->cn_delay->p_flags, 18);
    EXPECT_EQ(link->cn_err->u.d, 0.25);  // the line after it still sets its own
    EXPECT_EQ(err, "layersim: 1 line of " + loaded.path +
                       " was skipped (see the messages in the output)\n");
}

TEST_F(World, PflagsTakeOneParameterPosition)
{
    load("component link1 LINK_TYPE 0 0\n"
         "pflags 0 4\n"   // Name: kind 4, flags unchanged
         "param 7\n"      // the delay
         "pflags 40\n"    // Error Probability gets the flags
         "param 0.5\n");  // past the last parameter: dropped
    auto *link = static_cast<LINKConnectiont *>(get("link1"));
    EXPECT_EQ(link->cn_Name->p_display_type, 4);
    EXPECT_EQ(link->cn_Name->p_flags, 0x32);
    EXPECT_EQ(link->cn_delay->u.d, 7);
    EXPECT_EQ(link->cn_err->p_flags, 0x40);
    EXPECT_EQ(link->cn_err->u.d, 0);
}

TEST_F(World, BadComponentLineLeavesNoCurrentComponent)
{
    load("component link1 LINK_TYPE 0 0\n"
         "component bad NO_SUCH_TYPE 0 0\n"
         "param 3\n"
         "component link2 LINK_TYPE 0 0\n"
         "param link2\n"
         "param 8\n");
    EXPECT_EQ(loaded.out, "    Line 2: unknown type of component: NO_SUCH_TYPE\n"
                          "    Line 3: No component defined yet.\n");
    EXPECT_EQ(static_cast<LINKConnectiont *>(get("link1"))->cn_delay->u.d, 5);
    EXPECT_EQ(static_cast<LINKConnectiont *>(get("link2"))->cn_delay->u.d, 8);
}

TEST_F(World, LongLinesComeInPiecesAndCountAsLines)
{
    std::string longline = "bogus " + std::string(1494, 'x') + "\n";  // 1501 characters
    load(longline + "nonsense\n");
    // The second piece starts with x's: its keyword is cut to 31 characters.
    EXPECT_EQ(loaded.out, "    Line 1: unknown keyword bogus in file. Skip.\n"
                          "    Line 2: unknown keyword " + std::string(31, 'x') +
                              " in file. Skip.\n"
                              "    Line 3: unknown keyword nonsense in file. Skip.\n");
}

TEST_F(World, HugeWordsInRouteAndNeighborLines)
{
    std::string huge(100000, 'w');
    load(two_nodes + "route phy1 " + huge + "\nneighbor " + huge + " phy1\n" +
         "route " + huge + "\n");
    // Read in 1023-character pieces: no word can overflow anything, and
    // none matches a component.
    EXPECT_NE(loaded.out.find("couldn't find component"), std::string::npos);
    EXPECT_EQ(names().size(), 5u);
}

TEST(WorldFile, MissingFile)
{
    start_simulator();
    testing::internal::CaptureStdout();
    EXPECT_EQ(read_world("/nonexistent/dir/x.world"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "read_world:  couldn't open world file '/nonexistent/dir/x.world'\n");
}

// The report a viewer gets holds the terminal's messages with their lines,
// and asking for it changes nothing that is written.
TEST(WorldReport, SameOutputAndTheMessagesWithTheirLines)
{
    start_simulator();
    const std::string text =
        "component tcp1 TCP_LAYER_TYPE 1 1\n"           // 1
        "param tcp1\n"                                  // 2
        "param 0\n"                                     // 3
        "param lots\n"                                  // 4: the segment size, not a number
        "component phy1 PHYSICAL_LAYR_TYPE 1 1\n"      // 5: no such type
        "component dlc1 DLC_LAYER_TYPE 1 1\n"           // 6
        "neighbor tcp1 phy1\n"                          // 7: phy1 was never made
        "slow-start 0 20 20\n"                          // 8: no node 0
        "neighbor tcp1 tcp1\n"                          // 9: not a legal neighbor
        "bogus\n";                                      // 10
    std::string path = testing::TempDir() + "report." + std::to_string(getpid()) + ".world";
    std::ofstream(path) << text;
    struct Output {
        std::string out, err;
    };
    auto read = [&](World_report *report) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        list *comps = read_world(path.c_str(), report);
        Output o{testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
        if (comps)
            free_network(comps);
        return o;
    };
    Output plain = read(nullptr);
    World_report report;
    Output with = read(&report);
    std::remove(path.c_str());
    EXPECT_EQ(with.out, plain.out);
    EXPECT_EQ(with.err, plain.err);

    std::vector<std::pair<int, std::string>> got;
    for (const World_message &m : report.messages)
        got.emplace_back(m.line, m.text);
    const std::vector<std::pair<int, std::string>> want = {
        {5, "unknown type of component: PHYSICAL_LAYR_TYPE"},
        {7, "couldn't find component 'phy1' in list"},
        {8, "slow-start: 0 is not a node; graph windows are for nodes 1 to 10 (and the line "
            "needs them before its x y position)"},
        {9, "tcp1: attempt to attach 'tcp1'--not a legal neighbor"},
        {10, "unknown keyword bogus in file. Skip."},
        {4, "tcp1: Max segment size (octets) = lots is not a number, keeping 512"},
        {0, "the types of component are APPLICATION_LAYER_TYPE, TCP_LAYER_TYPE, DLC_LAYER_TYPE, "
            "PHYSICAL_LAYER_TYPE, LINK_TYPE, ROUTER_TYPE"},
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(report.lines_skipped, 4);
    EXPECT_FALSE(report.failed);
}

TEST(WorldReport, AFileThatCannotBeReadSaysWhy)
{
    start_simulator();
    World_report report;
    report.messages.push_back({3, "from an earlier reading"});
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_world("/nonexistent/dir/x.world", &report), nullptr);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(report.messages.size(), 1u);
    EXPECT_EQ(report.messages[0].line, 0);
    EXPECT_EQ(report.messages[0].text, "cannot read the file: No such file or directory");
    EXPECT_TRUE(report.failed);
}

} // namespace
} // namespace layersim
