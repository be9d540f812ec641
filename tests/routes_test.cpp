// Networks written by hand, run by the program itself: several hosts'
// stacks on one physical layer, and the routes "route auto" makes.
#include "program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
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

} // namespace
} // namespace layersim
