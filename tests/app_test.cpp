// The application component: send opportunities at the bit rate between
// start and stop time up to the volume, busy and ready (lost or waited
// for), the start jitter, receiving, and the node registry.
#include "application_layer.h"
#include "display.h"
#include "log.h"
#include "param.h"
#include "random.h"
#include "registry.h"
#include "run.h"
#include "sim.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace layersim {
namespace {

using namespace testing_support;

// A viewer that hands out the data, as the graphical front end does.
struct On_demand : Display {
    bool traffic_on_demand() const override { return true; }
};

class Application : public testing::Test {
protected:
    void SetUp() override
    {
        start_simulator();
        in_use_before = pdu_in_use_count();
        app = create("app1");
        tcp = make_recorder("tcp1", TCP_CLASS);
        join(app, tcp);
    }
    void TearDown() override
    {
        install_display(nullptr);
        run_to_end();
        app->co_action(nullptr, app, EV_DELETE, nullptr, nullptr);
        destroy_recorder(tcp);
        EXPECT_EQ(pdu_in_use_count(), in_use_before);
    }
    static APPConnectiont *create(const char *name)
    {
        return reinterpret_cast<APPConnectiont *>(application_layer_action(
            nullptr, nullptr, EV_CREATE, nullptr, const_cast<char *>(name)));
    }
    void start()
    {
        app->co_action(nullptr, app, EV_RESET, nullptr, nullptr);
        app->co_action(nullptr, app, EV_START, nullptr, nullptr);
    }
    void signal(Evtype code, tick_t at, char *data = nullptr)
    {
        ev_enqueue(code, tcp, app, at, application_layer_action, nullptr, data);
    }
    static char *buffer(char kind)
    {
        char *b = static_cast<char *>(std::calloc(512, 1));
        b[0] = kind;
        std::snprintf(b + 1, 511, "%c message", kind);
        return b;
    }
    APPConnectiont *app = nullptr;
    Recorder *tcp = nullptr;
    int in_use_before = 0;
};

TEST_F(Application, DefaultSourceFigures)
{
    app->cn_destination->u.d = 2;
    start();
    run_to_end();
    ASSERT_EQ(tcp->got.size(), 7594u);
    EXPECT_EQ(tcp->events.front(), EV_OPEN);
    EXPECT_EQ(tcp->got.front().time, 10u);
    EXPECT_EQ(tcp->got[1].time, 10u + 26337);
    EXPECT_EQ(tcp->got.back().time, 199976841u + 10);
    EXPECT_EQ(app->cn_num_sent, 7594);
    // The opportunity due at 200003178 was taken and ended the source.
    EXPECT_EQ(event_standard_time, 200003178u);
    const A_PDU_TYPE &a = tcp->got.front().pdu.u.a_pdu;
    EXPECT_EQ(a.snode, 1);
    EXPECT_EQ(a.dnode, 2);
    EXPECT_EQ(a.len, 512);
    EXPECT_EQ(tcp->got.front().pdu.type, APP_PDU);
    EXPECT_EQ(tcp->got.front().pdu.color, SENDING_COLOR);
}

TEST_F(Application, StartTimeRepeatsTheOpen)
{
    app->cn_start_time->u.d = 1000;
    app->cn_stop_time->u.d = 1100;
    start();
    run_to_end();
    int opened = 0;
    for (Evtype e : tcp->events)
        opened += e == EV_OPEN;
    EXPECT_EQ(opened, 2);
    ASSERT_FALSE(tcp->got.empty());
    EXPECT_EQ(tcp->got.front().time, 999999u + 10);
}

// What a viewer hands over rides along: it neither starts a second rhythm
// of opportunities nor a second start.
TEST_F(Application, HandedDataKeepsTheSourcesRhythm)
{
    app->cn_stop_time->u.d = 100;  // opportunities at 0, 26337, 52674, 79011
    start();
    signal(EV_SEND, 1000, buffer('M'));
    run_to_end();
    std::vector<tick_t> times;
    for (const Arrival &a : tcp->got)
        times.push_back(a.time - 10);
    EXPECT_EQ(times, (std::vector<tick_t>{0, 1000, 26337, 52674, 79011}));

    tcp->got.clear();
    tcp->events.clear();
    ev_reset();
    app->cn_start_time->u.d = 50;  // the handed message comes before the start
    start();
    signal(EV_SEND, 100, buffer('M'));
    run_to_end();
    int opened = 0;
    for (Evtype e : tcp->events)
        opened += e == EV_OPEN;
    EXPECT_EQ(opened, 2);  // at the reset and at the start time, no more
    ASSERT_FALSE(tcp->got.empty());
    EXPECT_EQ(tcp->got.front().time, 49999u + 10);
}

TEST_F(Application, VolumeAndRate)
{
    app->cn_trans_size->u.d = 0.004096;
    start();
    run_to_end();
    EXPECT_EQ(tcp->got.size(), 1u);
    // The volume is compared in extended precision: 0.012288 MBits is a
    // little over 3 PDUs, so a fourth opportunity is used.
    tcp->got.clear();
    app->cn_trans_size->u.d = 0.012288;
    start();
    run_to_end();
    EXPECT_EQ(tcp->got.size(), 4u);
    app->cn_bit_rate->u.d = 100;
    EXPECT_EQ(cn_interval(app), 40959u);
    app->cn_bit_rate->u.d = 1e12;  // would be 0 ticks: one tick instead
    EXPECT_EQ(cn_interval(app), 1u);
}

TEST_F(Application, BusyAndReady)
{
    app->cn_stop_time->u.d = 200;  // opportunities at 0, 26337, ..., 184359
    start();
    signal(EV_APP_BUSY, 1000);
    signal(EV_APP_READY, 100000);
    run_to_end();
    std::vector<tick_t> times;
    for (const Arrival &a : tcp->got)
        times.push_back(a.time - 10);
    // The busy stretch loses its opportunities: they are not made up.
    EXPECT_EQ(times, (std::vector<tick_t>{0, 105348, 131685, 158022, 184359}));
    EXPECT_EQ(app->cn_num_sent, 8);
}

// A backlogged source waits out the TCP's busy stretch instead of losing an
// opportunity every interval, and comes back on the rhythm it would have
// kept: the same units go out at the same times, but no opportunity is
// spent, none refused, and nothing of its own is pending while it waits.
TEST_F(Application, BackloggedWaitsForRoom)
{
    struct Case {
        const char *what;
        int backlogged;
        tick_t busy, ready;
        std::vector<tick_t> times;
        std::int64_t sent, refused;
    } const cases[] = {
        {"lossy: the busy stretch's opportunities are lost", 0, 1000, 100000,
         {0, 105348, 131685, 158022, 184359}, 8, 3},
        {"backlogged: back at the next opportunity after the ready", 1, 1000, 100000,
         {0, 105348, 131685, 158022, 184359}, 5, 0},
        {"backlogged, ready at an opportunity's instant: taken then", 1, 1000, 52674,
         {0, 52674, 79011, 105348, 131685, 158022, 184359}, 7, 0},
    };
    for (const Case &c : cases) {
        tcp->got.clear();
        ev_reset();
        app->cn_backlogged->u.i = c.backlogged;
        app->cn_stop_time->u.d = 200;  // opportunities at 0, 26337, ..., 184359
        start();
        signal(EV_APP_BUSY, c.busy);
        signal(EV_APP_READY, c.ready);
        ev_fire_before_time(c.ready - 1);
        int own_pending = 0;
        ev_for_each_pending([&](const Event &ev) {
            own_pending += ev.ev_dest == app && ev.ev_type == EV_SEND;
        });
        EXPECT_EQ(own_pending, !c.backlogged) << c.what;
        run_to_end();
        std::vector<tick_t> times;
        for (const Arrival &a : tcp->got)
            times.push_back(a.time - 10);
        EXPECT_EQ(times, c.times) << c.what;
        EXPECT_EQ(app->cn_num_sent, c.sent) << c.what;
        EXPECT_EQ(app->cn_units_refused, c.refused) << c.what;
    }
}

// The volume counts what a backlogged source handed over, so that a busy
// stretch delays its last unit instead of losing units; and a ready signal
// that comes while it is not waiting starts no second rhythm.
TEST_F(Application, BackloggedVolumeAndSpareReadySignals)
{
    app->cn_backlogged->u.i = 1;
    app->cn_trans_size->u.d = 0.012288;  // a little over 3 PDUs: 4 units
    start();
    signal(EV_APP_READY, 5);  // not waiting: changes nothing
    signal(EV_APP_BUSY, 10);
    signal(EV_APP_READY, 60000);
    signal(EV_APP_READY, 60001);  // no longer waiting
    run_to_end();
    std::vector<tick_t> times;
    for (const Arrival &a : tcp->got)
        times.push_back(a.time - 10);
    EXPECT_EQ(times, (std::vector<tick_t>{0, 79011, 105348, 131685}));
}

// The start jitter moves the start by a draw from the run's seed in
// [0, jitter), once per run however often the start repeats; without jitter
// nothing is drawn, so the links' losses keep their random numbers.
TEST_F(Application, StartJitter)
{
    app->cn_start_time->u.d = 500;
    app->cn_stop_time->u.d = 2000;
    auto first_unit = [this](std::uint32_t seed, double jitter, std::int32_t *next_random) {
        tcp->got.clear();
        ev_reset();
        app->cn_start_jitter->u.d = jitter;
        Tolm_srandom(seed);
        start();
        run_to_end();
        *next_random = Tolm_random();
        return tcp->got.empty() ? tick_t(0) : tcp->got.front().time - 10;
    };
    std::int32_t next = 0;
    std::vector<tick_t> starts;
    for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        Tolm_srandom(seed);
        const std::int32_t first = Tolm_random(), second = Tolm_random();

        EXPECT_EQ(first_unit(seed, 0, &next), 499999u);
        EXPECT_EQ(next, first) << "no draw without jitter";

        tick_t at = first_unit(seed, 1000, &next);
        EXPECT_EQ(next, second) << "one draw per run";
        EXPECT_GE(at, 499999u);
        EXPECT_LT(at, 1500000u);
        EXPECT_EQ(first_unit(seed, 1000, &next), at) << "the same seed, the same start";
        starts.push_back(at);
    }
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(std::unique(starts.begin(), starts.end()), starts.end())
        << "each seed its own start";
}

