// Link: link_action() forwards each frame to the far end after the delay
// (EV_RECEIVE), after the loss checks; EV_START prepares the loss models.
#include "link.h"

#include "clock.h"
#include "comptypes.h"
#include "display.h"
#include "log.h"
#include "param.h"
#include "pdu.h"
#include "random.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

namespace layersim {

static_assert(is_component_record<LINKConnectiont>());

constexpr long double random_span = 2147483647.0;  // the generator's largest number
constexpr long double quiet_delays = 16;           // no loss in the first 16 x D microseconds
constexpr long double periodic_threshold = 10;     // E from here on: periodic loss
constexpr long double periodic_jitter_usecs = 50;
constexpr double max_delay_usecs = 2147483;
constexpr double default_delay_usecs = 5;
// One bit per second at the least: the largest frame (65535 bytes) then
// takes about six days on the line, far inside the clock's 292 years; a
// smaller bandwidth is a slip of the unit rather than a link (at the
// smallest doubles a single frame's time is beyond any clock).
constexpr double min_bandwidth_mbits = 1e-6;
constexpr double max_bandwidth_mbits = 1e6;  // 1 Tbit/s
constexpr int max_queue_limit = 1000000;
constexpr int default_queue_limit = 100;

static void mark_damaged(PDU_TYPE *frame)
{
    frame->u.d_pdu.error = YES;
    frame->color = BOMB_COLOR;
}

// The loss checks, in this order, each on the current D and E, with T the
// clock in microseconds. The number of random draws per frame is part of
// the model: one for random loss, one for periodic loss once T >= 16 x D.
static void apply_losses(LINKConnectiont *link, PDU_TYPE *frame)
{
    // In 80-bit extended precision, as every conversion of the clock.
    const long double D = link->cn_delay->u.d;
    const long double E = link->cn_err->u.d;
    const long double T = (long double)event_standard_time * (long double)0.001;

    if (E >= periodic_threshold && T >= quiet_delays * D) {
        long double j = Tolm_random() * periodic_jitter_usecs / random_span;
        if (T >= (link->cn_todrop - periodic_threshold) * D + link->cn_last_drop_time + j) {
            mark_damaged(frame);
            link->cn_last_drop_time = double(T);
        }
    }
    // While frames are still to be lost: a fractional E loses one more
    // frame for its fraction rather than never reaching zero.
    if (link->cn_todrop > 0 && E < periodic_threshold) {
        if (frame->u.d_pdu.t_pdu.tcp_hdr.pk_len != 0 && T >= quiet_delays * D) {
            mark_damaged(frame);
            link->cn_todrop -= 1;
        }
    }
    if (E > 0 && E < 1) {
        if (Tolm_random() / random_span < E)
            mark_damaged(frame);
    }
}

int wire_bytes(const PDU_TYPE *frame)
{
    // As an IPv4 packet holds it: 65535 bytes at most, headers included.
    return wire_header_bytes + std::clamp(frame->u.d_pdu.t_pdu.tcp_hdr.pk_len, 0, 65535 - wire_header_bytes);
}

void Transmissions::pop_front()
{
    if (++head_ == slots_.size()) {
        slots_.clear();
        head_ = 0;
        // A long queue that drained gives its room back.
        if (slots_.capacity() > 4096)
            slots_.shrink_to_fit();
    } else if (head_ >= 64 && head_ * 2 >= slots_.size()) {
        // Those gone are at least as many as those left: moving the rest
        // to the front costs at most one move per frame that left.
        slots_.erase(slots_.begin(), slots_.begin() + std::ptrdiff_t(head_));
        head_ = 0;
    }
}

void LinkDirection::length_changed(tick_t when, int waiting)
{
    if (!length)
        return;
    length->u.i = waiting;
    log_param_at(link, length, when);
}

int LinkDirection::waiting_at(tick_t now)
{
    // The queue shrinks by one each time a frame leaves the line and the
    // next one starts; its integral is carried along to now.
    while (!on_the_way.empty() && on_the_way.front().second <= now) {
        tick_t end = on_the_way.front().second;
        const int before = int(on_the_way.size()) - 1;
        if (end > accounted) {
            queue_area += (long double)before * (long double)(end - accounted);
            accounted = end;
        }
        on_the_way.pop_front();
        if (before > 0)
            length_changed(end, before - 1);
    }
    int waiting = on_the_way.empty() ? 0 : int(on_the_way.size()) - 1;
    if (now > accounted) {
        queue_area += (long double)waiting * (long double)(now - accounted);
        accounted = now;
    }
    return waiting;
}

void LinkDirection::accept(tick_t now, tick_t start, tick_t end)
{
    on_the_way.push_back({start, end});
    const int waiting = int(on_the_way.size()) - 1;
    max_queue = std::max(max_queue, waiting);
    sent++;
    busy += end - start;
    if (waiting > 0)
        length_changed(now, waiting);
}

tick_t LinkDirection::busy_up_to(tick_t t) const
{
    tick_t b = busy;
    for (const auto &[start, end] : on_the_way)
        if (end > t)
            b -= end - std::max(start, t);
    return b;
}

void LinkDirection::restart()
{
    Component *l = link;
    Param *p = length;
    *this = LinkDirection{};
    link = l;
    length = p;
    if (length) {
        length->u.i = 0;
        log_param(link, length);
    }
}

// A link with a bandwidth: the frame waits for the line behind those
// before it in its direction, or is dropped when the queue is full (false).
// Gives the start and the end of its transmission.
static bool enter_queue(LINKConnectiont *link, LinkDirection &d, Component *src, PDU_TYPE *frame,
                        tick_t *start, tick_t *end)
{
    const tick_t now = event_standard_time;
    const int limit = link->cn_queue_limit->u.i;
    // Always brought up to now, limit or not: the frames off the line must
    // not count as waiting.
    const int waiting = d.waiting_at(now);
    if (limit > 0 && waiting >= limit) {
        d.dropped++;
        const TCP_HEADER_TYPE &h = frame->u.d_pdu.t_pdu.tcp_hdr;
        bool data = h.pk_len > 0;
        trace_text("Time: %lu; %s: queue full, frame from %s dropped, %s # = %d\n", now,
                   link->co_name, src ? src->co_name : "?", data ? "Seq" : "Ack",
                   data ? h.pk_seq : h.pk_ack);
        display().frame_dropped(link, frame, now);
        return false;
    }
    // Saturated: behind a long enough queue a transmission ends past the
    // clock's end (never), rather than wrapping round to an early end.
    const tick_t line =
        saturated_usecs_to_ticks((long double)wire_bytes(frame) * 8 / link->cn_bandwidth->u.d);
    *start = d.on_the_way.empty() ? now : std::max(now, d.on_the_way.back().second);
    *end = clock_after(*start, line);
    d.accept(now, *start, *end);
    return true;
}

// The frame goes onto the line at once, or after the queue of a link with
// a bandwidth; it arrives after its transmission and the delay. The loss
// models see every frame sent.
static void forward(LINKConnectiont *link, Component *src, PDU_TYPE *frame)
{
    Component *far_end = nullptr;
    for (Neighbor *n : chain<Neighbor>(link->co_neighbors->l_head))
        if (n->n_c != src) {
            far_end = n->n_c;
            break;
        }
    if (!far_end) {
        dbg_write_once(DBG_FAULT, link, "no far end attached");
        pdu_free(frame);
        return;
    }
    tick_t delay = usecs_to_ticks(link->cn_delay->u.d);
    tick_t start = event_standard_time, end = start;
    LinkDirection *d = nullptr;
    if (link->cn_bandwidth->u.d > 0) {
        const Neighbor *first = reinterpret_cast<const Neighbor *>(link->co_neighbors->l_head);
        d = &link->cn_dirs[first->n_c == src ? 0 : 1];
        if (!enter_queue(link, *d, src, frame, &start, &end)) {
            pdu_free(frame);
            return;
        }
    }
    // A frame damaged before, on a link before a router, is not this link's.
    const bool damaged_before = frame->u.d_pdu.error == YES;
    apply_losses(link, frame);
    const bool damaged = !damaged_before && frame->u.d_pdu.error == YES;
    link->cn_frames_carried++;
    link->cn_frames_damaged += damaged;
    if (d)
        d->damaged += damaged;
    // A frame that would arrive at the clock's end or past it never does.
    const tick_t arrival = clock_after(end, delay);
    display().frame_on_link(frame, link, far_end, start, arrival);
    if (arrival == clock_end) {
        pdu_free(frame);
        return;
    }
    deliver(link, far_end, arrival - event_standard_time, frame);
}

std::int64_t link_delay_ns(const LINKConnectiont *link)
{
    double d = link->cn_delay->u.d;
    if (!(d >= 0 && d <= max_delay_usecs))
        d = default_delay_usecs;
    return std::llround(d * 1000);
}

LINKConnectiont *link_create(const char *name)
{
    auto *link = comp_create<LINKConnectiont>(name, LINK_CLASS, link_action);
    link->cn_Name = name_param(link);
    link->cn_delay = double_setting(link, "Delay (usecs)", FLAGS_SETTING, default_delay_usecs,
                                    double_calc);
    link->cn_err = double_setting(link, "Error Probability", FLAGS_SETTING, 0.0, double_calc);
    link->cn_bandwidth = double_setting(link, "Bandwidth (Mbits/s)", FLAGS_SETTING, 0.0, double_calc);
    link->cn_queue_limit =
        int_setting(link, "Queue limit (frames)", FLAGS_SETTING, default_queue_limit);
    link->cn_dirs = new LinkDirection[2];
    const char *const names[2] = {"Queue length (frames)", "Queue length back (frames)"};
    for (int i = 0; i < 2; i++) {
        link->cn_dirs[i].link = link;
        link->cn_dirs[i].length = int_measured(link, names[i], 0);
    }
    return link;
}

void link_release(LINKConnectiont *link)
{
    delete[] link->cn_dirs;
    link->cn_dirs = nullptr;
}

void link_queue_lengths(LINKConnectiont *link, int waiting[2])
{
    for (int i = 0; i < 2; i++)
        waiting[i] = link->cn_bandwidth->u.d > 0 ? link->cn_dirs[i].waiting_at(event_standard_time) : 0;
}

list *link_hops(Component *link, Component *prev)
{
    return neighbors_past(link, prev, PHY_CLASS);
}

caddr_t link_action(Component *src, Component *cn, Evtype type, PDU_TYPE *pdu, caddr_t arg)
{
    const Component_type &t = component_types[LINK_TYPE];
    trace_event(t, cn, type);
    auto *link = static_cast<LINKConnectiont *>(cn);
    switch (type) {
    case EV_START: {
        // A delay must be a time the clock can run ahead by (under 2^31
        // ticks); E any number.
        usable_double(link, link->cn_delay, 0, max_delay_usecs, default_delay_usecs);
        double E = usable_double(link, link->cn_err, -DBL_MAX, DBL_MAX, 0.0);
        link->cn_todrop = E >= 1 ? E : 0;
        link->cn_last_drop_time = 0;
        link->cn_frames_carried = link->cn_frames_damaged = 0;
        // 0 is no limit, below the floor is refused.
        if (link->cn_bandwidth->u.d != 0)
            usable_double(link, link->cn_bandwidth, min_bandwidth_mbits, max_bandwidth_mbits, 0.0);
        usable_int(link, link->cn_queue_limit, 0, max_queue_limit, default_queue_limit);
        link->cn_dirs[0].restart();
        link->cn_dirs[1].restart();
        return as_result(link);
    }
    case EV_RECEIVE:
        forward(link, src, pdu);
        return as_result(link);
    default:
        return manage_component(t, src, cn, type, arg);
    }
}

} // namespace layersim
