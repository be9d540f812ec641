// Application component: the traffic source and sink of a node, on top of
// exactly one TCP. Headless it sends 512-byte PDUs at its bit rate between
// its start and stop times, up to its volume, obeying the TCP's busy and
// ready signals (losing the offers the TCP refuses, or, backlogged, waiting
// for room); it counts the PDUs delivered to it.
#pragma once

#include "component.h"

namespace layersim {

struct Param;

struct APPConnectiont : Component {
    std::int32_t cn_flash;
    Param *cn_Name;
    Param *cn_bit_rate;     // "Bit Rate (Mbits/s)"
    Param *cn_start_time;   // "Start time (usecs)"
    Param *cn_trans_size;   // "Number of MBits to be sent"
    Param *cn_pkts_recvd;   // "Number of Pkts Received"
    Param *cn_stop_time;    // "Stop time (usecs)"
    Param *cn_destination;  // "Destination node"
    std::int64_t cn_num_sent;  // send opportunities used since reset: 64 bits, for runs of days
    int stop;               // the TCP is busy
    char *stalled_data;     // an image chunk held back while busy
    int cn_sending;
    // Not part of the record's specified state: data units that could not
    // go to the TCP because its buffer was full (the source's own
    // opportunities and messages handed over meanwhile), for the summary.
    std::int64_t cn_units_refused;
    // The parameters after the stop time, which worlds written before them
    // leave out: "Start jitter (usecs)" and "Backlogged" (1: the source
    // waits for the TCP's room instead of losing its offers).
    Param *cn_start_jitter;
    Param *cn_backlogged;
    // This run's draw from the start jitter, in microseconds added to the
    // start time; drawn at the first start after a reset.
    double cn_jitter_usecs;
    bool cn_jitter_drawn;
    // A backlogged source that found the TCP busy at the opportunity at
    // cn_waiting_slot takes its next one, on the same rhythm, once the TCP
    // says it has room.
    bool cn_waiting;
    tick_t cn_waiting_slot;
};

caddr_t application_layer_action(Component *src, Component *cn, Evtype type, PDU_TYPE *pdu,
                                 caddr_t arg);
APPConnectiont *cn_create(const char *name);
void app_release(APPConnectiont *cn);
// Always down to the transport layer.
list *app_hops(Component *cn, Component *prev);
int cn_start(APPConnectiont *cn);
// One send opportunity; data is a 512-byte message buffer from the front
// end, which the application then owns, or null.
APPConnectiont *cn_send(APPConnectiont *cn, char *data);
// The start time in ticks, moved by this run's start jitter.
tick_t cn_start_ticks(const APPConnectiont *cn);
// Whether the source sends now: past its start time, a usable rate, volume
// left, and the clock before its stop time. Data handed to it otherwise is
// dropped.
bool cn_open(const APPConnectiont *cn);
APPConnectiont *cn_receive(APPConnectiont *cn, PDU_TYPE *pdu);
APPConnectiont *cn_reset(APPConnectiont *cn);
// The time between two send opportunities at the bit rate, in ticks.
tick_t cn_interval(const APPConnectiont *cn);
// The viewer switched traffic at the bit rate on during a run: a source
// that sends now and has no opportunity of its own waiting takes one at
// once and keeps its rhythm from there.
void cn_rate_switched_on(APPConnectiont *cn);

} // namespace layersim
