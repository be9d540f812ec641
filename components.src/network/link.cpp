// Link: link_action() forwards each frame to the far end after the delay
// (EV_RECEIVE), after the loss checks and the queue of a link with a
// bandwidth; EV_START prepares the loss models and the queue discipline;
// EV_LINE_FREE, under CoDel and FQ-CoDel, ends a transmission.
#include "link.h"

#include "clock.h"
#include "comptypes.h"
#include "display.h"
#include "event.h"
#include "log.h"
#include "param.h"
#include "pdu.h"
#include "random.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <strings.h>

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
// Floyd and Jacobson's suggestions for RED, and RFC 8289's for CoDel.
constexpr double default_red_min = 5, default_red_max = 15, default_red_max_p = 0.1,
                 default_red_wq = 0.002;
constexpr double max_red_threshold = max_queue_limit;
constexpr double default_codel_target_us = 5000, default_codel_interval_us = 100000;
// An hour: far beyond any sensible setting, far inside the clock.
constexpr double max_codel_us = 3600e6;

// The end of a transmission under CoDel or FQ-CoDel: the link's own event,
// its argument the direction.
constexpr Evtype EV_LINE_FREE = 0x2000003;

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
        const int before = int(on_the_way.size()) - 1 + held_count;
        if (end > accounted) {
            queue_area += (long double)before * (long double)(end - accounted);
            accounted = end;
        }
        on_the_way.pop_front();
        if (before > 0)
            length_changed(end, before - 1);
    }
    const int waiting = waiting_now();
    if (now > accounted) {
        queue_area += (long double)waiting * (long double)(now - accounted);
        accounted = now;
    }
    return waiting;
}

void LinkDirection::accept(tick_t now, tick_t start, tick_t end)
{
    on_the_way.push_back({start, end});
    last_end = end;
    const int waiting = int(on_the_way.size()) - 1 + held_count;
    max_queue = std::max(max_queue, waiting);
    sent++;
    busy += end - start;
    if (waiting > 0 && !held)
        length_changed(now, waiting);
}

void LinkDirection::waited(tick_t wait)
{
    delays.add(wait);
    if (delay) {
        delay->u.d = double(wait) / 1000;
        log_param(link, delay);
    }
}

