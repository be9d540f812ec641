// Settings that make no sense, from world files: each is reported with the
// component's name and replaced by a usable value, and the run ends
// normally within its bounds.
#include "harness.h"
#include "program.h"
#include "run.h"
#include "sim.h"

#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace layersim {
namespace {

std::string two_nodes_with(const std::string &app1, const std::string &tcp1,
                           const std::string &link1)
{
    return "component app1 APPLICATION_LAYER_TYPE 0 0\nparam app1\n" + app1 +
           "component tcp1 TCP_LAYER_TYPE 0 0\nparam tcp1\n" + tcp1 +
           "component dlc1 DLC_LAYER_TYPE 0 0\n"
           "component phy1 PHYSICAL_LAYER_TYPE 0 0\n"
           "component link1 LINK_TYPE 0 0\nparam link1\n" + link1 +
           "component phy2 PHYSICAL_LAYER_TYPE 0 0\n"
           "component dlc2 DLC_LAYER_TYPE 0 0\n"
           "component tcp2 TCP_LAYER_TYPE 0 0\n"
           "component app2 APPLICATION_LAYER_TYPE 0 0\n"
           "param app2\nparam 1\nparam 0\nparam 1\nparam 0\n"
           "neighbor app1 tcp1\nneighbor tcp1 dlc1\nneighbor dlc1 phy1\nneighbor phy1 link1\n"
           "neighbor link1 phy2\nneighbor phy2 dlc2\nneighbor dlc2 tcp2\nneighbor tcp2 app2\n"
           "route phy1 link1 phy2\nroute phy2 link1 phy1\n";
}

struct Outcome {
    long events;
    std::string diagnostics;
};

Outcome run(const std::string &world)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    long events = fuzzing::run_world_bytes(reinterpret_cast<const std::uint8_t *>(world.data()),
                                           world.size());
    std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    return {events, err};
}

TEST(HostileSettings, ReportedAndReplaced)
{
    const std::string rate = "param 155.52\nparam 0\nparam 2\n";
    struct Case {
        std::string app1, tcp1, link1, diagnostic;
    };
    const Case cases[] = {
        {rate, "", "param -5\n", "link1 0 Line 12: Delay (usecs) = -5 is not usable, using 5\n"},
        // "-nan" and "-inf" start like numbers and are read as such; the
        // component refuses them.
        {rate, "", "param -nan\n", "link1 0 Line 12: Delay (usecs) = -nan is not usable, using 5\n"},
        {rate, "", "param 1e300\n", "link1 0 Line 12: Delay (usecs) = 1e+300 is not usable, using 5\n"},
        {rate, "", "param 5\nparam -inf\n",
         "link1 0 Line 13: Error Probability = -inf is not usable, using 0\n"},
        {"param 0\nparam 0\nparam 2\n", "", "", "app1 0 Line 3: Bit Rate (Mbits/s) = 0 is not a usable rate: nothing is sent\n"},
        // Too large for a double: refused as written, the rate stays.
        {"param 1e999\nparam 0\nparam 2\n", "", "",
         "app1 0 Line 3: Bit Rate (Mbits/s) = 1e999 is out of range, keeping 155.52\n"},
        {rate, "", "param nan\n", "link1 0 Line 12: Delay (usecs) = nan is not a number, keeping 5\n"},
        // Too large for an int: refused, never wrapped to a small number.
        {rate, "param 0\nparam 512\nparam 4294967297\n", "",
         "tcp1 0 Line 10: My Receive Window Size (octets) = 4294967297 is out of range, keeping 65535\n"},
        {rate, "param 0\nparam 2147483648\n", "",
         "tcp1 0 Line 9: Max segment size (octets) = 2147483648 is out of range, keeping 512\n"},
        {"param -nan\nparam 0\nparam 2\n", "", "",
         "app1 0 Line 3: Bit Rate (Mbits/s) = -nan is not a usable rate: nothing is sent\n"},
        {"param 155.52\nparam -1\nparam 2\n", "", "",
         "app1 0 Line 4: Start time (usecs) = -1 is not usable, using 0\n"},
        {"param 155.52\nparam 0\nparam 2\nparam 100\nparam -1\n", "", "",
         "app1 0 Line 7: Stop time (usecs) = -1 is not usable, using 200000\n"},
        {"param 155.52\nparam 0\nparam -nan\n", "", "",
         "app1 0 Line 5: Destination node = -nan is not usable, using 0\n"},
        {rate, "param 0\nparam 512\nparam 65535\nparam 0\nparam 1e9\n", "",
         "tcp1 0 Line 12: TCP Timer Granularity (ms) = 1e+09 is not usable, using 0.05\n"},
        {rate, "param 0\nparam 100000\n", "",
         "tcp1 0 Line 9: Max segment size (octets) = 100000 is not usable, using 512\n"},
        {rate, "param 0\nparam 512\nparam 2147483647\nparam 0\nparam 0.05\nparam 14\n", "",
         "tcp1 0 window 35184372072448 is too large, using 1073725440\n"},
    };
    for (const Case &c : cases) {
        Outcome o = run(two_nodes_with(c.app1, c.tcp1, c.link1));
        // Reported once when the run is reset or started.
        EXPECT_EQ(o.diagnostics.substr(0, c.diagnostic.size()), c.diagnostic) << c.diagnostic;
        EXPECT_LT(o.events, fuzzing::max_events) << c.diagnostic;
    }
}