TEST_F(Application, UnusableJitterAndBacklogAreReported)
{
    struct Case {
        const char *what;
        double jitter;
        int backlogged;
        const char *message;
    } const cases[] = {
        {"negative jitter", -5, 0, "app1 0 Start jitter (usecs) = -5 is not usable, using 0\n"},
        {"jitter not a number", std::nan(""), 0,
         "app1 0 Start jitter (usecs) = nan is not usable, using 0\n"},
        {"infinite jitter", HUGE_VAL, 0,
         "app1 0 Start jitter (usecs) = inf is not usable, using 0\n"},
        {"backlogged 2", 0, 2, "app1 0 Backlogged = 2 is not usable, using 0\n"},
    };
    for (const Case &c : cases) {
        tcp->got.clear();
        ev_reset();
        app->cn_start_time->u.d = 100;
        app->cn_stop_time->u.d = 200;
        app->cn_start_jitter->u.d = c.jitter;
        app->cn_backlogged->u.i = c.backlogged;
        Tolm_srandom(9);
        const std::int32_t first = Tolm_random();
        Tolm_srandom(9);
        testing::internal::CaptureStderr();
        start();
        run_to_end();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.what;
        EXPECT_EQ(app->cn_start_jitter->u.d, 0) << c.what;
        EXPECT_EQ(app->cn_backlogged->u.i, 0) << c.what;
        EXPECT_EQ(Tolm_random(), first) << c.what;
        ASSERT_FALSE(tcp->got.empty()) << c.what;
        EXPECT_EQ(tcp->got.front().time, 99999u + 10) << c.what;
    }
}

