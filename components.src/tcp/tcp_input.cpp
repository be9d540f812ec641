// TCP receiver: tcp_layer_receive() sorts arrivals; tcp_input() ->
// update_rto(), trim_pkt(), process_ack(), then in-sequence delivery or the
// resequencing queue, and an output pass that acknowledges (at once, or
// later with a delayed ACK: acknowledge_in_sequence()).
#include "tcp_layer.h"

#include "display.h"
#include "event.h"
#include "log.h"
#include "param.h"
#include "q.h"

#include <cstring>

namespace layersim {

static TCP_HEADER_TYPE &hdr(PDU_TYPE *pdu)
{
    return pdu->u.t_pdu.tcp_hdr;
}

// Whether a frame that came up from the data-link layer is this host's:
// addressed to its TCP's node (its application's number) or to the number
// of the physical layer it came in by (the number routes know the host
// by). Until its application opens the connection the TCP has no number
// and takes every frame.
static bool addressed_here(const TCPConnectiont *tcp, const Component *dlc, int dest)
{
    if (!tcp->tcp_opened || dest == tcp->tcp_my_addr)
        return true;
    const Component *phy = first_neighbor(dlc, PHY_CLASS);
    return phy && get_number_from_string(phy->co_name) == dest;
}

int tcp_layer_receive(TCPConnectiont *tcp, Component *src, PDU_TYPE *pdu)
{
    if (src && src->co_class == APP_CLASS) {
        trace_text("tcpFromAPplication being called from %s\n", tcp->co_name);
        Insert_pdu_into_send_queue(tcp, src, pdu);
        tcp_output(tcp);
        pdu_free(pdu);  // the send buffer holds its own copy
        return 0;
    }
    if (src && src->co_class == DLC_CLASS) {
        // A frame a wrong route brought to this host is another node's: taken
        // in, it would be counted into this connection's stream.
        const int dest = hdr(pdu).dnode;
        if (!addressed_here(tcp, src, dest)) {
            dbg_write_once(DBG_FAULT, tcp, "frames for node %d dropped: this host is node %d",
                           dest, tcp->tcp_my_addr);
            pdu_free(pdu);
            return 0;
        }
        return tcp_input(tcp, pdu);
    }
    trace_text("Don't know where the packet is from\n");
    pdu_free(pdu);
    return 0;
}

int tcp_input(TCPConnectiont *tcp, PDU_TYPE *pdu)
{
    TCP_HEADER_TYPE &h = hdr(pdu);
    if (h.pk_checksum != 0) {
        pdu_free(pdu);
        trace_at(V_EVENT, "Packet was corrupted\n");
        return 0;
    }
    trace_text("Time: %lu; %s ; At tcp_input, Rvc Seq # = %d, Pkt Len = %d\n", tcp_now(),
              tcp->co_name, tcp->tcp_rcv_nxt, h.pk_len);
    const int arrived = h.pk_len;
    if (arrived > 0)
        tcp->tcp_counters.segments_received++;
    update_rto(tcp, pdu);
    trim_pkt(tcp, pdu);
    process_ack(tcp, pdu);
    trace_text("Time: %lu; %s, After process_ack, Rvc Seq # = %d, Pkt Len = %d\n", tcp_now(),
              tcp->co_name, tcp->tcp_rcv_nxt, h.pk_len);
    if (h.pk_len > 0) {
        if (h.pk_seq == tcp->tcp_rcv_nxt)
            process_insequence_pkt(tcp, pdu);
        else
            process_outofsequence_pkt(tcp, pdu);
    } else {
        trace_text("Time: %lu; PKt length <= 0 !!, Rvc Seq # = %d, Pkt Len = %d\n", tcp_now(),
                  tcp->tcp_rcv_nxt, h.pk_len);
        pdu_free(pdu);
        // Data the window trimmed away whole (a copy of what came before,
        // or beyond the window) is out of order: the sender learns at once
        // where the receiver stands.
        if (arrived > 0 && tcp->tcp_delack_ticks)
            tcp->tcp_ack_flag = 1;
    }
    return tcp_output(tcp);
}

// Queues the ack's timer event for the pending ack, unless one is queued
// already: that one, when it fires early, is queued again for the due time.
static void arm_delayed_ack(TCPConnectiont *tcp)
{
    if (tcp->tcp_delack_timer)
        return;
    tcp->tcp_delack_timer = tcp->tcp_delack_due;
    ev_enqueue(EV_ACK_DUE, tcp, tcp, tcp->tcp_delack_due, tcp_layer_action, nullptr, nullptr);
}

// How data that arrived in sequence is acknowledged. Without a delayed ACK
// every output pass from now on acknowledges. With one (RFC 1122, RFC 5681
// section 4.2): at once for a segment that fills (part of) a hole and when
// more than one full-sized segment has arrived unacknowledged, so that at
// least every second one is; otherwise the ack waits for a segment to carry
// it, or for the delay since the first data it covers.
static void acknowledge_in_sequence(TCPConnectiont *tcp, int len, bool filled_hole)
{
    if (!tcp->tcp_delack_ticks) {
        tcp->tcp_ack_flag = 1;
        return;
    }
    // The peer's segment size is not known: the largest segment yet
    // received stands for it, as Linux estimates it.
    if (len > tcp->tcp_full_segment)
        tcp->tcp_full_segment = len;
    tcp->tcp_unacked_bytes += len;
    if (filled_hole || tcp->tcp_unacked_bytes > tcp->tcp_full_segment) {
        tcp->tcp_ack_flag = 1;
    } else if (!tcp->tcp_delack_due) {
        tcp->tcp_delack_due = event_standard_time + tcp->tcp_delack_ticks;
        arm_delayed_ack(tcp);
    }
}

// Cuts away what lies outside the receive window. A segment is kept whole
// or dropped whole: one that starts before the expected byte, or ends past
// the window, is dropped even where it overlaps new data.
int trim_pkt(TCPConnectiont *tcp, PDU_TYPE *pdu)
{
    TCP_HEADER_TYPE &h = hdr(pdu);
    // A viewer plots the data that came in and the acknowledgements of data
    // this side sent; a pure acknowledgement's sequence number, or the
    // acknowledgement a one-way receiver gets with every segment, would
    // only draw a line of unchanging numbers.
    if (h.pk_len > 0)
        display().sequence_number(tcp->tcp_my_addr, "receiving", event_standard_time, h.pk_seq);
    tcp->tcp_rcvseq_log->u.i = h.pk_seq;
    log_param(tcp, tcp->tcp_rcvseq_log);
    int old_pkt_length = h.pk_len > 0 ? h.pk_len : 0;
    if (seq_lt(h.pk_seq, tcp->tcp_rcv_nxt)) {
        trace_text("Trim packet 1: %s: pkt_seq = %d; rcv_nxt = %d\n", tcp->co_name, h.pk_seq,
                  tcp->tcp_rcv_nxt);
        h.pk_len = 0;
        h.pk_seq = tcp->tcp_rcv_nxt;
    }
    if (seq_geq(seq_add(h.pk_seq, h.pk_len - 1),
                seq_add(tcp->tcp_rcv_nxt, tcp->tcp_my_real_rcv_wnd))) {
        trace_text("Trim packet 2: %s: pkt_seq = %d; rcv_nxt = %d\n", tcp->co_name, h.pk_seq,
                  tcp->tcp_rcv_nxt);
        h.pk_len = 0;
    }
    if (h.pk_len < 0)
        h.pk_len = 0;
    if (old_pkt_length > 0)
        tcp->tcp_dropped_bytes += old_pkt_length - h.pk_len;
    if (tcp->tcp_snd_max != tcp->tcp_iss)
        display().sequence_number(tcp->tcp_my_addr, "ack", event_standard_time, h.pk_ack);
    tcp->tcp_ackseq_log->u.i = h.pk_ack;
    log_param(tcp, tcp->tcp_ackseq_log);
    return 0;
}

static void count_delivery(TCPConnectiont *tcp, int len)
{
    if (tcp->tcp_counters.bytes_delivered == 0)
        tcp->tcp_counters.first_delivery = event_standard_time;
    tcp->tcp_counters.bytes_delivered += len;
    tcp->tcp_counters.last_delivery = event_standard_time;
}

int process_insequence_pkt(TCPConnectiont *tcp, PDU_TYPE *pdu)
{
    int len = hdr(pdu).pk_len;
    const bool filled_hole = tcp->tcp_reseq_queue->q_head != nullptr;
    send_pdu_to_application(tcp, pdu);
    count_delivery(tcp, len);
    tcp->tcp_rcv_nxt = seq_add(tcp->tcp_rcv_nxt, len);
    trace_text("Time: %lu; Sending normal ack, Rvc Seq # = %d, Pkt Len = %d\n", tcp_now(),
              tcp->tcp_rcv_nxt, len);
    Process_packets_from_resequence_queue(tcp, nullptr);
    acknowledge_in_sequence(tcp, len, filled_hole);
    return 0;
}

// The acknowledgement that follows repeats the old rcv_nxt: a duplicate
// acknowledgement for the sender.
int process_outofsequence_pkt(TCPConnectiont *tcp, PDU_TYPE *pdu)
{
    trace_text("Time: %lu; sending dupacks, Seq # = %d\n", tcp_now(), hdr(pdu).pk_seq);
    if (tcp_option(tcp, TCP_OPT_FAST_RECOVERY))
        Insert_pdu_into_resequence_queue(tcp, pdu);
    else
        pdu_free(pdu);
    tcp->tcp_ack_flag = 1;
    return 0;
}

static int seq_of(const q_elt *e)
{
    return reinterpret_cast<PDU_TYPE *>(e->qe_data)->u.t_pdu.tcp_hdr.pk_seq;
}

// Ordered by pk_seq; a segment goes after those with an equal pk_seq, so
// duplicates are kept in arrival order.
void Insert_pdu_into_resequence_queue(TCPConnectiont *tcp, PDU_TYPE *pdu)
{
    queue *q = tcp->tcp_reseq_queue;
    int seq = hdr(pdu).pk_seq;
    tcp->tcp_ooq_bytes += hdr(pdu).pk_len;
    caddr_t rec = reinterpret_cast<caddr_t>(pdu);
    if (!q->q_head) {
        q_addt(q, rec);
        return;
    }
    if (seq_lt(seq, seq_of(q->q_head))) {
        q_addh(q, rec);
        return;
    }
    q_elt *e = q->q_head;
    while (e->qe_next && !(seq_leq(seq_of(e), seq) && seq_lt(seq, seq_of(e->qe_next))))
        e = e->qe_next;
    q_adda(q, e, rec);
}

void Process_packets_from_resequence_queue(TCPConnectiont *tcp, PDU_TYPE *)
{
    queue *q = tcp->tcp_reseq_queue;
    while (q->q_head && seq_leq(seq_of(q->q_head), tcp->tcp_rcv_nxt)) {
        auto *seg = reinterpret_cast<PDU_TYPE *>(q_deq(q));
        TCP_HEADER_TYPE &h = hdr(seg);
        // A segment that waited here starts below what has been delivered
        // since: its first bytes came twice (a resend, or segments that
        // overlap). They are cut off below. Nothing is wrong; the line is
        // part of the trace, worded as it always was.
        if (seq_lt(h.pk_seq, tcp->tcp_rcv_nxt))
            trace_text("Error: trimming error 1 \n");
        tcp->tcp_ooq_bytes -= h.pk_len;
        h.pk_len -= seq_diff(tcp->tcp_rcv_nxt, h.pk_seq);
        h.pk_seq = tcp->tcp_rcv_nxt;
        if (h.pk_len > 0) {
            int len = h.pk_len;
            trace_at(V_EVENT, "send_pdu_to application (2) from reseq queue\n");
            send_pdu_to_application(tcp, seg);
            count_delivery(tcp, len);
            tcp->tcp_rcv_nxt = seq_add(tcp->tcp_rcv_nxt, len);
        } else {
            pdu_free(seg);
        }
    }
}

// Hands over the application PDU the sender copied into the segment, one
// per delivered segment, whatever its length.
void send_pdu_to_application(TCPConnectiont *tcp, PDU_TYPE *pdu)
{
    Component *app = tcp_app(tcp);
    if (!app) {
        dbg_write_once(DBG_FAULT, tcp, "no application attached");
        pdu_free(pdu);
        return;
    }
    // The segment's record becomes the application's PDU (a new record
    // from the pool would be a cold one): its data unit moves to the front.
    PDU_TYPE *apdu = pdu;
    std::memmove(&apdu->u.a_pdu, &pdu->u.t_pdu.a_pdu, sizeof apdu->u.a_pdu);
    apdu->type = APP_PDU;
    deliver(tcp, app, layer_pass_ticks, apdu);
}

} // namespace layersim