TEST(HostileSettings, RatesTooSlowForTheClockSendOnce)
{
    // 1e-9 Mbit/s: the second opportunity would come long after the end
    // of the clock, so it never comes.
    Outcome o = run(two_nodes_with("param 1e-9\nparam 0\nparam 2\n", "", ""));
    EXPECT_EQ(o.diagnostics, "");
    EXPECT_GT(o.events, 0);
}

// Random combinations of extreme values in every settable parameter of a
// two-node world: every run must end within its bounds, with no sanitizer
// report and no PDU left behind.
TEST(HostileSettings, RandomExtremeCombinations)
{
    const char *const extremes[] = {"-1", "0", "1", "0.5", "1e-9", "1e300", "-1e300", "-nan",
                                    "1e999", "-inf", "2147483647", "-2147483648", "65536",
                                    "4294968", "14", "15", "12", "3", "2.5"};
    std::uint32_t state = 12345;
    auto pick = [&] {
        state = state * 1103515245u + 12345u;
        return extremes[(state >> 16) % (sizeof extremes / sizeof *extremes)];
    };
    auto params = [&](int n) {
        std::string out;
        for (int i = 0; i < n; i++)
            out += std::string("param ") + pick() + "\n";
        return out;
    };
    int capped = 0;
    for (int round = 0; round < 150; round++) {
        std::string world =
            two_nodes_with(params(5), "param " + std::string(pick()) + "\n" + params(5), params(2));
        Outcome o = run(world);
        // A huge rate and volume legitimately offer a PDU every tick and
        // meet the event cap; a loop at one instant would have aborted.
        capped += o.events == fuzzing::max_events;
    }
    EXPECT_LT(capped, 150);
}

// --- Times at the clock's range: slow links and the capture's end ---------

// bottleneck.world with its link's bandwidth and its TCPs' timer
// granularity replaced, run by the program with a summary and a capture.
struct ClockRun {
    int status;
    std::string diagnostics;  // standard error after the seed line
    std::string summary;      // JSON
    std::vector<tick_t> stamps;
};

ClockRun run_bottleneck(const std::string &bandwidth, const std::string &granularity,
                        const std::string &stop)
{
    const std::string base = testing::TempDir() + "clock." + std::to_string(getpid());
    std::string world = testing_support::slurp(std::string(LAYERSIM_WORLDS) + "/bottleneck.world");
    world = std::regex_replace(world, std::regex("param link1\nparam 1000\nparam 0\nparam 10\n"),
                               "param link1\nparam 1000\nparam 0\nparam " + bandwidth + "\n");
    world = std::regex_replace(world, std::regex("param 0\\.5\n"), "param " + granularity + "\n");
    std::ofstream(base + ".world") << world;
    testing_support::Outcome o = testing_support::run_layersim(
        {"-x", "-s", "7", "--trace=none", "--summary-format=json", "--summary=" + base + ".json",
         "--pcap", base + ".pcap", base + ".world", stop});
    ClockRun r{
        o.status, o.err.substr(o.err.find('\n') + 1), testing_support::slurp(base + ".json"), {}};
    char error[PCAP_ERRBUF_SIZE];
    if (pcap_t *p = pcap_open_offline_with_tstamp_precision((base + ".pcap").c_str(),
                                                            PCAP_TSTAMP_PRECISION_NANO, error)) {
        pcap_pkthdr *h;
        const u_char *data;
        while (pcap_next_ex(p, &h, &data) == 1)
            r.stamps.push_back(tick_t(h->ts.tv_sec) * 1000000000u + tick_t(h->ts.tv_usec));
        pcap_close(p);
    }
    for (const char *ext : {".world", ".json", ".pcap"})
        std::remove((base + ext).c_str());
    return r;
}

