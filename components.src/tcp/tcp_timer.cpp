// TCP clockwork and congestion control: the granularity tick, the
// round-trip estimator, the retransmission timer with back-off and
// go-back-N, the delayed-ack timer, acknowledgement processing, which hands
// the window's decisions to the congestion control (tcp_cc.h), and what
// alone changes the window, its threshold and the recovery state after a
// reset: update_cwnd(), update_ssthresh() and set_fast_recovery().
#include "tcp_cc.h"

#include "display.h"
#include "event.h"
#include "log.h"
#include "param.h"
#include "q.h"

#include <algorithm>
#include <cstdlib>

namespace layersim {

constexpr std::int32_t min_rto_ticks = 2;
constexpr std::int32_t max_rto_ticks = 128;

TCPConnectiont *tcp_granularity_timer(TCPConnectiont *tcp)
{
    if (tcp->tcp_t_rtt != 0)
        tcp->tcp_t_rtt++;
    if (tcp->tcp_t_timer != 0 && --tcp->tcp_t_timer == 0)
        tcp_retrans_timeout(tcp);
    return tcp;
}

static long double usecs_of(tick_t ticks)
{
    return (long double)ticks * (long double)0.001;
}

int update_rto(TCPConnectiont *tcp, PDU_TYPE *pdu)
{
    // Only an acknowledgement of at least the timed segment's first byte.
    if (tcp->tcp_t_rtt == 0 || !seq_gt(pdu->u.t_pdu.tcp_hdr.pk_ack, tcp->tcp_rtseq))
        return 0;
    std::int32_t rtt = std::int32_t(tcp->tcp_t_rtt);
    tcp->tcp_rtt->u.i = int(usecs_of(tick_t(tcp->tcp_granularity * tcp->tcp_t_rtt)));
    log_param(tcp, tcp->tcp_rtt);
    if (tcp->tcp_srtt == 0) {
        tcp->tcp_srtt = rtt * 8;
        tcp->tcp_rttvar = rtt * 2;
    } else {
        std::int32_t delta = rtt - 1 - (tcp->tcp_srtt >> 3);
        if ((tcp->tcp_srtt += delta) <= 0)
            tcp->tcp_srtt = 1;
        if (delta < 0)
            delta = -delta;
        delta -= tcp->tcp_rttvar >> 2;
        if ((tcp->tcp_rttvar += delta) <= 0)
            tcp->tcp_rttvar = 1;
    }
    tcp->tcp_t_rtt = 0;
    if (!tcp->tcp_rto_bounds) {
        std::int32_t rto_ticks =
            std::clamp((tcp->tcp_srtt >> 3) + tcp->tcp_rttvar, min_rto_ticks, max_rto_ticks);
        tcp->tcp_rto->u.d = double(usecs_of(tick_t(tcp->tcp_granularity * tick_t(rto_ticks))));
    } else {
        // srtt + 4 rttvar (rttvar already counts quarter ticks), between a
        // floor and a cap in microseconds, whatever the timer's tick.
        tick_t rto_ticks = tick_t((tcp->tcp_srtt >> 3) + tcp->tcp_rttvar);
        long double usecs = usecs_of(tcp->tcp_granularity * rto_ticks);
        tcp->tcp_rto->u.d = double(std::clamp<long double>(usecs, tcp->tcp_rto_floor_usecs,
                                                           tcp->tcp_rto_cap_usecs));
    }
    log_param(tcp, tcp->tcp_rto);
    // A fresh estimate also ends any back-off; the running timer keeps its
    // count until it is armed again.
    tcp->tcp_rto_val->u.i = int(tcp->tcp_rto->u.d);
    log_param(tcp, tcp->tcp_rto_val);
    return 0;
}

int misc_functions_on_ack(TCPConnectiont *tcp)
{
    tcp->tcp_t_timer = 0;
    tcp->tcp_active_retrans_timer = 0;
    if (seq_lt(tcp->tcp_snd_una, tcp->tcp_snd_max))
        arm_retrans_timer(tcp);
    return 0;
}

void shut_timer_off(TCPConnectiont *tcp)
{
    tcp->tcp_t_timer = 0;
    tcp->tcp_active_retrans_timer = 0;
    tcp->tcp_t_rtt = 0;
}

void timer_backoff(TCPConnectiont *tcp)
{
    // Doubling stops at the cap; an estimate already above it (a coarse
    // granularity times many ticks) is kept, never shortened.
    long long doubled = 2LL * tcp->tcp_rto_val->u.i;
    tcp->tcp_rto_val->u.i = int(std::max<long long>(
        tcp->tcp_rto_val->u.i, std::min<long long>(doubled, tcp->tcp_rto_backoff_cap_usecs)));
    log_param(tcp, tcp->tcp_rto_val);
    arm_retrans_timer(tcp);
}

int loss_threshold(const TCPConnectiont *tcp)
{
    int k = std::min(tcp->tcp_snd_wnd, tcp->tcp_snd_cwnd) / 2 / tcp->tcp_mss;
    return (k <= 1 ? 2 : k) * tcp->tcp_mss;
}

TCPConnectiont *tcp_retrans_timeout(TCPConnectiont *tcp)
{
    tcp->tcp_counters.timeouts++;
    tcp->tcp_t_rtt = 0;
    tcp->tcp_snd_nxt = tcp->tcp_snd_una;  // go back N
    update_ssthresh(tcp, threshold_on_loss(tcp));
    update_cwnd(tcp, tcp->tcp_mss);
    tcp->tcp_dupacks = 0;
    set_fast_recovery(tcp, false);
    if (tcp->tcp_cc->timeout)
        tcp->tcp_cc->timeout(tcp);
    timer_backoff(tcp);
    trace_text("tcpoutput called from retransmit timeout %s\n", tcp->co_name);
    tcp_output(tcp);
    return tcp;
}

void update_cwnd(TCPConnectiont *tcp, int value)
{
    tcp->tcp_snd_cwnd = value;
    TcpCounters &n = tcp->tcp_counters;
    n.cwnd_min = std::min(n.cwnd_min, value);
    n.cwnd_max = std::max(n.cwnd_max, value);
    display().congestion_window(tcp->tcp_my_addr, event_standard_time, unsigned(tcp->tcp_snd_cwnd));
    tcp->tcp_cwnd_log->u.i = tcp->tcp_snd_cwnd;
    log_param(tcp, tcp->tcp_cwnd_log);
}

void set_fast_recovery(TCPConnectiont *tcp, bool on)
{
    if (tcp->tcp_in_recovery == on)
        return;
    tcp->tcp_in_recovery = on;
    display().fast_recovery(tcp->tcp_my_addr, event_standard_time, on);
}

// Logged only when it moves: a loss that finds the window where the last
// one left it sets the same threshold again.
void update_ssthresh(TCPConnectiont *tcp, int value)
{
    if (value == tcp->tcp_snd_ssthresh)
        return;
    tcp->tcp_snd_ssthresh = value;
    tcp->tcp_ssthresh_log->u.i = value;
    log_param(tcp, tcp->tcp_ssthresh_log);
}

// The ack leaves at the instant it falls due, whatever the granularity.
// An event that finds no ack pending (a segment carried it) ends the
// timer; one that finds a later pending ack waits for that one.
void tcp_delayed_ack_timer(TCPConnectiont *tcp)
{
    if (event_standard_time != tcp->tcp_delack_timer)
        return;  // queued before a reset
    tcp->tcp_delack_timer = 0;
    tick_t due = tcp->tcp_delack_due;
    if (due == 0)
        return;
    if (due > event_standard_time) {
        tcp->tcp_delack_timer = due;
        ev_enqueue(EV_ACK_DUE, tcp, tcp, due, tcp_layer_action, nullptr, nullptr);
        return;
    }
    tcp->tcp_counters.delayed_acks++;
    trace_text("Time: %lu; SENDING delayed ack, Ack # = %d\n", tcp_now(), tcp->tcp_rcv_nxt);
    output_pkt(tcp, tcp->tcp_snd_nxt, 0, 0);
}

int process_ack(TCPConnectiont *tcp, PDU_TYPE *pdu)
{
    const TCP_HEADER_TYPE &h = pdu->u.t_pdu.tcp_hdr;
    if (seq_lt(tcp->tcp_snd_nxt, h.pk_ack))
        tcp->tcp_snd_nxt = h.pk_ack;
    if (seq_lt(tcp->tcp_snd_una, h.pk_ack) && seq_leq(h.pk_ack, tcp->tcp_snd_max)) {
        tcp->tcp_cc->new_ack(tcp, h.pk_ack);
    } else if (h.pk_len == 0) {
        // The receiver still waits for snd_una while data is outstanding.
        if (h.pk_ack == tcp->tcp_snd_una && seq_lt(tcp->tcp_snd_una, tcp->tcp_snd_max))
            tcp->tcp_counters.dupacks++;
        if (tcp_option(tcp, TCP_OPT_FAST_RECOVERY))
            tcp->tcp_cc->duplicate_ack(tcp, pdu);
    }
    return 0;
}

int free_acked_data(TCPConnectiont *tcp, int nbytes)
{
    queue *q = tcp->tcp_send_queue;
    while (q->q_head && nbytes > 0) {
        auto *entry = reinterpret_cast<send_buf *>(q->q_head->qe_data);
        if (nbytes < entry->len) {
            entry->len -= nbytes;
            entry->offset = seq_add(entry->offset, nbytes);
            tcp->tcp_send_queue_size -= nbytes;
            break;
        }
        nbytes -= entry->len;
        tcp->tcp_send_queue_size -= entry->len;
        if (tcp->tcp_send_cursor == q->q_head)
            tcp->tcp_send_cursor = nullptr;
        give_back_send_buf(q_deq(q));
    }
    if (tcp->tcp_send_queue_size < tcp->tcp_snd_wnd)
        send_app_signal(tcp, tcp_app(tcp), EV_APP_READY);
    return 0;
}

} // namespace layersim
