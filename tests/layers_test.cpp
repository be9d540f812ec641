// The lower layers: data-link framing, physical-layer routing, the link's
// delay and its three loss models, and frames that cannot be forwarded.
#include "dlc_layer.h"
#include "link.h"
#include "log.h"
#include "param.h"
#include "physical_layer.h"
#include "random.h"
#include "router.h"
#include "run.h"
#include "sim.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace layersim {
namespace {

using namespace testing_support;

template <typename Record> Record *create(PFP action, const char *name)
{
    return reinterpret_cast<Record *>(action(nullptr, nullptr, EV_CREATE, nullptr,
                                             const_cast<char *>(name)));
}

void remove(Component *c)
{
    c->co_action(nullptr, c, EV_DELETE, nullptr, nullptr);
}

// A frame as a data-link layer builds it.
PDU_TYPE *make_frame(int snode, int dnode, int seq, int len)
{
    PDU_TYPE *p = pdu_alloc();
    std::memset(p, 0, sizeof *p);
    p->type = DATALINK_PDU;
    p->color = SENDING_COLOR;
    D_PDU_TYPE &d = p->u.d_pdu;
    d.curr_node = snode;
    d.next_node = dnode;
    d.seq_number = seq;
    d.t_pdu.tcp_hdr.pk_len = len;
    return p;
}

void arrive_at(Component *from, Component *to, tick_t at, PDU_TYPE *pdu)
{
    ev_enqueue(EV_RECEIVE, from, to, at, to->co_action, pdu, nullptr);
}

class Layers : public testing::Test {
protected:
    void SetUp() override
    {
        start_simulator();
        in_use_before = pdu_in_use_count();
        testing::internal::CaptureStderr();
    }
    void TearDown() override
    {
        std::string rest = testing::internal::GetCapturedStderr();
        EXPECT_EQ(pdu_in_use_count(), in_use_before) << "PDUs were not returned to the pool";
        (void)rest;
    }
    std::string diagnostics()
    {
        std::string err = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        return err;
    }
    int in_use_before = 0;
};

TEST_F(Layers, SegmentCrossesTwoNodesUnchanged)
{
    Loaded w = load_world(lower_layers_world);
    Recorder *tcp1 = make_recorder("tcp1", TCP_CLASS), *tcp2 = make_recorder("tcp2", TCP_CLASS);
    join(named(w.comps, "dlc1"), tcp1);
    join(named(w.comps, "dlc2"), tcp2);
    sim_reset(w.comps);
    sim_start(w.comps);
    PDU_TYPE *seg = make_segment(1, 2, 1000, 77, 512, TCP_COLOR);
    T_PDU_TYPE sent = seg->u.t_pdu;
    arrive_at(tcp1, named(w.comps, "dlc1"), 0, seg);
    run_to_end();
    ASSERT_EQ(tcp2->got.size(), 1u);
    const Arrival &a = tcp2->got[0];
    EXPECT_EQ(a.time, 10u + 10 + 4999 + 10 + 10);  // dlc, phy, link (D = 5), phy, dlc
    EXPECT_EQ(a.from, named(w.comps, "dlc2"));
    EXPECT_EQ(a.pdu.type, TRANSPORT_PDU);
    EXPECT_EQ(a.pdu.color, TCP_COLOR);
    EXPECT_EQ(std::memcmp(&a.pdu.u.t_pdu, &sent, sizeof sent), 0);
    EXPECT_TRUE(tcp1->got.empty());
    free_world(w.comps);
    destroy_recorder(tcp1);
    destroy_recorder(tcp2);
}

TEST_F(Layers, DataLinkFramesAndUnwraps)
{
    auto *dlc = create<DLCConnectiont>(dlc_layer_action, "dlc1");
    Recorder *tcp = make_recorder("tcp1", TCP_CLASS), *phy = make_recorder("phy1", PHY_CLASS);
    join(dlc, tcp);
    join(dlc, phy);
    PDU_TYPE *seg = make_segment(1, 2, 4242, 99, 512, ACK_COLOR);
    T_PDU_TYPE sent = seg->u.t_pdu;
    arrive_at(tcp, dlc, 100, seg);
    run_to_end();
    ASSERT_EQ(phy->got.size(), 1u);
    const PDU_TYPE &f = phy->got[0].pdu;
    EXPECT_EQ(phy->got[0].time, 110u);
    EXPECT_EQ(f.type, DATALINK_PDU);
    EXPECT_EQ(f.color, ACK_COLOR);
    EXPECT_EQ(f.u.d_pdu.curr_node, 1);
    EXPECT_EQ(f.u.d_pdu.next_node, 2);
    EXPECT_EQ(f.u.d_pdu.type, 0);
    EXPECT_EQ(f.u.d_pdu.error, NO);
    EXPECT_EQ(f.u.d_pdu.seq_number, 4242);
    EXPECT_EQ(f.u.d_pdu.ack_number, 99);
    EXPECT_EQ(std::memcmp(&f.u.d_pdu.t_pdu, &sent, sizeof sent), 0);

    // Going up: a damaged frame is dropped, a sound one unwrapped.
    PDU_TYPE *damaged = make_frame(2, 1, 5, 512);
    damaged->u.d_pdu.error = YES;
    arrive_at(phy, dlc, 200, damaged);
    PDU_TYPE *sound = make_frame(2, 1, 6, 512);
    sound->u.d_pdu.t_pdu = sent;
    arrive_at(phy, dlc, 300, sound);
    run_to_end();
    ASSERT_EQ(tcp->got.size(), 1u);
    EXPECT_EQ(tcp->got[0].time, 310u);
    EXPECT_EQ(tcp->got[0].pdu.type, TRANSPORT_PDU);
    EXPECT_EQ(std::memcmp(&tcp->got[0].pdu.u.t_pdu, &sent, sizeof sent), 0);
    remove(dlc);
    destroy_recorder(tcp);
    destroy_recorder(phy);
}

TEST_F(Layers, PhysicalLayerRouteEntries)
{
    auto *phy = create<PHYConnectiont>(physical_layer_action, "phy1");
    char text[] = " L12 N3\n";
    phy->co_action(nullptr, phy, EV_ROUTE, nullptr, text);
    const CRT *r = reinterpret_cast<const CRT *>(phy->cn_crt->l_head->le_data);
    EXPECT_STREQ(r->link, "L12");
    EXPECT_EQ(r->path_id, 12);
    EXPECT_EQ(r->dest, 3);
    struct Case {
        const char *word;
        int number;
    };
    for (Case c : {Case{"ab12cd", 12}, Case{"x7y8", 7}, Case{"none", 0}, Case{"", 0},
                   Case{"n99999999999", 2147483647}})
        EXPECT_EQ(get_number_from_string(c.word), c.number) << c.word;
    // A link name of any length a world file can give is kept whole.
    char long_name[] = " a_rather_long_link_name_7 node2";
    phy->co_action(nullptr, phy, EV_ROUTE, nullptr, long_name);
    EXPECT_STREQ(find_route(phy, 2), "a_rather_long_link_name_7");
    EXPECT_EQ(find_route(phy, 4), nullptr);
    remove(phy);
}

TEST_F(Layers, PhysicalLayerForwarding)
{
    auto *phy = create<PHYConnectiont>(physical_layer_action, "phy1");
    Recorder *dlc = make_recorder("dlc1", DLC_CLASS), *l1 = make_recorder("L1", LINK_CLASS),
             *l2 = make_recorder("L2", LINK_CLASS), *dlc2 = make_recorder("dlc2", DLC_CLASS);
    for (Component *n : {static_cast<Component *>(dlc), static_cast<Component *>(l1),
                         static_cast<Component *>(l2), static_cast<Component *>(dlc2)})
        join(phy, n);
    // dlc2 carries node 7's stack; dlc1's has no application.
    Recorder *tcp7 = make_recorder("tcp7", TCP_CLASS), *app7 = make_recorder("app7", APP_CLASS);
    join(dlc2, tcp7);
    join(tcp7, app7);
    char r1[] = " L2 n2", r2[] = " L1 n2", r3[] = " L1 n4";
    for (char *r : {r1, r2, r3})
        phy->co_action(nullptr, phy, EV_ROUTE, nullptr, r);
    arrive_at(dlc, phy, 0, make_frame(1, 2, 0, 0));  // the first entry for node 2 wins
    arrive_at(dlc, phy, 0, make_frame(1, 4, 0, 0));
    run_to_end();
    ASSERT_EQ(l2->got.size(), 1u);
    EXPECT_EQ(l2->got[0].pdu.u.d_pdu.next_node, 2);
    EXPECT_EQ(l2->got[0].time, 10u);
    ASSERT_EQ(l1->got.size(), 1u);
    EXPECT_EQ(l1->got[0].pdu.u.d_pdu.next_node, 4);

    // Up from a link: to the stack the frame is addressed to; else to the
    // first data-link layer, said once unless the frame is for the
    // physical layer's own number.
    struct Case {
        int dest;
        Recorder *up;
        const char *said;
    } const cases[] = {
        {7, dlc2, ""},
        {9, dlc, "phy1 300 frames for node 9 go up to dlc1: no stack here is node 9\n"},
        {9, dlc, ""},
        {1, dlc, ""},
    };
    tick_t t = 100;
    for (const Case &c : cases) {
        dlc->got.clear();
        dlc2->got.clear();
        arrive_at(l2, phy, t += 100, make_frame(2, c.dest, 0, 0));
        run_to_end();
        EXPECT_EQ(dlc->got.size(), c.up == dlc ? 1u : 0u) << c.dest;
        EXPECT_EQ(dlc2->got.size(), c.up == dlc2 ? 1u : 0u) << c.dest;
        EXPECT_EQ(diagnostics(), c.said) << c.dest;
    }
    remove(phy);
    for (Recorder *r : {dlc, l1, l2, dlc2, tcp7, app7})
        destroy_recorder(r);
}

// A router forwards from link to link by its entries, "default" for the
// nodes without one, and drops what it cannot forward: each reason once
// per destination on standard error, every frame in its counts.
TEST_F(Layers, RouterForwardsByEntryOrDefaultAndDropsTheRest)
{
    auto *router = create<ROUTERConnectiont>(router_action, "r1");
    Recorder *l1 = make_recorder("L1", LINK_CLASS), *l2 = make_recorder("L2", LINK_CLASS),
             *l3 = make_recorder("L3", LINK_CLASS);
    for (Recorder *l : {l1, l2, l3})
        join(router, l);
    char r1[] = " L2 n2", r2[] = " L3 default", r3[] = " L1 n5", r4[] = " L2 n2x", r5[] = " L9 n6";
    for (char *r : {r1, r2, r3, r4, r5})
        router->co_action(nullptr, router, EV_ROUTE, nullptr, r);
    router->co_action(nullptr, router, EV_START, nullptr, nullptr);
    struct Case {
        const char *what;
        int dest, hops;
        Recorder *out;  // null: dropped
    } const cases[] = {
        {"an entry of its own", 2, 0, l2},
        {"no entry: the default", 7, 3, l3},
        {"the entry leads back where it came from", 5, 0, nullptr},
        {"again: reported once", 5, 0, nullptr},
        {"an entry naming no attached link", 6, 0, nullptr},
        {"forwarded 63 times: once more", 7, max_router_hops - 1, l3},
        {"forwarded 64 times: a loop", 7, max_router_hops, nullptr},
        {"again: reported once", 7, max_router_hops, nullptr},
    };
    tick_t t = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (Recorder *l : {l1, l2, l3})
            l->got.clear();
        PDU_TYPE *f = make_frame(1, c.dest, 0, 512);
        f->u.d_pdu.t_pdu.tcp_hdr.pk_hops = std::uint8_t(c.hops);
        arrive_at(l1, router, t += 100, f);
        run_to_end();
        for (Recorder *l : {l1, l2, l3}) {
            ASSERT_EQ(l->got.size(), l == c.out ? 1u : 0u) << l->co_name;
            if (l == c.out) {
                EXPECT_EQ(l->got[0].time, t + 10);
                EXPECT_EQ(l->got[0].pdu.u.d_pdu.t_pdu.tcp_hdr.pk_hops, c.hops + 1);
            }
        }
    }
    EXPECT_EQ(router->cn_forwarded, 3);
    EXPECT_EQ(router->cn_no_route, 3);
    EXPECT_EQ(router->cn_hop_limit, 2);
    EXPECT_EQ(diagnostics(),
              "r1 300 the route to node 5 leads back over L1: frames for it dropped\n"
              "r1 500 no link 'L9' attached: frames for node 6 dropped\n"
              "r1 700 frames for node 7 dropped: forwarded 64 times already (a routing loop?)\n");
    remove(router);
    for (Recorder *l : {l1, l2, l3})
        destroy_recorder(l);
}

