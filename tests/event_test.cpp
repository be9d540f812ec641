// Event scheduler: batches, the clock, removal and editing, time conversion,
// and runs that reach the end of the clock.
#include "event.h"
#include "list.h"
#include "log.h"
#include "pdu.h"
#include "run.h"
#include "sim.h"
#include "support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace layersim {
namespace {

struct Fired {
    Evtype type;
    tick_t clock;
    caddr_t arg;
    bool operator==(const Fired &) const = default;
};

std::vector<Fired> fired;

caddr_t recorder(Component *, Component *, Evtype type, PDU_TYPE *, caddr_t arg)
{
    fired.push_back({type, event_standard_time, arg});
    return nullptr;
}

// Schedules the event named by its argument for the current time when fired.
caddr_t rescheduler(Component *src, Component *cn, Evtype type, PDU_TYPE *pu, caddr_t arg)
{
    recorder(src, cn, type, pu, arg);
    tick_t delay = tick_t(reinterpret_cast<std::uintptr_t>(arg));
    ev_enqueue(type + 1, src, cn, event_standard_time + delay, recorder, nullptr, nullptr);
    return nullptr;
}

caddr_t A(long n)
{
    return reinterpret_cast<caddr_t>(n);
}

class Scheduler : public testing::Test {
protected:
    void SetUp() override
    {
        testing_support::start_simulator();
        fired.clear();
    }
    Component comp_a{}, comp_b{};
};

TEST_F(Scheduler, EmptyQueueFiresNothing)
{
    EXPECT_EQ(ev_fire_all_first(), 0);
    EXPECT_EQ(ev_fire_first(), 0);
    EXPECT_EQ(event_standard_time, 0u);
}

TEST_F(Scheduler, OneBatchFiresEveryEventOfTheEarliestTime)
{
    ev_enqueue(1, nullptr, &comp_a, 10, recorder, nullptr, A(1));
    ev_enqueue(2, nullptr, &comp_a, 20, recorder, nullptr, A(3));
    ev_enqueue(1, nullptr, &comp_a, 10, recorder, nullptr, A(2));
    EXPECT_EQ(ev_fire_all_first(), 1);
    EXPECT_EQ(event_standard_time, 10u);
    EXPECT_EQ(fired.size(), 2u);
    EXPECT_EQ(ev_fire_all_first(), 1);
    EXPECT_EQ(fired, (std::vector<Fired>{{1, 10, A(1)}, {1, 10, A(2)}, {2, 20, A(3)}}));
    EXPECT_EQ(ev_fire_all_first(), 0);
}

TEST_F(Scheduler, EventsScheduledForTheBatchTimeJoinTheBatch)
{
    ev_enqueue(10, nullptr, &comp_a, 10, rescheduler, nullptr, A(0));  // schedules 11 at 10
    ev_enqueue(20, nullptr, &comp_a, 10, rescheduler, nullptr, A(1));  // schedules 21 at 11
    ev_fire_all_first();
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[2], (Fired{11, 10, nullptr}));
    ev_fire_all_first();
    EXPECT_EQ(fired.back(), (Fired{21, 11, nullptr}));
}

TEST_F(Scheduler, AnEventInThePastFiresAtTheCurrentClock)
{
    ev_enqueue(1, nullptr, &comp_a, 50, recorder, nullptr, nullptr);
    ev_fire_all_first();
    ev_enqueue(2, nullptr, &comp_a, 5, recorder, nullptr, nullptr);
    ev_fire_all_first();
    EXPECT_EQ(fired.back(), (Fired{2, 50, nullptr}));
    EXPECT_EQ(event_standard_time, 50u);
}

TEST_F(Scheduler, EqualTimesFireInTheHeapsOrder)
{
    for (long i = 1; i <= 4; i++)
        ev_enqueue(Evtype(i), nullptr, &comp_a, 100, recorder, nullptr, nullptr);
    ev_fire_all_first();
    std::vector<Evtype> order;
    for (const Fired &f : fired)
        order.push_back(f.type);
    EXPECT_EQ(order, (std::vector<Evtype>{1, 4, 3, 2}));
}

