// CUBIC (RFC 9438): congestion avoidance grows the window along a cubic of
// the time since the epoch began, flat around W_max, the window before the
// last loss, so that a flow regains its old window in K seconds whatever
// its round trip, and probes beyond it slowly, then ever faster. A loss
// leaves beta = 0.7 of the window. Where Reno would be faster (short round
// trips, small windows) the window follows Reno's estimate instead. Slow
// start, loss detection and recovery are NewReno's.
#include "tcp_cc.h"

#include "log.h"
#include "param.h"

#include <algorithm>
#include <cmath>

namespace layersim {

constexpr double cubic_c = 0.4;     // segments per second cubed
constexpr double cubic_beta = 0.7;  // the window kept at a loss
// Reno's growth per round trip that gives, with beta, the average window
// of Reno, which halves at a loss.
constexpr double alpha_cubic = 3 * (1 - cubic_beta) / (1 + cubic_beta);

static void log_value(TCPConnectiont *tcp, Param *p, double value)
{
    p->u.i = int(std::lround(value));
    log_param(tcp, p);
}

// The first acknowledgement in congestion avoidance after a loss, or
// after a slow start that ended without one: W_cubic starts from the
// window now, and reaches W_max after K seconds. After a timeout, or with
// no loss yet, or with a window already above W_max, the epoch takes its
// own window for W_max, and K is 0.
static void begin_epoch(TCPConnectiont *tcp)
{
    TcpCubic &c = tcp->tcp_cubic;
    const double cw = tcp->tcp_snd_cwnd;
    c.in_epoch = true;
    c.epoch_start = tcp_now();
    tcp->tcp_counters.cubic_epochs++;
    if (c.restart || c.w_max <= cw) {
        c.w_max = cw;
        c.k_secs = 0;
        c.restart = false;
    } else {
        // C is per segment: in bytes it is C times the segment size.
        c.k_secs = std::cbrt((c.w_max - cw) / (cubic_c * tcp->tcp_mss));
    }
    c.w_est = cw;
    c.carry = 0;
    log_value(tcp, tcp->tcp_wmax_log, c.w_max);
    log_value(tcp, tcp->tcp_k_log, c.k_secs * 1e6);
    trace_text("Time: %lu; %s: CUBIC epoch, cwnd = %d, W_max = %.0f, K = %.0f us\n", tcp_now(),
               tcp->co_name, tcp->tcp_snd_cwnd, c.w_max, c.k_secs * 1e6);
}

// The window after a new acknowledgement of acked bytes outside recovery.
// Below the threshold, slow start; above, each acknowledgement moves the
// window toward W_cubic one round trip ahead, by at most half the window
// per round trip, unless Reno's estimate is ahead of W_cubic now and the
// Reno-friendly region is on (it is by default; Linux can turn it off, and
// some CUBICs, ns-3's among them, do not have it).
static void cubic_growth(TCPConnectiont *tcp, int acked)
{
    const int cw = tcp->tcp_snd_cwnd;
    if (cw < tcp->tcp_snd_ssthresh) {
        slow_start(tcp);
        return;
    }
    TcpCubic &c = tcp->tcp_cubic;
    if (!c.in_epoch)
        begin_epoch(tcp);
    // At most two segments per acknowledgement, so that a delayed ack
    // counts both of its segments, but the ack that ends a recovery, which
    // covers all that the holes held back, does not move the window by a
    // round trip's growth at once.
    acked = std::min(acked, 2 * tcp->tcp_mss);
    const double c_bytes = cubic_c * tcp->tcp_mss;
    const double t = double(tcp_now() - c.epoch_start) * 1e-9;
    // srtt counts eighths of a granularity tick; 0 before the first sample.
    const double rtt = double(tcp->tcp_srtt) * double(tcp->tcp_granularity) * 1e-9 / 8;
    const double d = t - c.k_secs, ahead = d + rtt;
    const double w_cubic = c_bytes * d * d * d + c.w_max;
    const double target = std::clamp(c_bytes * ahead * ahead * ahead + c.w_max, double(cw), 1.5 * cw);
    c.w_est += (c.w_est < c.cwnd_prior ? alpha_cubic : 1.0) * tcp->tcp_mss * acked / cw;
    double next;
    if (tcp->tcp_reno_friendly->u.i && w_cubic < c.w_est)
        next = c.w_est;  // the Reno-friendly region
    else
        next = cw + c.carry + (target - cw) * acked / cw;
    const double limit = tcp->tcp_snd_wnd;
    next = std::min(next, limit);
    const int whole = int(next);
    c.carry = next - whole;
    if (whole != cw)
        update_cwnd(tcp, whole);
}

static void cubic_new_ack(TCPConnectiont *tcp, int ack)
{
    newreno_ack(tcp, ack, cubic_growth);
}

// Fast convergence: a loss below the last W_max means that a new flow is
// taking its share, so this one gives up more, aiming below its window.
// Below means by a segment at least, the unit the windows are counted in:
// a flow alone meets its path's limit a few bytes earlier or later from
// one epoch to the next, as its window happens to grow, and that is no
// newcomer.
static int cubic_on_loss(TCPConnectiont *tcp)
{
    TcpCubic &c = tcp->tcp_cubic;
    const double cw = std::min(tcp->tcp_snd_cwnd, tcp->tcp_snd_wnd);
    c.cwnd_prior = cw;
    c.w_max = cw + tcp->tcp_mss <= c.w_max ? cw * (1 + cubic_beta) / 2 : cw;
    c.restart = false;
    c.in_epoch = false;
    log_value(tcp, tcp->tcp_wmax_log, c.w_max);
    return std::max(int(cw * cubic_beta), 2 * tcp->tcp_mss);
}

// The window starts again from one segment: the epoch after the slow
// start takes the window it begins with for W_max.
static void cubic_timeout(TCPConnectiont *tcp)
{
    newreno_timeout(tcp);
    tcp->tcp_cubic.restart = true;
}

void cubic_reset(TCPConnectiont *tcp)
{
    tcp->tcp_cubic = TcpCubic{};
    tcp->tcp_cubic.restart = true;
    tcp->tcp_wmax_log->u.i = 0;
    tcp->tcp_k_log->u.i = 0;
}

const TcpCongestionControl tcp_cc_cubic = {"cubic", cubic_new_ack, newreno_duplicate_ack,
                                            cubic_timeout, cubic_on_loss};

} // namespace layersim
