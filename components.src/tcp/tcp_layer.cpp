// TCP component: the record and its parameters, reset, start, opening, the
// neighbor rules, and tcp_layer_action(), which dispatches every event.
#include "tcp_layer.h"

#include "tcp_cc.h"

#include "alloc.h"
#include "comptypes.h"
#include "event.h"
#include "list.h"
#include "log.h"
#include "param.h"
#include "q.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace layersim {

static_assert(is_component_record<TCPConnectiont>());

constexpr int default_mss = 512;
constexpr int default_rcv_wnd = 65535;
constexpr double default_granularity_ms = 0.05;
// From 1 us, and short enough that the clock plus one tick can always be
// told from a time that wrapped past the clock's end.
constexpr double min_granularity_ms = 0.001;
constexpr double max_granularity_ms = 2147.483;
constexpr int max_mss = 65535;
constexpr int max_window_scale = 14;
// The largest window the scale can make; larger ones would overflow the
// sequence arithmetic.
constexpr long long max_scaled_window = 65535LL << max_window_scale;
// Timeouts are kept in whole microseconds in an int.
constexpr double max_rto_ms = 2147483.0;
// Far beyond any initial window in use (RFC 6928 asks for 10).
constexpr int max_initial_window = 65535;
// An acknowledgement may wait less than half a second (RFC 1122).
constexpr double max_delayed_ack_ms = 500.0;

const TcpCongestionControl *const tcp_congestion_controls[] = {&tcp_cc_reno, &tcp_cc_newreno,
                                                               &tcp_cc_cubic};
const int tcp_congestion_control_count =
    int(sizeof tcp_congestion_controls / sizeof tcp_congestion_controls[0]);

static const TcpCongestionControl *congestion_control(const Param *p)
{
    int i = p->u.i;
    return tcp_congestion_controls[i >= 0 && i < tcp_congestion_control_count ? i : 0];
}

const char *tcp_cc_name(const TCPConnectiont *tcp)
{
    return congestion_control(tcp->tcp_cc_param)->name;
}

static char *cc_text(Component *, Param *p)
{
    static char buffer[param_name_size + 32];
    std::snprintf(buffer, sizeof buffer, "%s: %s", p->p_name, congestion_control(p)->name);
    return buffer;
}

static char *cc_short_text(Component *, Param *p)
{
    return const_cast<char *>(congestion_control(p)->name);
}

// A word that names no variant is reported, and the default (Reno) is
// used, so that a world written for a newer program still runs.
static int cc_input(Param *p, const char *text, Component *c)
{
    for (int i = 0; i < tcp_congestion_control_count; i++)
        if (strcasecmp(text, tcp_congestion_controls[i]->name) == 0) {
            p->u.i = i;
            return 1;
        }
    param_fault(c, p, " = %.60s is not usable, using %s", text, tcp_congestion_controls[0]->name);
    p->u.i = 0;
    return 1;
}

static int initial_sequence;

void tcp_set_initial_sequence(int seq)
{
    initial_sequence = seq;
}

tick_t tcp_now()
{
    return event_standard_time;
}

Component *tcp_app(const TCPConnectiont *tcp)
{
    return first_neighbor(tcp, APP_CLASS);
}

Component *tcp_dlc(const TCPConnectiont *tcp)
{
    return first_neighbor(tcp, DLC_CLASS);
}

bool tcp_option(const TCPConnectiont *tcp, int bit)
{
    return tcp->tcp_option_mask->u.i & bit;
}