// Every value of a number field of the JSON summary, in order.
std::vector<double> fields(const std::string &json, const std::string &key)
{
    std::vector<double> out;
    const std::string k = "\"" + key + "\": ";
    for (std::size_t at = json.find(k); at != std::string::npos; at = json.find(k, at + 1))
        out.push_back(std::strtod(json.c_str() + at + k.size(), nullptr));
    return out;
}

// A bandwidth below one bit per second is refused and the link runs without
// a limit, as the message says; from there on a frame's time on the line is
// exact, however long, and the summary and the capture end with the run:
// the line busy at most all of it, no frame stamped after its end.
TEST(HostileClock, SlowLinksAndTheRunsEnd)
{
    const std::string refused = "link1 0 Line 40: Bandwidth (Mbits/s) = ";  // the world's line
    const ClockRun unlimited = run_bottleneck("0", "0.5", "200000");
    ASSERT_EQ(unlimited.status, 0) << unlimited.diagnostics;
    const double unlimited_bytes = fields(unlimited.summary, "bytes_delivered").at(0);
    struct Case {
        std::string bandwidth, granularity, stop;
        bool refused;
        double bytes;        // delivered; -1: as without a limit
        std::size_t frames;  // captured; 0: as without a limit
    } const cases[] = {
        {"1e-300", "0.5", "200000", true, -1, 0},
        {"4.9e-324", "0.5", "200000", true, -1, 0},  // a denormal
        {"4.79e-13", "0.5", "200000", true, -1, 0},
        {"1e-9", "0.5", "200000", true, -1, 0},
        {"9.99e-7", "0.5", "200000", true, -1, 0},
        // One bit per second: the first segment takes 4416 s, the others
        // wait behind it and never go out in 0.2 s.
        {"1e-6", "0.5", "200000", false, 0, 1},
        // 10^4 s with a timer tick of 2.1 s: one segment through, its
        // acknowledgement back; the frames stamped after the end (up to
        // 97152 s) are not in the capture.
        {"1e-6", "2147.483", "10000000000", false, 512, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bandwidth + " Mbit/s to " + c.stop + " us");
        ClockRun r = run_bottleneck(c.bandwidth, c.granularity, c.stop);
        ASSERT_EQ(r.status, 0) << r.diagnostics;
        if (c.refused) {
            EXPECT_TRUE(r.diagnostics.starts_with(refused)) << r.diagnostics;
            EXPECT_TRUE(r.diagnostics.ends_with(" is not usable, using 0\n")) << r.diagnostics;
            EXPECT_EQ(fields(r.summary, "bytes_delivered").at(0), unlimited_bytes);
            EXPECT_EQ(r.stamps, unlimited.stamps);
            continue;
        }
        EXPECT_EQ(r.diagnostics, "");
        EXPECT_EQ(fields(r.summary, "bytes_delivered").at(0), c.bytes);
        EXPECT_EQ(r.stamps.size(), c.frames);
        const double end_ns = fields(r.summary, "end_time_us").at(0) * 1000;
        for (tick_t t : r.stamps)
            EXPECT_LE(double(t), end_ns);
        const std::vector<double> busy = fields(r.summary, "utilisation");
        ASSERT_EQ(busy.size(), 2u);
        EXPECT_EQ(busy[0], 1.0);  // the first segment outlasts the run
        EXPECT_LE(busy[1], 1.0);
    }
}

