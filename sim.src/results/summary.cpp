// The run summary: gathers each connection's and link's counters after a
// run and writes them as text for people or JSON for programs.

#include "summary.h"

#include "application_layer.h"
#include "clock.h"
#include "component.h"
#include "dlc_layer.h"
#include "event.h"
#include "link.h"
#include "list.h"
#include "param.h"
#include "pdu.h"
#include "router.h"
#include "tcp_layer.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace layersim {

// Gives the connection a frame belongs to as (data sender's node, receiver's node): a frame with
// payload goes from snode to dnode, while a pure acknowledgement (pk_len 0) travels the other way,
// so the pair is swapped. An acknowledgement from node 2 to node 1 is thus counted for the pair
// {1, 2}, the same as the data it answers.
std::pair<int, int> FrameTally::owner(const PDU_TYPE *frame)
{
    const TCP_HEADER_TYPE &h = frame->u.d_pdu.t_pdu.tcp_hdr;
    if (h.pk_len > 0)
        return {h.snode, h.dnode};
    return {h.dnode, h.snode};
}

// Looks the pair up without inserting it, so a pair that never had a damaged or discarded frame
// gives two zeros.
std::pair<std::int64_t, std::int64_t> FrameTally::of(int from_node, int to_node) const
{
    auto it = counts_.find({from_node, to_node});
    return it == counts_.end() ? std::pair<std::int64_t, std::int64_t>{} : it->second;
}

// Walks the component list by co_next and keeps, in list order, those whose co_class is cls, cast
// to T on that class code alone.
template <class T> static std::vector<const T *> all_of(const list *comps, short cls)
{
    std::vector<const T *> found;
    for (const void *c = comps->l_head; c; c = static_cast<const Component *>(c)->co_next)
        if (static_cast<const Component *>(c)->co_class == cls)
            found.push_back(static_cast<const T *>(c));
    return found;
}

// A TCP counts as a sender when its application handed it bytes or it sent a data segment; a TCP
// that only acknowledged has both at zero and gets no connection entry of its own.
static bool is_sender(const TCPConnectiont *tcp)
{
    return tcp->tcp_counters.bytes_from_app > 0 || tcp->tcp_counters.data_segments > 0;
}

