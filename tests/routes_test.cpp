// Networks written by hand: several hosts' stacks on one physical layer,
// the routes "route auto" makes and --print-routes shows.
#include "file.h"
#include "physical_layer.h"
#include "program.h"
#include "router.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <map>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace layersim {
namespace {

// Node n's stack on a physical layer: appN offers data to node peer (or,
// as a pure receiver, only names it), over tcpN and dlcN.
std::string stack(int n, int peer, bool sends, const std::string &phy)
{
    const std::string k = std::to_string(n);
    return "component app" + k + " APPLICATION_LAYER_TYPE 0 0\nparam app" + k +
           "\nparam 155.52\nparam 0\nparam " + std::to_string(peer) + "\nparam " +
           (sends ? "100" : "0") + "\ncomponent tcp" + k + " TCP_LAYER_TYPE 0 0\ncomponent dlc" + k +
           " DLC_LAYER_TYPE 0 0\nneighbor app" + k + " tcp" + k + "\nneighbor tcp" + k + " dlc" +
           k + "\nneighbor dlc" + k + " " + phy + "\n";
}

struct WorldRun {
    int status;
    std::string messages;     // standard output before "File ... loaded"
    std::string diagnostics;  // standard error after the seed line
    std::map<std::string, long> delivered;        // bytes in order, by the sending TCP
    std::map<std::string, std::string> receiver;  // the summary's receiver, by the sender
};

// 20 ms of the world, with the summary in JSON; options go before it.
WorldRun run_world(const std::string &world, std::vector<std::string> options = {})
{
    const std::string base = testing::TempDir() + "routes." + std::to_string(getpid());
    const std::string path = base + ".world", json = base + ".json";
    std::ofstream(path) << world;
    std::vector<std::string> args{"-x", "-s", "7", "--trace=none", "--summary=" + json,
                                  "--summary-format=json"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {path, "20000"});
    testing_support::Outcome o = testing_support::run_layersim(args);
    WorldRun r{o.status, o.out.substr(0, o.out.find("File ")), o.err.substr(o.err.find('\n') + 1), {}, {}};
    const std::string summary = testing_support::slurp(json);
    std::smatch m;
    const std::regex connection(
        "\"sender\": \"(\\w+)\", \"receiver\": \"(\\w+)\".*\"bytes_delivered\": ([0-9]+)");
    for (auto it = summary.cbegin(); std::regex_search(it, summary.cend(), m, connection);
         it = m.suffix().first) {
        r.delivered[m[1]] = std::stol(m[3]);
        r.receiver[m[1]] = m[2];
    }
    std::remove(path.c_str());
    std::remove(json.c_str());
    return r;
}

// Two hosts' stacks on each physical layer, through a router: flow 1 -> 2
// and flow 4 -> 3, where node 3 shares phy2 with node 2 and node 4 shares
// phy1 with node 1. Each frame goes up to the stack it is addressed to, so
// both flows and their acknowledgements arrive, and nothing is said.
TEST(SharedPhysicalLayer, EachStackGetsItsOwnFrames)
{
    const std::string world = "component phy1 PHYSICAL_LAYER_TYPE 0 0\n"
                              "component link1 LINK_TYPE 0 0\n"
                              "component r1 ROUTER_TYPE 0 0\n"
                              "component link2 LINK_TYPE 0 0\n"
                              "component phy2 PHYSICAL_LAYER_TYPE 0 0\n"
                              "neighbor phy1 link1\nneighbor link1 r1\n"
                              "neighbor r1 link2\nneighbor link2 phy2\n" +
                              stack(1, 2, true, "phy1") + stack(4, 3, true, "phy1") +
                              stack(2, 1, false, "phy2") + stack(3, 4, false, "phy2") +
                              "route phy1 link1 phy2\nroute phy1 link1 3\n"
                              "route r1 link2 phy2\nroute r1 link2 3\n"
                              "route r1 link1 phy1\nroute r1 link1 4\n"
                              "route phy2 link2 phy1\nroute phy2 link2 4\n";
    WorldRun r = run_world(world);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.messages + r.diagnostics, "");
    EXPECT_EQ(r.receiver, (std::map<std::string, std::string>{{"tcp1", "tcp2"}, {"tcp4", "tcp3"}}));
    EXPECT_GT(r.delivered["tcp1"], 100000);
    EXPECT_EQ(r.delivered["tcp4"], r.delivered["tcp1"]);  // the same path, the same run
}