// Route lines, destinations and addresses, run by the program itself: four
// hosts around router r1, flow 1 -> 2 and flow 3 -> 4, each host on a link
// of its own. Each case rewrites lines of the good world.
std::string star_world(const std::vector<std::pair<std::string, std::string>> &edits)
{
    std::string components = "component r1 ROUTER_TYPE 0 0\n", neighbors, routes;
    for (int n = 1; n <= 4; n++) {
        const std::string k = std::to_string(n), peer = std::to_string(n % 2 ? n + 1 : n - 1);
        components += "component app" + k + " APPLICATION_LAYER_TYPE 0 0\nparam app" + k +
                      "\nparam 155.52\nparam 0\nparam " + peer + "\nparam " +
                      (n % 2 ? "100" : "0") + "\n";
        for (auto [name, type] : {std::pair{"tcp", "TCP_LAYER_TYPE"}, {"dlc", "DLC_LAYER_TYPE"},
                                  {"phy", "PHYSICAL_LAYER_TYPE"}, {"link", "LINK_TYPE"}})
            components += std::string("component ") + name + k + " " + type + " 0 0\n";
        neighbors += "neighbor app" + k + " tcp" + k + "\nneighbor tcp" + k + " dlc" + k +
                     "\nneighbor dlc" + k + " phy" + k + "\nneighbor phy" + k + " link" + k +
                     "\nneighbor link" + k + " r1\n";
        routes += "route phy" + k + " link" + k + " phy" + peer + "\nroute r1 link" + k + " phy" +
                  k + "\n";
    }
    std::string world = components + neighbors + routes;
    for (const auto &[from, to] : edits) {
        std::size_t at = world.find(from + "\n");
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            world.replace(at, from.size(), to);
    }
    return world;
}

struct StarRun {
    std::string messages;     // standard output before "File ... loaded"
    std::string diagnostics;  // standard error after the seed line, clocks taken out
    std::map<std::string, long> delivered;  // bytes in order, by the sending TCP
};

StarRun run_star(const std::string &world)
{
    const std::string dir = testing::TempDir() + "star." + std::to_string(getpid());
    const std::string path = dir + ".world", json = dir + ".json";
    std::ofstream(path) << world;
    testing_support::Outcome o = testing_support::run_layersim(
        {"-x", "-s", "7", "--trace=none", "--summary=" + json, "--summary-format=json", path, "20000"});
    EXPECT_EQ(o.status, 0) << o.err;
    StarRun r;
    r.messages = o.out.substr(0, o.out.find("File "));
    std::istringstream err(o.err.substr(o.err.find('\n') + 1));
    for (std::string line; std::getline(err, line);) {
        line = std::regex_replace(line, std::regex(path), "W");
        r.diagnostics += std::regex_replace(line, std::regex("^(\\w+) [0-9]+ "), "$1 ") + "\n";
    }
    std::string summary = testing_support::slurp(json);
    std::smatch m;
    std::regex connection("\"sender\": \"(\\w+)\".*\"bytes_delivered\": ([0-9]+)");
    for (auto it = summary.cbegin(); std::regex_search(it, summary.cend(), m, connection);
         it = m.suffix().first)
        r.delivered[m[1]] = std::stol(m[2]);
    std::remove(path.c_str());
    std::remove(json.c_str());
    return r;
}