TEST_F(Application, HeldImageChunkGoesOutWhenReady)
{
    static On_demand viewer;
    install_display(&viewer);
    start();  // the initial message
    signal(EV_APP_BUSY, 100);
    signal(EV_SEND, 200, buffer('M'));  // lost
    signal(EV_SEND, 300, buffer('G'));  // held
    signal(EV_APP_READY, 400);
    signal(EV_APP_READY, 500);          // nothing held: only clears stop
    run_to_end();
    ASSERT_EQ(tcp->got.size(), 2u);
    EXPECT_STREQ(tcp->got[0].pdu.u.a_pdu.data, "MInitial message");
    EXPECT_STREQ(tcp->got[1].pdu.u.a_pdu.data, "GG message");
    EXPECT_EQ(tcp->got[1].time, 410u);
    EXPECT_EQ(app->stop, 0);
}

// "Send at bit rate" switched on during a run: a source that sends now
// takes one opportunity of its own at once, unless one (or its start) is
// already waiting; switching on twice adds nothing.
TEST_F(Application, RateSwitchedOnTakesOneOpportunity)
{
    static On_demand viewer;
    install_display(&viewer);
    auto own_waiting = [this] {
        int n = 0;
        ev_for_each_pending([&](const Event &ev) {
            n += ev.ev_dest == app && ev.ev_type == EV_SEND && !ev.ev_arg;
        });
        return n;
    };
    struct Case {
        const char *what;
        double start, stop, rate;
        bool own_waiting, message_waiting;
        int want;
    } const cases[] = {
        {"nothing waiting", 0, 200000, 155.52, false, false, 1},
        {"its own opportunity waiting", 0, 200000, 155.52, true, false, 1},
        {"only a message of the user's waiting", 0, 200000, 155.52, false, true, 1},
        {"before its start", 1000, 200000, 155.52, false, false, 0},
        {"past its stop", 0, 0, 155.52, false, false, 0},
        {"an unusable rate", 0, 200000, 0, false, false, 0},
    };
    for (const Case &c : cases) {
        app->cn_start_time->u.d = c.start;
        app->cn_stop_time->u.d = c.stop;
        app->cn_bit_rate->u.d = c.rate;
        start();
        if (c.own_waiting)
            ev_enqueue(EV_SEND, app, app, 100, application_layer_action, nullptr, nullptr);
        if (c.message_waiting)
            signal(EV_SEND, 100, buffer('M'));
        cn_rate_switched_on(app);
        cn_rate_switched_on(app);
        EXPECT_EQ(own_waiting(), c.want) << c.what;
        run_to_end();
    }
}

