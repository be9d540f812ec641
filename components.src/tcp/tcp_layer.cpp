// TCP component: the record and its parameters, reset, start, opening, the
// neighbor rules, and tcp_layer_action(), which dispatches every event.
#include "tcp_layer.h"

#include "alloc.h"
#include "comptypes.h"
#include "event.h"
#include "list.h"
#include "log.h"
#include "param.h"
#include "q.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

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
}

// The window scale shift: the parameter truncated, within 0 to 14.
static int window_scale(TCPConnectiont *tcp)
{
    double w = tcp->tcp_wndscale->u.d;
    if (w >= 0 && w < max_window_scale + 1)
        return int(w);
    int s = w >= max_window_scale + 1 ? max_window_scale : 0;  // not a number: 0
    dbg_write(DBG_FAULT, tcp, "TCP Window Scale = %g is out of range, using %d", w, s);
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
    // The first timeout is three granularity ticks.
    long double rto = (long double)tcp->tcp_granularity_param->u.d * 3.0 * 1000.0;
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

    tcp->tcp_snd_cwnd = tcp->tcp_max_seg_size->u.i;
    set_logged(tcp, tcp->tcp_cwnd_log, tcp->tcp_snd_cwnd);
    tcp->tcp_counters = TcpCounters{};
    tcp->tcp_counters.cwnd_min = tcp->tcp_counters.cwnd_max = tcp->tcp_snd_cwnd;
    tcp->tcp_snd_una = tcp->tcp_snd_nxt = tcp->tcp_snd_max = tcp->tcp_rcv_nxt = initial_sequence;
    int k = tcp->tcp_mss ? tcp->tcp_snd_wnd / tcp->tcp_mss : 0;
    tcp->tcp_snd_ssthresh = (k <= 1 ? 2 : k) * tcp->tcp_mss;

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
        return manage_component(t, src, tcp_layer, type, arg);
    }
}

} // namespace layersim
