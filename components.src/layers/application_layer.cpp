// Application: application_layer_action() -> cn_start() opens the
// connection, cn_send() takes one send opportunity every interval,
// cn_receive() counts what arrives.
#include "application_layer.h"

#include "alloc.h"
#include "comptypes.h"
#include "display.h"
#include "event.h"
#include "log.h"
#include "param.h"
#include "pdu.h"
#include "random.h"
#include "registry.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace layersim {

static_assert(is_component_record<APPConnectiont>());

constexpr int app_pdu_bytes = 512;
// The open text is the destination in decimal: room for any int, its sign
// and the closing null.
constexpr std::size_t open_text_size = 12;

APPConnectiont *cn_create(const char *name)
{
    auto *cn = comp_create<APPConnectiont>(name, APP_CLASS, application_layer_action);
    cn->cn_Name = name_param(cn);
    cn->cn_bit_rate = double_setting(cn, "Bit Rate (Mbits/s)", FLAGS_SETTING, 155.52);
    cn->cn_start_time = double_setting(cn, "Start time (usecs)", FLAGS_SETTING, 0.0);
    cn->cn_destination = double_setting(cn, "Destination node", FLAGS_SETTING, 0.0);
    cn->cn_trans_size = double_setting(cn, "Number of MBits to be sent", FLAGS_SETTING, 100.0);
    cn->cn_pkts_recvd = int_measured(cn, "Number of Pkts Received", 0);
    cn->cn_stop_time = double_setting(cn, "Stop time (usecs)", FLAGS_SETTING, 200000.0);
    cn->cn_start_jitter = double_setting(cn, "Start jitter (usecs)", FLAGS_SETTING, 0.0);
    cn->cn_backlogged = int_setting(cn, "Backlogged", FLAGS_SETTING, 0);
    cn->cn_num_sent = 0;
    tolm_register_node(cn);
    return cn;
}

static Component *tcp_of(APPConnectiont *cn)
{
    auto *n = reinterpret_cast<Neighbor *>(cn->co_neighbors->l_head);
    if (!n)
        dbg_write_once(DBG_FAULT, cn, "no TCP attached");
    return n ? n->n_c : nullptr;
}

// A double parameter as the int it stands for; values beyond the int range
// (or not a number) saturate instead of being undefined.
static int to_int(double v)
{
    if (!(v > -2147483648.0))
        return v != v ? 0 : INT32_MIN;
    return v < 2147483647.0 ? int(v) : INT32_MAX;
}

static bool rate_usable(const APPConnectiont *cn)
{
    return cn->cn_bit_rate->u.d > 0 && cn->cn_bit_rate->u.d <= DBL_MAX;
}

tick_t cn_interval(const APPConnectiont *cn)
{
    tick_t t = saturated_usecs_to_ticks(app_pdu_bytes * 8.0 / (long double)cn->cn_bit_rate->u.d);
    return t ? t : 1;  // never two opportunities at one instant
}

int cn_start(APPConnectiont *cn)
{
    usable_double(cn, cn->cn_start_time, 0, DBL_MAX, 0.0);
    usable_double(cn, cn->cn_destination, -DBL_MAX, DBL_MAX, 0.0);
    // Node numbers are the digits of names, 0 to 2147483647: a destination
    // beyond them would stand, saturated, for another node.
    if (double d = cn->cn_destination->u.d; d < 0 || d >= 2147483648.0) {
        param_fault(cn, cn->cn_destination, " = %s is not a node number (0 to %d), using 0",
                    double_text(d).c_str(), INT32_MAX);
        cn->cn_destination->u.d = 0;
        log_param(cn, cn->cn_destination);
    }
    usable_double(cn, cn->cn_trans_size, -DBL_MAX, DBL_MAX, 100.0);
    usable_double(cn, cn->cn_stop_time, 0, DBL_MAX, 200000.0);
    usable_int(cn, cn->cn_backlogged, 0, 1, 0);
    // The start at the start time repeats this: one draw per run. Without
    // jitter nothing is drawn, so that the links' losses see the same
    // random numbers as before the parameter existed.
    if (!cn->cn_jitter_drawn) {
        cn->cn_jitter_drawn = true;
        cn->cn_jitter_usecs = 0;
        if (double jitter = usable_double(cn, cn->cn_start_jitter, 0, DBL_MAX, 0.0); jitter > 0)
            cn->cn_jitter_usecs = double(Tolm_random() / 2147483648.0L * jitter);
    }
    Component *tcp = tcp_of(cn);
    if (tcp) {
        // The TCP takes the text as its peer's node number and releases it.
        char *dest = static_cast<char *>(sim_malloc(open_text_size));
        std::snprintf(dest, open_text_size, "%d", to_int(cn->cn_destination->u.d));
        ev_enqueue(EV_OPEN, cn, tcp, event_standard_time, tcp->co_action, nullptr, dest);
    }
    if (!rate_usable(cn)) {
        param_fault(cn, cn->cn_bit_rate, " = %g is not a usable rate: nothing is sent",
                    cn->cn_bit_rate->u.d);
        return 1;
    }
    cn_send(cn, nullptr);
    return 1;
}