// Three routers in a ring, each sending every frame on round it: the frame
// goes round until its 64th forwarding and is dropped, and the run ends.
TEST_F(Layers, ARoutingLoopEndsAtTheHopLimit)
{
    Loaded w = load_world(R"(
component phy1 PHYSICAL_LAYER_TYPE 0 0
component la LINK_TYPE 0 0
component r1 ROUTER_TYPE 0 0
component lb LINK_TYPE 0 0
component r2 ROUTER_TYPE 0 0
component lc LINK_TYPE 0 0
component r3 ROUTER_TYPE 0 0
component ld LINK_TYPE 0 0
neighbor phy1 la
neighbor la r1
neighbor r1 lb
neighbor lb r2
neighbor r2 lc
neighbor lc r3
neighbor r3 ld
neighbor ld r1
route phy1 la phy9
route r1 lb default
route r2 lc default
route r3 ld default
)");
    ASSERT_EQ(w.out.find("Line"), std::string::npos) << w.out;
    Recorder *dlc = make_recorder("dlc1", DLC_CLASS);
    join(named(w.comps, "phy1"), dlc);
    sim_reset(w.comps);
    sim_start(w.comps);
    arrive_at(dlc, named(w.comps, "phy1"), 0, make_frame(1, 9, 0, 512));
    run_to_end();
    std::int64_t forwarded = 0, looped = 0;
    for (const char *r : {"r1", "r2", "r3"}) {
        const auto *router = static_cast<const ROUTERConnectiont *>(named(w.comps, r));
        forwarded += router->cn_forwarded;
        looped += router->cn_hop_limit;
    }
    EXPECT_EQ(forwarded, max_router_hops);
    EXPECT_EQ(looped, 1);
    EXPECT_NE(diagnostics().find("(a routing loop?)"), std::string::npos);
    free_world(w.comps);
    destroy_recorder(dlc);
}