// Fills one connection's entry from the sender's counters and parameters, adding the receiver's
// counters when connection_pairs found one (rcv may be null).
static ConnectionSummary connection(const TCPConnectiont *snd, const TCPConnectiont *rcv,
                                    const FrameTally &tally)
{
    const TcpCounters &n = snd->tcp_counters;
    ConnectionSummary c;
    c.sender = snd->co_name;
    c.from_node = snd->tcp_my_addr;
    c.to_node = snd->tcp_peer_addr;
    c.bytes_from_app = n.bytes_from_app;
    // Without an application the refused count keeps its default.
    if (const Component *app = tcp_app(snd))
        c.units_refused = static_cast<const APPConnectiont *>(app)->cn_units_refused;
    c.segment_bytes = snd->tcp_mss;
    c.data_segments = n.data_segments;
    c.retransmits_timeout = n.retransmits_timeout;
    c.retransmits_fast = n.retransmits_fast;
    c.timeouts = n.timeouts;
    c.dupacks = n.dupacks;
    // The tally keys frames by the pair owner gives, so this picks up both the sender's data
    // frames and the acknowledgements coming back to it.
    std::tie(c.frames_damaged, c.frames_discarded) = tally.of(c.from_node, c.to_node);
    // The receiver's acknowledgements go to the node it takes for its peer,
    // which a world can name differently from the sender's own number.
    if (rcv && (rcv->tcp_peer_addr != c.from_node || rcv->tcp_my_addr != c.to_node)) {
        // Adds the frames tallied under the receiver's own view of the pair; the test above skips
        // this when that view equals the sender's, so no frame is counted twice.
        auto [damaged, discarded] = tally.of(rcv->tcp_peer_addr, rcv->tcp_my_addr);
        c.frames_damaged += damaged;
        c.frames_discarded += discarded;
    }
    // srtt counts eighths of a granularity tick.
    c.srtt_usecs = ticks_to_usecs(snd->tcp_granularity) * snd->tcp_srtt / 8.0;
    c.rto_usecs = snd->tcp_rto_val->u.i;
    c.cwnd_min = n.cwnd_min;
    c.cwnd_max = n.cwnd_max;
    c.cwnd_final = snd->tcp_snd_cwnd;
    c.initial_window = snd->tcp_initial_window->u.i;
    c.min_rto_ms = snd->tcp_min_rto_param->u.d;
    c.initial_rto_ms = snd->tcp_initial_rto_param->u.d;
    c.max_rto_ms = snd->tcp_max_rto_param->u.d;
    c.limited_transmit = tcp_option(snd, TCP_OPT_LIMITED_TRANSMIT);
    c.limited_transmits = n.limited_transmits;
    // The delayed-ACK figures are filled only when there is a receiver and its delayed-ACK
    // parameter is positive; delayed_ack_ms otherwise keeps its default, which the test below
    // reads.
    if (rcv && rcv->tcp_delack_param->u.d > 0) {
        const TcpCounters &r = rcv->tcp_counters;
        c.delayed_ack_ms = rcv->tcp_delack_param->u.d;
        c.segments_received = r.segments_received;
        c.acks_sent = r.acks_sent;
        c.delayed_acks = r.delayed_acks;
    }
    // The congestion-control block is filled only when some setting differs from the defaults;
    // when none does, congestion_control stays empty and both the text and the JSON leave the
    // settings out.
    if (snd->tcp_cc_param->u.i != 0 || c.initial_window != 0 || c.min_rto_ms > 0 ||
        c.initial_rto_ms > 0 || c.max_rto_ms > 0 || c.limited_transmit || c.delayed_ack_ms > 0) {
        c.congestion_control = tcp_cc_name(snd);
        // Partial acks are only reported when the congestion-control parameter is non-zero.
        c.has_partial_acks = snd->tcp_cc_param->u.i != 0;
        c.partial_acks = n.partial_acks;
        c.cubic = std::strcmp(c.congestion_control.c_str(), "cubic") == 0;
        if (c.cubic) {
            // W_max is rounded to whole bytes for the summary.
            c.cubic_w_max = int(std::lround(snd->tcp_cubic.w_max));
            c.cubic_epochs = n.cubic_epochs;
        }
    }
    if (rcv) {
        const TcpCounters &r = rcv->tcp_counters;
        c.receiver = rcv->co_name;
        c.bytes_delivered = r.bytes_delivered;
        // Goodput needs delivered bytes, sent data and a last delivery strictly after the first
        // data went out, so active_usecs is positive before it divides; e.g. 1,250,000 bytes over
        // 1,000,000 us gives 1,250,000 × 8 / 1,000,000 = 10 Mbit/s.
        if (r.bytes_delivered > 0 && n.data_segments > 0 && r.last_delivery > n.first_data_sent) {
            c.active_usecs = ticks_to_usecs(r.last_delivery - n.first_data_sent);
            c.goodput_mbits = double(r.bytes_delivered) * 8 / c.active_usecs;
            // Over less than a round trip the count is one window's arrival,
            // not a rate. The round trip is taken as twice the first
            // segment's way to the receiver (the estimator's counts whole
            // timer ticks, far longer with a coarse timer).
            tick_t one_way = r.first_delivery - n.first_data_sent;
            // E.g. the first segment arrives 5 ms after the first send, so one_way is 5 ms; a last
            // delivery 8 ms after that first send is under 10 ms and the goodput is flagged as not
            // a rate.
            c.under_one_round_trip = r.last_delivery - n.first_data_sent < 2 * one_way;
        }
    }
    return c;
}

// Data segments that a TCP has sent but no link has carried yet: on their
// way down through their own node when the run ended.
static std::map<std::pair<int, int>, std::int64_t> segments_on_their_way_down()
{
    // Counts data segments still in pending events, keyed by (source node, destination node), the
    // same key summarize_run looks up for each sender.
    std::map<std::pair<int, int>, std::int64_t> queued;
    // Only receive events that carry a PDU and name both a source and a destination component are
    // looked at.
    ev_for_each_pending([&](const Event &ev) {
        if (ev.ev_type != EV_RECEIVE || !ev.ev_pu || !ev.ev_src || !ev.ev_dest)
            return;
        short from = ev.ev_src->co_class, to = ev.ev_dest->co_class;
        // Only the downward hops count: TCP to data link, data link to physical layer and physical
        // layer to link; events going up or between other classes are skipped.
        bool down = (from == TCP_CLASS && to == DLC_CLASS) ||
                    (from == DLC_CLASS && to == PHY_CLASS) ||
                    (from == PHY_CLASS && to == LINK_CLASS);
        if (!down)
            return;
        const PDU_TYPE *pdu = ev.ev_pu;
        // Between TCP and data link the PDU is still a transport PDU; below that it is wrapped in
        // a data-link PDU, so the header is read from the union member the type names.
        const TCP_HEADER_TYPE &h = pdu->type == TRANSPORT_PDU ? pdu->u.t_pdu.tcp_hdr
                                                              : pdu->u.d_pdu.t_pdu.tcp_hdr;
        // Acknowledgements (no payload) are not counted, only data segments.
        if (h.pk_len > 0)
            queued[{h.snode, h.dnode}]++;
    });
    return queued;
}