TEST_F(Application, ReceivingCounts)
{
    start();
    for (int i = 0; i < 3; i++)
        ev_enqueue(EV_RECEIVE, tcp, app, 5, application_layer_action,
                   make_segment(2, 1, 0, 0, 512), nullptr);
    run_to_end();
    EXPECT_EQ(app->cn_pkts_recvd->u.i, 3);
    app->co_action(nullptr, app, EV_RESET, nullptr, nullptr);
    EXPECT_EQ(app->cn_pkts_recvd->u.i, 0);
}

TEST_F(Application, UnusableSettingsAreReported)
{
    app->cn_bit_rate->u.d = 0;
    testing::internal::CaptureStderr();
    start();
    run_to_end();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "app1 0 Bit Rate (Mbits/s) = 0 is not a usable rate: nothing is sent\n");
    EXPECT_TRUE(tcp->got.empty());

    remove_neighbor(app, tcp);
    app->cn_bit_rate->u.d = 155.52;
    app->cn_stop_time->u.d = 100;
    testing::internal::CaptureStderr();
    start();
    run_to_end();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "app1 0 no TCP attached\n");
    join(app, tcp);
}

TEST(Registry, RecordsFollowRegistrationOrder)
{
    start_simulator();
    tolm_forget_nodes();  // whatever earlier tests in this process registered
    const int k0 = tolm_registrations;
    std::vector<Component *> made;
    for (const char *name : {"app1", "app2"})
        made.push_back(reinterpret_cast<Component *>(
            application_layer_action(nullptr, nullptr, EV_CREATE, nullptr, const_cast<char *>(name))));
    EXPECT_EQ(tolm_registrations, k0 + 2);
    if (k0 + 1 < max_app_nodes) {
        EXPECT_EQ(static_cast<Component *>(App[k0].AppLayer), made[0]);
        EXPECT_EQ(static_cast<Component *>(App[k0 + 1].AppLayer), made[1]);
    }
    EXPECT_EQ(App[1].AppIndex, k0);
    EXPECT_EQ(App[2].AppIndex, k0 + 1);
    if (k0 + 2 < max_app_nodes) {
        EXPECT_EQ(App[k0 + 2].width, -1);
        EXPECT_EQ(App[k0 + 2].height, -1);
    }
    // Names outside app0..app9 and registrations beyond the table fill no
    // record and write nothing out of bounds.
    for (const char *name : {"app10", "app-1", "sink", "app4", "app5", "app6", "app7", "app8",
                             "app9", "app0", "app3"})
        made.push_back(reinterpret_cast<Component *>(
            application_layer_action(nullptr, nullptr, EV_CREATE, nullptr, const_cast<char *>(name))));
    EXPECT_EQ(tolm_registrations, k0 + 13);
    for (const app_info &r : App)
        EXPECT_TRUE(r.AppIndex >= 0 && r.AppIndex < max_app_nodes);
    for (Component *c : made)
        c->co_action(nullptr, c, EV_DELETE, nullptr, nullptr);
}

} // namespace
} // namespace layersim