TEST_F(Layers, FramesThatCannotBeForwardedAreDroppedAndReportedOnce)
{
    auto *phy = create<PHYConnectiont>(physical_layer_action, "phy1");
    auto *dlc = create<DLCConnectiont>(dlc_layer_action, "dlc1");
    auto *link = create<LINKConnectiont>(link_action, "link1");
    Recorder *up = make_recorder("dlcx", DLC_CLASS), *tcp = make_recorder("tcp1", TCP_CLASS),
             *from_link = make_recorder("linkx", LINK_CLASS), *phyx = make_recorder("phyx", PHY_CLASS);
    join(phy, up);
    join(link, phyx);
    char to_ghost[] = " ghost n5";
    phy->co_action(nullptr, phy, EV_ROUTE, nullptr, to_ghost);
    for (int i = 0; i < 3; i++) {
        arrive_at(up, phy, i, make_frame(1, 3, 0, 0));          // no route to node 3
        arrive_at(up, phy, i, make_frame(1, 5, 0, 0));          // route names no attached link
        arrive_at(tcp, dlc, i, make_segment(1, 2, 0, 0, 512));  // no physical layer
        arrive_at(phyx, dlc, i, make_frame(2, 1, 0, 512));      // no TCP
        arrive_at(phyx, link, i, make_frame(1, 2, 0, 512));     // no far end
    }
    run_to_end();
    remove(phy);
    join(phy = create<PHYConnectiont>(physical_layer_action, "phy2"), from_link);
    arrive_at(from_link, phy, 10, make_frame(2, 1, 0, 0));  // no data-link layer
    run_to_end();
    std::vector<std::string> lines;
    std::string err = diagnostics();
    for (std::size_t at = 0, nl; (nl = err.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(err.substr(at, nl - at));
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"dlc1 0 no TCP attached",
                                               "dlc1 0 no physical layer attached",
                                               "link1 0 no far end attached",
                                               "phy1 0 no link 'ghost' attached",
                                               "phy1 0 no route to node 3",
                                               "phy2 10 no data-link layer attached"}));
    for (Component *c : {static_cast<Component *>(phy), static_cast<Component *>(dlc),
                         static_cast<Component *>(link)})
        remove(c);
    for (Recorder *r : {up, tcp, from_link, phyx})
        destroy_recorder(r);
}

