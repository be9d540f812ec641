// TCP component: one connection to one peer node, between an application
// above and a data-link layer below. No handshake and no teardown: sequence
// numbers are byte offsets from 0 after every reset, kept in 32 bits that
// wrap as TCP's do (seq_add() and its kin below).
//
//   tcp_layer.cpp   record, parameters, reset, start, open, dispatch
//   tcp_output.cpp  send buffer, output pass, segments, pacing
//   tcp_input.cpp   arrivals, trimming, resequencing, delivery, when to ack
//   tcp_timer.cpp   granularity tick, RTT estimator, retransmission and
//                   delayed-ack timers, acknowledgements and the congestion
//                   window
//   tcp_cc.h        the congestion-control interface; one tcp_cc_<name>.cpp
//                   per variant behind it
#pragma once

#include "component.h"
#include "pdu.h"

namespace layersim {

struct Param;
struct q_elt;
struct TcpCongestionControl;

// CUBIC's state between acknowledgements. Windows are in bytes, as the
// TCP keeps them; the cubic's constant is per segment, so the formula
// converts segments to bytes once, where it gives a window.
struct TcpCubic {
    double w_max;           // the window before the last loss, less after fast convergence
    double cwnd_prior;      // the window when the last loss was found
    double k_secs;          // the epoch's K: when the cubic reaches w_max again
    double w_est;           // the window a Reno flow would have, for the Reno-friendly region
    double carry;           // growth below a byte, kept for the next acknowledgement
    tick_t epoch_start;     // valid while in_epoch
    bool in_epoch;          // congestion avoidance has begun since the last loss
    // No loss since the reset, or a timeout since the last: the next epoch
    // takes its first window for W_max.
    bool restart;
};

// What a connection has done since its last reset, for the run summary.
// Retransmissions are data segments sent again below the highest sequence
// number already sent: one per fast retransmit, the rest caused by timeouts
// (go-back-N resends every outstanding segment after one).
struct TcpCounters {
    std::int64_t bytes_from_app;     // handed over by the application
    std::int64_t bytes_delivered;    // delivered in order to the application
    std::int64_t data_segments;      // sent, retransmissions included
    std::int64_t retransmits_timeout;
    std::int64_t retransmits_fast;
    std::int64_t timeouts;           // retransmission timer expiries
    std::int64_t dupacks;            // duplicate acknowledgements received
    std::int64_t partial_acks;       // new acknowledgements that left recovery going on
    std::int64_t limited_transmits;  // new segments sent on the first two duplicates
    std::int64_t cubic_epochs;       // congestion-avoidance epochs CUBIC began
    // As a receiver: segments with data that arrived, and the segments
    // without data sent back (acknowledgements), of which the delayed-ack
    // timer sent delayed_acks.
    std::int64_t segments_received;
    std::int64_t acks_sent;
    std::int64_t delayed_acks;
    tick_t first_data_sent;          // valid once data_segments > 0
    tick_t last_delivery;            // valid once bytes_delivered > 0
    tick_t first_delivery;           // likewise
    int cwnd_min;
    int cwnd_max;
    bool in_fast_retransmit;         // the output pass is a fast retransmit's
    bool resending;                  // the data segment being sent repeats bytes
};

struct TCPConnectiont : Component {
    std::int32_t tcp_flash;
    Param *tcp_Name;
    Param *tcp_buf_size;     // "Buffer size (Bytes)": shown, never read
    Param *tcp_sndseq_log;   // pk_seq of every data segment sent
    Param *tcp_ackseq_log;   // pk_ack of every segment received
    Param *tcp_rcvseq_log;   // pk_seq of every segment received
    Param *tcp_cwnd_log;     // the congestion window after every change
    Param *tcp_option_mask;  // bit 1: resequencing, fast retransmit and recovery
    Param *tcp_granularity_param;  // ms
    Param *tcp_wndscale;
    Param *tcp_cc_param;          // "Congestion control": an index into the variants
    Param *tcp_initial_window;    // segments; 0: one
    Param *tcp_min_rto_param;     // ms; 0: two granularity ticks
    Param *tcp_initial_rto_param; // ms; 0: three granularity ticks
    Param *tcp_max_rto_param;     // ms; 0: 128 ticks for the estimate, 4.29 s for back-off
    Param *tcp_delack_param;      // "Delayed ACK (ms)"; 0: every segment acknowledged at once
    Param *tcp_ssthresh_log;      // the slow-start threshold after every change
    Param *tcp_max_seg_size;
    Param *tcp_my_rcv_wnd;
    Param *tcp_pr_rcv_wnd;
    Param *tcp_rtt;          // latest sample, microseconds
    Param *tcp_rto;          // the estimator's timeout, microseconds (double)
    Param *tcp_rto_val;      // "RTO Current": the timeout in force, with back-off
    int tcp_my_addr;
    int tcp_peer_addr;
    int tcp_snd_wnd;         // the peer's window, scaled
    int tcp_snd_cwnd;
    int tcp_snd_ssthresh;
    int tcp_snd_max;         // one past the highest sequence number sent
    int tcp_snd_nxt;
    int tcp_snd_una;
    int tcp_rcv_nxt;
    // Without a delayed ACK: data has been received, and every output pass
    // starts with an ack. With one: an ack is due at once; the next segment
    // sent carries it, or the output pass ends with one.
    int tcp_ack_flag;
    int tcp_mss;
    queue *tcp_send_queue;   // send_buf entries, contiguous, in sequence order
    int tcp_send_queue_size; // bytes held
    queue *tcp_reseq_queue;  // out-of-order segments by pk_seq
    int tcp_dupacks;
    tick_t tcp_t_rtt;        // 0: no measurement; else 1 + ticks since the timed segment left
    int tcp_rtseq;           // first sequence number of the timed segment
    int tcp_snd_offset;      // sequence number of the next byte from the application
    int tcp_state;
    int tcp_snd_scale;
    // srtt is in granularity ticks x 8, rttvar in ticks x 4, as in
    // Jacobson's estimator; srtt 0 means no sample yet.
    std::int32_t tcp_srtt;
    std::int32_t tcp_rttvar;
    tick_t tcp_granularity;  // one granularity tick in clock ticks
    int tcp_t_timer;         // granularity ticks left; 0 when stopped
    int tcp_active_retrans_timer;
    tick_t tcp_next_packet_time;  // when the outgoing line is free again
    int tcp_my_real_rcv_wnd;
    unsigned tcp_trans_num;
    unsigned tcp_max_seq_sent;
    int my_trace_no;
    std::int64_t tcp_dropped_bytes;
    int tcp_dumped;
    int tcp_ooq_bytes;
    int tcp_simple_connection;
    // Not part of the connection's state: the send-buffer entry that held
    // the last segment sent, where the search for the next one starts;
    // null when unknown.
    q_elt *tcp_send_cursor;
    // Not part of the connection's state either: what the run summary
    // reports, counted since the last reset.
    TcpCounters tcp_counters;
    // The sequence number the connection started from at its last reset.
    int tcp_iss;
    // The congestion control chosen by the world, set at every reset.
    const TcpCongestionControl *tcp_cc;
    // In fast recovery, from the fast retransmit until the variant ends it
    // (Reno at the first new acknowledgement, NewReno once tcp_recover,
    // snd_max when it began, is acknowledged) or a timeout does. Changed
    // only through set_fast_recovery(), which tells the viewer.
    bool tcp_in_recovery;
    int tcp_recover;
    // The timeout's bounds in microseconds, from the RTO parameters at
    // reset. tcp_rto_bounds is false when none of them is set: the
    // estimate is then clamped to 2..128 granularity ticks as it always was.
    bool tcp_rto_bounds;
    int tcp_rto_floor_usecs;
    int tcp_rto_cap_usecs;
    int tcp_rto_backoff_cap_usecs;  // where back-off stops doubling
    // The application has opened the connection: tcp_my_addr is this
    // host's node, and frames for other nodes are not this TCP's.
    bool tcp_opened;
    // Delayed acknowledgements, from "Delayed ACK (ms)" at reset; all 0
    // when it is 0. An ack is pending from the first data it would
    // acknowledge until a segment leaves (each carries rcv_nxt): at the
    // latest at tcp_delack_due. At most one timer event is queued, for
    // tcp_delack_timer; one that finds the ack due later is queued again for
    // then, so a run of pending acks costs an event per delay, not per ack.
    tick_t tcp_delack_ticks;  // the delay; 0: off
    tick_t tcp_delack_due;    // 0: no ack pending
    tick_t tcp_delack_timer;  // when the queued timer event fires; 0: none queued
    int tcp_unacked_bytes;    // data received since the last segment sent
    int tcp_full_segment;     // the largest segment received: the peer's full size
    // Congestion avoidance's growth not yet a whole byte, in 1/cwnd bytes,
    // kept only for windows above mss x mss bytes (slow_start()).
    long long tcp_ca_share;
    // CUBIC's state and its two measured values, set as each epoch begins
    // (tcp_cc_cubic.cpp); untouched by the other variants.
    TcpCubic tcp_cubic;
    Param *tcp_wmax_log;      // "CUBIC W_max (bytes)"
    Param *tcp_k_log;         // "CUBIC K (usecs)"
    Param *tcp_reno_friendly; // "CUBIC Reno-friendly region": 1 (default) on, 0 off
};

// One send-buffer entry: the bytes [offset, offset + len) and the
// application unit they stand for. A connection holds a whole window of
// entries, and most units carry a few bytes of text or none, so the unit's
// data is kept only up to its last byte that is not zero, in the room that
// follows the record; the rest of the unit is zeros. (A full unit per entry
// came to 78 KB per connection with the usual window.)
struct send_buf {
    int offset;
    int len;
    std::int32_t snode;       // the unit's header
    std::int32_t dnode;
    std::int32_t unit_len;
    std::uint16_t data_kept;  // data bytes in the room; at most data_room
    std::uint16_t data_room;  // the room's size, which the record was made with
    char *data() { return reinterpret_cast<char *>(this + 1); }
    const char *data() const { return reinterpret_cast<const char *>(this + 1); }
};

// Sequence arithmetic modulo 2^32: numbers are added and subtracted in
// unsigned arithmetic, and compared by the sign of their difference, as
// BSD's SEQ_LT and its kin do. That orders any two numbers less than 2^31
// apart, as every two numbers of one connection's windows are, so that a
// connection runs on when its numbers pass 2^31 and wrap at 2^32; for two
// numbers from 0 to 2^31 - 1 it is the plain signed comparison.
constexpr int seq_add(int a, int n)
{
    return int(std::uint32_t(a) + std::uint32_t(n));
}
constexpr int seq_diff(int a, int b)  // a - b
{
    return int(std::uint32_t(a) - std::uint32_t(b));
}
constexpr bool seq_lt(int a, int b)
{
    return seq_diff(a, b) < 0;
}
constexpr bool seq_leq(int a, int b)
{
    return seq_diff(a, b) <= 0;
}
constexpr bool seq_gt(int a, int b)
{
    return seq_diff(a, b) > 0;
}
constexpr bool seq_geq(int a, int b)
{
    return seq_diff(a, b) >= 0;
}
// The earlier of two sequence numbers.
constexpr int seq_min(int a, int b)
{
    return seq_lt(b, a) ? b : a;
}

// The sequence number every connection starts from at a reset: 0. Tests
// move it close to the wrap, so that a short run crosses it.
void tcp_set_initial_sequence(int seq);

// The largest timeout that back-off reaches unless "Maximum RTO (ms)" says
// otherwise: 4.29 s.
constexpr int default_backoff_cap_usecs = 4294967;

// Option mask bits. Bits 2 and 4 change nothing; a new bit goes above
// them, so that a world that set the low bits (7) keeps the TCP it had.
constexpr int TCP_OPT_FAST_RECOVERY = 1;
constexpr int TCP_OPT_WINDOW_SCALE = 4;
constexpr int TCP_OPT_LIMITED_TRANSMIT = 8;  // with bit 1: new data on duplicates 1 and 2

// tcp_layer.cpp
caddr_t tcp_layer_action(Component *src, Component *tcp_layer, Evtype type, PDU_TYPE *pdu,
                         caddr_t arg);
TCPConnectiont *tcp_create(const char *name);
TCPConnectiont *tcp_reset(TCPConnectiont *tcp);
TCPConnectiont *tcp_start(TCPConnectiont *tcp);
TCPConnectiont *tcp_process_syn(TCPConnectiont *tcp, Component *co, const char *dest);
void tcp_release(TCPConnectiont *tcp);
// From the application a packet goes anywhere but back; from the data-link
// layer, up to the application.
list *tcp_hops(Component *tcp, Component *prev);
// Nothing calls these: a connection is never closed.
void tcp_close_rcv(TCPConnectiont *tcp);
void tcp_close_snd(TCPConnectiont *tcp);
// The application and data-link neighbors: the first of their class.
Component *tcp_app(const TCPConnectiont *tcp);
Component *tcp_dlc(const TCPConnectiont *tcp);
bool tcp_option(const TCPConnectiont *tcp, int bit);
// The clock as the trace lines show it.
tick_t tcp_now();

// tcp_output.cpp
void Insert_pdu_into_send_queue(TCPConnectiont *tcp, Component *app, PDU_TYPE *pdu);
// Returns a send-buffer entry taken off the queue, for reuse.
void give_back_send_buf(caddr_t entry);
void Get_pdu_from_send_queue(TCPConnectiont *tcp, PDU_TYPE *pkt, int offset);
int Calculate_max_send_queue_offset(const TCPConnectiont *tcp);
int tcp_output(TCPConnectiont *tcp);
// The output pass without its acknowledgement: the data that the windows
// let out now (each segment carries rcv_nxt all the same).
void tcp_output_data(TCPConnectiont *tcp);
void output_pkt(TCPConnectiont *tcp, int offset, int len, tick_t samplenow);
void Log_pkt_stats(TCPConnectiont *tcp, PDU_TYPE *pkt);
void arm_retrans_timer(TCPConnectiont *tcp);
void send_pdu_to_datalink(TCPConnectiont *tcp, PDU_TYPE *pkt);
void send_app_signal(TCPConnectiont *tcp, Component *app, Evtype signal);

// tcp_input.cpp
int tcp_layer_receive(TCPConnectiont *tcp, Component *src, PDU_TYPE *pdu);
int tcp_input(TCPConnectiont *tcp, PDU_TYPE *pdu);
int trim_pkt(TCPConnectiont *tcp, PDU_TYPE *pdu);
int process_insequence_pkt(TCPConnectiont *tcp, PDU_TYPE *pdu);
int process_outofsequence_pkt(TCPConnectiont *tcp, PDU_TYPE *pdu);
void Insert_pdu_into_resequence_queue(TCPConnectiont *tcp, PDU_TYPE *pdu);
void Process_packets_from_resequence_queue(TCPConnectiont *tcp, PDU_TYPE *pdu);
void send_pdu_to_application(TCPConnectiont *tcp, PDU_TYPE *pdu);

// tcp_timer.cpp
TCPConnectiont *tcp_granularity_timer(TCPConnectiont *tcp);
int update_rto(TCPConnectiont *tcp, PDU_TYPE *pdu);
int process_ack(TCPConnectiont *tcp, PDU_TYPE *pdu);
int free_acked_data(TCPConnectiont *tcp, int nbytes);
int slow_start(TCPConnectiont *tcp);
int misc_functions_on_ack(TCPConnectiont *tcp);
int reset_dupacks(TCPConnectiont *tcp);
void fast_rexmit_code(TCPConnectiont *tcp, PDU_TYPE *pkt);
void shut_timer_off(TCPConnectiont *tcp);
void timer_backoff(TCPConnectiont *tcp);
TCPConnectiont *tcp_retrans_timeout(TCPConnectiont *tcp);
// The delayed-ack timer's event: sends the pending ack when it is due.
void tcp_delayed_ack_timer(TCPConnectiont *tcp);
void update_cwnd(TCPConnectiont *tcp, int value);
// Enters or leaves fast recovery; the viewer hears of changes only.
void set_fast_recovery(TCPConnectiont *tcp, bool on);
// The one place where the slow-start threshold changes after a reset.
void update_ssthresh(TCPConnectiont *tcp, int value);
// The threshold after a loss: half the window in whole segments, at least two.
int loss_threshold(const TCPConnectiont *tcp);
// The name of the congestion control in force (the parameter's word).
const char *tcp_cc_name(const TCPConnectiont *tcp);

} // namespace layersim