void LinkDirection::held_changed(tick_t now)
{
    const int waiting = waiting_now();
    max_queue = std::max(max_queue, waiting);
    if (length && length->u.i != waiting)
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

void LinkDirection::restart(bool with_held)
{
    if (held) {
        for (HeldFrame &f : held->fq.clear())
            pdu_free(f.frame);
        while (!held->fifo.empty())
            pdu_free(held->fifo.pop().frame);
    }
    Component *l = link;
    Param *p = length, *q = delay;
    *this = LinkDirection{};
    link = l;
    length = p;
    delay = q;
    if (with_held)
        held = std::make_unique<HeldFrames>();
    if (length) {
        length->u.i = 0;
        log_param(link, length);
    }
    if (delay)
        delay->u.d = 0;
}

static tick_t line_time(const LINKConnectiont *link, int bytes)
{
    // Saturated: behind a long enough queue a transmission ends past the
    // clock's end (never), rather than wrapping round to an early end.
    return saturated_usecs_to_ticks((long double)bytes * 8 / link->cn_bandwidth->u.d);
}

static void trace_drop(const LINKConnectiont *link, const Component *src, const PDU_TYPE *frame,
                       const char *why)
{
    const TCP_HEADER_TYPE &h = frame->u.d_pdu.t_pdu.tcp_hdr;
    bool data = h.pk_len > 0;
    trace_text("Time: %lu; %s: %s, frame from %s dropped, %s # = %d\n", event_standard_time,
               link->co_name, why, src ? src->co_name : "?", data ? "Seq" : "Ack",
               data ? h.pk_seq : h.pk_ack);
}

static void drop_overflow(LINKConnectiont *link, LinkDirection &d, const Component *src, PDU_TYPE *frame)
{
    d.dropped++;
    trace_drop(link, src, frame, "queue full");
    display().frame_dropped(link, frame, event_standard_time);
    pdu_free(frame);
}

// A frame the discipline chose to drop before the queue was full.
static void drop_early(LINKConnectiont *link, LinkDirection &d, const Component *src, PDU_TYPE *frame)
{
    const bool red = link->cn_discipline == QueueDiscipline::red;
    (red ? d.red_dropped : d.codel_dropped)++;
    static const char *const why[queue_discipline_count] = {"", "red early drop", "codel early drop",
                                                            "fq_codel early drop"};
    trace_drop(link, src, frame, why[int(link->cn_discipline)]);
    display().frame_dropped_early(link, frame, event_standard_time);
    pdu_free(frame);
}

// A link with a bandwidth under drop-tail or RED: the frame waits for the
// line behind those before it in its direction, or is dropped (false) when
// the queue is full or RED decides so. Gives the start and the end of its
// transmission.
static bool enter_queue(LINKConnectiont *link, LinkDirection &d, Component *src, PDU_TYPE *frame,
                        tick_t *start, tick_t *end)
{
    const tick_t now = event_standard_time;
    const int limit = link->cn_queue_limit->u.i;
    // Always brought up to now, limit or not: the frames off the line must
    // not count as waiting.
    const int waiting = d.waiting_at(now);
    const int bytes = wire_bytes(frame);
    if (link->cn_discipline == QueueDiscipline::red) {
        d.largest_frame = std::max(d.largest_frame, bytes);
        const tick_t idle = d.on_the_way.empty() && now > d.last_end ? now - d.last_end : 0;
        if (d.red.early_drop(link->cn_red, waiting, idle, line_time(link, d.largest_frame),
                             [] { return Tolm_random(); })) {
            drop_early(link, d, src, frame);
            return false;
        }
    }
    if (limit > 0 && waiting >= limit) {
        drop_overflow(link, d, src, frame);
        return false;
    }
    *start = d.on_the_way.empty() ? now : std::max(now, d.on_the_way.back().second);
    *end = clock_after(*start, line_time(link, bytes));
    d.accept(now, *start, *end);
    d.waited(*start - now);
    return true;
}

static Component *far_end_of(LINKConnectiont *link, const Component *src)
{
    for (Neighbor *n : chain<Neighbor>(link->co_neighbors->l_head))
        if (n->n_c != src)
            return n->n_c;
    return nullptr;
}

// The frame goes onto the line from start to end; it arrives after that
// and the delay. The loss models see every frame sent.
static void transmit(LINKConnectiont *link, LinkDirection *d, Component *far_end, PDU_TYPE *frame,
                     tick_t start, tick_t end)
{
    tick_t delay = usecs_to_ticks(link->cn_delay->u.d);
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

// Under CoDel or FQ-CoDel with the line free: the discipline picks the
// frame to send now, dropping those its control law drops on the way, and
// the end of its transmission is an event that picks the next.
static void send_next(LINKConnectiont *link, int dir)
{
    LinkDirection &d = link->cn_dirs[dir];
    HeldFrames &h = *d.held;
    const tick_t now = event_standard_time;
    d.waiting_at(now);
    auto drop = [&](HeldFrame &x) { drop_early(link, d, x.src, x.frame); };
    HeldFrame f;
    if (link->cn_discipline == QueueDiscipline::codel) {
        f = h.codel.dequeue(h.fifo, link->cn_codel, now, d.largest_frame, drop);
        d.held_count = int(h.fifo.size());
    } else {
        f = h.fq.dequeue(link->cn_codel, now, d.largest_frame, d.largest_frame, drop);
        d.held_count = h.fq.size();
    }
    h.line_busy = f.frame != nullptr;
    if (!f.frame) {
        d.held_changed(now);
        return;
    }
    const tick_t end = clock_after(now, line_time(link, f.bytes));
    d.accept(now, now, end);
    d.waited(now - f.arrival);
    d.held_changed(now);
    if (end != clock_end)
        ev_enqueue(EV_LINE_FREE, link, link, end, link_action, nullptr,
                   reinterpret_cast<caddr_t>(std::intptr_t(dir)));
    Component *far_end = far_end_of(link, f.src);
    if (!far_end) {
        pdu_free(f.frame);
        return;
    }
    transmit(link, &d, far_end, f.frame, now, end);
}

// Under CoDel or FQ-CoDel: the discipline holds the frame (or makes room
// for it past the limit), and the line takes it at once if it is free.
static void hold(LINKConnectiont *link, int dir, Component *src, PDU_TYPE *frame)
{
    LinkDirection &d = link->cn_dirs[dir];
    HeldFrames &h = *d.held;
    const tick_t now = event_standard_time;
    const int limit = link->cn_queue_limit->u.i;
    d.waiting_at(now);
    const int bytes = wire_bytes(frame);
    d.largest_frame = std::max(d.largest_frame, bytes);
    const HeldFrame f{frame, src, now, bytes};
    if (link->cn_discipline == QueueDiscipline::codel) {
        if (limit > 0 && d.held_count >= limit && h.line_busy) {
            drop_overflow(link, d, src, frame);
            return;
        }
        h.fifo.push(f);
        d.held_count = int(h.fifo.size());
    } else {
        const D_PDU_TYPE &dp = frame->u.d_pdu;
        const std::uint64_t flow =
            (std::uint64_t(std::uint32_t(dp.curr_node)) << 32) | std::uint32_t(dp.next_node);
        h.fq.enqueue(flow, f, d.largest_frame);
        if (limit > 0 && h.fq.size() > limit && h.line_busy) {
            HeldFrame victim = h.fq.take_from_fattest();
            drop_overflow(link, d, victim.src, victim.frame);
        }
        d.held_count = h.fq.size();
    }
    if (!h.line_busy)
        send_next(link, dir);
    else
        d.held_changed(now);
}

// The frame goes onto the line at once, or after the queue of a link with
// a bandwidth.
static void forward(LINKConnectiont *link, Component *src, PDU_TYPE *frame)
{
    Component *far_end = far_end_of(link, src);
    if (!far_end) {
        dbg_write_once(DBG_FAULT, link, "no far end attached");
        pdu_free(frame);
        return;
    }
    tick_t start = event_standard_time, end = start;
    LinkDirection *d = nullptr;
    if (link->cn_bandwidth->u.d > 0) {
        const Neighbor *first = reinterpret_cast<const Neighbor *>(link->co_neighbors->l_head);
        const int dir = first->n_c == src ? 0 : 1;
        d = &link->cn_dirs[dir];
        if (d->held) {
            hold(link, dir, src, frame);
            return;
        }
        if (!enter_queue(link, *d, src, frame, &start, &end))
            return;
    }
    transmit(link, d, far_end, frame, start, end);
}

// The discipline a "Queue discipline" parameter names; drop-tail for a
// value that names none.
static QueueDiscipline discipline_of(const Param *p)
{
    const int i = p->u.i;
    return QueueDiscipline(i >= 0 && i < queue_discipline_count ? i : 0);
}

QueueDiscipline link_discipline(const LINKConnectiont *link)
{
    return discipline_of(link->cn_qdisc);
}

static char *qdisc_text(Component *, Param *p)
{
    static char buffer[param_name_size + 32];
    std::snprintf(buffer, sizeof buffer, "%s: %s", p->p_name,
                  queue_discipline_names[int(discipline_of(p))]);
    return buffer;
}

static char *qdisc_short_text(Component *, Param *p)
{
    return const_cast<char *>(queue_discipline_names[int(discipline_of(p))]);
}

// A word that names no discipline is reported, and drop-tail is used, so
// that a world written for a newer program still runs.
static int qdisc_input(Param *p, const char *text, Component *c)
{
    for (int i = 0; i < queue_discipline_count; i++)
        if (strcasecmp(text, queue_discipline_names[i]) == 0) {
            p->u.i = i;
            return 1;
        }
    param_fault(c, p, " = %.60s is not usable, using %s", text, queue_discipline_names[0]);
    p->u.i = 0;
    return 1;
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
    // Settings added later go after the first ones, so that the "param"
    // and "pflags" lines of every older world still fill what they were
    // written for; the new measured values go last.
    link->cn_qdisc = param_init(link, "Queue discipline", int_calc, qdisc_text, qdisc_short_text,
                                qdisc_input, DISPLAY_SETTING, FLAGS_SETTING, 1.0);
    link->cn_red_min = double_setting(link, "RED min threshold (frames)", FLAGS_SETTING, default_red_min,
                                      double_calc);
    link->cn_red_max = double_setting(link, "RED max threshold (frames)", FLAGS_SETTING, default_red_max,
                                      double_calc);
    link->cn_red_max_p =
        double_setting(link, "RED max probability", FLAGS_SETTING, default_red_max_p, double_calc);
    link->cn_red_wq = double_setting(link, "RED queue weight", FLAGS_SETTING, default_red_wq, double_calc);
    link->cn_codel_target = double_setting(link, "CoDel target (us)", FLAGS_SETTING,
                                           default_codel_target_us, double_calc);
    link->cn_codel_interval = double_setting(link, "CoDel interval (us)", FLAGS_SETTING,
                                             default_codel_interval_us, double_calc);
    const char *const delay_names[2] = {"Queue delay (us)", "Queue delay back (us)"};
    for (int i = 0; i < 2; i++)
        link->cn_dirs[i].delay = double_measured(link, delay_names[i], 0);
    link->cn_discipline = QueueDiscipline::droptail;
    return link;
}

void link_release(LINKConnectiont *link)
{
    for (int i = 0; i < 2; i++)
        link->cn_dirs[i].restart();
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

// The discipline's settings, each checked as the others are: a value the
// arithmetic cannot use is reported and replaced by its default.
static void prepare_discipline(LINKConnectiont *link)
{
    const int q = link->cn_qdisc->u.i;
    if (q < 0 || q >= queue_discipline_count) {
        param_fault(link, link->cn_qdisc, " = %d is not usable, using %s", q, queue_discipline_names[0]);
        link->cn_qdisc->u.i = 0;
    }
    link->cn_discipline = link_discipline(link);
    RedSettings &r = link->cn_red;
    r.min_th = usable_double(link, link->cn_red_min, 0, max_red_threshold, default_red_min);
    // Above the lower threshold; three times it (Floyd's advice) when the
    // default is not.
    const double max_fallback = std::max(default_red_max, 3 * r.min_th);
    r.max_th = usable_double(link, link->cn_red_max, std::nextafter(r.min_th, DBL_MAX),
                             max_red_threshold * 3, max_fallback);
    r.max_p = usable_double(link, link->cn_red_max_p, 0, 1, default_red_max_p);
    r.wq = usable_double(link, link->cn_red_wq, DBL_MIN, 1, default_red_wq);
    r.gentle = false;
    const double target =
        usable_double(link, link->cn_codel_target, 0, max_codel_us, default_codel_target_us);
    const double interval =
        usable_double(link, link->cn_codel_interval, 1, max_codel_us, default_codel_interval_us);
    // Exact nanoseconds: the control law's spacing is the point.
    link->cn_codel.target = tick_t(std::llround(target * 1000));
    link->cn_codel.interval = tick_t(std::llround(interval * 1000));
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
        prepare_discipline(link);
        const bool with_held = link->cn_discipline == QueueDiscipline::codel ||
                               link->cn_discipline == QueueDiscipline::fq_codel;
        link->cn_dirs[0].restart(with_held);
        link->cn_dirs[1].restart(with_held);
        return as_result(link);
    }
    case EV_RECEIVE:
        forward(link, src, pdu);
        return as_result(link);
    case EV_LINE_FREE: {
        const int dir = int(reinterpret_cast<std::intptr_t>(arg)) ? 1 : 0;
        if (link->cn_dirs[dir].held)
            send_next(link, dir);
        return as_result(link);
    }
    default:
        return manage_component(t, src, cn, type, arg);
    }
}

} // namespace layersim