// The data of the PDU: what the viewer handed over, or, when the source
// makes its own, the initial message first and then nothing to show.
static void fill_data(APPConnectiont *cn, PDU_TYPE *pdu, char *data)
{
    if (!data) {
        if (cn->cn_num_sent == 0)
            std::strcpy(pdu->u.a_pdu.data, "MInitial message");
        else
            pdu->u.a_pdu.data[0] = 0;
        return;
    }
    std::memcpy(pdu->u.a_pdu.data, data, app_pdu_bytes);
    if (data[0] == 'G')
        display().picture_piece_sent(data, cn_interval(cn));
    std::free(data);
}

static bool sends_yet(const APPConnectiont *cn)
{
    long double opportunities = (long double)cn->cn_trans_size->u.d * 1000000.0 / 512.0 / 8.0;
    return rate_usable(cn) && cn->cn_num_sent < opportunities &&
           event_standard_time < saturated_usecs_to_ticks(cn->cn_stop_time->u.d);
}

tick_t cn_start_ticks(const APPConnectiont *cn)
{
    // Every opportunity asks: without jitter, the start time alone.
    const double start = cn->cn_start_time->u.d, jitter = cn->cn_jitter_usecs;
    return saturated_usecs_to_ticks(jitter ? (long double)start + jitter : start);
}

bool cn_open(const APPConnectiont *cn)
{
    return cn_start_ticks(cn) <= event_standard_time && sends_yet(cn);
}

static bool backlogged(const APPConnectiont *cn)
{
    return cn->cn_backlogged->u.i == 1;
}

// Data is the viewer's (a message, a picture piece, a held piece) or null
// for the source's own opportunity. Only the source's own opportunities
// keep its rhythm: the repeated start, and the next opportunity.
APPConnectiont *cn_send(APPConnectiont *cn, char *data)
{
    const bool own = data == nullptr;
    // A start time past the clock's end is its last instant.
    tick_t start = cn_start_ticks(cn);
    if (start > event_standard_time) {
        // The whole start, with a new EV_OPEN, is repeated at the start time.
        if (own)
            ev_enqueue(EV_START, cn, cn, start, application_layer_action, nullptr, nullptr);
        std::free(data);
        return cn;
    }
    if (!sends_yet(cn)) {
        std::free(data);
        return cn;
    }
    if (!cn->stop) {
        if (Component *tcp = tcp_of(cn)) {
            PDU_TYPE *pdu = pdu_alloc();
            pdu->type = APP_PDU;
            pdu->color = SENDING_COLOR;
            pdu->u.a_pdu.snode = get_number_from_string(cn->co_name);
            pdu->u.a_pdu.dnode = to_int(cn->cn_destination->u.d);
            pdu->u.a_pdu.len = app_pdu_bytes;
            fill_data(cn, pdu, data);
            data = nullptr;
            deliver(cn, tcp, layer_pass_ticks, pdu);
        }
        std::free(data);
    } else if (data && data[0] == 'G') {
        std::free(cn->stalled_data);
        cn->stalled_data = data;  // goes out when the TCP is ready again
    } else if (own && backlogged(cn)) {
        // A backlogged source offers nothing the TCP would refuse: its own
        // opportunities wait for the TCP's room (EV_APP_READY), where an
        // unbacklogged one would be offered, and lost, every interval, each
        // an event of its own.
        cn->cn_waiting = true;
        cn->cn_waiting_slot = event_standard_time;
        return cn;
    } else {
        std::free(data);  // a message handed over while busy is lost
        cn->cn_units_refused++;
    }
    // Unless the viewer hands out the data, the source keeps its rate while
    // the TCP is busy: missed opportunities are lost, not deferred. One
    // past the clock's end never comes.
    tick_t interval = cn_interval(cn);
    if (own && !display().traffic_on_demand() && interval <= clock_end - event_standard_time)
        ev_enqueue(EV_SEND, cn, cn, event_standard_time + interval, application_layer_action,
                   nullptr, nullptr);
    cn->cn_num_sent++;
    return cn;
}

