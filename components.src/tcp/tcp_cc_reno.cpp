// Reno, the default congestion control: slow start and congestion
// avoidance per acknowledgement, fast retransmit after three duplicate
// acknowledgements, and fast recovery that ends at the first new
// acknowledgement, which deflates the window to the threshold. Its steps
// are shared with the variants that refine it.
#include "tcp_cc.h"

#include "log.h"

#include <algorithm>

namespace layersim {

void take_new_ack(TCPConnectiont *tcp, int ack)
{
    int acked = seq_diff(ack, tcp->tcp_snd_una);
    tcp->tcp_snd_una = ack;
    free_acked_data(tcp, acked);
}

// One segment per acknowledgement up to the threshold (slow start), about
// one segment per window of acknowledgements above it (congestion
// avoidance), never beyond the send window.
int slow_start(TCPConnectiont *tcp)
{
    int cw = tcp->tcp_snd_cwnd;
    int incr = tcp->tcp_mss;
    if (cw > tcp->tcp_snd_ssthresh) {
        const long long share = static_cast<long long>(tcp->tcp_mss) * tcp->tcp_mss;
        incr = int(share / cw);
        // Above mss x mss bytes (256 KiB for 512-byte segments, reached with
        // a scaled window) an acknowledgement's share is below a byte, and
        // the window would never grow again. The shares are then kept until
        // they make whole bytes: still a segment per window of
        // acknowledgements. Smaller windows grow as they always have.
        if (incr == 0) {
            tcp->tcp_ca_share += share;
            incr = int(tcp->tcp_ca_share / cw);
            tcp->tcp_ca_share %= cw;
        }
    }
    update_cwnd(tcp, int(std::min<long long>(static_cast<long long>(cw) + incr, tcp->tcp_snd_wnd)));
    return 0;
}

// Ends a run of duplicates: a window inflated by fast recovery (more than
// three duplicates) is deflated to the threshold.
int reset_dupacks(TCPConnectiont *tcp)
{
    if (!tcp_option(tcp, TCP_OPT_FAST_RECOVERY))
        return 0;
    if (tcp->tcp_dupacks > 3 && tcp->tcp_snd_cwnd > tcp->tcp_snd_ssthresh)
        update_cwnd(tcp, tcp->tcp_snd_ssthresh);
    tcp->tcp_dupacks = 0;
    set_fast_recovery(tcp, false);
    return 0;
}

static void reno_new_ack(TCPConnectiont *tcp, int ack)
{
    reset_dupacks(tcp);
    take_new_ack(tcp, ack);
    slow_start(tcp);
    misc_functions_on_ack(tcp);
}

// Resend the segment at the acknowledgement with a one-segment window,
// then inflate the window by the three segments that have left the
// network.
void fast_retransmit(TCPConnectiont *tcp, int ack)
{
    int onxt = tcp->tcp_snd_nxt;
    update_ssthresh(tcp, threshold_on_loss(tcp));
    shut_timer_off(tcp);
    tcp->tcp_snd_nxt = ack;
    update_cwnd(tcp, tcp->tcp_mss);
    trace_text("tcp_output called in fast_rexmit: %s\n", tcp->co_name);
    tcp->tcp_counters.in_fast_retransmit = true;
    tcp_output(tcp);
    tcp->tcp_counters.in_fast_retransmit = false;
    update_cwnd(tcp, tcp->tcp_snd_ssthresh + tcp->tcp_dupacks * tcp->tcp_mss);
    if (seq_gt(onxt, tcp->tcp_snd_nxt))
        tcp->tcp_snd_nxt = onxt;
}

// Each further duplicate lets one more segment out.
void fast_recovery_step(TCPConnectiont *tcp)
{
    update_cwnd(tcp, tcp->tcp_snd_cwnd + tcp->tcp_mss);
    trace_text("tcpoutput called from fast rexmit + exp increase %s\n", tcp->co_name);
    tcp_output(tcp);
}

// The window is narrowed to one segment for the output pass by assignment,
// not through update_cwnd(): nothing about the congestion state changes,
// so the window graph and the log see none of it.
void resend_segment(TCPConnectiont *tcp, int seq)
{
    int onxt = tcp->tcp_snd_nxt;
    int cwnd = tcp->tcp_snd_cwnd;
    tcp->tcp_snd_nxt = seq;
    tcp->tcp_snd_cwnd = tcp->tcp_mss;
    tcp->tcp_counters.in_fast_retransmit = true;
    tcp_output(tcp);
    tcp->tcp_counters.in_fast_retransmit = false;
    tcp->tcp_snd_cwnd = cwnd;
    if (seq_gt(onxt, tcp->tcp_snd_nxt))
        tcp->tcp_snd_nxt = onxt;
}

// Limited transmit (RFC 3042): each of the first two duplicates, a sign
// that a segment has left the network, lets one segment of new data out,
// so that a small window still draws the three duplicates fast
// retransmit needs. The window is widened by assignment for this one pass,
// as for a resend: the congestion state does not change, and at most two
// segments go beyond it.
void limited_transmit(TCPConnectiont *tcp)
{
    if (!tcp_option(tcp, TCP_OPT_LIMITED_TRANSMIT) || tcp->tcp_snd_nxt != tcp->tcp_snd_max)
        return;
    int cwnd = tcp->tcp_snd_cwnd;
    long long allowed =
        static_cast<long long>(seq_diff(tcp->tcp_snd_max, tcp->tcp_snd_una)) + tcp->tcp_mss;
    if (allowed > static_cast<long long>(cwnd) + 2LL * tcp->tcp_mss)
        return;
    const int before = tcp->tcp_snd_max;
    tcp->tcp_snd_cwnd = int(allowed);
    tcp_output_data(tcp);
    tcp->tcp_snd_cwnd = cwnd;
    if (tcp->tcp_snd_max != before)
        tcp->tcp_counters.limited_transmits++;
}

bool count_duplicate_ack(TCPConnectiont *tcp, int ack)
{
    if (!tcp->tcp_active_retrans_timer || ack != tcp->tcp_snd_una) {
        tcp->tcp_dupacks = 0;
        return false;
    }
    trace_text("Time: %lu; RECEIVED dupack, Ack # = %d\n", tcp_now(), ack);
    tcp->tcp_dupacks++;
    return true;
}

void fast_rexmit_code(TCPConnectiont *tcp, PDU_TYPE *pkt)
{
    int ack = pkt->u.t_pdu.tcp_hdr.pk_ack;
    // Reno's recovery is its run of duplicates: once the count starts
    // again, the next new acknowledgement deflates nothing, so recovery
    // is over.
    if (!count_duplicate_ack(tcp, ack)) {
        set_fast_recovery(tcp, false);
        return;
    }
    if (tcp->tcp_dupacks == 3) {
        set_fast_recovery(tcp, true);
        fast_retransmit(tcp, ack);
    } else if (tcp->tcp_dupacks > 3) {
        fast_recovery_step(tcp);
    } else {
        limited_transmit(tcp);
    }
}

int threshold_on_loss(TCPConnectiont *tcp)
{
    return tcp->tcp_cc->on_loss ? tcp->tcp_cc->on_loss(tcp) : loss_threshold(tcp);
}

const TcpCongestionControl tcp_cc_reno = {"reno", reno_new_ack, fast_rexmit_code, nullptr, nullptr};

} // namespace layersim
