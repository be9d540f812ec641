// The TCP's congestion-control interface: what a variant decides when an
// acknowledgement or a timeout arrives, as a table of functions. Each
// variant is one unit, tcp_cc_<name>.cpp, that defines its table, and one
// entry in tcp_congestion_controls; the world's "Congestion control" word
// picks the table at every reset.
#pragma once

#include "tcp_layer.h"

namespace layersim {

struct TcpCongestionControl {
    const char *name;  // the world file's word
    // A new acknowledgement: snd_una < ack <= snd_max. Moves snd_una,
    // releases the acknowledged data, sets the window and restarts the
    // retransmission timer.
    void (*new_ack)(TCPConnectiont *tcp, int ack);
    // A segment without data that acknowledges nothing new, with option
    // bit 1 set: counts duplicates, and retransmits and recovers.
    void (*duplicate_ack)(TCPConnectiont *tcp, PDU_TYPE *pkt);
    // The retransmission timer expired: called once the window has
    // collapsed to one segment, before the resend. May be null.
    void (*timeout)(TCPConnectiont *tcp);
    // A loss was found (three duplicates or a timeout), the window still as
    // it was: the new slow-start threshold. May be null: half the window
    // (loss_threshold()).
    int (*on_loss)(TCPConnectiont *tcp);
};

extern const TcpCongestionControl tcp_cc_reno;
extern const TcpCongestionControl tcp_cc_newreno;
extern const TcpCongestionControl tcp_cc_cubic;

// Every variant, the default (today's Reno) first; "Congestion control"
// holds an index into it.
extern const TcpCongestionControl *const tcp_congestion_controls[];
extern const int tcp_congestion_control_count;

// Reno's steps, which the other variants build on (tcp_cc_reno.cpp).
// Takes a new acknowledgement: snd_una moves to ack, the data is released.
void take_new_ack(TCPConnectiont *tcp, int ack);
// Counts a duplicate acknowledgement of ack and traces it; false, with the
// count cleared, when it is none (no timer running, or ack is not snd_una).
bool count_duplicate_ack(TCPConnectiont *tcp, int ack);
// Three duplicates: the threshold halves, the segment at ack is resent,
// and the window becomes the threshold plus the three segments that left.
void fast_retransmit(TCPConnectiont *tcp, int ack);
// A further duplicate in fast recovery: one more segment may leave.
void fast_recovery_step(TCPConnectiont *tcp);
// Resends the one segment that starts at seq, with the window untouched.
void resend_segment(TCPConnectiont *tcp, int seq);
// On the first and second duplicate, with option bit 8: one segment of new
// data, if the peer's window and the buffer allow and no more than the
// window plus two segments would then be outstanding; the window unchanged.
void limited_transmit(TCPConnectiont *tcp);
// The threshold the variant sets on a loss found now.
int threshold_on_loss(TCPConnectiont *tcp);

// NewReno's steps, which CUBIC keeps for its recovery (tcp_cc_newreno.cpp).
// A new acknowledgement, in recovery or not; grow sets the window once an
// acknowledgement has been taken outside recovery (acked: the bytes it
// acknowledged).
void newreno_ack(TCPConnectiont *tcp, int ack, void (*grow)(TCPConnectiont *tcp, int acked));
void newreno_duplicate_ack(TCPConnectiont *tcp, PDU_TYPE *pkt);
void newreno_timeout(TCPConnectiont *tcp);

// CUBIC's state as a reset leaves it, whatever the variant (tcp_cc_cubic.cpp).
void cubic_reset(TCPConnectiont *tcp);

} // namespace layersim