// Whether t is the receiver of a sender other than snd: at its node, taking
// it for its peer.
static bool receives_for_another(const TCPConnectiont *t, const TCPConnectiont *snd,
                                 const std::vector<const TCPConnectiont *> &tcps)
{
    // t belongs to another sender o (neither snd nor t itself) when o is sending to t's node and t
    // takes o's node for its peer, the exact match connection_pairs looks for first.
    for (const TCPConnectiont *o : tcps)
        if (o != snd && o != t && is_sender(o) && t->tcp_my_addr == o->tcp_peer_addr &&
            t->tcp_peer_addr == o->tcp_my_addr)
            return true;
    return false;
}

// Every link gets its carried and damaged counts; only links with a positive bandwidth get
// per-direction figures, so an empty directions list is what the text and JSON test for a link
// without a queue.
static LinkSummary link_summary(const LINKConnectiont *link, tick_t end)
{
    LinkSummary l;
    l.name = link->co_name;
    l.frames_carried = link->cn_frames_carried;
    l.frames_damaged = link->cn_frames_damaged;
    if (!(link->cn_bandwidth->u.d > 0))
        return l;
    l.bandwidth_mbits = link->cn_bandwidth->u.d;
    l.queue_limit = link->cn_queue_limit->u.i;
    const Neighbor *n = reinterpret_cast<const Neighbor *>(link->co_neighbors->l_head);
    // The two directions are paired with the link's neighbours in list order; a missing neighbour
    // leaves the direction's from name empty.
    for (int i = 0; i < 2; i++, n = n ? n->n_next : nullptr) {
        LinkDirection &d = link->cn_dirs[i];
        // Called for what it does to the direction's accounts, bringing them up to the run's end
        // before they are read; its result is not used.
        d.waiting_at(end);
        // The line's time after the end of the run is not the run's.
        const tick_t busy = d.busy_up_to(end);
        LinkDirectionSummary s;
        s.from = n ? n->n_c->co_name : "";
        s.sent = d.sent;
        s.dropped = d.dropped;
        s.damaged = d.damaged;
        s.max_queue = d.max_queue;
        // The queue's time integral divided by the run's length, in long double; e.g. an area of
        // 3e9 frame-ticks over 1e9 ticks is a mean of 3 frames. A run of length zero gives 0
        // rather than dividing.
        s.mean_queue = end > 0 ? double(d.queue_area / (long double)end) : 0;
        s.utilisation = end > 0 ? double(busy) / double(end) : 0;
        s.discipline = queue_discipline_names[int(link_discipline(link))];
        // The delays are held in nanoseconds; dividing by 1000 gives microseconds.
        s.delay_mean_us = d.delays.mean() / 1000;
        s.delay_median_us = d.delays.quantile(0.5) / 1000;
        s.delay_p99_us = d.delays.quantile(0.99) / 1000;
        s.delay_max_us = double(d.delays.max()) / 1000;
        s.red_dropped = d.red_dropped;
        s.codel_dropped = d.codel_dropped;
        l.directions.push_back(s);
    }
    return l;
}

// One pair per sender, in the components' list order, with a null receiver when none can be told;
// the series and the summary both use this to name connections.
std::vector<std::pair<const TCPConnectiont *, const TCPConnectiont *>>
connection_pairs(const list *comps)
{
    std::vector<std::pair<const TCPConnectiont *, const TCPConnectiont *>> pairs;
    auto tcps = all_of<TCPConnectiont>(comps, TCP_CLASS);
    for (const TCPConnectiont *snd : tcps) {
        if (!is_sender(snd))
            continue;
        // The receiver is the TCP at the node the sender sends to that takes
        // the sender's node for its peer; else the only one there that is
        // no other sender's receiver (a sender's node number comes from its
        // application's name, which a world may have changed).
        const TCPConnectiont *rcv = nullptr, *only = nullptr;
        int others = 0;
        for (const TCPConnectiont *t : tcps) {
            if (t == snd || t->tcp_my_addr != snd->tcp_peer_addr)
                continue;
            // An exact match, at the right node and naming the sender's node as its peer, wins at
            // once.
            if (t->tcp_peer_addr == snd->tcp_my_addr) {
                rcv = t;
                break;
            }
            // Otherwise each TCP at that node that is not another sender's exact receiver is a
            // candidate; e.g. for a sender at node 1 sending to node 3, where node 3 has TCPs with
            // peers 5 and 7 and node 7 has a sender to node 3, only the TCP with peer 5 is
            // counted.
            if (!receives_for_another(t, snd, tcps)) {
                only = t;
                others++;
            }
        }
        // With no candidate or more than one, the receiver stays null rather than being guessed.
        if (!rcv && others == 1)
            rcv = only;
        pairs.emplace_back(snd, rcv);
    }
    return pairs;
}