// The bundled routed worlds with their route lines replaced by "route auto":
// the paths are the ones written by hand, so the run is the same, every
// flow delivering what it did (the summary counts every segment, resend,
// drop and forwarding).
TEST(RouteAuto, TheBundledWorldsRunAsWithTheirOwnRoutes)
{
    for (const char *name : {"two-nodes", "two-pairs", "bottleneck", "dumbbell", "rtt-unfair"}) {
        SCOPED_TRACE(name);
        std::istringstream in(testing_support::slurp(std::string(LAYERSIM_WORLDS) + "/" + name + ".world"));
        std::string own, automatic = "route auto\n";
        int routes = 0;
        for (std::string line; std::getline(in, line);) {
            own += line + "\n";
            if (line.rfind("route ", 0) == 0)
                routes++;
            else
                automatic += line + "\n";
        }
        ASSERT_GT(routes, 0);
        WorldRun by_hand = run_world(own), made = run_world(automatic);
        EXPECT_EQ(made.status, 0);
        EXPECT_EQ(made.messages + made.diagnostics, "");
        EXPECT_EQ(made.delivered, by_hand.delivered);
        for (const auto &[sender, bytes] : made.delivered)
            EXPECT_GT(bytes, 0) << sender;
    }
}

// A table of the entries one component has, for the cases below.
std::string entries(Component *c)
{
    const list *crt = c->co_type == ROUTER_TYPE ? static_cast<ROUTERConnectiont *>(c)->cn_crt
                                                : static_cast<PHYConnectiont *>(c)->cn_crt;
    std::string out;
    for (const l_elt *e = crt->l_head; e; e = e->le_next) {
        const CRT *r = reinterpret_cast<const CRT *>(e->le_data);
        out += (r->dest == route_default ? std::string("default") : std::to_string(r->dest)) + ":" +
               r->link + (r->made_hops ? "/" + std::to_string(r->made_hops) : "") + " ";
    }
    return out;
}

// Which entries "route auto" makes, component by component: hosts 1 and 2
// behind routers r1 and r2, which two links join (the faster is taken,
// though the world's own entry at r2 keeps the slower); r1 reaches r3 over
// two links of the same delay (the first neighbor line's is taken); r4
// has a default route of its own and gets nothing; host 5 carries node
// 5's and node 6's stacks; phy7 joins phy5 directly (hosts forward
// nothing, so host 7 reaches no one else); phy9 has no link at all.
TEST(RouteAuto, ShortestPathsAndTheWorldsOwnEntries)
{
    testing_support::start_simulator();
    std::string world;
    for (const char *c : {"phy1", "phy2", "phy3", "phy4", "phy5", "phy7", "phy9"})
        world += std::string("component ") + c + " PHYSICAL_LAYER_TYPE 0 0\n";
    for (const char *c : {"r1", "r2", "r3", "r4"})
        world += std::string("component ") + c + " ROUTER_TYPE 0 0\n";
    struct Link {
        const char *name, *a, *b, *delay;
    };
    for (Link l : {Link{"l1", "phy1", "r1", "5"}, Link{"fast", "r1", "r2", "1000"},
                   Link{"slow", "r1", "r2", "5000"}, Link{"l2", "r2", "phy2", "5"},
                   Link{"twin1", "r1", "r3", "1000"}, Link{"twin2", "r1", "r3", "1000"},
                   Link{"l3", "r3", "phy3", "5"}, Link{"l4", "r1", "r4", "5"},
                   Link{"l5", "r4", "phy4", "5"}, Link{"l6", "r2", "phy5", "5"},
                   Link{"l7", "phy5", "phy7", "5"}})
        world += std::string("component ") + l.name + " LINK_TYPE 0 0\nparam " + l.name +
                 "\nparam " + l.delay + "\nneighbor " + l.a + " " + l.name + "\nneighbor " +
                 l.name + " " + l.b + "\n";
    world += stack(5, 1, false, "phy5") + stack(6, 1, false, "phy5") +
             "route r2 slow phy1   # kept\n"
             "route r4 l4 default\n"
             "route auto\n";
    testing_support::Loaded w = testing_support::load_world(world);
    EXPECT_EQ(w.out, "");
    struct Case {
        const char *component, *entries;
    } const cases[] = {
        {"phy1", "2:l1/3 3:l1/3 4:l1/3 5:l1/3 6:l1/3 "},
        {"phy2", "1:l2/3 3:l2/4 4:l2/4 5:l2/2 6:l2/2 "},
        {"phy3", "1:l3/3 2:l3/4 4:l3/4 5:l3/4 6:l3/4 "},
        {"phy4", "1:l5/3 2:l5/4 3:l5/4 5:l5/4 6:l5/4 "},
        {"phy5", "1:l6/3 2:l6/2 3:l6/4 4:l6/4 7:l7/1 "},
        {"phy7", "5:l7/1 6:l7/1 "},
        {"phy9", ""},
        {"r1", "1:l1/1 2:fast/2 3:twin1/2 4:l4/2 5:fast/2 6:fast/2 "},
        {"r2", "1:slow 2:l2/1 3:fast/3 4:fast/3 5:l6/1 6:l6/1 "},
        {"r3", "1:twin1/2 2:twin1/3 3:l3/1 4:twin1/3 5:twin1/3 6:twin1/3 "},
        {"r4", "default:l4 "},
    };
    for (const Case &c : cases)
        EXPECT_EQ(entries(testing_support::named(w.comps, c.component)), c.entries) << c.component;
    testing_support::free_world(w.comps);
}