// A link between two recording physical layers, frames sent from a to b.
class LinkLoss : public Layers {
protected:
    void SetUp() override
    {
        Layers::SetUp();
        link = create<LINKConnectiont>(link_action, "link1");
        a = make_recorder("phyA", PHY_CLASS);
        b = make_recorder("phyB", PHY_CLASS);
        join(link, a);
        join(link, b);
    }
    void TearDown() override
    {
        remove(link);
        destroy_recorder(a);
        destroy_recorder(b);
        Layers::TearDown();
    }
    void configure(double delay, double error, std::uint32_t seed)
    {
        link->cn_delay->u.d = delay;
        link->cn_err->u.d = error;
        link->co_action(nullptr, link, EV_START, nullptr, nullptr);
        Tolm_srandom(seed);
    }
    // The draw the generator would give after n draws from seed.
    static std::int32_t draw_after(std::uint32_t seed, int n)
    {
        Tolm_srandom(seed);
        for (int i = 0; i < n; i++)
            Tolm_random();
        return Tolm_random();
    }
    std::vector<double> lost_at_usecs()
    {
        std::vector<double> out;
        for (const Arrival &x : b->got)
            if (x.pdu.u.d_pdu.error == YES)
                out.push_back(double(x.time - usecs_to_ticks(link->cn_delay->u.d)) / 1000);
        return out;
    }
    LINKConnectiont *link = nullptr;
    Recorder *a = nullptr, *b = nullptr;
};