TCPConnectiont *tcp_create(const char *name)
{
    auto *tcp = comp_create<TCPConnectiont>(name, TCP_CLASS, tcp_layer_action);
    tcp->tcp_Name = name_param(tcp);
    tcp->tcp_buf_size = int_setting(tcp, "Buffer size (Bytes)", FLAGS_SETTING, 0);
    tcp->tcp_sndseq_log = int_measured(tcp, "Sender sequence number logging", 0);
    tcp->tcp_ackseq_log = int_measured(tcp, "Sender ACK sequence number logging", 0);
    tcp->tcp_rcvseq_log = int_measured(tcp, "Receiver sequence number logging", 0);
    tcp->tcp_max_seg_size = int_setting(tcp, "Max segment size (octets)", FLAGS_KEY_SETTING, default_mss);
    tcp->tcp_my_rcv_wnd = int_setting(tcp, "My Receive Window Size (octets)", FLAGS_KEY_SETTING, default_rcv_wnd);
    tcp->tcp_pr_rcv_wnd = int_setting(tcp, "Peer Receive Window Size (octets)", FLAGS_PEER_SETTING, 0);
    tcp->tcp_cwnd_log = int_measured(tcp, "Congestion Window Size logging", 0);
    tcp->tcp_rtt = int_measured(tcp, "RTT (uSecs)", 0);
    tcp->tcp_rto = double_measured(tcp, "RTO (uSecs)", 1200000.0);
    tcp->tcp_rto_val = int_measured(tcp, "RTO Current", 1200000);
    tcp->tcp_option_mask = int_setting(tcp, "TCP Option Mask", FLAGS_SETTING, 0);
    tcp->tcp_granularity_param = double_setting(tcp, "TCP Timer Granularity (ms)", FLAGS_SETTING, default_granularity_ms);
    tcp->tcp_wndscale = double_setting(tcp, "TCP Window Scale", FLAGS_SETTING, 0.0);
    // Settings added later go after the first ones, so that the "param"
    // lines of every older world still fill what they were written for.
    tcp->tcp_cc_param = param_init(tcp, "Congestion control", int_calc, cc_text, cc_short_text,
                                   cc_input, DISPLAY_SETTING, FLAGS_SETTING, 1.0);
    tcp->tcp_initial_window = int_setting(tcp, "Initial window (segments)", FLAGS_SETTING, 0);
    tcp->tcp_min_rto_param = double_setting(tcp, "Minimum RTO (ms)", FLAGS_SETTING, 0.0);
    tcp->tcp_initial_rto_param = double_setting(tcp, "Initial RTO (ms)", FLAGS_SETTING, 0.0);
    tcp->tcp_max_rto_param = double_setting(tcp, "Maximum RTO (ms)", FLAGS_SETTING, 0.0);
    tcp->tcp_delack_param = double_setting(tcp, "Delayed ACK (ms)", FLAGS_SETTING, 0.0);
    // Measured values take no "param" line, but "pflags" lines count them:
    // a new one goes last too.
    tcp->tcp_ssthresh_log = int_measured(tcp, "Slow start threshold logging", 0);
    tcp->tcp_wmax_log = int_measured(tcp, "CUBIC W_max (bytes)", 0);
    tcp->tcp_k_log = int_measured(tcp, "CUBIC K (usecs)", 0);
    tcp->tcp_reno_friendly = int_setting(tcp, "CUBIC Reno-friendly region", FLAGS_SETTING, 1);
    tcp->tcp_cc = &tcp_cc_reno;
    tcp->tcp_send_queue = q_create();
    tcp->tcp_reseq_queue = q_create();
    return tcp;
}

// Values a world file can give that would break the arithmetic (a timer
// that divides by zero or ticks at one instant for ever, segments or
// windows that overflow the sequence space) are reported and replaced by
// the parameter's default, and the run goes on. A segment size or window
// of 0 is the documented way to ask for the default and is not reported.
static void check_settings(TCPConnectiont *tcp)
{
    usable_double(tcp, tcp->tcp_granularity_param, min_granularity_ms, max_granularity_ms,
                  default_granularity_ms);
    usable_int(tcp, tcp->tcp_max_seg_size, 0, max_mss, default_mss);
    usable_int(tcp, tcp->tcp_my_rcv_wnd, 0, INT32_MAX, default_rcv_wnd);
    usable_int(tcp, tcp->tcp_initial_window, 0, max_initial_window, 0);
    usable_double(tcp, tcp->tcp_min_rto_param, 0, max_rto_ms, 0.0);
    usable_double(tcp, tcp->tcp_initial_rto_param, 0, max_rto_ms, 0.0);
    usable_double(tcp, tcp->tcp_max_rto_param, 0, max_rto_ms, 0.0);
    usable_double(tcp, tcp->tcp_delack_param, 0, max_delayed_ack_ms, 0.0);
    usable_int(tcp, tcp->tcp_reno_friendly, 0, 1, 1);
}

