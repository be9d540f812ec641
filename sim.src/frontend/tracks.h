// The packet animation's model: a track per ordered pair of icons, each a
// ring of up to 50 blocks in flight, and where each block is at a given
// clock. It draws nothing; route_activity renders it on the canvas.
//
//   start_block()  a PDU handed over: a new block at the start of its track
//   move_blocks()  an update of the track: every block to its place, the
//                  finished ones out of the ring
#pragma once

#include "clock.h"
#include "types.h"

#include <cstdint>

namespace layersim {

struct XComponent;

constexpr int BlockW = 16;  // block size in pixels
constexpr int BlockH = 16;
constexpr int ring_size = 50;

struct packet_activity_t {
    int from_x, from_y;  // top-left corner at the start of the trip
    int to_x, to_y;      // ... and at its end
    int last_x, last_y;  // where it was last drawn
    int age;             // updates of its track since it started
    int error;           // explosion moment (an age from 1 to 4), or -1 for none
    tick_t delay;        // travel time, ticks
    tick_t start_time;
    int color;           // colour slot
    long item;           // the renderer's handle of the block's picture
};

// Blocks occupy ring slots t, t+1, ... (modulo 50), qn of them; new blocks
// go in at h, which is always (t + qn) modulo 50.
struct route_activity_t {
    packet_activity_t packet[ring_size];
    int x1, y1;  // block position at the start of the track
    int x2, y2;  // ... and at its end
    int h;
    int t;
    int qn;
    // One chain of updates per track: the time of the next update, valid
    // while update_due is set (the track holds blocks).
    int update_due;
    tick_t next_update;
};

struct Point {
    int x, y;
};

// Connection point `which` (0 to 11: edge middles, then quarter points) of
// the box x, y, w, h, minus the block size: the top-left corner of a block
// whose bottom-right corner touches the point.
Point conn_point(int x, int y, int w, int h, int which);

// An empty track between two icons. Tracks nearly vertical or horizontal
// (within 4 pixels) run between quarter points, so that the two directions
// of a link never share a line; others join edge middles.
void make_new_route(route_activity_t *r, const XComponent *from, const XComponent *to);

// How a block shows at its age: as a block, as the bomb at its explosion
// moment, or not at all after it.
enum class Look { block, bomb, hidden };
Look look_of(const packet_activity_t &p);

// A new block at the start of the track, at the clock `now`, or null when
// the track holds 50 already. A block that takes no time sits at its end
// point. Arms the track's update chain when it has none: the first update
// comes a fifth of the travel time later, and never at the same instant.
packet_activity_t *start_block(route_activity_t *r, tick_t now, tick_t delay, int color);

// One update of the track at the clock `now`: each block moves to its place
// on the line (at the end point exactly at its arrival) and ages by one;
// those whose trip is over (arrival before now) leave the ring, oldest
// first. A track has one travel time, so blocks arrive in the order they
// started; one that would arrive before an older one waits at its end
// point until that one has gone. For each block, in ring order, calls
// moved(block) or finished(block); a finished block is out of the ring once
// finished() returns. Re-arms the chain while blocks remain; at the end of
// the clock every block finishes.
template <typename Moved, typename Finished>
void move_blocks(route_activity_t *r, tick_t now, Moved moved, Finished finished);

// Whether the block's trip is over at `now`: an arrival past the end of
// the clock never comes, and the clock's end finishes every trip.
inline bool trip_over(const packet_activity_t &p, tick_t now)
{
    return clock_after(p.start_time, p.delay) < now || now == clock_end;
}

// The oldest block leaves the ring.
inline void drop_oldest(route_activity_t *r)
{
    r->qn--;
    r->t = (r->t + 1) % ring_size;
}

// The blocks at the front of the ring whose trip is over by `now` leave
// it, oldest first, each through finished(block); the others neither move
// nor age. Keeps a track that is drawn only now and then from filling up.
template <typename Finished>
void drop_arrived(route_activity_t *r, tick_t now, Finished finished)
{
    while (r->qn > 0 && trip_over(r->packet[r->t], now)) {
        finished(r->packet[r->t]);
        drop_oldest(r);
    }
    r->update_due = r->qn > 0;
}

// The time of the next update after one at `now`, for blocks of this
// travel time: a fifth of it later, at least one tick, never past the end
// of the clock.
tick_t next_update_after(tick_t now, tick_t delay);

// The place of a block on its line at `now`.
Point block_position(const packet_activity_t &p, tick_t now);

template <typename Moved, typename Finished>
void move_blocks(route_activity_t *r, tick_t now, Moved moved, Finished finished)
{
    int n = r->qn;
    tick_t last_delay = 0;
    for (int i = 0, k = r->t; i < n; i++, k = (k + 1) % ring_size) {
        packet_activity_t &p = r->packet[k];
        last_delay = p.delay;
        bool over = trip_over(p, now);
        if (over && k == r->t) {
            finished(p);
            drop_oldest(r);
            continue;
        }
        Point at = over ? Point{p.to_x, p.to_y} : block_position(p, now);
        p.last_x = at.x;
        p.last_y = at.y;
        p.age++;
        moved(p);
    }
    r->update_due = r->qn > 0;
    r->next_update = next_update_after(now, last_delay);
}

} // namespace layersim