TEST_F(LinkLoss, DefaultLinkDeliversEveryFrameAfter4999Ticks)
{
    configure(5, 0, 1);
    std::int32_t next = draw_after(1, 0);
    Tolm_srandom(1);
    for (int i = 0; i < 100; i++)
        arrive_at(a, link, tick_t(i) * 1000, make_frame(1, 2, i, 512));
    run_to_end();
    ASSERT_EQ(b->got.size(), 100u);
    for (int i = 0; i < 100; i++) {
        EXPECT_EQ(b->got[i].time, tick_t(i) * 1000 + 4999);
        EXPECT_EQ(b->got[i].pdu.u.d_pdu.error, NO);
    }
    EXPECT_EQ(Tolm_random(), next);  // no draw without a loss model
    // A frame back from b goes to a.
    arrive_at(b, link, 200000, make_frame(2, 1, 0, 0));
    run_to_end();
    EXPECT_EQ(a->got.size(), 1u);
}

TEST_F(LinkLoss, RandomLossDrawsOncePerFrame)
{
    const int frames = 10000;
    const std::uint32_t seed = 2026;
    std::vector<bool> expected;
    Tolm_srandom(seed);
    for (int i = 0; i < frames; i++)
        expected.push_back(Tolm_random() / 2147483647.0 < 0.5);
    std::int32_t next = draw_after(seed, frames);
    configure(5, 0.5, seed);
    for (int i = 0; i < frames; i++)
        arrive_at(a, link, tick_t(i) * 1000, make_frame(1, 2, i, i % 2 ? 512 : 0));
    run_to_end();
    ASSERT_EQ(b->got.size(), std::size_t(frames));
    int lost = 0;
    for (int i = 0; i < frames; i++) {
        bool damaged = b->got[i].pdu.u.d_pdu.error == YES;
        ASSERT_EQ(damaged, expected[i]) << "frame " << i;
        if (damaged) {
            EXPECT_EQ(b->got[i].pdu.color, BOMB_COLOR);
            lost++;
        }
    }
    EXPECT_NEAR(lost, frames / 2, 150);
    EXPECT_EQ(Tolm_random(), next);
}

TEST_F(LinkLoss, BurstLossTakesTheNextDataFramesAfter16Delays)
{
    struct Case {
        double error;
        std::vector<double> lost;
    };
    // Data frames every 10 us from 0, an acknowledgement 5 us after each.
    for (const Case &c : {Case{3, {80, 90, 100}}, Case{2.5, {80, 90, 100}}, Case{1, {80}}}) {
        b->got.clear();
        ev_reset();
        configure(5, c.error, 7);
        std::int32_t next = draw_after(7, 0);
        Tolm_srandom(7);
        for (int i = 0; i < 30; i++) {
            arrive_at(a, link, tick_t(i) * 10000, make_frame(1, 2, i, 512));
            arrive_at(a, link, tick_t(i) * 10000 + 5000, make_frame(1, 2, i, 0));
        }
        run_to_end();
        EXPECT_EQ(lost_at_usecs(), c.lost) << c.error;
        EXPECT_EQ(Tolm_random(), next);
    }
}

TEST_F(LinkLoss, QuietTimeIsComparedInExtendedPrecision)
{
    // With D = 0.1, 16 x D is a hair above 1.6 us and tick 1600 a hair
    // below it: the frame at 1600 is not lost yet, the one at 1700 is.
    configure(0.1, 3, 1);
    arrive_at(a, link, 1600, make_frame(1, 2, 0, 512));
    arrive_at(a, link, 1700, make_frame(1, 2, 1, 512));
    run_to_end();
    ASSERT_EQ(b->got.size(), 2u);
    EXPECT_EQ(b->got[0].pdu.u.d_pdu.error, NO);
    EXPECT_EQ(b->got[1].pdu.u.d_pdu.error, YES);
}