// The delay in clock ticks, exactly: the timer is an event of its own, not
// a count of granularity ticks. Any delay above 0 is at least one tick.
static tick_t delayed_ack_ticks(const TCPConnectiont *tcp)
{
    double ms = tcp->tcp_delack_param->u.d;
    if (!(ms > 0))
        return 0;
    return std::max<tick_t>(1, tick_t(std::llround(ms * 1e6)));
}

static int usecs_of_ms(const Param *p)
{
    return int(std::llround(p->u.d * 1000.0));
}

// The first timeout, in microseconds. Without an RTO parameter it is three
// granularity ticks, the estimate is clamped to 2..128 ticks and back-off
// stops at 4.29 s. Each parameter that is set replaces its own part: the
// floor applies to every timeout, the first one too; the cap applies to
// the estimate and to back-off, and is never below the floor.
static long double timeout_bounds(TCPConnectiont *tcp, long double three_ticks)
{
    double gran_usecs = tcp->tcp_granularity_param->u.d * 1000.0;
    bool floor = tcp->tcp_min_rto_param->u.d > 0;
    bool first = tcp->tcp_initial_rto_param->u.d > 0;
    bool cap = tcp->tcp_max_rto_param->u.d > 0;
    tcp->tcp_rto_bounds = floor || first || cap;
    tcp->tcp_rto_backoff_cap_usecs = default_backoff_cap_usecs;
    if (!tcp->tcp_rto_bounds)
        return three_ticks;
    tcp->tcp_rto_floor_usecs = floor ? usecs_of_ms(tcp->tcp_min_rto_param)
                                     : int(std::min(2 * gran_usecs, max_rto_ms * 1000));
    tcp->tcp_rto_cap_usecs = cap ? usecs_of_ms(tcp->tcp_max_rto_param)
                                 : int(std::min(128 * gran_usecs, max_rto_ms * 1000));
    tcp->tcp_rto_cap_usecs = std::max(tcp->tcp_rto_cap_usecs, tcp->tcp_rto_floor_usecs);
    if (cap)
        tcp->tcp_rto_backoff_cap_usecs = tcp->tcp_rto_cap_usecs;
    tcp->tcp_rto_backoff_cap_usecs =
        std::max(tcp->tcp_rto_backoff_cap_usecs, tcp->tcp_rto_floor_usecs);
    long double rto = first ? usecs_of_ms(tcp->tcp_initial_rto_param) : three_ticks;
    rto = std::max<long double>(rto, tcp->tcp_rto_floor_usecs);
    if (cap)
        rto = std::min<long double>(rto, tcp->tcp_rto_cap_usecs);
    return rto;
}

// The window scale shift: the parameter truncated, within 0 to 14.
static int window_scale(TCPConnectiont *tcp)
{
    double w = tcp->tcp_wndscale->u.d;
    if (w >= 0 && w < max_window_scale + 1)
        return int(w);
    int s = w >= max_window_scale + 1 ? max_window_scale : 0;  // not a number: 0
    param_fault(tcp, tcp->tcp_wndscale, " = %g is out of range, using %d", w, s);
    return s;
}

static int scaled(TCPConnectiont *tcp, int window, int shift)
{
    long long w = static_cast<long long>(window) << shift;
    if (w <= max_scaled_window)
        return int(w);
    // Both windows are scaled from the one this side offers: said once.
    dbg_write_once(DBG_FAULT, tcp, "window %lld is too large, using %lld", w, max_scaled_window);
    return int(max_scaled_window);
}

static void set_logged(TCPConnectiont *tcp, Param *p, int value)
{
    p->u.i = value;
    log_param(tcp, p);
}