TEST_F(Scheduler, ResetEmptiesTheQueueAndReusesPooledRecords)
{
    Event *first = ev_enqueue(1, nullptr, &comp_a, 30, recorder, nullptr, nullptr);
    ev_enqueue(1, nullptr, &comp_a, 40, recorder, nullptr, nullptr);
    ev_fire_first();
    EXPECT_EQ(ev_reset(), 1);
    EXPECT_EQ(ev_pending(), 0);
    EXPECT_EQ(event_standard_time, 0u);
    // Every record is back in the pool; a new chunk is not needed.
    testing::internal::CaptureStdout();
    ev_stat();
    std::string before = testing::internal::GetCapturedStdout();
    Event *again = ev_enqueue(1, nullptr, &comp_a, 30, recorder, nullptr, nullptr);
    testing::internal::CaptureStdout();
    ev_stat();
    std::string after = testing::internal::GetCapturedStdout();
    EXPECT_NE(again, nullptr);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(before.substr(0, before.find("Free")), after.substr(0, after.find("Free")));
}

TEST_F(Scheduler, RemovalByCriteria)
{
    ev_enqueue(EV_SEND, &comp_a, &comp_b, 10, recorder, nullptr, A(1));
    ev_enqueue(EV_SEND, &comp_b, &comp_a, 20, recorder, nullptr, A(1));
    ev_enqueue(EV_RECEIVE, &comp_a, &comp_b, 20, recorder, nullptr, A(2));
    ev_enqueue(EV_SEND, &comp_a, &comp_a, 30, recorder, nullptr, A(1));

    ev_dequeue_by_comp_and_type_and_arg(nullptr, nullptr, EV_SEND, A(1));
    EXPECT_EQ(ev_pending(), 3);
    ev_dequeue_by_comp_and_type(nullptr, nullptr, EV_SEND);
    EXPECT_EQ(ev_pending(), 1);
    ev_enqueue(EV_SEND, &comp_a, &comp_b, 20, recorder, nullptr, nullptr);
    ev_dequeue_by_comp_type_time(&comp_a, nullptr, EV_RECEIVE, 20);
    EXPECT_EQ(ev_pending(), 1);
    ev_dequeue_by_time(20);
    EXPECT_EQ(ev_pending(), 0);
}

TEST_F(Scheduler, EditingChecksMembership)
{
    Event *ev = ev_enqueue(1, nullptr, &comp_a, 10, recorder, nullptr, nullptr);
    EXPECT_NE(ev_member(ev), 0);
    EXPECT_EQ(ev_set_arg(ev, A(7)), 1);
    EXPECT_EQ(ev_set_dest(ev, &comp_b), 1);
    EXPECT_EQ(ev_set_time(ev, 25), 1);
    ev_fire_all_first();
    EXPECT_EQ(fired, (std::vector<Fired>{{1, 25, A(7)}}));
    // The record has gone back to the pool: nothing is queued any more.
    EXPECT_EQ(ev_member(nullptr), 0);
    EXPECT_EQ(ev_set_time(ev, 30), 0);
    EXPECT_EQ(ev_set_rtn(ev, recorder), 0);
    EXPECT_EQ(ev_dequeue(ev), nullptr);
    EXPECT_EQ(ev_display(ev), 0);
    EXPECT_EQ(ev_pending(), 0);
}