TEST_F(LinkLoss, PeriodicLossSpacing)
{
    const std::uint32_t seed = 99;
    configure(5, 12, seed);
    for (int i = 0; i < 400; i++)
        arrive_at(a, link, tick_t(i) * 1000, make_frame(1, 2, i, i % 3 ? 512 : 0));
    run_to_end();
    std::vector<double> lost = lost_at_usecs();
    ASSERT_GE(lost.size(), 5u);
    EXPECT_GE(lost[0], 80);
    for (std::size_t i = 1; i < lost.size(); i++)
        EXPECT_GE(lost[i] - lost[i - 1], 10) << i;
    // One draw for each frame from 80 us on: frames 80 to 399.
    std::int32_t next = Tolm_random();
    EXPECT_EQ(next, draw_after(seed, 320));
}


// A link with a bandwidth: one frame at a time in each direction, in
// arrival order, after a drop-tail queue.
class LinkQueue : public LinkLoss {
protected:
    void configure_line(double mbits, int limit, double delay = 1000)
    {
        link->cn_bandwidth->u.d = mbits;
        link->cn_queue_limit->u.i = limit;
        configure(delay, 0, 1);
    }
    static PDU_TYPE *segment(int seq, int len = 512)
    {
        PDU_TYPE *f = make_frame(1, 2, seq, len);
        f->u.d_pdu.t_pdu.tcp_hdr.pk_seq = seq;
        return f;
    }
    std::vector<tick_t> times(const Recorder *r) const
    {
        std::vector<tick_t> out;
        for (const Arrival &x : r->got)
            out.push_back(x.time);
        return out;
    }
};

// 512 bytes of data and 40 of IPv4 and TCP headers: 4416 bits, 441.6 us at
// 10 Mbit/s, which the microsecond rule makes 441599 ticks; an
// acknowledgement is 40 bytes, 32 us, 31999 ticks. The delay of 1000 us is
// 999999 ticks.
TEST_F(LinkQueue, FramesLeaveOneTransmissionTimeApart)
{
    constexpr tick_t data = 441599, ack = 31999, delay = 999999;
    struct Case {
        const char *what;
        std::vector<std::pair<tick_t, int>> from_a, from_b;  // arrival time, payload
        std::vector<tick_t> at_b, at_a;
    } const cases[] = {
        {"one frame", {{0, 512}}, {}, {data + delay}, {}},
        {"an acknowledgement", {{0, 0}}, {}, {ack + delay}, {}},
        {"back to back", {{0, 512}, {0, 512}, {0, 512}}, {},
         {data + delay, 2 * data + delay, 3 * data + delay}, {}},
        {"the line free again", {{0, 512}, {500000, 512}}, {}, {data + delay, 500000 + data + delay}, {}},
        {"a frame while one is on the line", {{0, 512}, {1000, 0}}, {},
         {data + delay, data + ack + delay}, {}},
        {"both directions at once", {{0, 512}, {0, 512}}, {{0, 512}},
         {data + delay, 2 * data + delay}, {data + delay}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        configure_line(10, 100);
        a->got.clear();
        b->got.clear();
        int seq = 0;
        for (auto [t, len] : c.from_a)
            arrive_at(a, link, t, segment(seq++, len));
        for (auto [t, len] : c.from_b)
            arrive_at(b, link, t, segment(seq++, len));
        run_to_end();
        EXPECT_EQ(times(b), c.at_b);
        EXPECT_EQ(times(a), c.at_a);
        ev_reset();
    }
}

// With a limit of L frames waiting, the (L + 2)-th frame of a burst is the
// first dropped: one is on the line and L wait. A limit of 0 never drops.
TEST_F(LinkQueue, DropTailAtTheExactLimit)
{
    for (int limit : {1, 3, 20, 0}) {
        SCOPED_TRACE(limit);
        configure_line(10, limit);
        b->got.clear();
        // One tick apart, far less than a transmission time: in this order
        // (frames of one instant would come in the heap's order).
        const int burst = 30;
        for (int i = 0; i < burst; i++)
            arrive_at(a, link, 5 + tick_t(i), segment(512 * i));
        testing::internal::CaptureStdout();
        run_to_end();
        std::string trace = testing::internal::GetCapturedStdout();
        const int kept = limit ? std::min(burst, limit + 1) : burst;
        ASSERT_EQ(int(b->got.size()), kept);
        for (int i = 0; i < kept; i++)
            EXPECT_EQ(b->got[std::size_t(i)].pdu.u.d_pdu.t_pdu.tcp_hdr.pk_seq, 512 * i);
        const LinkDirection &d = link->cn_dirs[0];
        EXPECT_EQ(d.sent, kept);
        EXPECT_EQ(d.dropped, burst - kept);
        EXPECT_EQ(d.max_queue, kept - 1);
        if (limit) {
            std::string first = "Time: " + std::to_string(5 + limit + 1) +
                                "; link1: queue full, frame from phyA dropped, Seq # = " +
                                std::to_string(512 * (limit + 1)) + "\n";
            EXPECT_EQ(trace.substr(0, first.size()), first);
        }
        EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), burst - kept);
        ev_reset();
    }
}