TCPConnectiont *tcp_reset(TCPConnectiont *tcp)
{
    check_settings(tcp);
    tcp->tcp_iss = initial_sequence;
    tcp->tcp_snd_offset = initial_sequence;
    tcp->tcp_ack_flag = 0;
    if (tcp->tcp_max_seg_size->u.i == 0)
        set_logged(tcp, tcp->tcp_max_seg_size, default_mss);
    tcp->tcp_mss = tcp->tcp_max_seg_size->u.i;
    if (tcp->tcp_my_rcv_wnd->u.i == 0)
        set_logged(tcp, tcp->tcp_my_rcv_wnd, default_rcv_wnd);

    while (caddr_t entry = q_deq(tcp->tcp_send_queue))
        give_back_send_buf(entry);
    tcp->tcp_send_cursor = nullptr;
    tcp->tcp_send_queue_size = 0;
    while (caddr_t seg = q_deq(tcp->tcp_reseq_queue))
        pdu_free(reinterpret_cast<PDU_TYPE *>(seg));

    set_logged(tcp, tcp->tcp_rtt, 0);
    // The first timeout is three granularity ticks unless the RTO
    // parameters say otherwise.
    long double rto = timeout_bounds(
        tcp, (long double)tcp->tcp_granularity_param->u.d * 3.0 * 1000.0);
    tcp->tcp_rto->u.d = double(rto);
    log_param(tcp, tcp->tcp_rto);
    set_logged(tcp, tcp->tcp_rto_val, int(rto));

    // The peer is assumed to offer the window this side offers.
    set_logged(tcp, tcp->tcp_pr_rcv_wnd, 0);
    set_logged(tcp, tcp->tcp_pr_rcv_wnd, tcp->tcp_my_rcv_wnd->u.i);

    int s = window_scale(tcp);
    // Option bit 4 would choose whether to scale; both choices scale.
    tcp->tcp_snd_scale = s;
    tcp->tcp_my_real_rcv_wnd = scaled(tcp, tcp->tcp_my_rcv_wnd->u.i, s);
    tcp->tcp_snd_wnd = scaled(tcp, tcp->tcp_pr_rcv_wnd->u.i, tcp->tcp_snd_scale);
    trace_text("%s: snd wnd = %d\n", tcp->co_name, tcp->tcp_snd_wnd);

    tcp->tcp_cc = congestion_control(tcp->tcp_cc_param);
    tcp->tcp_in_recovery = false;
    tcp->tcp_recover = initial_sequence;
    cubic_reset(tcp);
    int iw = tcp->tcp_initial_window->u.i;
    tcp->tcp_snd_cwnd = iw <= 1 ? tcp->tcp_max_seg_size->u.i
                                : int(std::min<long long>(static_cast<long long>(iw) * tcp->tcp_mss,
                                                          max_scaled_window));
    set_logged(tcp, tcp->tcp_cwnd_log, tcp->tcp_snd_cwnd);
    tcp->tcp_counters = TcpCounters{};
    tcp->tcp_counters.cwnd_min = tcp->tcp_counters.cwnd_max = tcp->tcp_snd_cwnd;
    tcp->tcp_snd_una = tcp->tcp_snd_nxt = tcp->tcp_snd_max = tcp->tcp_rcv_nxt = initial_sequence;
    int k = tcp->tcp_mss ? tcp->tcp_snd_wnd / tcp->tcp_mss : 0;
    tcp->tcp_snd_ssthresh = (k <= 1 ? 2 : k) * tcp->tcp_mss;
    set_logged(tcp, tcp->tcp_ssthresh_log, tcp->tcp_snd_ssthresh);

    tcp->tcp_trans_num = tcp->tcp_max_seq_sent = 0;
    tcp->tcp_active_retrans_timer = 0;
    tcp->tcp_rttvar = tcp->tcp_srtt = 0;
    tcp->tcp_next_packet_time = 0;
    tcp->tcp_dupacks = 0;
    tcp->tcp_rtseq = seq_add(initial_sequence, -1);
    tcp->tcp_t_rtt = 0;
    tcp->tcp_t_timer = 0;
    tcp->tcp_dropped_bytes = tcp->tcp_ooq_bytes = tcp->tcp_dumped = 0;
    tcp->tcp_opened = false;  // until the application opens it again
    // A timer event still queued from before finds tcp_delack_timer changed
    // and does nothing.
    tcp->tcp_delack_ticks = delayed_ack_ticks(tcp);
    tcp->tcp_delack_due = tcp->tcp_delack_timer = 0;
    tcp->tcp_unacked_bytes = tcp->tcp_full_segment = 0;
    tcp->tcp_ca_share = 0;
    return tcp;
}

