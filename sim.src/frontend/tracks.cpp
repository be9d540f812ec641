// The packet animation's model: tracks, their rings of blocks, and where
// each block is at a given clock.
#include "tracks.h"

#include "tolm.h"

namespace layersim {

// Takes the connection point chosen by `which`, then moves it up and left by one block. Example:
// box 100, 50, 40, 20 with which 1 gives the point (140, 60) and returns (124, 44). Any other
// `which` uses the box's own corner x, y.
Point conn_point(int x, int y, int w, int h, int which)
{
    Point p{x, y};
    switch (which) {
    case 0: p = {x + w / 2, y}; break;
    case 1: p = {x + w, y + h / 2}; break;
    case 2: p = {x + w / 2, y + h}; break;
    case 3: p = {x, y + h / 2}; break;
    case 4: p = {x + w / 4, y}; break;
    case 5: p = {x + 3 * w / 4, y}; break;
    case 6: p = {x + w, y + h / 4}; break;
    case 7: p = {x + w, y + 3 * h / 4}; break;
    case 8: p = {x + 3 * w / 4, y + h}; break;
    case 9: p = {x + w / 4, y + h}; break;
    case 10: p = {x, y + 3 * h / 4}; break;
    case 11: p = {x, y + h / 4}; break;
    default: break;
    }
    return {p.x - BlockW, p.y - BlockH};
}

// Which connection points join the two boxes: the start point on the
// source box and the end point on the destination box.
static void choose_points(int dx, int dy, int *start, int *end)
{
    // Each pick is a start point on the source box and an end point on the destination box.
    // Example: dx 3, dy -20 picks 5 and 8, the points three quarters across. The reverse trip (dx
    // -3, dy 20) picks 9 and 4, the points a quarter across, so the two directions of a link stay
    // on separate lines.
    auto pick = [&](int s, int e) {
        *start = s;
        *end = e;
    };
    if (dx > 0 && dy < 0) {  // up and right
        if (dx <= 4)
            pick(5, 8);
        else if (dy >= -4)
            pick(7, 10);
        else
            pick(1, 2);
    } else if (dx > 0 && dy > 0) {  // down and right
        if (dx <= 4)
            pick(9, 4);
        else if (dy <= 4)
            pick(7, 10);
        else
            pick(2, 3);
    } else if (dx < 0 && dy > 0) {  // down and left
        if (dx >= -4)
            pick(9, 4);
        else if (dy <= 4)
            pick(11, 6);
        else
            pick(3, 0);
    } else if (dx < 0 && dy < 0) {  // up and left
        if (dx >= -4)
            pick(5, 8);
        else if (dy >= -4)
            pick(11, 6);
        else
            pick(0, 1);
    } else if (dx == 0) {
        if (dy > 0)
            pick(9, 4);
        else
            pick(5, 8);
    } else {  // dy == 0
        // Only dy == 0 with dx nonzero reaches here.
        if (dx > 0)
            pick(7, 10);
        else
            pick(11, 6);
    }
}

void make_new_route(route_activity_t *r, const XComponent *from, const XComponent *to)
{
    *r = route_activity_t{};
    int start, end;
    // The offsets compare the two boxes' top-left corners, from source to destination.
    choose_points(to->x - from->x, to->y - from->y, &start, &end);
    Point a = conn_point(from->x, from->y, from->w, from->h, start);
    Point b = conn_point(to->x, to->y, to->w, to->h, end);
    r->x1 = a.x;
    r->y1 = a.y;
    r->x2 = b.x;
    r->y2 = b.y;
}

Look look_of(const packet_activity_t &p)
{
    // An error of -1 never explodes. Example: error 3 shows a block at ages 0 to 2, the bomb at
    // age 3 and nothing from age 4.
    if (p.error == -1 || p.age < p.error)
        return Look::block;
    return p.age == p.error ? Look::bomb : Look::hidden;
}

Point block_position(const packet_activity_t &p, tick_t now)
{
    if (p.delay == 0)
        return {p.to_x, p.to_y};
    // The block moves in a straight line in proportion to elapsed time, and int() truncates.
    // Example: from_x 0, to_x 100, delay 10 and 4 ticks elapsed give x 40.
    float e = float(now - p.start_time);
    return {p.from_x + int(float(p.to_x - p.from_x) * e / float(p.delay)),
            p.from_y + int(float(p.to_y - p.from_y) * e / float(p.delay))};
}

packet_activity_t *start_block(route_activity_t *r, tick_t now, tick_t delay, int color)
{
    // A ring holds at most 50 blocks.
    if (r->qn >= ring_size)
        return nullptr;
    // The block takes the head slot and h then advances modulo 50, which keeps h equal to (t + qn)
    // modulo 50.
    packet_activity_t &p = r->packet[r->h];
    r->h = (r->h + 1) % ring_size;
    r->qn++;
    // Resetting the whole block clears its age and renderer handle left over from the slot's last
    // block.
    p = packet_activity_t{};
    p.from_x = r->x1;
    p.from_y = r->y1;
    p.to_x = r->x2;
    p.to_y = r->y2;
    p.delay = delay;
    p.color = color;
    p.start_time = now;
    // The block starts with no explosion.
    p.error = -1;
    // With no time elapsed, the block starts at the track's start, or at its end when delay is 0.
    Point at = block_position(p, now);
    p.last_x = at.x;
    p.last_y = at.y;
    // A track already in an update chain keeps its scheduled time. A second chain is never
    // started.
    if (!r->update_due) {
        r->update_due = 1;
        r->next_update = next_update_after(now, delay);
    }
    return &p;
}

tick_t next_update_after(tick_t now, tick_t delay)
{
    // Integer fifth of the delay. Example: delay 12 gives 2, and delay 3 gives 0, which is raised
    // to 1 tick.
    tick_t step = delay / 5 ? delay / 5 : 1;
    return clock_after(now, step);
}

} // namespace layersim