// Three frames at once: two wait for one transmission time, one for a
// second; the line is busy for three. Three frames further apart than that
// never wait, with or without a limit; the queue length follows.
TEST_F(LinkQueue, TheQueuesIntegralAndTheBusyLine)
{
    constexpr tick_t data = 441599;
    struct Case {
        int limit;
        tick_t apart;
        long double area;
        int max_queue;
    } const cases[] = {
        {100, 0, 3 * data, 2},
        {0, 0, 3 * data, 2},
        {100, 500000, 0, 0},
        {0, 500000, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit << ", apart " << c.apart);
        configure_line(10, c.limit);
        for (int i = 0; i < 3; i++)
            arrive_at(a, link, c.apart * tick_t(i), segment(512 * i));
        run_to_end();
        // As the last frame found it; the link learns of the rest later.
        EXPECT_EQ(link->cn_dirs[0].length->u.i, c.max_queue);
        LinkDirection &d = link->cn_dirs[0];
        EXPECT_EQ(d.waiting_at(event_standard_time + 5 * data), 0);
        EXPECT_EQ(link->cn_dirs[0].length->u.i, 0);
        EXPECT_EQ(d.queue_area, c.area);
        EXPECT_EQ(d.busy, 3 * data);
        EXPECT_EQ(d.max_queue, c.max_queue);
        EXPECT_EQ(link->cn_dirs[1].length->u.i, 0);
        ev_reset();
    }
}

// The transmissions of a direction are a queue that reuses its room as
// frames leave: through long bursts, drained lines and everything between,
// it holds what a double-ended queue would.
TEST(Transmissions, HoldWhatADequeWould)
{
    Transmissions q;
    std::deque<std::pair<tick_t, tick_t>> model;
    std::uint32_t state = 7;
    auto next = [&](std::uint32_t n) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % n;
    };
    tick_t t = 0;
    // Phases of mostly arrivals, then mostly departures, to well past the
    // sizes at which room is taken back.
    for (int phase = 0; phase < 40; phase++) {
        const std::uint32_t push_share = phase % 2 ? 3 : 7;
        const int steps = 50 + int(next(10000));
        for (int i = 0; i < steps; i++) {
            if (next(10) < push_share) {
                q.push_back({t, t + 1});
                model.push_back({t, t + 1});
                t++;
            } else if (!model.empty()) {
                q.pop_front();
                model.pop_front();
            }
        }
        ASSERT_EQ(q.size(), model.size()) << "phase " << phase;
        ASSERT_EQ(q.empty(), model.empty());
        if (!model.empty()) {
            EXPECT_EQ(q.front(), model.front());
            EXPECT_EQ(q.back(), model.back());
        }
        EXPECT_TRUE(std::equal(q.begin(), q.end(), model.begin(), model.end()))
            << "phase " << phase;
    }
}