TCPConnectiont *tcp_start(TCPConnectiont *tcp)
{
    check_settings(tcp);
    tcp->tcp_state = 0;
    tcp->tcp_mss = tcp->tcp_max_seg_size->u.i;
    tcp->tcp_granularity = msecs_to_ticks(tcp->tcp_granularity_param->u.d);
    tcp->tcp_t_rtt = 0;
    tcp->tcp_t_timer = 0;
    ev_enqueue(EV_SEND, tcp, tcp, event_standard_time + tcp->tcp_granularity, tcp_layer_action,
               nullptr, nullptr);
    send_app_signal(tcp, tcp_app(tcp), EV_APP_READY);
    return tcp;
}

TCPConnectiont *tcp_process_syn(TCPConnectiont *tcp, Component *co, const char *dest)
{
    tcp->tcp_peer_addr = dest ? int(std::strtol(dest, nullptr, 10)) : 0;
    tcp->tcp_my_addr = co ? get_number_from_string(co->co_name) : 0;
    tcp->tcp_opened = co != nullptr;
    return tcp;
}

list *tcp_hops(Component *tcp, Component *prev)
{
    short from = prev ? prev->co_class : -1;
    return neighbors_where(tcp, [&](Component *n) {
        return n != prev && (from == APP_CLASS || (from == DLC_CLASS && n->co_class == APP_CLASS));
    });
}

void tcp_release(TCPConnectiont *tcp)
{
    while (caddr_t entry = q_deq(tcp->tcp_send_queue))
        give_back_send_buf(entry);
    while (caddr_t seg = q_deq(tcp->tcp_reseq_queue))
        pdu_free(reinterpret_cast<PDU_TYPE *>(seg));
    std::free(tcp->tcp_send_queue);
    std::free(tcp->tcp_reseq_queue);
}

caddr_t tcp_layer_action(Component *src, Component *tcp_layer, Evtype type, PDU_TYPE *pdu,
                         caddr_t arg)
{
    const Component_type &t = component_types[TCP_LAYER_TYPE];
    auto *tcp = static_cast<TCPConnectiont *>(tcp_layer);
    dbg_set_level(DBG_FAULT);
    trace_event(t, tcp_layer, type);
    switch (type) {
    case EV_RECEIVE:
        return as_result(tcp_layer_receive(tcp, src, pdu));
    case EV_OPEN:
        // The text is the event's argument, which passes to this routine.
        tcp_process_syn(tcp, src, arg);
        std::free(arg);
        return as_result(tcp);
    case EV_SEND:
        tcp_granularity_timer(tcp);
        ev_enqueue(EV_SEND, tcp, tcp, tcp->tcp_granularity + event_standard_time,
                   tcp_layer_action, nullptr, nullptr);
        return as_result(tcp);
    case EV_RESET:
        return as_result(tcp_reset(tcp));
    case EV_START:
        return as_result(tcp_start(tcp));
    default:
        // Tested apart from the cases above, so that their dispatch, which
        // every tick and segment goes through, stays as short as it was.
        if (type == EV_ACK_DUE) {
            tcp_delayed_ack_timer(tcp);
            return as_result(tcp);
        }
        return manage_component(t, src, tcp_layer, type, arg);
    }
}

} // namespace layersim
