// NewReno: Reno whose fast recovery lasts until everything that was
// outstanding when the loss was found has been acknowledged. A partial
// acknowledgement (new, but short of that point) shows the next hole:
// its segment is resent at once, and recovery goes on, so that several
// losses of one window are repaired one per round trip instead of by a
// timeout. The same point, tcp_recover, keeps the duplicates that the
// rest of a window sends after a retransmission from starting a second
// fast retransmit for losses already being repaired.
#include "tcp_cc.h"

#include "log.h"

namespace layersim {

void newreno_ack(TCPConnectiont *tcp, int ack, void (*grow)(TCPConnectiont *tcp, int acked))
{
    int acked = seq_diff(ack, tcp->tcp_snd_una);
    if (!tcp->tcp_in_recovery) {
        reset_dupacks(tcp);
        take_new_ack(tcp, ack);
        grow(tcp, acked);
        misc_functions_on_ack(tcp);
        return;
    }
    if (seq_geq(ack, tcp->tcp_recover)) {
        // Recovery is over: the window, inflated by the duplicates, falls
        // back to the threshold, and grows from there.
        set_fast_recovery(tcp, false);
        tcp->tcp_dupacks = 0;
        if (tcp->tcp_snd_cwnd > tcp->tcp_snd_ssthresh)
            update_cwnd(tcp, tcp->tcp_snd_ssthresh);
        take_new_ack(tcp, ack);
        grow(tcp, acked);
        misc_functions_on_ack(tcp);
        return;
    }
    // A partial acknowledgement. The timer is restarted by every one, not
    // only the first: each shows the path delivering, and a loss run of n
    // segments takes n round trips, more than one timeout when the
    // timeout is close to a round trip, as it is with a fine timer.
    tcp->tcp_counters.partial_acks++;
    trace_text("Time: %lu; RECEIVED partial ack, Ack # = %d, recover = %d\n", tcp_now(), ack,
               tcp->tcp_recover);
    take_new_ack(tcp, ack);
    misc_functions_on_ack(tcp);
    resend_segment(tcp, ack);
    // Deflated by what left the network, plus the one segment just sent,
    // so that about a threshold's worth stays in flight.
    long long cw = static_cast<long long>(tcp->tcp_snd_cwnd) - acked;
    if (acked >= tcp->tcp_mss)
        cw += tcp->tcp_mss;
    update_cwnd(tcp, int(cw < tcp->tcp_mss ? tcp->tcp_mss : cw));
}

void newreno_duplicate_ack(TCPConnectiont *tcp, PDU_TYPE *pkt)
{
    int ack = pkt->u.t_pdu.tcp_hdr.pk_ack;
    if (!count_duplicate_ack(tcp, ack))
        return;
    if (tcp->tcp_in_recovery) {
        fast_recovery_step(tcp);
    } else if (tcp->tcp_dupacks < 3) {
        limited_transmit(tcp);
    } else if (tcp->tcp_dupacks == 3 && seq_geq(ack, tcp->tcp_recover)) {
        set_fast_recovery(tcp, true);
        tcp->tcp_recover = tcp->tcp_snd_max;
        fast_retransmit(tcp, ack);
    }
}

// After a timeout (which has ended any recovery), go-back-N resends what
// was outstanding; the duplicates those resends draw are no sign of a new
// loss.
void newreno_timeout(TCPConnectiont *tcp)
{
    tcp->tcp_recover = tcp->tcp_snd_max;
}

// Reno's growth: slow start, then a segment per window.
static void reno_growth(TCPConnectiont *tcp, int)
{
    slow_start(tcp);
}

static void newreno_new_ack(TCPConnectiont *tcp, int ack)
{
    newreno_ack(tcp, ack, reno_growth);
}

const TcpCongestionControl tcp_cc_newreno = {"newreno", newreno_new_ack, newreno_duplicate_ack,
                                              newreno_timeout, nullptr};

} // namespace layersim