RunSummary summarize_run(const list *comps, const FrameTally &tally)
{
    RunSummary s;
    // Read first, from the events still pending when the run ended.
    auto queued = segments_on_their_way_down();
    s.end_ticks = event_standard_time;
    for (auto [snd, rcv] : connection_pairs(comps)) {
        s.connections.push_back(connection(snd, rcv, tally));
        // operator[] gives zero for a sender with no segments on their way down.
        s.connections.back().segments_queued = queued[{snd->tcp_my_addr, snd->tcp_peer_addr}];
    }
    for (const LINKConnectiont *link : all_of<LINKConnectiont>(comps, LINK_CLASS))
        s.links.push_back(link_summary(link, event_standard_time));
    // Routers sit among the physical-layer components and are told apart by their type.
    for (const Component *c : all_of<Component>(comps, PHY_CLASS))
        if (c->co_type == ROUTER_TYPE) {
            const auto *r = static_cast<const ROUTERConnectiont *>(c);
            s.routers.push_back({r->co_name, r->cn_forwarded, r->cn_no_route, r->cn_hop_limit});
        }
    return s;
}

// Jain's index (Σx)² / (n·Σx²); a connection active for less than a round trip counts as 0 but
// still counts in n. Goodputs 10 and 0 give 100 / (2 × 100) = 0.5; equal goodputs give 1; all zero
// gives 1 too.
double jain_fairness(const std::vector<ConnectionSummary> &connections)
{
    double sum = 0, squares = 0;
    for (const ConnectionSummary &c : connections) {
        const double x = c.under_one_round_trip ? 0 : c.goodput_mbits;
        sum += x;
        squares += x * x;
    }
    return squares > 0 ? sum * sum / (double(connections.size()) * squares) : 1;
}

