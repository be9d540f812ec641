// The packet animation's model, without a display: where tracks run between
// two icon boxes, where a block is along its track, when its track is
// updated, when it leaves, and the ring of 50 blocks.
#include "tolm.h"
#include "tracks.h"

#include <gtest/gtest.h>

#include <vector>

namespace layersim {
namespace {

XComponent box(int x, int y)
{
    return XComponent{nullptr, x, y, icon_size, icon_size};
}

TEST(Tracks, RunBetweenTheConnectionPointsOfTheTwoBoxes)
{
    struct {
        XComponent from, to;
        Point start, end;  // block corners: the point minus the block size
    } const cases[] = {
        // Nearly vertical, destination higher: right quarter points; the
        // way back uses the left quarter points.
        {box(100, 300), box(103, 200), {100 + 22 - 16, 300 - 16}, {103 + 22 - 16, 230 - 16}},
        {box(103, 200), box(100, 300), {103 + 7 - 16, 230 - 16}, {100 + 7 - 16, 300 - 16}},
        // Horizontal: rightward on the lower quarter, leftward on the upper.
        {box(100, 400), box(250, 400), {130 - 16, 422 - 16}, {250 - 16, 422 - 16}},
        {box(250, 400), box(100, 400), {250 - 16, 407 - 16}, {130 - 16, 407 - 16}},
        // Diagonals join edge middles.
        {box(0, 200), box(100, 0), {30 - 16, 215 - 16}, {115 - 16, 30 - 16}},   // up-right: 1 -> 2
        {box(0, 0), box(100, 200), {15 - 16, 30 - 16}, {100 - 16, 215 - 16}},   // down-right: 2 -> 3
        {box(100, 0), box(0, 200), {100 - 16, 15 - 16}, {15 - 16, 200 - 16}},   // down-left: 3 -> 0
        {box(100, 200), box(0, 0), {115 - 16, 200 - 16}, {30 - 16, 15 - 16}},   // up-left: 0 -> 1
        // Nearly horizontal diagonals use the side quarter points.
        {box(0, 100), box(100, 97), {30 - 16, 122 - 16}, {100 - 16, 119 - 16}}, // 7 -> 10
        {box(100, 97), box(0, 100), {100 - 16, 104 - 16}, {30 - 16, 107 - 16}}, // 11 -> 6
    };
    for (const auto &c : cases) {
        route_activity_t r;
        make_new_route(&r, &c.from, &c.to);
        EXPECT_EQ(r.x1, c.start.x) << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y;
        EXPECT_EQ(r.y1, c.start.y) << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y;
        EXPECT_EQ(r.x2, c.end.x) << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y;
        EXPECT_EQ(r.y2, c.end.y) << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y;
        EXPECT_EQ(r.qn, 0);
        EXPECT_FALSE(r.update_due);
    }
}

// A straight track from (0, 0) to (100, 50), for following blocks along it.
route_activity_t track()
{
    route_activity_t r{};
    r.x2 = 100;
    r.y2 = 50;
    return r;
}

struct Seen {
    std::vector<Point> moved;
    int finished = 0;
};

Seen update(route_activity_t &r, tick_t now)
{
    Seen s;
    move_blocks(
        &r, now, [&](packet_activity_t &p) { s.moved.push_back({p.last_x, p.last_y}); },
        [&](packet_activity_t &) { s.finished++; });
    return s;
}

TEST(Tracks, ABlockCrossesItsTrackInItsTravelTime)
{
    route_activity_t r = track();
    packet_activity_t *p = start_block(&r, 1000, 100, 6);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->last_x, 0);
    EXPECT_EQ(p->color, 6);
    // Updates every fifth of the trip; at its end exactly the block sits at
    // the end point, at the next update it is gone.
    struct {
        tick_t at;
        Point where;
    } const steps[] = {{1020, {20, 10}}, {1040, {40, 20}}, {1060, {60, 30}},
                       {1080, {80, 40}}, {1100, {100, 50}}};
    for (const auto &s : steps) {
        ASSERT_TRUE(r.update_due);
        EXPECT_EQ(r.next_update, s.at);
        Seen seen = update(r, s.at);
        ASSERT_EQ(seen.moved.size(), 1u) << s.at;
        EXPECT_EQ(seen.moved[0].x, s.where.x) << s.at;
        EXPECT_EQ(seen.moved[0].y, s.where.y) << s.at;
    }
    EXPECT_EQ(r.packet[0].age, 5);
    Seen last = update(r, 1120);
    EXPECT_TRUE(last.moved.empty());
    EXPECT_EQ(last.finished, 1);
    EXPECT_EQ(r.qn, 0);
    EXPECT_FALSE(r.update_due);  // the chain ends with the last block
}

TEST(Tracks, OneChainPerTrackWhateverTheNumberOfBlocks)
{
    route_activity_t r = track();
    start_block(&r, 1000, 100, 6);
    start_block(&r, 1010, 100, 6);  // the track is busy: its chain stays
    EXPECT_EQ(r.next_update, 1020u);
    Seen s = update(r, 1020);
    ASSERT_EQ(s.moved.size(), 2u);
    EXPECT_EQ(s.moved[0].x, 20);
    EXPECT_EQ(s.moved[1].x, 10);
    EXPECT_EQ(r.next_update, 1040u);
}

TEST(Tracks, ABlockThatTakesNoTimeShowsAtItsEndOnce)
{
    route_activity_t r = track();
    packet_activity_t *p = start_block(&r, 500, 0, 6);
    EXPECT_EQ(p->last_x, 100);
    EXPECT_EQ(p->last_y, 50);
    EXPECT_EQ(r.next_update, 501u);  // never an update at the same instant
    Seen s = update(r, 501);
    EXPECT_EQ(s.finished, 1);
    EXPECT_FALSE(r.update_due);
}

TEST(Tracks, TheRingHoldsFiftyBlocks)
{
    route_activity_t r = track();
    for (int i = 0; i < ring_size; i++)
        ASSERT_NE(start_block(&r, 1000 + tick_t(i), 1000, 6), nullptr) << i;
    EXPECT_EQ(start_block(&r, 1100, 1000, 6), nullptr);
    EXPECT_EQ(r.qn, ring_size);
    // The oldest leaves first; its slot takes the next block.
    Seen s = update(r, 2002);
    EXPECT_EQ(s.finished, 2);
    EXPECT_EQ(s.moved.size(), std::size_t(ring_size - 2));
    EXPECT_EQ(r.t, 2);
    EXPECT_NE(start_block(&r, 2002, 1000, 6), nullptr);
    EXPECT_EQ(r.h, (r.t + r.qn) % ring_size);
}

TEST(Tracks, BlocksLeaveOldestFirst)
{
    route_activity_t r = track();
    start_block(&r, 0, 1000, 2);
    start_block(&r, 10, 100, 3);  // would arrive first: it waits at its end
    Seen s = update(r, 200);
    EXPECT_EQ(s.finished, 0);
    ASSERT_EQ(s.moved.size(), 2u);
    EXPECT_EQ(s.moved[1].x, 100);
    EXPECT_EQ(r.packet[r.t].color, 2);
    s = update(r, 1001);
    EXPECT_EQ(s.finished, 2);
    EXPECT_EQ(r.qn, 0);
}

TEST(Tracks, TheEndOfTheClockEndsEveryTrip)
{
    constexpr tick_t end = clock_end;
    route_activity_t r = track();
    start_block(&r, end - 1000, 1000, 6);
    Seen s = update(r, end - 100);
    EXPECT_EQ(s.moved.size(), 1u);
    EXPECT_EQ(r.next_update, end);  // not wrapped round to the clock's start
    s = update(r, end);
    EXPECT_EQ(s.finished, 1);
    EXPECT_FALSE(r.update_due);
}

TEST(Tracks, AnExplosionShowsTheBombOnceThenNothing)
{
    packet_activity_t p{};
    p.error = 2;
    const Look expected[] = {Look::block, Look::block, Look::bomb, Look::hidden};
    for (int age = 0; age < 4; age++) {
        p.age = age;
        EXPECT_EQ(look_of(p), expected[age]) << age;
    }
    p.error = -1;
    p.age = 100;
    EXPECT_EQ(look_of(p), Look::block);
}

} // namespace
} // namespace layersim