// The TCP has room again: a backlogged source that waits takes the first
// opportunity of its rhythm after the one the TCP refused, as if it had let
// the ones between pass; an opportunity at this very instant comes after
// the signal, as the refused one's successor would.
static void resume(APPConnectiont *cn)
{
    if (!cn->cn_waiting)
        return;
    cn->cn_waiting = false;
    if (display().traffic_on_demand())
        return;
    const tick_t interval = cn_interval(cn);
    const tick_t waited = event_standard_time - cn->cn_waiting_slot;
    const tick_t slots = waited ? (waited - 1) / interval + 1 : 1;
    if (slots > (clock_end - cn->cn_waiting_slot) / interval)
        return;  // past the clock's end: never comes
    ev_enqueue(EV_SEND, cn, cn, cn->cn_waiting_slot + slots * interval, application_layer_action,
               nullptr, nullptr);
}

void cn_rate_switched_on(APPConnectiont *cn)
{
    if (cn->cn_waiting)
        return;  // its next opportunity comes with the TCP's room
    bool waiting = false;
    ev_for_each_pending([&](const Event &ev) {
        if (ev.ev_dest == cn &&
            ((ev.ev_type == EV_SEND && !ev.ev_arg) || ev.ev_type == EV_START))
            waiting = true;
    });
    if (!waiting && cn_open(cn))
        ev_enqueue(EV_SEND, cn, cn, event_standard_time, application_layer_action, nullptr,
                   nullptr);
}

APPConnectiont *cn_receive(APPConnectiont *cn, PDU_TYPE *pdu)
{
    // An int like every parameter: after 2^31 packets (about 1 TB) it
    // wraps rather than overflow.
    cn->cn_pkts_recvd->u.i = int(unsigned(cn->cn_pkts_recvd->u.i) + 1u);
    log_param(cn, cn->cn_pkts_recvd);
    if (pdu)
        display().message_received(cn, pdu->u.a_pdu.data);
    pdu_free(pdu);
    return cn;
}

APPConnectiont *cn_reset(APPConnectiont *cn)
{
    cn->cn_num_sent = 0;
    cn->cn_units_refused = 0;
    cn->stop = 0;
    cn->cn_sending = 0;
    cn->cn_jitter_drawn = false;
    cn->cn_jitter_usecs = 0;
    cn->cn_waiting = false;
    std::free(cn->stalled_data);
    cn->stalled_data = nullptr;
    cn->cn_pkts_recvd->u.i = 0;
    log_param(cn, cn->cn_pkts_recvd);
    return cn;
}

void app_release(APPConnectiont *cn)
{
    std::free(cn->stalled_data);
}

list *app_hops(Component *cn, Component *)
{
    return neighbors_where(cn, [](Component *n) { return n->co_class == TCP_CLASS; });
}

caddr_t application_layer_action(Component *src, Component *c, Evtype type, PDU_TYPE *pdu,
                                 caddr_t arg)
{
    const Component_type &t = component_types[APPLICATION_LAYER_TYPE];
    trace_event(t, c, type);
    auto *cn = static_cast<APPConnectiont *>(c);
    switch (type) {
    case EV_RECEIVE:
        return as_result(cn_receive(cn, pdu));
    case EV_APP_READY: {
        cn->stop = 0;
        char *held = cn->stalled_data;
        cn->stalled_data = nullptr;
        if (held)
            cn_send(cn, held);
        resume(cn);
        return as_result(cn);
    }
    case EV_APP_BUSY:
        cn->stop = 1;
        return as_result(cn);
    case EV_SEND:
        return as_result(cn_send(cn, arg));
    case EV_RESET:
        return as_result(cn_reset(cn));
    case EV_START:
        cn_start(cn);
        return as_result(cn);
    default:
        return manage_component(t, src, c, type, arg);
    }
}

} // namespace layersim