// Declared apart so the compiler checks the format against the arguments.
static void add(std::string &out, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Appends printf-formatted text to out, through a 256-byte buffer for the common case.
static void add(std::string &out, const char *format, ...)
{
    char line[256];
    va_list ap, again;
    va_start(ap, format);
    // The second pass needs its own copy, since the first vsnprintf uses up ap.
    va_copy(again, ap);
    int n = std::vsnprintf(line, sizeof line, format, ap);
    // Fits the buffer: appended as it is. A result of zero or a formatting error appends nothing.
    if (n > 0 && std::size_t(n) < sizeof line) {
        out.append(line, std::size_t(n));
    } else if (n > 0) {  // a long world path
        // Too long for the buffer: formats straight into out with room for the terminator, then
        // cuts that terminator off.
        std::size_t at = out.size();
        out.resize(at + std::size_t(n) + 1);
        std::vsnprintf(&out[at], std::size_t(n) + 1, format, again);
        out.resize(at + std::size_t(n));
    }
    va_end(again);
    va_end(ap);
}

// The settings of a connection that are not the defaults, one line per
// concern, and what each did.
static void tcp_settings_text(std::string &out, const ConnectionSummary &c)
{
    // The congestion-control line always shows the algorithm's name; CUBIC adds its partial acks,
    // final W_max and epochs, others their partial acks only when they track them.
    if (c.cubic)
        add(out,
            "  congestion control             %s, %" PRId64 " partial acks, W_max %d bytes at the "
            "end, %" PRId64 " epoch%s\n",
            c.congestion_control.c_str(), c.partial_acks, c.cubic_w_max, c.cubic_epochs,
            c.cubic_epochs == 1 ? "" : "s");
    else if (c.has_partial_acks)
        add(out, "  congestion control             %s, %" PRId64 " partial acks\n",
            c.congestion_control.c_str(), c.partial_acks);
    else
        add(out, "  congestion control             %s\n", c.congestion_control.c_str());
    if (c.initial_window != 0)
        add(out, "  initial window                 %d segment%s\n", c.initial_window,
            c.initial_window == 1 ? "" : "s");
    // Only the RTO bounds that were set are listed, joined by commas; e.g. a min and a max with no
    // initial bound give two entries.
    if (c.min_rto_ms > 0 || c.initial_rto_ms > 0 || c.max_rto_ms > 0) {
        std::string bounds;
        const char *sep = "";
        for (auto [name, ms] :
             {std::pair{"min", c.min_rto_ms}, std::pair{"initial", c.initial_rto_ms},
              std::pair{"max", c.max_rto_ms}})
            if (ms > 0) {
                add(bounds, "%s%s %s ms", sep, name, double_text(ms).c_str());
                sep = ", ";
            }
        add(out, "  RTO settings                   %s\n", bounds.c_str());
    }
    if (c.limited_transmit)
        add(out, "  limited transmit               on, %" PRId64 " segment%s sent\n",
            c.limited_transmits, c.limited_transmits == 1 ? "" : "s");
    if (c.delayed_ack_ms > 0)
        add(out,
            "  delayed ACK at the receiver    %s ms: %" PRId64 " acks for %" PRId64
            " data segments, %" PRId64 " sent by its timer\n",
            double_text(c.delayed_ack_ms).c_str(), c.acks_sent, c.segments_received, c.delayed_acks);
}

// Every link gets its first line; the bandwidth line and the per-direction lines come only for
// links with directions.
static void link_text(std::string &out, const LinkSummary &l)
{
    add(out, "Link %s: %" PRId64 " frames carried, %" PRId64 " damaged\n", l.name.c_str(),
        l.frames_carried, l.frames_damaged);
    if (!l.directions.empty())
        add(out, "  bandwidth %g Mbit/s, queue limit %d frames%s\n", l.bandwidth_mbits,
            l.queue_limit, l.queue_limit ? "" : " (none)");
    for (const LinkDirectionSummary &d : l.directions) {
        // Utilisation is a fraction and is printed as a percentage.
        add(out, "  from %s: %" PRId64 " sent, %" PRId64 " dropped at the queue, %" PRId64
                 " damaged; queue max %d, mean %.3f frames; line busy %.1f%%\n",
            d.from.c_str(), d.sent, d.dropped, d.damaged, d.max_queue, d.mean_queue,
            100 * d.utilisation);
        // The delays are held in microseconds and printed in milliseconds; drops at a full queue
        // are the same count as "dropped at the queue" above.
        add(out, "    %s: queueing delay mean %.3f, median %.3f, p99 %.3f, max %.3f ms; "
                 "drops %" PRId64 " overflow, %" PRId64 " RED early, %" PRId64 " CoDel\n",
            d.discipline.c_str(), d.delay_mean_us / 1000, d.delay_median_us / 1000,
            d.delay_p99_us / 1000, d.delay_max_us / 1000, d.dropped, d.red_dropped,
            d.codel_dropped);
    }
}

// A blank line goes before the routers only when there are any.
static void routers_text(std::string &out, const RunSummary &s)
{
    if (!s.routers.empty())
        out += "\n";
    for (const RouterSummary &r : s.routers)
        add(out, "Router %s: %" PRId64 " frames forwarded; dropped: %" PRId64 " with no route, %" PRId64
                 " at the hop limit\n",
            r.name.c_str(), r.forwarded, r.no_route, r.hop_limit);
}

// A link a study of many flows looks at: one that lost frames, or whose
// queue held frames for a noticeable share of the run. A frame waiting
// now and then behind another (a sender's back-to-back segments on a fast
// access link) is no queue.
static bool link_queued_or_lost(const LinkSummary &l)
{
    // Damage anywhere, any drop, or a mean queue of at least 0.01 frames puts the link in the
    // compact summary.
    if (l.frames_damaged > 0)
        return true;
    for (const LinkDirectionSummary &d : l.directions)
        if (d.dropped > 0 || d.damaged > 0 || d.mean_queue >= 0.01)
            return true;
    return false;
}

// Many connections: what they achieved together, then a line each, then
// only the links that queued or lost frames.
static void compact_text(std::string &out, const RunSummary &s)
{
    // Totals over every connection for the compact summary's first block.
    const auto &cs = s.connections;
    std::int64_t delivered = 0, after_timeouts = 0, fast = 0, timeouts = 0, refused = 0, damaged = 0;
    int segment = 0;
    for (const ConnectionSummary &c : cs) {
        delivered += c.bytes_delivered;
        after_timeouts += c.retransmits_timeout;
        fast += c.retransmits_fast;
        timeouts += c.timeouts;
        refused += c.units_refused;
        damaged += c.frames_damaged;
        // The largest segment size among the connections, used for the busiest line's capacity
        // below.
        segment = std::max(segment, c.segment_bytes);
    }
    std::int64_t dropped = 0;
    const LinkSummary *busiest_link = nullptr;
    const LinkDirectionSummary *busiest = nullptr;
    for (const LinkSummary &l : s.links)
        for (const LinkDirectionSummary &d : l.directions) {
            dropped += d.dropped;
            // The busiest direction by utilisation over all links with directions; on a tie the
            // first one found stays.
            if (!busiest || d.utilisation > busiest->utilisation) {
                busiest = &d;
                busiest_link = &l;
            }
        }
    // Over the run's whole time, to be set against what a line carries in
    // that time: the connections' own goodputs, each over its own active
    // time, would add up to more.
    const double run_usecs = ticks_to_usecs(s.end_ticks);
    // E.g. 125,000,000 bytes delivered in a 10 s run are 1e9 bits over 1e7 us, 100 Mbit/s.
    const double goodput = run_usecs > 0 ? double(delivered) * 8 / run_usecs : 0;
    add(out, "\nAll %zu connections\n", cs.size());
    add(out, "  goodput                        %.3f Mbit/s in all over the run", goodput);
    // The capacity is the line's bandwidth times segment / (segment + wire_header_bytes), always
    // below the bandwidth, since each frame carries headers besides the payload.
    if (busiest && segment > 0) {
        // What the busiest line carries of the segments' payload when it
        // never idles: each frame also holds the IPv4 and TCP headers.
        const double capacity =
            busiest_link->bandwidth_mbits * segment / double(segment + wire_header_bytes);
        add(out, ", %.1f%% of the %.3f Mbit/s of %d-byte segments that %s from %s can carry",
            100 * goodput / capacity, capacity, segment, busiest_link->name.c_str(),
            busiest->from.c_str());
    }
    out += "\n";
    // The fairness line needs two connections; 1/n is the lowest value the index can take.
    if (cs.size() > 1)
        add(out, "  Jain's fairness index          %.6f (1: equal shares; %.6f: one takes all)\n",
            jain_fairness(cs), 1.0 / double(cs.size()));
    add(out, "  retransmitted                  %" PRId64 " (%" PRId64 " after timeouts, %" PRId64
             " fast retransmits)\n",
        after_timeouts + fast, after_timeouts, fast);
    add(out, "  retransmission timeouts        %" PRId64 "\n", timeouts);
    add(out, "  frames dropped at queues       %" PRId64 "\n", dropped);
    add(out, "  frames damaged on links        %" PRId64 "\n", damaged);
    if (refused > 0)
        add(out, "  data units not handed over     %" PRId64 " (offers refused while the TCP's buffer "
                 "was full: normal for a bulk sender)\n",
            refused);

    // The name column is at least as wide as its heading and as wide as the longest "sender ->
    // receiver".
    std::size_t width = std::strlen("Connection");
    auto name = [](const ConnectionSummary &c) {
        return c.sender + " -> " + (c.receiver.empty() ? "nothing" : c.receiver);
    };
    for (const ConnectionSummary &c : cs)
        width = std::max(width, name(c).size());
    add(out, "\n%-*s  %14s  %13s  %8s  %15s\n", int(width), "Connection", "goodput Mbit/s",
        "retransmitted", "timeouts", "smoothed RTT us");
    for (const ConnectionSummary &c : cs) {
        // Stays as written for a connection active for less than one round trip.
        char goodput_text[32] = "not measured";
        if (!c.under_one_round_trip)
            std::snprintf(goodput_text, sizeof goodput_text, "%.3f", c.goodput_mbits);
        add(out, "%-*s  %14s  %13" PRId64 "  %8" PRId64 "  %15.3f\n", int(width),
            name(c).c_str(), goodput_text, c.retransmits_timeout + c.retransmits_fast, c.timeouts,
            c.srtt_usecs);
    }
    out += "(--summary-detail gives each connection's full account)\n";

    // Quiet links are only counted. When any link is shown, a blank line goes before them; when
    // none is, the count line brings its own blank line.
    std::size_t quiet = 0;
    for (const LinkSummary &l : s.links)
        quiet += !link_queued_or_lost(l);
    if (quiet < s.links.size())
        out += "\n";
    for (const LinkSummary &l : s.links)
        if (link_queued_or_lost(l))
            link_text(out, l);
    if (quiet > 0)
        add(out, "%s%zu link%s neither queued (a mean under 0.01 frames) nor lost a frame\n",
            quiet < s.links.size() ? "" : "\n", quiet, quiet == 1 ? "" : "s");
    routers_text(out, s);
}

// Text for people: the heading line, then either the compact form or a block per connection, the
// fairness, every link and the routers.
std::string summary_text(const RunSummary &s, SummaryForm form)
{
    std::string out;
    add(out, "Run summary: %s, seed %d, stop time %llu us, ended at %s us\n", s.world.c_str(),
        s.seed, s.stop_usecs, UsecsText(s.end_ticks).text);
    // Automatic picks the compact form from compact_from_connections connections on, the detailed
    // one below.
    if (form == SummaryForm::automatic)
        form = s.connections.size() >= compact_from_connections ? SummaryForm::compact
                                                                : SummaryForm::detail;
    // With no connections the compact form is not used, so the detailed form can say that none
    // sent data.
    if (form == SummaryForm::compact && !s.connections.empty()) {
        compact_text(out, s);
        return out;
    }
    if (s.connections.empty())
        out += "No connection sent data.\n";
    for (const ConnectionSummary &c : s.connections) {
        add(out, "\nConnection %s (node %d) -> %s (node %d)\n", c.sender.c_str(), c.from_node,
            c.receiver.empty() ? "nothing" : c.receiver.c_str(), c.to_node);
        add(out, "  bytes from the application     %" PRId64 "\n", c.bytes_from_app);
        if (c.units_refused > 0)
            add(out, "  data units not handed over     %" PRId64 " (the TCP's buffer was full)\n",
                c.units_refused);
        add(out, "  bytes delivered in order       %" PRId64 "\n", c.bytes_delivered);
        if (!c.under_one_round_trip)
            add(out, "  goodput                        %.3f Mbit/s over %.3f us\n", c.goodput_mbits,
                c.active_usecs);
        else
            add(out, "  goodput                        not measured: active for %.3f us, less "
                     "than one round trip\n",
                c.active_usecs);
        add(out, "  data segments sent             %" PRId64 " (%" PRId64
                 " not yet on a link at the end)\n",
            c.data_segments, c.segments_queued);
        add(out, "  retransmitted                  %" PRId64 " (%" PRId64 " after timeouts, %" PRId64
                 " fast retransmits)\n",
            c.retransmits_timeout + c.retransmits_fast, c.retransmits_timeout, c.retransmits_fast);
        add(out, "  retransmission timeouts        %" PRId64 "\n", c.timeouts);
        add(out, "  duplicate acks received        %" PRId64 "\n", c.dupacks);
        add(out, "  frames damaged on links        %" PRId64 "\n", c.frames_damaged);
        add(out, "  frames discarded by data links %" PRId64 "\n", c.frames_discarded);
        add(out, "  smoothed RTT                   %.3f us\n", c.srtt_usecs);
        add(out, "  RTO                            %.3f us\n", c.rto_usecs);
        add(out, "  congestion window (bytes)      min %d, max %d, final %d\n", c.cwnd_min,
            c.cwnd_max, c.cwnd_final);
        if (!c.congestion_control.empty())
            tcp_settings_text(out, c);
    }
    // With two connections or more: how evenly they shared.
    if (s.connections.size() > 1)
        add(out, "\nFairness: Jain's index of the %zu connections' goodputs %.6f\n",
            s.connections.size(), jain_fairness(s.connections));
    if (!s.links.empty())
        out += "\n";
    for (const LinkSummary &l : s.links)
        link_text(out, l);
    routers_text(out, s);
    return out;
}

// A JSON string: names come from world files and may hold any byte.
static std::string quoted(const std::string &text)
{
    // Escapes quote and backslash with a backslash and writes other printable ASCII bytes as they
    // are.
    std::string out = "\"";
    for (unsigned char ch : text) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += char(ch);
        } else if (ch < 0x20 || ch >= 0x7F) {
            add(out, "\\u%04x", ch);  // bytes as code points: the names are not UTF-8
        } else {
            out += char(ch);
        }
    }
    return out + "\"";
}