// Two stacks on each physical layer, with one link between them and
// nothing but "route auto": the far physical layer's second stack has a
// route too (no route line can name it), and both flows arrive.
TEST(RouteAuto, StacksSharingAPhysicalLayer)
{
    const std::string world = "component phy1 PHYSICAL_LAYER_TYPE 0 0\n"
                              "component link1 LINK_TYPE 0 0\n"
                              "component phy2 PHYSICAL_LAYER_TYPE 0 0\n"
                              "neighbor phy1 link1\nneighbor link1 phy2\n" +
                              stack(1, 2, true, "phy1") + stack(4, 3, true, "phy1") +
                              stack(2, 1, false, "phy2") + stack(3, 4, false, "phy2") +
                              "route auto\n";
    WorldRun r = run_world(world);
    EXPECT_EQ(r.messages + r.diagnostics, "");
    EXPECT_EQ(r.receiver, (std::map<std::string, std::string>{{"tcp1", "tcp2"}, {"tcp4", "tcp3"}}));
    EXPECT_GT(r.delivered["tcp1"], 100000);
    EXPECT_EQ(r.delivered["tcp4"], r.delivered["tcp1"]);
}

// --print-routes: the guide's router example, with its comments, host 1's
// route written and the rest made; without "route auto" the world's own
// entries alone. Written before the run, on standard error.
TEST(RouteAuto, PrintRoutesShowsWhatMadeEachEntry)
{
    const std::string network = "component phy1 PHYSICAL_LAYER_TYPE 0 0\n"
                                "component link1 LINK_TYPE 0 0\n"
                                "component r1 ROUTER_TYPE 300 400\n"
                                "param r1\n"
                                "component link3 LINK_TYPE 0 0\n"
                                "param link3\n"
                                "param 20.5\n"
                                "component phy7 PHYSICAL_LAYER_TYPE 0 0\n"
                                "neighbor phy1 link1\nneighbor link1 r1\n"
                                "neighbor r1 link3\nneighbor link3 phy7\n"
                                "route phy1 link1 phy7       # host 1: node 7 is beyond r1\n";
    const std::string head =
        "Route entries, in the order they are looked up (the first for a node counts):\n"
        "from  to      link   made by\n";
    struct Case {
        std::string last_line, table;
    } const cases[] = {
        {"route auto  # and the rest\n",
         head + "phy1  node 7  link1  a route line\n"
                "r1    node 1  link1  route auto: 1 link, 5 us\n"
                "r1    node 7  link3  route auto: 1 link, 20.5 us\n"
                "phy7  node 1  link3  route auto: 2 links, 25.5 us\n"},
        {"", head + "phy1  node 7  link1  a route line\n"},
    };
    for (const Case &c : cases) {
        const std::string path = testing::TempDir() + "print." + std::to_string(getpid()) + ".world";
        std::ofstream(path) << network + c.last_line;
        testing_support::Outcome o =
            testing_support::run_layersim({"-x", "-s", "7", "--print-routes", path, "100"});
        testing_support::Outcome plain = testing_support::run_layersim({"-x", "-s", "7", path, "100"});
        std::remove(path.c_str());
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, "Seed is: 7\n" + c.table);
        EXPECT_EQ(o.out, plain.out);  // the trace is the same
        EXPECT_EQ(plain.err, "Seed is: 7\n");
    }
}

} // namespace
} // namespace layersim