TEST(HostileRoutes, SkippedLinesWrongHostsAndFarDestinations)
{
    const StarRun good = run_star(star_world({}));
    ASSERT_EQ(good.messages + good.diagnostics, "");
    ASSERT_GT(good.delivered.at("tcp1"), 0);
    ASSERT_GT(good.delivered.at("tcp3"), 0);

    enum Flow { as_good, nothing };
    struct Case {
        std::vector<std::pair<std::string, std::string>> edits;
        std::string messages, diagnostics;  // "Line #" is the first edited line
        Flow flow1, flow3;
    };
    const std::string skipped = "layersim: 1 line of W was skipped (see the messages in the output)\n";
    const Case cases[] = {
        // A misspelt route line before the good one is skipped whole: it
        // leaves no entry to shadow the good line.
        {{{"route r1 link2 phy2", "route r1 lnk2 phy2\nroute r1 link2 phy2"}},
         "    Line #: couldn't find component 'lnk2' in list\n"
         "   Line #: route to a non-neighbor phy2\n",
         skipped, as_good, as_good},
        {{{"route phy1 link1 phy2", "route phy1 lnk1 phy2\nroute phy1 link1 phy2"}},
         "    Line #: couldn't find component 'lnk1' in list\n"
         "   Line #: route to a non-neighbor phy2\n",
         skipped, as_good, as_good},
        {{{"route r1 link2 phy2", "route r1 link2\nroute r1 link2 phy2"}},
         "    Line #: route needs a component, a link and a node.\n", skipped, as_good, as_good},
        {{{"route r1 link2 phy2", "route r1 link2 phy-2"}},
         "    Line #: route node word 'phy-2' taken as node 2\n", "", as_good, as_good},
        {{{"route r1 link2 phy2", "route r1 link2 DEFAULT"}},
         "    Line #: route node word 'DEFAULT' taken as node 0\n",
         "r1 no route to node 2: frames for it dropped\n", nothing, as_good},
        // A wrong route brings flow 1's frames to host 4: dropped there, and
        // flow 3 is untouched by them.
        {{{"route r1 link2 phy2", "route r1 link4 phy2"}}, "",
         "tcp4 frames for node 2 dropped: this host is node 4\n", nothing, as_good},
        // Destinations are whole numbers of nodes, or refused.
        {{{"param 2", "param 1000000000"}}, "", "phy1 no route to node 1000000000\n", nothing,
         as_good},
        {{{"param 2", "param 2147483647"}}, "", "phy1 no route to node 2147483647\n", nothing,
         as_good},
        {{{"param 2", "param 3e9"}}, "",
         "app1 Line #: Destination node = 3e+09 is not a node number (0 to 2147483647), using 0\n"
         "phy1 no route to node 0\n",
         nothing, as_good},
        {{{"param 2", "param -2"}}, "",
         "app1 Line #: Destination node = -2 is not a node number (0 to 2147483647), using 0\n"
         "phy1 no route to node 0\n",
         nothing, as_good},
    };
    for (const Case &c : cases) {
        std::string world = star_world(c.edits);
        const std::string &first = c.edits.front().second;
        std::string line = std::to_string(
            std::count(world.begin(), world.begin() + long(world.find(first)), '\n') + 1);
        StarRun r = run_star(world);
        EXPECT_EQ(r.messages, std::regex_replace(c.messages, std::regex("#"), line)) << first;
        EXPECT_EQ(r.diagnostics, std::regex_replace(c.diagnostics, std::regex("#"), line)) << first;
        EXPECT_EQ(r.delivered["tcp1"], c.flow1 == as_good ? good.delivered.at("tcp1") : 0) << first;
        EXPECT_EQ(r.delivered["tcp3"], c.flow3 == as_good ? good.delivered.at("tcp3") : 0) << first;
    }
}

// Refused values as they were given, and each refusal said once.
TEST(HostileSettings, RefusalsShowTheValueOnce)
{
    const std::string rate = "param 155.52\nparam 0\nparam 2\n";
    struct Case {
        std::string app1, tcp1, link1, diagnostics;  // all of standard error
    };
    const Case cases[] = {
        // Just past the largest delay: not shown as the limit it passed.
        {rate, "", "param 2147483.0000001\n",
         "link1 0 Line 12: Delay (usecs) = 2147483.0000001 is not usable, using 5\n"},
        // Either infinity in the same words.
        {rate, "", "param inf\n", "link1 0 Line 12: Delay (usecs) = inf is not usable, using 5\n"},
        {rate, "", "param -inf\n", "link1 0 Line 12: Delay (usecs) = -inf is not usable, using 5\n"},
        {rate, "", "param 5\nparam Infinity\n",
         "link1 0 Line 13: Error Probability = inf is not usable, using 0\n"},
        // One TCP, one window: said once, though it sets two windows.
        {rate, "param 0\nparam 512\nparam 131072\nparam 0\nparam 0.05\nparam 14\n", "",
         "tcp1 0 window 2147483648 is too large, using 1073725440\n"},
    };
    for (const Case &c : cases) {
        Outcome o = run(two_nodes_with(c.app1, c.tcp1, c.link1));
        EXPECT_EQ(o.diagnostics, c.diagnostics) << c.link1 << c.tcp1;
    }
}

} // namespace
} // namespace layersim