// The same fields as the text: none for a connection whose settings are
// all the defaults.
static void tcp_settings_json(std::string &out, const ConnectionSummary &c)
{
    // Called only when congestion_control is not empty, so the name is always present here; the
    // others follow the same tests as the text.
    add(out, ", \"congestion_control\": %s", quoted(c.congestion_control).c_str());
    if (c.has_partial_acks)
        add(out, ", \"partial_acks\": %" PRId64, c.partial_acks);
    if (c.cubic)
        add(out, ", \"cubic_w_max\": %d, \"cubic_epochs\": %" PRId64, c.cubic_w_max,
            c.cubic_epochs);
    if (c.initial_window != 0)
        add(out, ", \"initial_window\": %d", c.initial_window);
    if (c.min_rto_ms > 0)
        add(out, ", \"min_rto_ms\": %s", double_text(c.min_rto_ms).c_str());
    if (c.initial_rto_ms > 0)
        add(out, ", \"initial_rto_ms\": %s", double_text(c.initial_rto_ms).c_str());
    if (c.max_rto_ms > 0)
        add(out, ", \"max_rto_ms\": %s", double_text(c.max_rto_ms).c_str());
    if (c.limited_transmit)
        add(out, ", \"limited_transmits\": %" PRId64, c.limited_transmits);
    if (c.delayed_ack_ms > 0)
        add(out,
            ", \"delayed_ack_ms\": %s, \"segments_received\": %" PRId64
            ", \"acks_sent\": %" PRId64 ", \"delayed_acks\": %" PRId64,
            double_text(c.delayed_ack_ms).c_str(), c.segments_received, c.acks_sent, c.delayed_acks);
}

