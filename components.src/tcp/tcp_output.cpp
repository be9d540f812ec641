// TCP sender: Insert_pdu_into_send_queue() takes application data;
// tcp_output() -> output_pkt() -> Get_pdu_from_send_queue(),
// Log_pkt_stats(), send_pdu_to_datalink() cut the windows into segments and
// pace them out at 155.52 Mbit/s.
#include "tcp_layer.h"

#include "display.h"
#include "event.h"
#include "log.h"
#include "param.h"
#include "q.h"
#include "alloc.h"

#include <algorithm>
#include <cstring>

namespace layersim {

constexpr tick_t segment_overhead_ticks = 1028;

void send_app_signal(TCPConnectiont *tcp, Component *app, Evtype signal)
{
    if (!app) {
        dbg_write_once(DBG_FAULT, tcp, "no application attached");
        return;
    }
    ev_enqueue(signal, tcp, app, event_standard_time, app->co_action, nullptr, nullptr);
}

// Send-buffer entries are taken and given back once per segment's worth of
// data; the ones given back are kept for reuse, most recent first, so that
// an entry comes warm from the cache and the allocator is left alone.
// Entries come in three sizes: room for nothing or the few bytes of text
// most units carry, for the bytes a unit made in a record that held a
// frame's headers before, and for a whole unit. Nothing reads an entry's
// fields before they are set, so a spare entry holds the link to the next
// spare of its size in its own first bytes.
union spare_send_buf {
    send_buf entry;
    spare_send_buf *next;
};
static_assert(sizeof(spare_send_buf) == sizeof(send_buf));
constexpr std::uint16_t entry_rooms[] = {48 - sizeof(send_buf), 104 - sizeof(send_buf),
                                         app_data_size};
constexpr int entry_sizes = sizeof entry_rooms / sizeof entry_rooms[0];
static spare_send_buf *spare_entries[entry_sizes];

static int size_for(std::size_t data_bytes)
{
    int k = 0;
    while (data_bytes > entry_rooms[k])
        k++;
    return k;
}

static send_buf *take_send_buf(std::size_t data_bytes)
{
    const int k = size_for(data_bytes);
    spare_send_buf *spare = spare_entries[k];
    if (spare) {
        spare_entries[k] = spare->next;
    } else {
        spare = static_cast<spare_send_buf *>(sim_malloc(sizeof(send_buf) + entry_rooms[k]));
        spare->entry.data_room = entry_rooms[k];
    }
    return &spare->entry;
}

void give_back_send_buf(caddr_t entry)
{
    auto *spare = reinterpret_cast<spare_send_buf *>(entry);
    const int k = size_for(spare->entry.data_room);
    spare->next = spare_entries[k];
    spare_entries[k] = spare;
}

// The data bytes up to the last one that is not zero.
static std::size_t data_to_keep(const char *data, std::size_t n)
{
    // Eight bytes at a time from the end: units are mostly zeros.
    while (n >= 8) {
        std::uint64_t word;
        std::memcpy(&word, data + n - 8, 8);
        if (word)
            break;
        n -= 8;
    }
    while (n > 0 && data[n - 1] == 0)
        n--;
    return n;
}

void Insert_pdu_into_send_queue(TCPConnectiont *tcp, Component *app, PDU_TYPE *pdu)
{
    const A_PDU_TYPE &unit = pdu->u.a_pdu;
    const std::size_t kept = data_to_keep(unit.data, sizeof unit.data);
    send_buf *entry = take_send_buf(kept);
    entry->offset = tcp->tcp_snd_offset;
    entry->len = unit.len;
    entry->snode = unit.snode;
    entry->dnode = unit.dnode;
    entry->unit_len = unit.len;
    entry->data_kept = std::uint16_t(kept);
    std::memcpy(entry->data(), unit.data, kept);
    tcp->tcp_snd_offset = seq_add(tcp->tcp_snd_offset, entry->len);
    tcp->tcp_counters.bytes_from_app += entry->len;
    q_addt(tcp->tcp_send_queue, reinterpret_cast<caddr_t>(entry));
    tcp->tcp_send_queue_size += entry->len;
    // Told on every insertion that leaves the buffer at or above the window.
    if (tcp->tcp_send_queue_size >= tcp->tcp_snd_wnd) {
        trace_at(V_EVENT, "TCP %s sending busy to app %s %d>= %d \n", tcp->co_name, app->co_name,
                tcp->tcp_send_queue_size, tcp->tcp_snd_wnd);
        send_app_signal(tcp, app, EV_APP_BUSY);
    }
}

// The entry that holds the segment's first byte. A segment may start inside
// an entry when the segment size is not a multiple of the entries' length.
// New data lies at or just after the entry of the last segment sent, and a
// retransmission near the head: either way the search is short, where a
// walk from the head would cross the whole window for every segment.
void Get_pdu_from_send_queue(TCPConnectiont *tcp, PDU_TYPE *pkt, int offset)
{
    q_elt *from = tcp->tcp_send_cursor;
    if (!from || seq_gt(reinterpret_cast<const send_buf *>(from->qe_data)->offset, offset))
        from = tcp->tcp_send_queue->q_head;
    for (q_elt *e = from; e; e = e->qe_next) {
        auto *entry = reinterpret_cast<const send_buf *>(e->qe_data);
        int into = seq_diff(offset, entry->offset);
        if (into >= 0 && into < entry->len) {
            A_PDU_TYPE &unit = pkt->u.t_pdu.a_pdu;
            unit.snode = entry->snode;
            unit.dnode = entry->dnode;
            unit.len = entry->unit_len;
            std::memcpy(unit.data, entry->data(), entry->data_kept);
            std::memset(unit.data + entry->data_kept, 0, sizeof unit.data - entry->data_kept);
            tcp->tcp_send_cursor = e;
            return;
        }
    }
    std::memset(&pkt->u.t_pdu.a_pdu, 0, sizeof pkt->u.t_pdu.a_pdu);
}

int Calculate_max_send_queue_offset(const TCPConnectiont *tcp)
{
    const q_elt *last = tcp->tcp_send_queue->q_tail;
    if (!last)
        return seq_add(tcp->tcp_snd_nxt, -1);
    auto *entry = reinterpret_cast<const send_buf *>(last->qe_data);
    return seq_add(entry->offset, entry->len - 1);
}

static void count_data_segment(TCPConnectiont *tcp, int offset)
{
    TcpCounters &n = tcp->tcp_counters;
    if (n.data_segments++ == 0)
        n.first_data_sent = event_standard_time;
    n.resending = seq_lt(offset, tcp->tcp_snd_max);
    if (n.resending)
        ++(n.in_fast_retransmit ? n.retransmits_fast : n.retransmits_timeout);
}

// Without a delayed ACK, every pass that follows received data begins with
// an acknowledgement, whatever it sends after it. With one, an ack that is
// due goes last, and only when no data segment has carried it.
int tcp_output(TCPConnectiont *tcp)
{
    if (tcp->tcp_ack_flag && !tcp->tcp_delack_ticks)
        output_pkt(tcp, tcp->tcp_snd_nxt, 0, 0);
    tcp_output_data(tcp);
    if (tcp->tcp_ack_flag && tcp->tcp_delack_ticks)
        output_pkt(tcp, tcp->tcp_snd_nxt, 0, 0);
    return 1;
}

void tcp_output_data(TCPConnectiont *tcp)
{
    int win = std::min(tcp->tcp_snd_wnd, tcp->tcp_snd_cwnd);
    int max_to_send_offset = seq_add(tcp->tcp_snd_una, win - 1);
    int max_buf_offset = seq_min(Calculate_max_send_queue_offset(tcp), max_to_send_offset);
    if (seq_gt(tcp->tcp_snd_nxt, max_buf_offset))
        return;
    const bool idle = tcp->tcp_snd_una == tcp->tcp_snd_max;

    bool sendalot;
    do {
        sendalot = false;
        int off = seq_diff(tcp->tcp_snd_nxt, tcp->tcp_snd_una);
        win = std::min(tcp->tcp_snd_wnd, tcp->tcp_snd_cwnd);
        int len = std::min(win, seq_diff(max_buf_offset, tcp->tcp_snd_una) + 1) - off;
        if (len > tcp->tcp_mss) {
            len = tcp->tcp_mss;
            sendalot = true;
        }
        if (len <= 0)
            break;
        // A short segment of new data waits: sending it would shrink every
        // later segment. It goes only when nothing is outstanding and it
        // reaches the window's edge (a byte count compared with a sequence
        // number, that is, with the bytes since the start, so in practice
        // only near the start: the count runs modulo 2^32 with the
        // numbers), or when it is a retransmission.
        const std::int64_t edge = std::uint32_t(seq_diff(max_to_send_offset, tcp->tcp_iss));
        bool send = len == tcp->tcp_mss || (idle && off + len >= edge) ||
                    seq_lt(tcp->tcp_snd_nxt, tcp->tcp_snd_max);
        if (!send)
            break;
        trace_text("Time: %lu, Packet length = %d, MAx_buf = %d, snd_una = %d, snd_nxt = %d, "
                  "win = %d, off = %d\n",
                  tcp_now(), len, max_buf_offset, tcp->tcp_snd_una, tcp->tcp_snd_nxt, win, off);
        int offset = tcp->tcp_snd_nxt;
        count_data_segment(tcp, offset);
        tcp->tcp_snd_nxt = seq_add(tcp->tcp_snd_nxt, len);
        if (seq_gt(tcp->tcp_snd_nxt, tcp->tcp_snd_max)) {
            tcp->tcp_snd_max = tcp->tcp_snd_nxt;
            // Only new data is timed: a retransmission's acknowledgement
            // could answer either copy.
            if (tcp->tcp_t_rtt == 0) {
                tcp->tcp_t_rtt = 1;
                tcp->tcp_rtseq = offset;
            }
        }
        output_pkt(tcp, offset, len, tcp->tcp_t_rtt);
    } while (sendalot);
}

void output_pkt(TCPConnectiont *tcp, int offset, int len, tick_t)
{
    PDU_TYPE *pdu = pdu_alloc();
    pdu->type = TRANSPORT_PDU;
    TCP_HEADER_TYPE &h = pdu->u.t_pdu.tcp_hdr;
    h = TCP_HEADER_TYPE{};
    h.pk_checksum = 0;
    h.pk_seq = offset;
    h.pk_len = len;
    if (len != 0)
        Get_pdu_from_send_queue(tcp, pdu, offset);
    h.snode = tcp->tcp_my_addr;
    h.dnode = tcp->tcp_peer_addr;
    h.pk_ack = tcp->tcp_rcv_nxt;
    if (len == 0)
        tcp->tcp_counters.acks_sent++;
    // Every segment acknowledges rcv_nxt: a pending ack has left with it.
    if (tcp->tcp_delack_ticks) {
        tcp->tcp_ack_flag = 0;
        tcp->tcp_delack_due = 0;
        tcp->tcp_unacked_bytes = 0;
    }
    Log_pkt_stats(tcp, pdu);
    trace_text("Time: %lu, %s; output pkt, Packet length = %d, pk_seq = %d, pk_ack = %d\n",
              tcp_now(), tcp->co_name, h.pk_len, h.pk_seq, h.pk_ack);
    send_pdu_to_datalink(tcp, pdu);
}

void Log_pkt_stats(TCPConnectiont *tcp, PDU_TYPE *pkt)
{
    const TCP_HEADER_TYPE &h = pkt->u.t_pdu.tcp_hdr;
    if (event_standard_time == 0)
        tcp->tcp_t_rtt = 0;  // segments sent at time 0 are not timed
    if (h.pk_len > 0) {
        tcp->tcp_max_seq_sent = std::max(tcp->tcp_max_seq_sent, unsigned(seq_add(h.pk_seq, h.pk_len - 1)));
        tcp->tcp_trans_num += unsigned(h.pk_len);
        // Judged before snd_nxt moved past it: a retransmission, even the
        // one that brings snd_nxt back up to snd_max (whose block keeps new
        // data's colour).
        display().sequence_number(tcp->tcp_my_addr,
                                  tcp->tcp_counters.resending ? "resending" : "sending",
                                  event_standard_time, h.pk_seq);
        tcp->tcp_sndseq_log->u.i = h.pk_seq;
        log_param(tcp, tcp->tcp_sndseq_log);
        // A running timer is left alone: it times the oldest outstanding data.
        if (!tcp->tcp_active_retrans_timer)
            arm_retrans_timer(tcp);
    } else {
        display().sequence_number(tcp->tcp_my_addr, "acking", event_standard_time, h.pk_ack);
    }
}

// The timeout in force ("RTO Current", with any back-off) as a count of
// granularity ticks, truncated. Arming does not refresh the timeout from
// the estimate: a backed-off value stays until a round-trip sample or a
// reset replaces it (Karn's rule), so that a path slower than the first
// estimate does not time out for ever.
void arm_retrans_timer(TCPConnectiont *tcp)
{
    tick_t timeout = usecs_to_ticks(tcp->tcp_rto_val->u.i);
    tcp->tcp_t_timer = int(timeout / tcp->tcp_granularity);
    // A timeout set in milliseconds can be shorter than one tick of a
    // coarse timer: it then expires at the next tick, never not at all.
    if (tcp->tcp_t_timer == 0 && tcp->tcp_rto_bounds)
        tcp->tcp_t_timer = 1;
    tcp->tcp_active_retrans_timer = 1;
}

// The outgoing line: each segment occupies it for its bits at 155.52
// Mbit/s plus 1028 ns, and reaches the data-link layer 10 ticks after it
// leaves.
void send_pdu_to_datalink(TCPConnectiont *tcp, PDU_TYPE *pkt)
{
    Component *dlc = tcp_dlc(tcp);
    if (!dlc) {
        dbg_write_once(DBG_FAULT, tcp, "no data-link layer attached");
        pdu_free(pkt);
        return;
    }
    if (tcp->tcp_next_packet_time == 0 || tcp->tcp_next_packet_time < event_standard_time)
        tcp->tcp_next_packet_time = event_standard_time;
    int len = pkt->u.t_pdu.tcp_hdr.pk_len;
    pkt->color = len == 0                               ? ACK_COLOR
                 : seq_lt(tcp->tcp_snd_nxt, tcp->tcp_snd_max) ? TCP_COLOR
                                                       : SENDING_COLOR;
    // Segments leave at their paced departure time, not now.
    deliver(tcp, dlc, tcp->tcp_next_packet_time + layer_pass_ticks - event_standard_time, pkt);
    long double line_ticks = (long double)len * 8.0 / (long double)155.52 / (long double)0.001;
    tcp->tcp_next_packet_time += tick_t(static_cast<std::int64_t>(line_ticks)) + segment_overhead_ticks;
}

} // namespace layersim
