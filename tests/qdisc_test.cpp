// The link's queue disciplines: RED's average and the spacing of its drops,
// CoDel's control law on a link driven frame by frame, FQ-CoDel's round
// robin, the limit under each, the settings a run cannot use, and the
// histogram of queueing delays.
#include "link.h"
#include "log.h"
#include "param.h"
#include "qdisc.h"
#include "random.h"
#include "sim.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace layersim {
namespace {

using namespace testing_support;

// ---- the histogram

// Every quantile lands within 1/32 of the value of that rank; the mean and
// the maximum are exact; waits below 16 ns are counted exactly.
TEST(DelayHistogram, QuantilesWithinTheirBucket)
{
    struct Case {
        const char *what;
        std::vector<tick_t> waits;
    };
    std::vector<tick_t> ramp, skewed;
    for (tick_t i = 1; i <= 100000; i++)
        ramp.push_back(i * 997);
    for (int i = 0; i < 990; i++)
        skewed.push_back(0);
    for (int i = 0; i < 10; i++)
        skewed.push_back(250000000);  // a quarter second
    const Case cases[] = {
        {"nothing waited", std::vector<tick_t>(50, 0)},
        {"exact small waits", {1, 2, 3, 4, 5, 6, 7, 8, 9, 15}},
        {"a ramp over decades", ramp},
        {"a few long among many none", skewed},
        {"the clock's end", {clock_end, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DelayHistogram h;
        long double sum = 0;
        for (tick_t w : c.waits) {
            h.add(w);
            sum += (long double)w;
        }
        std::vector<tick_t> sorted = c.waits;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(h.count(), std::int64_t(sorted.size()));
        EXPECT_EQ(h.max(), sorted.back());
        EXPECT_DOUBLE_EQ(h.mean(), double(sum / (long double)sorted.size()));
        for (double q : {0.5, 0.99, 1.0}) {
            const auto rank = std::size_t(std::ceil(q * double(sorted.size())));
            const double exact = double(sorted[rank - 1]);
            const double got = h.quantile(q);
            if (exact < 16)
                EXPECT_EQ(got, exact) << q;
            else
                EXPECT_NEAR(got, exact, exact / 32) << q;
            EXPECT_LE(got, double(h.max()));
        }
    }
    EXPECT_EQ(DelayHistogram{}.quantile(0.5), 0);
}

// ---- RED on its own

// An arrival to a busy line moves the average by the weight; after an idle
// time the average decays as if the line had sent a typical frame in each
// of its frame times to an empty queue.
TEST(Red, AverageMovesWithArrivalsAndDecaysOverIdleTime)
{
    const RedSettings s;  // 5, 15, 0.1, 0.002
    const tick_t typical = 441600;
    struct Case {
        const char *what;
        int waiting;
        tick_t idle;
        double avg_after;
    } const cases[] = {
        {"an arrival behind 4", 4, 0, 0.998 * 2 + 0.002 * 4},
        {"an arrival to an empty busy line", 0, 0, 0.998 * 2},
        {"after one frame time idle", 0, typical, 0.998 * 2},
        {"after 1000 frame times idle", 0, 1000 * typical, 2 * std::pow(0.998, 1000)},
        {"after half a frame time idle", 0, typical / 2, 2 * std::pow(0.998, 0.5)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RedState r;
        r.avg = 2;
        int draws = 0;
        EXPECT_FALSE(r.early_drop(s, c.waiting, c.idle, typical, [&] { return ++draws, 0; }));
        EXPECT_NEAR(r.avg, c.avg_after, 1e-12);
        EXPECT_EQ(draws, 0) << "no chance below the lower threshold";
    }
}

// With the average held between the thresholds, drops come less than 1/pb
// frames apart and the gaps spread evenly over 1 .. 1/pb - 1 (mean 1/(2 pb)),
// not geometrically (mean 1/pb); above the upper threshold every frame
// goes, and in gentle mode only some, up to twice it.
TEST(Red, DropsAreSpacedByTheCount)
{
    RedSettings s;
    RedState r;
    r.avg = 10;  // pb = 0.1 x (10 - 5) / 10 = 0.05
    std::uint32_t state = 12345;
    auto draw = [&] {
        state = state * 1103515245u + 12345u;
        return std::int32_t(state >> 1);
    };
    std::map<int, int> gaps;
    int since = 0, drops = 0;
    const int arrivals = 200000;
    for (int i = 0; i < arrivals; i++) {
        since++;
        if (r.early_drop(s, 10, 0, 1, draw)) {
            gaps[since]++;
            since = 0;
            drops++;
        }
    }
    ASSERT_NEAR(r.avg, 10, 1e-9);
    EXPECT_EQ(gaps.begin()->first, 1);
    EXPECT_EQ(gaps.rbegin()->first, 19);
    const double mean_gap = double(arrivals) / drops;
    EXPECT_NEAR(mean_gap, 10, 0.3);
    for (auto [gap, n] : gaps)
        EXPECT_NEAR(double(n) / drops, 1.0 / 19, 0.01) << "gap " << gap;

    struct Case {
        bool gentle;
        double avg;
        double share;  // of frames dropped
    } const cases[] = {
        {false, 15, 1}, {false, 40, 1}, {true, 15, 0.2}, {true, 30, 1}, {false, 4.9, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "gentle " << c.gentle << ", average " << c.avg);
        s.gentle = c.gentle;
        RedState q;
        q.avg = c.avg;
        int n = 0;
        for (int i = 0; i < 20000; i++)
            n += q.early_drop(s, int(c.avg), 0, 1, draw) ? 1 : 0;
        // At the average 15 in gentle mode pb is 0.1: gaps uniform on 1..9.
        EXPECT_NEAR(n / 20000.0, c.share, 0.01);
    }
}

// ---- a link driven frame by frame

PDU_TYPE *frame_from(int snode, int dnode, int seq, int len = 512)
{
    PDU_TYPE *p = pdu_alloc();
    std::memset(p, 0, sizeof *p);
    p->type = DATALINK_PDU;
    D_PDU_TYPE &d = p->u.d_pdu;
    d.curr_node = snode;
    d.next_node = dnode;
    d.t_pdu.tcp_hdr.pk_len = len;
    d.t_pdu.tcp_hdr.pk_seq = seq;
    return p;
}

class Discipline : public testing::Test {
protected:
    void SetUp() override
    {
        start_simulator();
        // The pool grows with the frames in flight at once (thousands
        // here): grown first, it must end as it began.
        std::vector<PDU_TYPE *> room;
        for (int i = 0; i < 40000; i++)
            room.push_back(pdu_alloc());
        for (PDU_TYPE *p : room)
            pdu_free(p);
        free_before = pdu_free_count();
        testing::internal::CaptureStderr();
        link = reinterpret_cast<LINKConnectiont *>(
            link_action(nullptr, nullptr, EV_CREATE, nullptr, const_cast<char *>("link1")));
        a = make_recorder("phyA", PHY_CLASS);
        b = make_recorder("phyB", PHY_CLASS);
        join(link, a);
        join(link, b);
    }
    void TearDown() override
    {
        link->co_action(nullptr, link, EV_DELETE, nullptr, nullptr);
        destroy_recorder(a);
        destroy_recorder(b);
        EXPECT_EQ(pdu_free_count(), free_before) << "PDUs were not returned to the pool";
        testing::internal::GetCapturedStderr();
    }
    // What went to standard error since the last look.
    std::string diagnostics()
    {
        std::string err = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        return err;
    }
    void start(const char *discipline, int limit, double mbits = 10)
    {
        link->cn_bandwidth->u.d = mbits;
        link->cn_queue_limit->u.i = limit;
        link->cn_delay->u.d = 1000;
        link->cn_qdisc->p_input(link->cn_qdisc, discipline, link);
        ev_reset();
        link->co_action(nullptr, link, EV_START, nullptr, nullptr);
        Tolm_srandom(1);
        a->got.clear();
        b->got.clear();
    }
    void arrive(tick_t at, PDU_TYPE *f)
    {
        ev_enqueue(EV_RECEIVE, a, link, at, link_action, f, nullptr);
    }
    // Each frame's start on the line, from its arrival at phyB.
    tick_t started(const Arrival &x) const
    {
        const int bytes = wire_bytes(&x.pdu);
        return x.time - usecs_to_ticks(1000) - saturated_usecs_to_ticks((long double)bytes * 8 / 10);
    }
    // "Time: t; link1: WHY, frame from phyA dropped, Seq # = n": t and n.
    static std::vector<std::pair<tick_t, int>> drops(const std::string &trace, const std::string &why)
    {
        std::vector<std::pair<tick_t, int>> out;
        std::istringstream in(trace);
        std::string line;
        while (std::getline(in, line)) {
            const auto at = line.find("; link1: " + why + ", frame from ");
            if (at == std::string::npos)
                continue;
            out.emplace_back(std::stoull(line.substr(6, at - 6)),
                             std::stoi(line.substr(line.rfind("= ") + 2)));
        }
        return out;
    }
    LINKConnectiont *link = nullptr;
    Recorder *a = nullptr, *b = nullptr;
    int free_before = 0;
};

// Frames come 400 us apart onto a line that takes 441.6 us each, for two
// seconds, then 600 us apart: a standing queue grows, then drains. CoDel
// drops first one interval after the first frame left above target, then
// the n-th drop at the first departure at or after the previous drop's
// time plus interval / sqrt(n - 1); no drop once a frame leaves below target.
TEST_F(Discipline, CodelDropsByItsControlLawAndStopsBelowTarget)
{
    start("codel", 0);
    const tick_t line = 441599, target = 5000000, interval = 100000000;
    std::vector<tick_t> arrival;
    tick_t t = 0;
    for (int seq = 0; t < 5000000000; seq++) {
        arrival.push_back(t);
        arrive(t, frame_from(1, 2, seq));
        t += t < 2000000000 ? 400000 : 600000;
    }
    testing::internal::CaptureStdout();
    run_to_end();
    const auto dropped = drops(testing::internal::GetCapturedStdout(), "codel early drop");
    ASSERT_GE(dropped.size(), 20u);
    EXPECT_EQ(link->cn_dirs[0].codel_dropped, std::int64_t(dropped.size()));
    EXPECT_EQ(b->got.size() + dropped.size(), arrival.size());

    // The departures and their sojourn.
    tick_t first_above = 0, first_below_after = 0;
    for (const Arrival &x : b->got) {
        const tick_t s = started(x), sojourn = s - arrival[std::size_t(x.pdu.u.d_pdu.t_pdu.tcp_hdr.pk_seq)];
        if (!first_above && sojourn >= target)
            first_above = s;
        if (s > dropped.front().first && !first_below_after && sojourn < target)
            first_below_after = s;
    }
    ASSERT_NE(first_above, 0u);
    ASSERT_NE(first_below_after, 0u) << "the queue never drained";
    // The first drop: at the first departure an interval after the first
    // frame above target (departures come a line time apart).
    EXPECT_GE(dropped[0].first, first_above + interval);
    EXPECT_LT(dropped[0].first, first_above + interval + line + 1);
    // The rest while the queue stands: one episode, the law's schedule.
    tick_t due = dropped[0].first;
    for (std::size_t n = 1; n < dropped.size(); n++) {
        SCOPED_TRACE(n);
        due += tick_t(double(interval) / std::sqrt(double(n)));
        EXPECT_GE(dropped[n].first, due);
        EXPECT_LT(dropped[n].first, due + line + 1);
    }
    EXPECT_LT(dropped.back().first, first_below_after);
}

// One flow floods the line at twice its rate, another sends a frame every
// 10 ms: under FQ-CoDel the sparse flow's frames go out within about one
// frame time of arriving and none is lost, while the flood keeps the line
// busy; under CoDel alone they wait behind the flood. Two floods of
// different frame sizes share the line's bytes evenly.
TEST_F(Discipline, FqCodelServesASparseFlowAtOnceAndFloodsEvenly)
{
    const tick_t line = 441599;
    struct Case {
        const char *discipline;
        bool sparse_fast;
    } const cases[] = {{"fq_codel", true}, {"codel", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.discipline);
        start(c.discipline, 1000);
        std::map<int, tick_t> sparse_arrival;
        int seq = 0;
        for (tick_t t = 0; t < 2000000000; t += line / 2)
            arrive(t, frame_from(1, 2, seq++));
        for (tick_t t = 5000000; t < 2000000000; t += 10000000) {
            sparse_arrival[seq] = t;
            arrive(t, frame_from(3, 2, seq++));
        }
        testing::internal::CaptureStdout();
        run_to_end();
        testing::internal::GetCapturedStdout();
        tick_t worst = 0;
        std::size_t sparse_sent = 0;
        for (const Arrival &x : b->got)
            if (x.pdu.u.d_pdu.curr_node == 3) {
                sparse_sent++;
                worst = std::max(worst, started(x) - sparse_arrival[x.pdu.u.d_pdu.t_pdu.tcp_hdr.pk_seq]);
            }
        if (c.sparse_fast) {
            EXPECT_EQ(sparse_sent, sparse_arrival.size());
            EXPECT_LE(worst, line + 1);
        } else {
            EXPECT_GT(worst, 5 * line);
        }
        EXPECT_GT(link->cn_dirs[0].busy_up_to(2000000000), tick_t(0.99 * 2000000000));
    }

    start("fq_codel", 0);
    for (tick_t t = 0; t < 1000000000; t += 100000) {
        arrive(t, frame_from(1, 2, 0, 512));
        arrive(t, frame_from(3, 2, 0, 256));
    }
    testing::internal::CaptureStdout();
    run_to_end();
    testing::internal::GetCapturedStdout();
    std::int64_t bytes[2] = {0, 0};
    for (const Arrival &x : b->got)
        if (started(x) < 1000000000)
            bytes[x.pdu.u.d_pdu.curr_node == 3] += wire_bytes(&x.pdu);
    EXPECT_NEAR(double(bytes[0]) / double(bytes[1]), 1, 0.02);
}

// A burst of 30 frames, one tick apart, into a limit of 3: under every
// discipline 3 wait at most and the rest beyond the one on the line are
// dropped as overflow (RED's thresholds set out of the way; CoDel has no
// time to act). FQ-CoDel makes room by taking from the fattest flow.
TEST_F(Discipline, TheLimitBoundsTheQueueUnderEveryDiscipline)
{
    for (const char *q : {"droptail", "red", "codel", "fq_codel"}) {
        SCOPED_TRACE(q);
        link->cn_red_min->u.d = 100;
        link->cn_red_max->u.d = 200;
        start(q, 3);
        for (int i = 0; i < 30; i++)
            arrive(5 + tick_t(i), frame_from(i < 20 ? 1 : 3, 2, i));
        testing::internal::CaptureStdout();
        run_to_end();
        const auto full = drops(testing::internal::GetCapturedStdout(), "queue full");
        const LinkDirection &d = link->cn_dirs[0];
        EXPECT_EQ(d.max_queue, 3);
        EXPECT_EQ(d.dropped, 26);
        EXPECT_EQ(d.red_dropped + d.codel_dropped, 0);
        EXPECT_EQ(b->got.size(), 4u);
        EXPECT_EQ(full.size(), 26u);
        if (std::strcmp(q, "fq_codel") == 0) {
            // The second flow's frames came last but its share stays: the
            // first flow held the most bytes whenever room was needed.
            int second = 0;
            for (const Arrival &x : b->got)
                second += x.pdu.u.d_pdu.curr_node == 3;
            EXPECT_GE(second, 1);
        }
    }
}

// Settings the run cannot use are reported at the start and replaced by
// their defaults.
TEST_F(Discipline, UnusableSettingsFallBackToTheDefaults)
{
    struct Case {
        const char *discipline;
        Param *LINKConnectiont::*param;
        double value;
        const char *err;
        double after;
    } const cases[] = {
        {"bogus", nullptr, 0, "link1 0 Queue discipline = bogus is not usable, using droptail\n", 0},
        {"red", &LINKConnectiont::cn_red_min, -1,
         "link1 0 RED min threshold (frames) = -1 is not usable, using 5\n", 5},
        {"red", &LINKConnectiont::cn_red_max, 5,
         "link1 0 RED max threshold (frames) = 5 is not usable, using 15\n", 15},
        {"red", &LINKConnectiont::cn_red_max_p, 2, "link1 0 RED max probability = 2 is not usable, using 0.1\n",
         0.1},
        {"red", &LINKConnectiont::cn_red_wq, 0, "link1 0 RED queue weight = 0 is not usable, using 0.002\n",
         0.002},
        {"codel", &LINKConnectiont::cn_codel_target, std::nan(""),
         "link1 0 CoDel target (us) = nan is not usable, using 5000\n", 5000},
        {"codel", &LINKConnectiont::cn_codel_interval, 0,
         "link1 0 CoDel interval (us) = 0 is not usable, using 100000\n", 100000},
        {"fq_codel", &LINKConnectiont::cn_codel_interval, 250000, "", 250000},
    };
    int mask = dbg_set_level(DBG_FAULT);
    diagnostics();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.err);
        if (c.param)
            (link->*c.param)->u.d = c.value;
        start(c.discipline, 100);
        EXPECT_EQ(diagnostics(), c.err);
        if (c.param)
            EXPECT_EQ((link->*c.param)->u.d, c.after);
        else
            EXPECT_EQ(link_discipline(link), QueueDiscipline::droptail);
    }
    dbg_set_level(mask);
}

// RED's coin comes from the run's seed: the same seed drops the same
// frames, another seed others.
TEST_F(Discipline, RedDrawsFromTheRunsSeed)
{
    auto run = [&](std::uint32_t seed) {
        link->cn_red_wq->u.d = 0.2;  // the average follows the queue closely
        start("red", 0);
        Tolm_srandom(seed);
        for (int i = 0; i < 400; i++)
            arrive(tick_t(i) * 300000, frame_from(1, 2, i));
        testing::internal::CaptureStdout();
        run_to_end();
        return drops(testing::internal::GetCapturedStdout(), "red early drop");
    };
    const auto first = run(7), again = run(7), other = run(8);
    ASSERT_GT(first.size(), 5u);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
}

} // namespace
} // namespace layersim