TEST(TimeConversion, DividesByTheDouble0001InExtendedPrecision)
{
    struct Case {
        long double value;
        bool msecs;
        tick_t ticks;
    };
    for (Case c : {Case{5, false, 4999}, Case{150, false, 149999}, Case{0, false, 0},
                   Case{1, false, 999}, Case{4294967, false, 4294966999u},
                   Case{600000000, false, 599999999999u},
                   Case{0.05L, true, 50000}, Case{1, true, 999999}, Case{0, true, 0}}) {
        tick_t got = c.msecs ? msecs_to_ticks(double(c.value)) : usecs_to_ticks(double(c.value));
        EXPECT_EQ(got, c.ticks) << double(c.value) << (c.msecs ? " ms" : " us");
    }
    EXPECT_EQ(usecs_to_ticks(0.0L / 0.0L), 0u);  // not a number
    // The longest stop time loses a few more ticks to the division.
    EXPECT_EQ(usecs_to_ticks(9223372036854775.0L), 9223372036854774808u);
    EXPECT_EQ(usecs_to_ticks(1e20L), 0u);  // beyond the clock
    EXPECT_EQ(usecs_to_ticks(-1), clock_end - 998);  // -999 ticks, wrapped as unsigned arithmetic does
    EXPECT_EQ(ticks_to_usecs(4999), 4.999);
    // Shown with three decimals: printf's digits for a double where the
    // double is exact, and exact beyond.
    for (tick_t t : {0ul, 1ul, 4999ul, 999999ul, 4294966999ul, 4294967295ul, 4294967296ul,
                     8639999999999999ul}) {  // the last nanosecond of 100 days
        char want[40];
        std::snprintf(want, sizeof want, "%.3f", ticks_to_usecs(t));
        EXPECT_STREQ(UsecsText(t).text, want) << t;
    }
    EXPECT_STREQ(UsecsText(clock_end).text, "18446744073709551.615");
}

// A component that re-arms itself every millisecond, as a protocol timer
// does, from first_tick on.
tick_t first_tick;

caddr_t ticker(Component *, Component *cn, Evtype type, PDU_TYPE *pu, caddr_t)
{
    pdu_free(pu);
    if (type == EV_START) {
        ev_enqueue(EV_SEND, cn, cn, first_tick, ticker, pdu_alloc(), nullptr);
    } else if (type == EV_SEND) {
        fired.push_back({type, event_standard_time, nullptr});
        ev_enqueue(EV_SEND, cn, cn, event_standard_time + 1000000, ticker, pdu_alloc(), nullptr);
    }
    return nullptr;
}

TEST_F(Scheduler, RunsAcrossFourSecondsAndToTheEndOfTheClockInOrder)
{
    constexpr tick_t ms = 1000000;
    struct Case {
        const char *what;
        tick_t first_tick, stoptime;
        std::size_t ticks;  // fired
        tick_t last;        // the clock at the last one
        const char *out, *err;
    } const cases[] = {
        // Past the 2^32 ticks the clock once had: the batch that passes the
        // stop time is the last.
        {"5 s", 0, usecs_to_ticks(5000000), 5001, 5000 * ms, "", ""},
        {"the longest stop", (tick_t(1) << 32) - 2 * ms, max_stop_ticks, 0, 0, nullptr, nullptr},
        // A time beyond the clock's end is never reached: the event that
        // would wrap round to the start is dropped, and the run ends.
        {"the clock's end", clock_end - 5 * ms / 2, clock_end, 3, clock_end - ms / 2,
         "Stopped2 ;the time now is 18446744073709051.615\n",
         "18446744073709051615 ev_enqueue: time past the end of the clock, event dropped\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fired.clear();
        first_tick = c.first_tick;
        comp_a.co_action = ticker;
        list comps{};
        comps.l_head = comps.l_tail = reinterpret_cast<l_elt *>(&comp_a);
        comps.l_len = 1;
        M.stoptime = c.stoptime;
        sim_reset(&comps);
        sim_start(&comps);
        if (!c.out) {
            // Only the first ticks: across 2^32 without a step back.
            for (int i = 0; i < 4; i++)
                ev_fire_all_first();
            ASSERT_EQ(fired.size(), 4u);
            EXPECT_EQ(fired[3].clock, (tick_t(1) << 32) + ms);
            ev_reset();
            continue;
        }
        dbg_forget_reported();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(run_headless(), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        ASSERT_EQ(fired.size(), c.ticks);
        EXPECT_EQ(fired.back().clock, c.last);
        for (std::size_t i = 1; i < fired.size(); i++)
            ASSERT_EQ(fired[i].clock, fired[i - 1].clock + ms);
        ev_reset();
    }
}

} // namespace
} // namespace layersim