// Values the line cannot use are reported and replaced by the default.
TEST_F(LinkQueue, UnusableValuesFallBackToTheDefaults)
{
    struct Case {
        double bandwidth;
        int limit;
        const char *err;
        double bandwidth_after;
        int limit_after;
    } const cases[] = {
        {-1, 100, "link1 0 Bandwidth (Mbits/s) = -1 is not usable, using 0\n", 0, 100},
        {std::nan(""), 100, "link1 0 Bandwidth (Mbits/s) = nan is not usable, using 0\n", 0, 100},
        {1e300, 100, "link1 0 Bandwidth (Mbits/s) = 1e+300 is not usable, using 0\n", 0, 100},
        {10, -5, "link1 0 Queue limit (frames) = -5 is not usable, using 100\n", 10, 100},
        {10, 2000000, "link1 0 Queue limit (frames) = 2000000 is not usable, using 100\n", 10, 100},
        {2.5, 0, "", 2.5, 0},
    };
    int mask = dbg_set_level(DBG_FAULT);
    diagnostics();
    for (const Case &c : cases) {
        configure_line(c.bandwidth, c.limit);
        EXPECT_EQ(diagnostics(), c.err);
        EXPECT_EQ(link->cn_bandwidth->u.d, c.bandwidth_after);
        EXPECT_EQ(link->cn_queue_limit->u.i, c.limit_after);
    }
    dbg_set_level(mask);
}

// 0 is no limit; otherwise from one bit per second to 1 Tbit/s. Below
// that, down to the smallest double, a value is refused as the others are
// (the message's digits are the reporting's business).
TEST_F(LinkQueue, BandwidthsBelowOneBitPerSecondAreRefused)
{
    struct Case {
        double bandwidth;
        bool refused;
    } const cases[] = {
        {0, false},    {-0.0, false},    {1e-6, false},  {1e6, false},     {9.99e-7, true},
        {1e-13, true}, {4.79e-13, true}, {1e-300, true}, {4.9e-324, true}, {-4.9e-324, true},
    };
    int mask = dbg_set_level(DBG_FAULT);
    diagnostics();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bandwidth);
        configure_line(c.bandwidth, 100);
        const std::string err = diagnostics();
        if (c.refused) {
            EXPECT_TRUE(err.starts_with("link1 0 Bandwidth (Mbits/s) = ")) << err;
            EXPECT_TRUE(err.ends_with(" is not usable, using 0\n")) << err;
            EXPECT_EQ(link->cn_bandwidth->u.d, 0);
        } else {
            EXPECT_EQ(err, "");
            EXPECT_EQ(link->cn_bandwidth->u.d, c.bandwidth);
        }
    }
    dbg_set_level(mask);
}

// A line time never wraps round the clock: the largest frame at the
// slowest bandwidth keeps its exact time; a bandwidth set after the start
// (as the front end may) that the start would have refused puts a frame's
// end at the clock's end, where it never arrives, and the line's busy
// time stays within the clock.
TEST_F(LinkQueue, LineTimesSaturateAtTheClocksEnd)
{
    constexpr tick_t delay = 999999;
    // 65535 bytes at one bit per second: 524280 s (the double 1e-6, a
    // little below a millionth, makes up for the division's tick).
    constexpr tick_t largest = 524280000000000;
    // 4416 bits at 4.79e-13 Mbit/s: just under 2^63 ticks, so the third of
    // three frames back to back would end past 2^64.
    const tick_t near_half = usecs_to_ticks(4416 / (long double)4.79e-13);
    ASSERT_GT(3 * (long double)near_half, 18446744073709551615.0L);
    struct Case {
        const char *what;
        double bandwidth;
        std::vector<int> payloads;
        std::vector<tick_t> ends, at_b;
    } const cases[] = {
        {"the largest frame at the floor", 1e-6, {65495}, {largest}, {largest + delay}},
        {"a queue past the clock's end",
         4.79e-13,
         {512, 512, 512},
         {near_half, 2 * near_half, clock_end},
         {near_half + delay, 2 * near_half + delay}},
        {"a frame past it", 1e-300, {512, 0}, {clock_end, clock_end}, {}},
        {"a denormal", 4.9e-324, {512}, {clock_end}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        configure_line(1, 0);
        link->cn_bandwidth->u.d = c.bandwidth;
        b->got.clear();
        int seq = 0;
        for (int len : c.payloads)
            arrive_at(a, link, 0, segment(seq++, len));
        ev_fire_all_first();  // the frames are all on the line or waiting
        const LinkDirection &d = link->cn_dirs[0];
        std::vector<tick_t> ends;
        for (const auto &[start, end] : d.on_the_way)
            ends.push_back(end);
        EXPECT_EQ(ends, c.ends);
        EXPECT_EQ(d.busy_up_to(0), 0u);
        run_to_end();
        EXPECT_EQ(times(b), c.at_b);
        EXPECT_LE(d.busy_up_to(event_standard_time), event_standard_time);
        ev_reset();
    }
}

} // namespace
} // namespace layersim