// JSON for programs, in a fixed field order; each array element is preceded by its separator, so
// the first gets none and no comma trails the last.
std::string summary_json(const RunSummary &s)
{
    std::string out = "{";
    add(out, "\"world\": %s, \"seed\": %d, \"stop_time_us\": %llu, \"end_time_us\": %s,\n",
        quoted(s.world).c_str(), s.seed, s.stop_usecs, UsecsText(s.end_ticks).text);
    out += " \"connections\": [";
    const char *sep = "";
    for (const ConnectionSummary &c : s.connections) {
        add(out, "%s\n  {\"sender\": %s, \"receiver\": %s, \"from_node\": %d, \"to_node\": %d,", sep,
            quoted(c.sender).c_str(), quoted(c.receiver).c_str(), c.from_node, c.to_node);
        add(out, " \"bytes_from_app\": %" PRId64 ", \"units_not_handed_over\": %" PRId64
                 ", \"bytes_delivered\": %" PRId64 ",",
            c.bytes_from_app, c.units_refused, c.bytes_delivered);
        // A goodput over less than one round trip is written as null rather than as a number.
        if (!c.under_one_round_trip)
            add(out, " \"active_time_us\": %.3f, \"goodput_mbps\": %.6f,", c.active_usecs,
                c.goodput_mbits);
        else
            add(out, " \"active_time_us\": %.3f, \"goodput_mbps\": null,", c.active_usecs);
        add(out, " \"data_segments\": %" PRId64 ", \"segments_queued\": %" PRId64 ",",
            c.data_segments, c.segments_queued);
        add(out, " \"retransmissions\": %" PRId64 ",", c.retransmits_timeout + c.retransmits_fast);
        add(out, " \"retransmissions_timeout\": %" PRId64 ", \"retransmissions_fast\": %" PRId64 ",",
            c.retransmits_timeout, c.retransmits_fast);
        add(out, " \"timeouts\": %" PRId64 ", \"duplicate_acks\": %" PRId64 ",", c.timeouts,
            c.dupacks);
        add(out, " \"frames_damaged\": %" PRId64 ", \"frames_discarded\": %" PRId64 ",",
            c.frames_damaged, c.frames_discarded);
        add(out, " \"srtt_us\": %.3f, \"rto_us\": %.3f,", c.srtt_usecs, c.rto_usecs);
        add(out, " \"cwnd_min\": %d, \"cwnd_max\": %d, \"cwnd_final\": %d", c.cwnd_min,
            c.cwnd_max, c.cwnd_final);
        if (!c.congestion_control.empty())
            tcp_settings_json(out, c);
        out += "}";
        sep = ",";
    }
    // An empty array closes on the same line as it opened.
    out += s.connections.empty() ? "],\n" : "\n ],\n";
    // The fairness index appears only with two or more connections, as in the text.
    if (s.connections.size() > 1)
        add(out, " \"jain_fairness\": %.6f,\n", jain_fairness(s.connections));
    out += " \"links\": [";
    sep = "";
    for (const LinkSummary &l : s.links) {
        add(out, "%s\n  {\"name\": %s, \"frames_carried\": %" PRId64 ", \"frames_damaged\": %" PRId64,
            sep, quoted(l.name).c_str(), l.frames_carried, l.frames_damaged);
        if (!l.directions.empty()) {
            // %.17g writes enough digits for the bandwidth to read back as the same double.
            add(out, ", \"bandwidth_mbps\": %.17g, \"queue_limit\": %d, \"directions\": [",
                l.bandwidth_mbits, l.queue_limit);
            const char *dsep = "";
            for (const LinkDirectionSummary &d : l.directions) {
                add(out, "%s{\"from\": %s, \"sent\": %" PRId64 ", \"dropped\": %" PRId64
                         ", \"damaged\": %" PRId64 ", \"max_queue\": %d, \"mean_queue\": %.6f, "
                         "\"utilisation\": %.6f, \"queue_discipline\": %s, "
                         "\"queue_delay_mean_us\": %.3f, \"queue_delay_median_us\": %.3f, "
                         "\"queue_delay_p99_us\": %.3f, \"queue_delay_max_us\": %.3f, "
                         "\"overflow_drops\": %" PRId64 ", \"red_early_drops\": %" PRId64
                         ", \"codel_drops\": %" PRId64 "}",
                    dsep, quoted(d.from).c_str(), d.sent, d.dropped, d.damaged, d.max_queue,
                    d.mean_queue, d.utilisation, quoted(d.discipline).c_str(), d.delay_mean_us,
                    d.delay_median_us, d.delay_p99_us, d.delay_max_us, d.dropped, d.red_dropped,
                    d.codel_dropped);
                dsep = ", ";
            }
            out += "]";
        }
        out += "}";
        sep = ",";
    }
    // An empty links array closes on its own line no more than the connections one does.
    out += s.links.empty() ? "]" : "\n ]";
    // Only worlds with routers have them: the others' summaries stay as they were.
    if (!s.routers.empty()) {
        out += ",\n \"routers\": [";
        sep = "";
        for (const RouterSummary &r : s.routers) {
            add(out, "%s\n  {\"name\": %s, \"forwarded\": %" PRId64 ", \"dropped_no_route\": %" PRId64
                     ", \"dropped_hop_limit\": %" PRId64 "}",
                sep, quoted(r.name).c_str(), r.forwarded, r.no_route, r.hop_limit);
            sep = ",";
        }
        out += "\n ]";
    }
    out += "\n}\n";
    return out;
}

} // namespace layersim
