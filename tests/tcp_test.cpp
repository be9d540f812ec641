// The TCP component driven through its action routine, between a recording
// application and a recording data-link layer: reset and start, the sender,
// the estimator and timer, congestion control, and the receiver.
#include "display.h"
#include "log.h"
#include "param.h"
#include "random.h"
#include "q.h"
#include "run.h"
#include "sim.h"
#include "support.h"
#include "tcp_layer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace layersim {
namespace {

using namespace testing_support;

class Tcp : public testing::Test {
protected:
    void SetUp() override
    {
        start_simulator();
        in_use_before = pdu_in_use_count();
        tcp = reinterpret_cast<TCPConnectiont *>(
            tcp_layer_action(nullptr, nullptr, EV_CREATE, nullptr, const_cast<char *>("tcp1")));
        app = make_recorder("app1", APP_CLASS);
        dlc = make_recorder("dlc1", DLC_CLASS);
        join(tcp, app);
        join(tcp, dlc);
    }
    void TearDown() override
    {
        // Stop the tick and let what is under way arrive, so that every PDU
        // gets back to the pool.
        ev_dequeue_by_comp_and_type(tcp, tcp, EV_SEND);
        testing::internal::CaptureStdout();
        run_to_end();
        testing::internal::GetCapturedStdout();
        tcp_layer_action(nullptr, tcp, EV_RESET, nullptr, nullptr);  // releases its queues' PDUs
        tcp_layer_action(nullptr, tcp, EV_DELETE, nullptr, nullptr);
        destroy_recorder(app);
        destroy_recorder(dlc);
        EXPECT_EQ(pdu_in_use_count(), in_use_before) << "PDUs were not returned to the pool";
    }
    // Reset, start and open, as a run begins; gives what reset printed.
    std::string begin(const char *dest = "2")
    {
        testing::internal::CaptureStdout();
        sim_reset(&world());
        tcp_layer_action(nullptr, tcp, EV_START, nullptr, nullptr);
        char *text = static_cast<char *>(std::malloc(std::strlen(dest) + 1));
        std::strcpy(text, dest);
        tcp_layer_action(app, tcp, EV_OPEN, nullptr, text);
        return testing::internal::GetCapturedStdout();
    }
    list &world()
    {
        comps = list{};
        comps.l_head = comps.l_tail = reinterpret_cast<l_elt *>(static_cast<Component *>(tcp));
        comps.l_len = 1;
        return comps;
    }
    void hand_pdu(tick_t at)
    {
        PDU_TYPE *p = pdu_alloc();
        std::memset(p, 0, sizeof *p);
        p->type = APP_PDU;
        p->color = SENDING_COLOR;
        p->u.a_pdu.snode = 1;
        p->u.a_pdu.dnode = 2;
        p->u.a_pdu.len = 512;
        std::snprintf(p->u.a_pdu.data, sizeof p->u.a_pdu.data, "unit %d", units++);
        deliver(app, at, p);
    }
    void deliver(Component *from, tick_t at, PDU_TYPE *p)
    {
        ev_enqueue(EV_RECEIVE, from, tcp, at, tcp_layer_action, p, nullptr);
    }
    // A segment from the peer (node 2).
    void segment(tick_t at, int seq, int ack, int len, int checksum = 0)
    {
        PDU_TYPE *p = make_segment(2, 1, seq, ack, len);
        p->u.t_pdu.tcp_hdr.pk_checksum = checksum;
        deliver(dlc, at, p);
    }
    // Runs every event up to time t, the granularity ticks included, and
    // gives the trace lines printed meanwhile.
    std::string run_until(tick_t t)
    {
        testing::internal::CaptureStdout();
        ev_fire_before_time(t);
        return testing::internal::GetCapturedStdout();
    }
    std::vector<const TCP_HEADER_TYPE *> sent()
    {
        std::vector<const TCP_HEADER_TYPE *> out;
        for (const Arrival &a : dlc->got)
            out.push_back(&a.pdu.u.t_pdu.tcp_hdr);
        return out;
    }
    int data_segments()
    {
        int n = 0;
        for (const Arrival &a : dlc->got)
            n += a.pdu.u.t_pdu.tcp_hdr.pk_len > 0;
        return n;
    }
    // Delayed-ack timer events queued for the TCP.
    int queued_ack_timers() const
    {
        int n = 0;
        ev_for_each_pending(
            [&](const Event &e) { n += e.ev_type == EV_ACK_DUE && e.ev_dest == tcp; });
        return n;
    }
    int count(Evtype code) const
    {
        int n = 0;
        for (Evtype e : app->events)
            n += e == code;
        return n;
    }

    TCPConnectiont *tcp = nullptr;
    Recorder *app = nullptr, *dlc = nullptr;
    list comps{};
    int in_use_before = 0;
    int units = 0;
};

TEST_F(Tcp, ResetWithDefaults)
{
    EXPECT_EQ(begin(), "tcp1: snd wnd = 65535\n");
    EXPECT_EQ(tcp->tcp_mss, 512);
    EXPECT_EQ(tcp->tcp_snd_wnd, 65535);
    EXPECT_EQ(tcp->tcp_snd_cwnd, 512);
    EXPECT_EQ(tcp->tcp_snd_ssthresh, 65024);
    EXPECT_EQ(tcp->tcp_rto->u.d, 150.0);
    EXPECT_EQ(tcp->tcp_rto_val->u.i, 150);
    EXPECT_EQ(tcp->tcp_rtseq, -1);
    EXPECT_EQ(tcp->tcp_my_addr, 1);
    EXPECT_EQ(tcp->tcp_peer_addr, 2);
    EXPECT_EQ(tcp->tcp_granularity, 50000u);
    // Start tells the application it may send, at once.
    ASSERT_EQ(app->events, std::vector<Evtype>{});
    run_until(0);
    EXPECT_EQ(app->events, std::vector<Evtype>{EV_APP_READY});
}

TEST_F(Tcp, SettingsAtReset)
{
    struct Case {
        int mss, rcv_wnd;
        double scale;
        int snd_wnd, real_rcv_wnd, ssthresh, mss_after;
        std::string diagnostics;
    };
    const Case cases[] = {
        {0, 0, 0, 65535, 65535, 65024, 512, ""},
        {512, 65535, 2.9, 262140, 262140, 261632, 512, ""},
        {512, 65535, 20, 65535 << 14, 65535 << 14, 1073725440 / 512 * 512, 512,
         "tcp1 0 TCP Window Scale = 20 is out of range, using 14\n"},
        {512, 65535, -3, 65535, 65535, 65024, 512,
         "tcp1 0 TCP Window Scale = -3 is out of range, using 0\n"},
        {512, 1000, 0, 1000, 1000, 1024, 512, ""},
        {-5, -7, 0, 65535, 65535, 65024, 512,
         "tcp1 0 Max segment size (octets) = -5 is not usable, using 512\n"
         "tcp1 0 My Receive Window Size (octets) = -7 is not usable, using 65535\n"},
    };
    for (const Case &c : cases) {
        tcp->tcp_max_seg_size->u.i = c.mss;
        tcp->tcp_my_rcv_wnd->u.i = c.rcv_wnd;
        tcp->tcp_wndscale->u.d = c.scale;
        testing::internal::CaptureStderr();
        begin();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.diagnostics) << c.mss << " " << c.scale;
        EXPECT_EQ(tcp->tcp_snd_wnd, c.snd_wnd) << c.scale;
        EXPECT_EQ(tcp->tcp_my_real_rcv_wnd, c.real_rcv_wnd) << c.scale;
        EXPECT_EQ(tcp->tcp_snd_ssthresh, c.ssthresh) << c.rcv_wnd;
        EXPECT_EQ(tcp->tcp_max_seg_size->u.i, c.mss_after);
    }
}

// The settings that follow "TCP Window Scale": each left at 0 gives the
// TCP of old; a value out of range is reported and taken as 0.
TEST_F(Tcp, CongestionControlWindowAndTimeoutSettings)
{
    struct Case {
        const char *cc;
        int iw;
        double min_rto, initial_rto, max_rto;
        const char *cc_after;
        int cwnd;
        double rto;
        std::string diagnostics;
    };
    const Case cases[] = {
        {"reno", 0, 0, 0, 0, "reno", 512, 150, ""},
        {"vegas", 0, 0, 0, 0, "reno", 512, 150,
         "tcp1 0 Congestion control = vegas is not usable, using reno\n"},
        {"RENO", 10, 0, 0, 0, "reno", 5120, 150, ""},
        {"reno", 1, 0, 1000, 0, "reno", 512, 1000000, ""},
        // The floor holds for the first timeout too; the cap as well.
        {"reno", 0, 200, 0, 0, "reno", 512, 200000, ""},
        {"reno", 0, 0, 1000, 500, "reno", 512, 500000, ""},
        {"reno", 0, 0, 0.3, 0, "reno", 512, 300, ""},
        {"reno", -2, -1, 0, 1e12, "reno", 512, 150,
         "tcp1 0 Initial window (segments) = -2 is not usable, using 0\n"
         "tcp1 0 Minimum RTO (ms) = -1 is not usable, using 0\n"
         "tcp1 0 Maximum RTO (ms) = 1e+12 is not usable, using 0\n"},
    };
    for (const Case &c : cases) {
        tcp->tcp_initial_window->u.i = c.iw;
        tcp->tcp_min_rto_param->u.d = c.min_rto;
        tcp->tcp_initial_rto_param->u.d = c.initial_rto;
        tcp->tcp_max_rto_param->u.d = c.max_rto;
        testing::internal::CaptureStderr();
        Param *p = tcp->tcp_cc_param;
        EXPECT_EQ(p->p_input(p, c.cc, tcp), 1);
        begin();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.diagnostics) << c.cc << " " << c.iw;
        EXPECT_STREQ(tcp_cc_name(tcp), c.cc_after);
        // The parameter panel shows the word.
        EXPECT_STREQ(p->p_make_short_text(tcp, p), c.cc_after);
        EXPECT_EQ(tcp->tcp_snd_cwnd, c.cwnd) << c.iw;
        EXPECT_EQ(tcp->tcp_rto->u.d, c.rto) << c.min_rto << " " << c.initial_rto;
        EXPECT_EQ(tcp->tcp_rto_val->u.i, int(c.rto));
    }
}

TEST_F(Tcp, TimeoutBoundsInMilliseconds)
{
    struct Case {
        double granularity_ms, min_rto, max_rto;
        tick_t sample;  // granularity ticks
        double rto;     // microseconds, after the sample
        int doubled;    // "RTO Current" after one back-off
        int timer;      // granularity ticks the back-off arms
    };
    const Case cases[] = {
        // A floor far above 128 ticks of 50 us, and back-off to 4.29 s.
        {0.05, 200, 0, 3, 200000, 400000, 7999},
        // The estimate is no longer cut at 128 ticks (6.4 ms)...
        {0.05, 0, 60000, 200, 30000, 60000, 1199},
        // ...but at the cap, which also stops back-off.
        {0.05, 0, 15, 400, 15000, 15000, 299},
    };
    for (const Case &c : cases) {
        tcp->tcp_granularity_param->u.d = c.granularity_ms;
        tcp->tcp_min_rto_param->u.d = c.min_rto;
        tcp->tcp_max_rto_param->u.d = c.max_rto;
        ev_reset();
        begin();
        tcp->tcp_t_rtt = c.sample;
        tcp->tcp_rtseq = 0;
        PDU_TYPE *ack = make_segment(2, 1, 0, 1, 0);
        update_rto(tcp, ack);
        pdu_free(ack);
        EXPECT_EQ(tcp->tcp_rto->u.d, c.rto) << c.min_rto << " " << c.max_rto;
        tcp->tcp_active_retrans_timer = 0;
        arm_retrans_timer(tcp);
        EXPECT_GE(tcp->tcp_t_timer, 1);
        timer_backoff(tcp);
        EXPECT_EQ(tcp->tcp_rto_val->u.i, c.doubled) << c.min_rto << " " << c.max_rto;
        EXPECT_EQ(tcp->tcp_t_timer, c.timer) << c.granularity_ms;
    }
    // A timeout shorter than one tick of a coarse timer expires at the
    // next tick rather than never.
    tcp->tcp_granularity_param->u.d = 500;
    tcp->tcp_min_rto_param->u.d = 100;
    tcp->tcp_max_rto_param->u.d = 0;
    tcp->tcp_initial_rto_param->u.d = 100;
    ev_reset();
    begin();
    EXPECT_EQ(tcp->tcp_rto_val->u.i, 100000);
    arm_retrans_timer(tcp);
    EXPECT_EQ(tcp->tcp_t_timer, 1);
    tcp->tcp_granularity_param->u.d = 0.05;
}

TEST_F(Tcp, GranularityTicks)
{
    struct Case {
        double ms;
        tick_t ticks;
        double rto;
    };
    for (Case c : {Case{0.05, 50000, 150}, Case{0.1, 100000, 300}, Case{0.5, 499999, 1500},
                   Case{1.0, 999999, 3000}}) {
        tcp->tcp_granularity_param->u.d = c.ms;
        ev_reset();
        begin();
        EXPECT_EQ(tcp->tcp_granularity, c.ticks) << c.ms;
        EXPECT_EQ(tcp->tcp_rto->u.d, c.rto) << c.ms;
        // The tick re-arms itself every granularity.
        tcp->tcp_t_rtt = 1;
        run_until(3 * c.ticks);
        EXPECT_EQ(tcp->tcp_t_rtt, 4u) << c.ms;
    }
}

TEST_F(Tcp, UnusableGranularityFallsBackToTheDefault)
{
    for (double bad : {0.0, -1.0, 1e-12}) {
        tcp->tcp_granularity_param->u.d = bad;
        testing::internal::CaptureStderr();
        ev_reset();
        begin();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("TCP Timer Granularity (ms) = "), std::string::npos) << bad;
        EXPECT_NE(err.find(" is not usable, using 0.05"), std::string::npos) << bad;
        EXPECT_EQ(tcp->tcp_granularity, 50000u);
    }
}

TEST_F(Tcp, FirstSegmentIsTimedAndArmsTheTimer)
{
    begin();
    hand_pdu(10);
    std::string out = run_until(10);
    EXPECT_EQ(out, "tcpFromAPplication being called from tcp1\n"
                   "Time: 10, Packet length = 512, MAx_buf = 511, snd_una = 0, snd_nxt = 0, "
                   "win = 512, off = 0\n"
                   "Time: 10, tcp1; output pkt, Packet length = 512, pk_seq = 0, pk_ack = 0\n");
    EXPECT_EQ(tcp->tcp_rtseq, 0);
    EXPECT_EQ(tcp->tcp_t_rtt, 1u);
    EXPECT_EQ(tcp->tcp_rto_val->u.i, 150);
    EXPECT_EQ(tcp->tcp_t_timer, 2);
    EXPECT_EQ(tcp->tcp_active_retrans_timer, 1);
    run_until(20);
    ASSERT_EQ(dlc->got.size(), 1u);
    const Arrival &a = dlc->got[0];
    EXPECT_EQ(a.time, 20u);
    EXPECT_EQ(a.pdu.color, SENDING_COLOR);
    EXPECT_EQ(a.pdu.type, TRANSPORT_PDU);
    EXPECT_EQ(a.pdu.u.t_pdu.tcp_hdr.snode, 1);
    EXPECT_EQ(a.pdu.u.t_pdu.tcp_hdr.dnode, 2);
    EXPECT_EQ(a.pdu.u.t_pdu.tcp_hdr.pk_checksum, 0);
    EXPECT_STREQ(a.pdu.u.t_pdu.a_pdu.data, "unit 0");
}

TEST_F(Tcp, SegmentsSentAtTimeZeroAreNotTimed)
{
    begin();
    hand_pdu(0);
    run_until(0);
    EXPECT_EQ(tcp->tcp_t_rtt, 0u);
    EXPECT_EQ(tcp->tcp_rtseq, 0);
}

TEST_F(Tcp, ShortWindowHoldsBackAndPacesTheLine)
{
    begin();
    hand_pdu(10);
    hand_pdu(10);
    run_until(40000);
    EXPECT_EQ(data_segments(), 1);  // cwnd 512: the second waits
    segment(40000, 0, 512, 0);      // acknowledges the first: cwnd 1024
    hand_pdu(40000);
    run_until(100000);
    ASSERT_EQ(data_segments(), 3);
    // After an idle line a segment reaches the data-link layer 10 ns after
    // it is built; two built together, 27365 ns apart.
    EXPECT_EQ(dlc->got[0].time, 20u);
    EXPECT_EQ(dlc->got[1].time, 40010u);
    EXPECT_EQ(dlc->got[2].time, 40010u + 27365);
    EXPECT_EQ(sent()[2]->pk_seq, 1024);
}

TEST_F(Tcp, UnusedWindowRemainderWaits)
{
    begin();
    // cwnd 1000 with 2048 bytes buffered, nothing outstanding, snd_una far on.
    tcp->tcp_snd_una = tcp->tcp_snd_nxt = tcp->tcp_snd_max = tcp->tcp_snd_offset = 51200;
    tcp->tcp_snd_cwnd = 1000;
    for (int i = 0; i < 4; i++)
        hand_pdu(10);
    run_until(49999);  // before the first tick: no timeout yet
    EXPECT_EQ(data_segments(), 1);
    EXPECT_EQ(tcp->tcp_snd_nxt, 51200 + 512);
}

TEST_F(Tcp, BusyFromThe128thPdu)
{
    begin();
    tcp->tcp_snd_cwnd = 0;  // nothing leaves, everything stays buffered
    for (int i = 0; i < 130; i++)
        hand_pdu(10 + i);
    run_until(200);
    EXPECT_EQ(tcp->tcp_send_queue_size, 130 * 512);
    EXPECT_EQ(count(EV_APP_BUSY), 3);  // at 65536, 66048 and 66560 bytes
}

TEST_F(Tcp, RoundTripEstimator)
{
    struct Case {
        std::vector<tick_t> samples;
        std::int32_t srtt, rttvar;
        int rtt_usecs;
        double rto;
    };
    const Case cases[] = {
        {{3}, 24, 6, 150, 450},
        {{3, 3}, 23, 6, 150, 400},
        {{1}, 8, 2, 50, 150},
        {{200}, 1600, 400, 10000, 6400},
        {{10, 20}, 89, 24, 1000, 1750},
    };
    for (const Case &c : cases) {
        begin();
        for (tick_t s : c.samples) {
            tcp->tcp_t_rtt = s;
            tcp->tcp_rtseq = 0;
            PDU_TYPE *ack = make_segment(2, 1, 0, 1, 0);
            update_rto(tcp, ack);
            pdu_free(ack);
        }
        EXPECT_EQ(tcp->tcp_srtt, c.srtt);
        EXPECT_EQ(tcp->tcp_rttvar, c.rttvar);
        EXPECT_EQ(tcp->tcp_rtt->u.i, c.rtt_usecs);
        EXPECT_EQ(tcp->tcp_rto->u.d, c.rto);
        EXPECT_EQ(tcp->tcp_rto_val->u.i, int(c.rto));
        EXPECT_EQ(tcp->tcp_t_rtt, 0u);
    }
    // The next arming of a 450 us timeout counts 8 ticks.
    begin();
    tcp->tcp_rto_val->u.i = 450;
    arm_retrans_timer(tcp);
    EXPECT_EQ(tcp->tcp_t_timer, 8);
    // An acknowledgement that only repeats rtseq takes no sample.
    tcp->tcp_t_rtt = 4;
    tcp->tcp_rtseq = 512;
    PDU_TYPE *ack = make_segment(2, 1, 0, 512, 0);
    update_rto(tcp, ack);
    pdu_free(ack);
    EXPECT_EQ(tcp->tcp_t_rtt, 4u);

    // With a coarse granularity the timeout passes 2^32 ns, whole: 9 ticks
    // of 499999999 ns.
    tcp->tcp_granularity_param->u.d = 500;
    begin();
    tcp->tcp_t_rtt = 3;
    tcp->tcp_rtseq = 0;
    ack = make_segment(2, 1, 0, 1, 0);
    update_rto(tcp, ack);
    pdu_free(ack);
    EXPECT_EQ(tcp->tcp_rtt->u.i, 1499999);
    EXPECT_DOUBLE_EQ(tcp->tcp_rto->u.d, 4499999.991);
    EXPECT_EQ(tcp->tcp_rto_val->u.i, 4499999);
    tcp->tcp_granularity_param->u.d = 0.05;
}

TEST_F(Tcp, TimeoutGoesBackAndBacksOff)
{
    struct Case {
        int cwnd, ssthresh;
    };
    // What a viewer's sequence graph is told of each data segment sent.
    struct Kinds : Display {
        std::vector<std::string> sent;
        void sequence_number(int, const char *kind, tick_t, int) override
        {
            if (std::strcmp(kind, "sending") == 0 || std::strcmp(kind, "resending") == 0)
                sent.push_back(kind);
        }
    } viewer;
    install_display(&viewer);
    for (Case c : {Case{4096, 2048}, Case{512, 1024}}) {
        ev_reset();
        dlc->got.clear();
        viewer.sent.clear();
        begin();
        tcp->tcp_snd_cwnd = c.cwnd;
        for (int i = 0; i < 8; i++)
            hand_pdu(10);
        run_until(20);
        ASSERT_EQ(tcp->tcp_snd_max, c.cwnd);  // a window's worth left, paced out
        // Armed with 2 ticks at 10: the ticks at 50000 and 100000 expire it.
        std::string out = run_until(100000);
        EXPECT_NE(out.find("tcpoutput called from retransmit timeout tcp1\n"), std::string::npos);
        EXPECT_EQ(tcp->tcp_snd_ssthresh, c.ssthresh);
        EXPECT_EQ(tcp->tcp_snd_cwnd, 512);
        EXPECT_EQ(tcp->tcp_rto_val->u.i, 300);
        EXPECT_EQ(tcp->tcp_rto->u.d, 150);
        EXPECT_EQ(tcp->tcp_t_timer, 5);
        EXPECT_EQ(tcp->tcp_snd_nxt, 512);  // back to snd_una, one segment
        run_until(300000);
        ASSERT_EQ(data_segments(), c.cwnd / 512 + 1);
        const Arrival &resent = dlc->got.back();
        EXPECT_EQ(resent.pdu.u.t_pdu.tcp_hdr.pk_seq, 0);
        // A retransmission is drawn as one, unless it brings snd_nxt back
        // up to snd_max.
        EXPECT_EQ(resent.pdu.color, c.cwnd > 512 ? TCP_COLOR : SENDING_COLOR);
        // The viewer hears of a retransmission either way.
        ASSERT_FALSE(viewer.sent.empty());
        EXPECT_EQ(viewer.sent.back(), "resending");
        EXPECT_EQ(std::count(viewer.sent.begin(), viewer.sent.end(), "sending"), c.cwnd / 512);
    }
    install_display(nullptr);
}

TEST_F(Tcp, BackOffKeepsItsValueUntilASampleAndIsCapped)
{
    begin();
    tcp->tcp_rto_val->u.i = 3000000;
    tcp->tcp_granularity = 50000;
    timer_backoff(tcp);
    EXPECT_EQ(tcp->tcp_rto_val->u.i, 4294967);
    EXPECT_EQ(tcp->tcp_t_timer, int(4294966999u / 50000));
    timer_backoff(tcp);
    EXPECT_EQ(tcp->tcp_rto_val->u.i, 4294967);
    // A timeout already above the cap (9 ticks of a 1000 ms granularity)
    // is not shortened by it.
    tcp->tcp_rto_val->u.i = 8999999;
    tcp->tcp_granularity = 999999999;
    timer_backoff(tcp);
    EXPECT_EQ(tcp->tcp_rto_val->u.i, 8999999);
    EXPECT_EQ(tcp->tcp_t_timer, 8);  // 8999998999 ticks: 8 whole granularity ticks
    tcp->tcp_granularity = 50000;

    // Arming for the next segment does not undo the back-off.
    tcp->tcp_rto_val->u.i = 600;
    tcp->tcp_active_retrans_timer = 0;
    arm_retrans_timer(tcp);
    EXPECT_EQ(tcp->tcp_rto_val->u.i, 600);
    EXPECT_EQ(tcp->tcp_t_timer, 11);
}

class FastRecovery : public Tcp {
protected:
    // Sixteen segments sent with cwnd 8192 and snd_una at 0, the timer
    // running with a timeout long enough not to expire meanwhile.
    void outstanding_window(const char *cc = "reno")
    {
        tcp->tcp_option_mask->u.i = 1;
        tcp->tcp_cc_param->p_input(tcp->tcp_cc_param, cc, tcp);
        begin();
        tcp->tcp_snd_cwnd = 8192;
        tcp->tcp_rto_val->u.i = 100000;
        for (int i = 0; i < 20; i++)
            hand_pdu(10);
        run_until(1000000 - 1);
        dlc->got.clear();
    }
    std::string dupack(tick_t at) { return dupack_at(at, 0); }
    // Lets what is under way arrive, for a fresh start in the same test.
    void settle()
    {
        ev_dequeue_by_comp_and_type(tcp, tcp, EV_SEND);
        testing::internal::CaptureStdout();
        run_to_end();
        testing::internal::GetCapturedStdout();
        ev_reset();
    }
    std::string dupack_at(tick_t at, int ack)
    {
        segment(at, 0, ack, 0);
        return run_until(at);
    }
};

TEST_F(FastRecovery, ThreeDuplicatesRetransmitAndInflate)
{
    outstanding_window();
    ASSERT_EQ(tcp->tcp_snd_max, 8192);
    dupack(1000000);
    dupack(1000001);
    std::string out = dupack(1000002);
    EXPECT_NE(out.find("Time: 1000002; RECEIVED dupack, Ack # = 0\n"), std::string::npos);
    EXPECT_NE(out.find("tcp_output called in fast_rexmit: tcp1\n"), std::string::npos);
    EXPECT_EQ(tcp->tcp_snd_ssthresh, 4096);
    EXPECT_EQ(tcp->tcp_snd_cwnd, 4096 + 1536);
    EXPECT_EQ(tcp->tcp_snd_nxt, 8192);
    run_until(1100000);
    ASSERT_EQ(data_segments(), 1);
    EXPECT_EQ(sent()[0]->pk_seq, 0);
    EXPECT_EQ(dlc->got[0].pdu.color, TCP_COLOR);

    out = dupack(1200000);
    EXPECT_NE(out.find("tcpoutput called from fast rexmit + exp increase tcp1\n"),
              std::string::npos);
    EXPECT_EQ(tcp->tcp_snd_cwnd, 6144);
    EXPECT_EQ(tcp->tcp_dupacks, 4);

    // A new acknowledgement after more than three duplicates deflates the
    // window to the threshold, and slow start then adds one segment.
    segment(1300000, 0, 8192, 0);
    run_until(1300000);
    EXPECT_EQ(tcp->tcp_dupacks, 0);
    EXPECT_EQ(tcp->tcp_snd_cwnd, 4096 + 512);
}

TEST_F(FastRecovery, ExactlyThreeDuplicatesAreNotDeflated)
{
    outstanding_window();
    for (tick_t t : {1000000, 1000001, 1000002})
        dupack(t);
    segment(1100000, 0, 8192, 0);
    run_until(1100000);
    EXPECT_EQ(tcp->tcp_snd_cwnd, 5632 + 512 * 512 / 5632);
}

TEST_F(FastRecovery, DuplicatesWithoutTheOptionOrTheTimerAreIgnored)
{
    outstanding_window();
    tcp->tcp_option_mask->u.i = 0;
    for (tick_t t : {1000000, 1000001, 1000002, 1000003})
        dupack(t);
    EXPECT_EQ(tcp->tcp_dupacks, 0);
    EXPECT_EQ(tcp->tcp_snd_cwnd, 8192);
    tcp->tcp_option_mask->u.i = 1;
    tcp->tcp_active_retrans_timer = 0;
    tcp->tcp_dupacks = 2;
    dupack(1000004);
    EXPECT_EQ(tcp->tcp_dupacks, 0);
}

// Holes at 1024 and 2048 after fast recovery began at 0: a new
// acknowledgement short of all that was sent ends Reno's recovery, with
// nothing resent; NewReno resends the next hole at once and stays in
// recovery until everything sent before the loss is acknowledged.
TEST_F(FastRecovery, PartialAcknowledgements)
{
    struct Step {
        int ack;
        bool resends;  // the segment at ack goes out again, at once
        int cwnd;
        bool in_recovery;
    };
    struct Case {
        const char *cc;
        std::vector<Step> steps;
        const char *partial_line;
    };
    const Case cases[] = {
        {"reno", {{1024, false, 4096 + 512, false}, {2048, false, 4608 + 512 * 512 / 4608, false}},
         nullptr},
        {"newreno",
         {{1024, true, 6144 - 1024 + 512, true},
          {2048, true, 5632 - 1024 + 512, true},
          {8192, false, 4096 + 512, false}},  // new data follows at 8192
         "RECEIVED partial ack, Ack # = 1024, recover = 8192\n"},
    };
    for (const Case &c : cases) {
        settle();
        outstanding_window(c.cc);
        tick_t at = 1000000;
        for (int i = 0; i < 4; i++)
            dupack(at++);
        ASSERT_EQ(tcp->tcp_snd_cwnd, 6144) << c.cc;
        run_until(at + 100000);  // the fast retransmission leaves
        at += 200000;
        std::string out;
        for (const Step &s : c.steps) {
            dlc->got.clear();
            std::int64_t resends = tcp->tcp_counters.retransmits_fast;
            segment(at, 0, s.ack, 0);
            // Paced out behind what left before it, the resent segment
            // reaches the data link well within 0.1 ms.
            out += run_until(at + 100000);
            at += 200000;
            EXPECT_EQ(tcp->tcp_counters.retransmits_fast - resends, s.resends ? 1 : 0)
                << c.cc << " " << s.ack;
            if (s.resends) {
                ASSERT_FALSE(dlc->got.empty()) << s.ack;
                EXPECT_EQ(sent()[0]->pk_seq, s.ack);
                EXPECT_EQ(sent()[0]->pk_len, 512);
                EXPECT_EQ(dlc->got[0].pdu.color, TCP_COLOR);
            }
            EXPECT_EQ(tcp->tcp_snd_cwnd, s.cwnd) << c.cc << " " << s.ack;
            EXPECT_EQ(tcp->tcp_in_recovery, s.in_recovery) << c.cc << " " << s.ack;
            // The timer runs on for the data still outstanding.
            EXPECT_EQ(tcp->tcp_active_retrans_timer, 1) << c.cc << " " << s.ack;
        }
        if (c.partial_line)
            EXPECT_NE(out.find(c.partial_line), std::string::npos) << out;
        else
            EXPECT_EQ(out.find("partial ack"), std::string::npos);
        EXPECT_EQ(tcp->tcp_counters.partial_acks, c.partial_line ? 2 : 0);
        // Each resent hole counts as a fast retransmission.
        EXPECT_EQ(tcp->tcp_counters.retransmits_fast, c.partial_line ? 3 : 1);
    }
}

// After a timeout, go-back-N resends segments the receiver already holds,
// and each draws a duplicate: Reno takes three of them for a new loss and
// retransmits again; NewReno knows they belong to the window the timeout
// already dealt with.
TEST_F(FastRecovery, NoSecondFastRetransmitForTheSameWindow)
{
    for (const char *cc : {"reno", "newreno", "cubic"}) {
        settle();
        outstanding_window(cc);
        tcp->tcp_t_timer = 1;
        std::string out = run_until(1000000);
        ASSERT_NE(out.find("retransmit timeout"), std::string::npos) << cc;
        segment(1100000, 0, 512, 0);
        run_until(1100000);
        out.clear();
        for (tick_t t = 1200000; t < 1200003; t++)
            out += dupack_at(t, 512);
        bool again = out.find("tcp_output called in fast_rexmit") != std::string::npos;
        EXPECT_EQ(again, std::string(cc) == "reno") << cc;
    }
}

// What a viewer hears of fast recovery, from a window of 16 segments with
// snd_una at 0: the moment it begins and the moment it ends, once each,
// whatever else the acknowledgements do meanwhile. Steps: 'd' a duplicate
// of ack, 'a' a new acknowledgement of ack, 't' the timer left to expire
// at the next tick (every 50 us) after at.
TEST_F(FastRecovery, ViewerHearsWhereRecoveryBeginsAndEnds)
{
    struct Calls : Display {
        std::vector<std::string> got;
        void fast_recovery(int node, tick_t t, bool on) override
        {
            got.push_back(std::string(on ? "on " : "off ") + std::to_string(t) + " node " +
                          std::to_string(node));
        }
    } viewer;
    struct Step {
        char what;
        tick_t at;
        int ack;
    };
    struct Case {
        const char *name, *cc;
        std::vector<Step> steps;
        std::vector<std::string> want;
    };
    const std::vector<Step> three = {{'d', 1000000, 0}, {'d', 1000001, 0}, {'d', 1000002, 0}};
    auto then = [&](std::vector<Step> more) {
        std::vector<Step> all = three;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const Case cases[] = {
        // Reno ends at the first new acknowledgement, even a partial one.
        {"reno: first new ack",
         "reno",
         then({{'d', 1000003, 0}, {'a', 1200000, 1024}, {'a', 1400000, 2048}}),
         {"on 1000002 node 1", "off 1200000 node 1"}},
        // NewReno stays through partial acknowledgements.
        {"newreno: ack of all that was sent",
         "newreno",
         then({{'d', 1000003, 0},
               {'a', 1200000, 1024},
               {'a', 1400000, 2048},
               {'a', 1600000, 8192},
               {'a', 1800000, 8704}}),
         {"on 1000002 node 1", "off 1600000 node 1"}},
        {"reno: timeout",
         "reno",
         then({{'t', 1000100, 0}}),
         {"on 1000002 node 1", "off 1050000 node 1"}},
        {"newreno: timeout after a partial ack",
         "newreno",
         then({{'a', 1200000, 1024}, {'t', 1200100, 0}}),
         {"on 1000002 node 1", "off 1250000 node 1"}},
        // An acknowledgement from before snd_una starts Reno's count of
        // duplicates again: nothing is left to deflate. NewReno goes on.
        {"reno: stale ack",
         "reno",
         then({{'d', 1100000, -512}, {'a', 1200000, 1024}}),
         {"on 1000002 node 1", "off 1100000 node 1"}},
        {"newreno: stale ack", "newreno", then({{'d', 1100000, -512}}), {"on 1000002 node 1"}},
        // Neither two duplicates, nor a timeout outside recovery, nor the
        // duplicates that go-back-N draws for NewReno make a call.
        {"reno: two duplicates",
         "reno",
         {{'d', 1000000, 0}, {'d', 1000001, 0}, {'a', 1200000, 1024}, {'t', 1200100, 0}},
         {}},
        {"newreno: duplicates after a timeout",
         "newreno",
         {{'t', 1000000, 0},
          {'a', 1100000, 512},
          {'d', 1200000, 512},
          {'d', 1200001, 512},
          {'d', 1200002, 512},
          {'d', 1200003, 512}},
         {}},
    };
    install_display(&viewer);
    for (const Case &c : cases) {
        settle();
        viewer.got.clear();
        outstanding_window(c.cc);
        for (const Step &s : c.steps) {
            switch (s.what) {
            case 'd':
                dupack_at(s.at, s.ack);
                break;
            case 'a':
                segment(s.at, 0, s.ack, 0);
                run_until(s.at);
                break;
            case 't':
                tcp->tcp_t_timer = 1;
                run_until(s.at + 50000);
                break;
            }
        }
        EXPECT_EQ(viewer.got, c.want) << c.name;
        EXPECT_EQ(tcp->tcp_in_recovery, c.want.size() == 1) << c.name;
    }
    install_display(nullptr);
}

// Limited transmit (option bit 8 with bit 1): the first two duplicates
// each let one segment of new data out, as long as the peer's window
// allows and no more than the window plus two segments is outstanding.
// The window does not move, and the third duplicate's threshold is half
// of it, not of what limited transmit sent beyond it.
TEST_F(FastRecovery, LimitedTransmit)
{
    struct Case {
        const char *what;
        const char *cc;
        int options, cwnd, snd_wnd;
        std::vector<int> sent;  // sequence numbers on duplicates 1 and 2
        int ssthresh;
    };
    const Case cases[] = {
        {"reno", "reno", 9, 8192, 65535, {8192, 8704}, 4096},
        {"newreno", "newreno", 9, 8192, 65535, {8192, 8704}, 4096},
        {"without bit 8", "reno", 1, 8192, 65535, {}, 4096},
        {"two beyond the window", "newreno", 9, 7680, 65535, {8192}, 3584},
        {"the peer's window", "reno", 9, 8192, 8704, {8192}, 4096},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        settle();
        outstanding_window(c.cc);  // 0 to 8192 sent, four more segments buffered
        tcp->tcp_option_mask->u.i = c.options;
        tcp->tcp_snd_cwnd = c.cwnd;
        tcp->tcp_snd_wnd = c.snd_wnd;
        for (tick_t at : {1000000, 1100000}) {
            dupack(at);
            EXPECT_EQ(tcp->tcp_snd_cwnd, c.cwnd) << at;
        }
        run_until(1200000);
        std::vector<int> seqs;
        for (const Arrival &a : dlc->got) {
            seqs.push_back(a.pdu.u.t_pdu.tcp_hdr.pk_seq);
            EXPECT_EQ(a.pdu.color, SENDING_COLOR);  // new data
        }
        EXPECT_EQ(seqs, c.sent);
        EXPECT_EQ(tcp->tcp_counters.limited_transmits, std::int64_t(c.sent.size()));
        EXPECT_EQ(tcp->tcp_counters.retransmits_fast + tcp->tcp_counters.retransmits_timeout, 0);

        dlc->got.clear();
        dupack(1200000);
        run_until(1300000);
        ASSERT_EQ(data_segments(), 1);
        EXPECT_EQ(sent()[0]->pk_seq, 0);  // the fast retransmission
        EXPECT_EQ(tcp->tcp_snd_ssthresh, c.ssthresh);
        EXPECT_EQ(tcp->tcp_ssthresh_log->u.i, c.ssthresh);
        EXPECT_EQ(tcp->tcp_snd_cwnd, c.ssthresh + 3 * 512);
    }
}

// CUBIC at a loss: the threshold and the window keep seven tenths of the
// window (two segments at the least), and W_max is the window, or less
// when the loss comes a segment or more below the last W_max (fast
// convergence). Recovery then inflates as NewReno's.
TEST_F(FastRecovery, CubicLossKeepsSevenTenthsAndConvergesFast)
{
    struct Case {
        const char *what;
        double last_w_max;
        int cwnd, ssthresh, w_max;
    };
    const Case cases[] = {
        {"the first loss", 0, 8192, 5734, 8192},
        {"below the last W_max", 10240, 8192, 5734, 6963},  // 8192 x 0.85
        {"a segment below the last W_max", 8704, 8192, 5734, 6963},
        // Less than a segment below: the same path's limit, met by a
        // window that grew a little differently, not a newcomer.
        {"a few bytes below the last W_max", 8703, 8192, 5734, 8192},
        {"at the last W_max", 8192, 8192, 5734, 8192},
        {"above the last W_max", 6000, 8192, 5734, 8192},
        {"a window of two segments", 0, 1024, 1024, 1024},
    };
    for (const Case &c : cases) {
        settle();
        outstanding_window("cubic");
        tcp->tcp_cubic.w_max = c.last_w_max;
        tcp->tcp_snd_cwnd = c.cwnd;
        for (tick_t t : {1000000, 1000001, 1000002})
            dupack(t);
        EXPECT_TRUE(tcp->tcp_in_recovery) << c.what;
        EXPECT_EQ(tcp->tcp_counters.retransmits_fast, 1) << c.what;
        EXPECT_EQ(tcp->tcp_snd_ssthresh, c.ssthresh) << c.what;
        EXPECT_EQ(tcp->tcp_snd_cwnd, c.ssthresh + 1536) << c.what;
        EXPECT_EQ(tcp->tcp_wmax_log->u.i, c.w_max) << c.what;
    }
}

class Cubic : public FastRecovery {
protected:
    // Losses of the segments at 0 and 1024 from a window of 16 segments,
    // repaired as NewReno repairs them: the fast retransmit, a partial
    // acknowledgement that resends 1024, and the acknowledgement of all 16
    // that ends recovery at 1.4 s. Gives what that last one printed.
    std::string recover(const char *cc)
    {
        settle();
        // Acknowledgements come as far as 50 ms apart: no timeout meanwhile.
        tcp->tcp_min_rto_param->u.d = 1000;
        outstanding_window(cc);
        for (tick_t t : {1000000, 1000001, 1000002, 1000003})
            dupack(t);
        run_until(1100000);
        dlc->got.clear();
        segment(1200000, 0, 1024, 0);
        run_until(1300000);
        EXPECT_EQ(tcp->tcp_counters.partial_acks, 1) << cc;
        EXPECT_EQ(data_segments(), 1) << cc;  // the segment at 1024, at once
        EXPECT_TRUE(tcp->tcp_in_recovery) << cc;
        segment(recovered, 0, 8192, 0);
        std::string out = run_until(recovered);
        // The round-trip estimate starts again: the second the loss took
        // is no round trip of the acknowledgements that follow.
        tcp->tcp_srtt = 0;
        return out;
    }
    // Acknowledges the next segment at `at`, the application having handed
    // over two more, so that the window stays full: a segment is then
    // acknowledged a window of acknowledgements after it left, and the
    // round trip measured is the one the window sees, as on a path.
    void ack_one(tick_t at)
    {
        hand_pdu(at - 2);
        hand_pdu(at - 2);
        run_until(at - 1);
        ASSERT_TRUE(seq_lt(tcp->tcp_snd_una, tcp->tcp_snd_max)) << at;
        segment(at, 0, seq_add(tcp->tcp_snd_una, 512), 0);
        run_until(at);
    }
    // Segments gained per window of n acknowledgements, gap apart.
    double gain_per_window(int n, tick_t gap)
    {
        const int from = tcp->tcp_snd_cwnd;
        double windows = 0;
        for (int i = 0; i < n; i++) {
            windows += 512.0 / tcp->tcp_snd_cwnd;
            ack_one(recovered + tick_t(i + 1) * gap);
        }
        return (tcp->tcp_snd_cwnd - from) / 512.0 / windows;
    }
    static constexpr tick_t recovered = 1400000;
};

// Recovery over, the first acknowledgement in congestion avoidance begins
// the epoch: W_cubic starts from the window there, 5734 bytes, and comes
// back to W_max, 8192, after K = cbrt((8192 - 5734) / (0.4 x 512)) s.
TEST_F(Cubic, RecoveryAsNewRenoThenAnEpoch)
{
    std::string out = recover("cubic");
    EXPECT_FALSE(tcp->tcp_in_recovery);
    EXPECT_NE(out.find("Time: 1400000; tcp1: CUBIC epoch, cwnd = 5734, W_max = 8192, K = "
                       "2289553 us\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(tcp->tcp_counters.cubic_epochs, 1);
    EXPECT_EQ(tcp->tcp_k_log->u.i, 2289553);
    EXPECT_EQ(tcp->tcp_wmax_log->u.i, 8192);
    EXPECT_EQ(tcp->tcp_snd_ssthresh, 5734);
    // The ack that ends recovery counts as two segments, not the sixteen it
    // covers: the window moves by a fraction of a segment, not by a round
    // trip's growth.
    EXPECT_GT(tcp->tcp_snd_cwnd, 5734);
    EXPECT_LT(tcp->tcp_snd_cwnd, 5734 + 100);
}

// The two regions of congestion avoidance. Acknowledgements a microsecond
// apart leave W_cubic where it began, and the window grows as Reno's
// estimate does: alpha = 3 x 0.3 / 1.7 = 0.53 segments per window of
// acknowledgements, about half of NewReno's one. Acknowledgements spread
// over K seconds bring the window back to W_max along the cubic, where
// Reno's estimate would have gained two segments.
TEST_F(Cubic, RenoFriendlyRegionAndTheCubic)
{
    recover("newreno");
    EXPECT_NEAR(gain_per_window(40, 1000), 1.0, 0.05);
    recover("cubic");
    EXPECT_NEAR(gain_per_window(40, 1000), 0.53, 0.03);
    // Without the region the window keeps to the cubic, which has not
    // moved in those 40 us.
    tcp->tcp_reno_friendly->u.i = 0;
    recover("cubic");
    EXPECT_NEAR(gain_per_window(40, 1000), 0.0, 0.03);
    tcp->tcp_reno_friendly->u.i = 1;

    recover("cubic");
    const double k = 2.289553, c = 0.4 * 512;
    const tick_t gap = 50000000;  // 50 ms
    // A window of about 12 acknowledgements 50 ms apart: a round trip of
    // 600 ms, which the estimate would take many samples to learn.
    tcp->tcp_srtt = 8 * 12000;
    for (tick_t at = recovered + gap; at <= recovered + tick_t(k * 1e9) + gap; at += gap) {
        ack_one(at);
        const double t = double(at - recovered) / 1e9;
        const double w_cubic = c * (t - k) * (t - k) * (t - k) + 8192;
        EXPECT_NEAR(tcp->tcp_snd_cwnd, w_cubic, 512) << "at " << t << " s";
    }
    EXPECT_NEAR(tcp->tcp_snd_cwnd, 8192, 512);
}

// A timeout leaves 0.7 of the window as the threshold, and the slow start
// after it runs up to there; the epoch that follows has no W_max of its
// own to come back to, so it takes its first window and K = 0.
TEST_F(Cubic, TimeoutThenAnEpochFromItsOwnWindow)
{
    outstanding_window("cubic");
    tcp->tcp_t_timer = 1;
    ASSERT_NE(run_until(1000000).find("retransmit timeout"), std::string::npos);
    EXPECT_EQ(tcp->tcp_snd_ssthresh, 5734);
    EXPECT_EQ(tcp->tcp_snd_cwnd, 512);
    EXPECT_EQ(tcp->tcp_wmax_log->u.i, 8192);
    tick_t at = 1100000;
    for (int cwnd = 512; cwnd < 5734; cwnd += 512) {
        EXPECT_EQ(tcp->tcp_snd_cwnd, cwnd);
        EXPECT_EQ(tcp->tcp_counters.cubic_epochs, 0);
        segment(at, 0, tcp->tcp_snd_una + 512, 0);
        run_until(at);
        at += 100000;
    }
    const int first = tcp->tcp_snd_cwnd;  // 6144: past the threshold
    segment(at, 0, tcp->tcp_snd_una + 512, 0);
    EXPECT_NE(run_until(at).find("CUBIC epoch, cwnd = 6144, W_max = 6144, K = 0 us"),
              std::string::npos);
    EXPECT_EQ(first, 6144);
    EXPECT_EQ(tcp->tcp_counters.cubic_epochs, 1);
    EXPECT_EQ(tcp->tcp_wmax_log->u.i, 6144);
    EXPECT_EQ(tcp->tcp_k_log->u.i, 0);
}

TEST_F(Tcp, SlowStartUpToTheSendWindow)
{
    begin();
    std::vector<int> windows;
    for (int i = 0; i < 130; i++) {
        slow_start(tcp);
        windows.push_back(tcp->tcp_snd_cwnd);
    }
    EXPECT_EQ(windows[0], 1024);
    EXPECT_EQ(windows[1], 1536);
    EXPECT_EQ(windows[125], 65024);
    EXPECT_EQ(windows[126], 65535);
    EXPECT_EQ(windows.back(), 65535);
    // Above the threshold with a larger send window: 512 x 512 / window.
    tcp->tcp_snd_wnd = 1 << 20;
    tcp->tcp_snd_cwnd = 65535;
    slow_start(tcp);
    EXPECT_EQ(tcp->tcp_snd_cwnd, 65535 + 4);
}

// Congestion avoidance adds about a segment per window of acknowledgements
// at every size: above 512 x 512 bytes, where one acknowledgement's share
// is less than a byte, too, instead of stopping there for good.
TEST_F(Tcp, CongestionAvoidanceGrowsAtEveryWindow)
{
    const struct {
        int cwnd, gain;  // a window's growth over its acknowledgements
    } cases[] = {
        {65535, 4 + 126 * 3},      // 4 bytes, then 3 once above 65536, as always
        {262144, 512},             // one byte each
        {262145, 512},             // a share below a byte
        {1000000, 512},
        {(65535 << 14) - 600000, 512},
    };
    for (const auto &c : cases) {
        begin();
        tcp->tcp_snd_wnd = 65535 << 14;
        tcp->tcp_snd_ssthresh = 2 * 512;
        tcp->tcp_snd_cwnd = c.cwnd;
        for (int acks = c.cwnd / 512; acks > 0; acks--)
            slow_start(tcp);
        EXPECT_NEAR(tcp->tcp_snd_cwnd - c.cwnd, c.gain, 2) << c.cwnd;
    }
}

TEST_F(Tcp, ReleasingHalfAnEntry)
{
    begin();
    tcp->tcp_snd_cwnd = 0;
    hand_pdu(10);
    hand_pdu(10);
    run_until(10);
    free_acked_data(tcp, 256);
    auto *head = reinterpret_cast<const send_buf *>(tcp->tcp_send_queue->q_head->qe_data);
    EXPECT_EQ(head->offset, 256);
    EXPECT_EQ(head->len, 256);
    EXPECT_EQ(tcp->tcp_send_queue_size, 768);
    free_acked_data(tcp, 512);
    head = reinterpret_cast<const send_buf *>(tcp->tcp_send_queue->q_head->qe_data);
    EXPECT_EQ(head->offset, 768);
    EXPECT_EQ(head->len, 256);
    run_until(10);
    EXPECT_EQ(count(EV_APP_READY), 3);  // start, then each release below the window
}

TEST_F(Tcp, SegmentStartingInsideAnEntryTakesThatEntry)
{
    begin();
    tcp->tcp_snd_cwnd = 0;
    hand_pdu(10);
    hand_pdu(10);
    run_until(10);
    PDU_TYPE *p = pdu_alloc();
    Get_pdu_from_send_queue(tcp, p, 700);
    EXPECT_STREQ(p->u.t_pdu.a_pdu.data, "unit 1");
    pdu_free(p);
}

// The send buffer keeps a unit's data only up to its last byte that is
// not zero, in entries of a few sizes that are reused: a segment still
// carries its unit byte for byte, whatever the size of the entry and
// whatever an entry held before.
TEST_F(Tcp, SegmentsCarryTheirUnitsByteForByte)
{
    begin();
    tcp->tcp_snd_cwnd = 0;  // everything stays in the send buffer
    using Bytes = std::vector<std::pair<int, char>>;  // position, value
    const std::vector<std::vector<Bytes>> rounds = {
        {{}, {{0, 'M'}, {15, 'e'}}, {{23, 1}}, {{24, 2}}, {{79, 3}}, {{80, 4}},
         {{0, 5}, {300, 6}}, {{511, 7}}},
        // Each shorter than one of the first round, in the entry it left.
        {{{5, 'a'}}, {{60, 'b'}}, {{100, 'c'}}, {}, {{24, 'd'}}},
    };
    int offset = 0;
    for (const auto &units : rounds) {
        std::vector<A_PDU_TYPE> handed;
        for (std::size_t i = 0; i < units.size(); i++) {
            PDU_TYPE *p = pdu_alloc();
            std::memset(p, 0, sizeof *p);
            p->type = APP_PDU;
            A_PDU_TYPE &unit = p->u.a_pdu;
            unit.snode = 1;
            unit.dnode = 2 + int(i);
            unit.len = 512;
            for (auto [at, value] : units[i])
                unit.data[at] = value;
            handed.push_back(unit);
            deliver(app, 10 + i, p);  // in this order
        }
        run_until(10 + handed.size());
        for (std::size_t i = 0; i < handed.size(); i++, offset += 512) {
            PDU_TYPE *seg = pdu_alloc();
            std::memset(seg, 0xAB, sizeof *seg);  // every byte must be written
            Get_pdu_from_send_queue(tcp, seg, offset);
            EXPECT_EQ(std::memcmp(&seg->u.t_pdu.a_pdu, &handed[i], sizeof handed[i]), 0)
                << "the unit at offset " << offset;
            pdu_free(seg);
        }
        free_acked_data(tcp, int(handed.size()) * 512);  // the entries go back for reuse
    }
}

TEST_F(Tcp, ReceiverDeliversInOrderAndAcknowledges)
{
    begin();
    segment(100, 0, 0, 512);
    std::string out = run_until(200);
    EXPECT_EQ(out, "Time: 100; tcp1 ; At tcp_input, Rvc Seq # = 0, Pkt Len = 512\n"
                   "Time: 100; tcp1, After process_ack, Rvc Seq # = 0, Pkt Len = 512\n"
                   "Time: 100; Sending normal ack, Rvc Seq # = 512, Pkt Len = 512\n"
                   "Time: 100, tcp1; output pkt, Packet length = 0, pk_seq = 0, pk_ack = 512\n");
    ASSERT_EQ(app->got.size(), 1u);
    EXPECT_EQ(app->got[0].time, 110u);
    EXPECT_EQ(app->got[0].pdu.type, APP_PDU);
    EXPECT_STREQ(app->got[0].pdu.u.a_pdu.data, "payload 0");
    ASSERT_EQ(dlc->got.size(), 1u);
    EXPECT_EQ(dlc->got[0].pdu.color, ACK_COLOR);
    EXPECT_EQ(sent()[0]->pk_ack, 512);
    EXPECT_EQ(sent()[0]->pk_len, 0);
    // A pure acknowledgement is answered by one more, since data came in.
    segment(300, 0, 0, 0);
    out = run_until(2000);
    EXPECT_NE(out.find("Time: 300; PKt length <= 0 !!, Rvc Seq # = 512, Pkt Len = 0\n"),
              std::string::npos);
    EXPECT_EQ(dlc->got.size(), 2u);
}

TEST_F(Tcp, Resequencing)
{
    struct Case {
        int options;
        int acks_after_gap_filled;
        std::vector<std::string> delivered;
    };
    for (const Case &c : {Case{1, 1536, {"payload 0", "payload 512", "payload 1024"}},
                          Case{0, 1024, {"payload 0", "payload 512"}}}) {
        ev_reset();
        app->got.clear();
        dlc->got.clear();
        tcp->tcp_option_mask->u.i = c.options;
        begin();
        segment(100, 0, 0, 512);
        segment(200, 1024, 0, 512);
        std::string out = run_until(5000);
        EXPECT_NE(out.find("Time: 200; sending dupacks, Seq # = 1024\n"), std::string::npos);
        EXPECT_EQ(sent().back()->pk_ack, 512);  // a duplicate
        segment(6000, 512, 0, 512);
        run_until(10000);
        EXPECT_EQ(sent().back()->pk_ack, c.acks_after_gap_filled) << c.options;
        std::vector<std::string> got;
        for (const Arrival &a : app->got)
            got.push_back(a.pdu.u.a_pdu.data);
        EXPECT_EQ(got, c.delivered) << c.options;
    }
}

TEST_F(Tcp, DuplicatesInTheResequencingQueue)
{
    tcp->tcp_option_mask->u.i = 1;
    begin();
    segment(100, 512, 0, 512);
    segment(101, 512, 0, 512);
    segment(102, 1536, 0, 512);
    run_until(150);
    EXPECT_EQ(tcp->tcp_reseq_queue->q_len, 3);
    EXPECT_EQ(tcp->tcp_ooq_bytes, 1536);
    segment(200, 0, 0, 512);
    std::string out = run_until(250);
    EXPECT_NE(out.find("Error: trimming error 1 \n"), std::string::npos);
    EXPECT_EQ(app->got.size(), 2u);  // 0 and one copy of 512
    EXPECT_EQ(tcp->tcp_rcv_nxt, 1024);
    EXPECT_EQ(tcp->tcp_reseq_queue->q_len, 1);  // 1536 waits for 1024
}

TEST_F(Tcp, TrimmingAtBothEnds)
{
    struct Case {
        int rcv_nxt, seq, len;
        const char *line;  // null: kept
        int dropped;
    };
    const Case cases[] = {
        {512, 0, 512, "Trim packet 1: tcp1: pkt_seq = 0; rcv_nxt = 512\n", 512},
        {512, 256, 512, "Trim packet 1: tcp1: pkt_seq = 256; rcv_nxt = 512\n", 512},
        {0, 65023, 512, nullptr, 0},  // last byte 65534: inside the window
        {0, 65024, 512, "Trim packet 2: tcp1: pkt_seq = 65024; rcv_nxt = 0\n", 512},
    };
    for (const Case &c : cases) {
        begin();
        tcp->tcp_rcv_nxt = c.rcv_nxt;
        PDU_TYPE *p = make_segment(2, 1, c.seq, 0, c.len);
        testing::internal::CaptureStdout();
        trim_pkt(tcp, p);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, c.line ? c.line : "") << c.seq;
        EXPECT_EQ(p->u.t_pdu.tcp_hdr.pk_len, c.line ? 0 : c.len) << c.seq;
        EXPECT_EQ(tcp->tcp_dropped_bytes, c.dropped) << c.seq;
        pdu_free(p);
    }
}

// The region is on or off; anything else is reported, and the region is on.
TEST_F(Tcp, RenoFriendlySetting)
{
    const struct {
        int value, used;
        const char *diagnostics;
    } cases[] = {
        {1, 1, ""},
        {0, 0, ""},
        {2, 1, "tcp1 0 CUBIC Reno-friendly region = 2 is not usable, using 1\n"},
        {-1, 1, "tcp1 0 CUBIC Reno-friendly region = -1 is not usable, using 1\n"},
    };
    for (const auto &c : cases) {
        tcp->tcp_reno_friendly->u.i = c.value;
        testing::internal::CaptureStderr();
        begin();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.diagnostics) << c.value;
        EXPECT_EQ(tcp->tcp_reno_friendly->u.i, c.used) << c.value;
    }
}

TEST_F(Tcp, DelayedAckSetting)
{
    struct Case {
        double ms;
        tick_t ticks;
        std::string diagnostics;
    };
    const Case cases[] = {
        {0, 0, ""},
        {40, 40000000, ""},
        {0.2, 200000, ""},  // exact, not 1000000m - 1 as msecs_to_ticks gives
        {500, 500000000, ""},
        {-1, 0, "tcp1 0 Delayed ACK (ms) = -1 is not usable, using 0\n"},
        {NAN, 0, "tcp1 0 Delayed ACK (ms) = nan is not usable, using 0\n"},
        {501, 0, "tcp1 0 Delayed ACK (ms) = 501 is not usable, using 0\n"},
        {1e300, 0, "tcp1 0 Delayed ACK (ms) = 1e+300 is not usable, using 0\n"},
    };
    for (const Case &c : cases) {
        tcp->tcp_delack_param->u.d = c.ms;
        testing::internal::CaptureStderr();
        begin();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.diagnostics) << c.ms;
        EXPECT_EQ(tcp->tcp_delack_ticks, c.ticks) << c.ms;
    }
}

// Which arrivals are acknowledged at once, with option bit 1 (out-of-order
// segments kept). With a delay: every second full-sized segment, a segment
// out of order, one that fills all or part of a hole, and a copy of data
// already received; a first segment waits. Without one, every segment is
// acknowledged at once and no timer is ever queued.
TEST_F(Tcp, DelayedAcknowledgementsThatLeaveAtOnce)
{
    struct Arrival {
        int seq;
        int ack;  // the ack sent at once; -1: none
    };
    struct Case {
        const char *what;
        double delay_ms;
        std::vector<Arrival> arrivals;
    };
    const Case cases[] = {
        {"no delay", 0, {{0, 512}, {512, 1024}, {1024, 1536}}},
        {"every second segment", 40, {{0, -1}, {512, 1024}, {1024, -1}, {1536, 2048}}},
        {"out of order", 40, {{0, -1}, {1024, 512}, {1536, 512}}},
        {"filling a hole", 40, {{1024, 0}, {512, 0}, {0, 1536}}},
        {"filling part of a hole", 40, {{1024, 0}, {0, 512}, {512, 1536}}},
        {"a copy of received data", 40, {{0, -1}, {512, 1024}, {0, 1024}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ev_reset();
        dlc->got.clear();
        tcp->tcp_option_mask->u.i = 1;
        tcp->tcp_delack_param->u.d = c.delay_ms;
        begin();
        tick_t at = 1000;
        for (const Arrival &a : c.arrivals) {
            std::size_t before = dlc->got.size();
            segment(at, a.seq, 0, 512);
            run_until(at + 100);
            if (a.ack < 0) {
                EXPECT_EQ(dlc->got.size(), before) << a.seq;
            } else {
                ASSERT_EQ(dlc->got.size(), before + 1) << a.seq;
                EXPECT_EQ(dlc->got.back().time, at + 10);
                EXPECT_EQ(sent().back()->pk_len, 0);
                EXPECT_EQ(sent().back()->pk_ack, a.ack) << a.seq;
            }
            EXPECT_LE(queued_ack_timers(), c.delay_ms > 0 ? 1 : 0) << a.seq;
            at += 10000;  // the line is idle again
        }
    }
    tcp->tcp_delack_param->u.d = 0;
}

// A held ack leaves when the delay has passed since the first data it
// covers, to the nanosecond and not at a granularity tick, with a trace
// line of its own. One timer event at a time: the one queued for the first
// held ack, finding the next one due later, waits for that.
TEST_F(Tcp, DelayedAckTimer)
{
    tcp->tcp_delack_param->u.d = 40;
    begin();
    segment(1000, 0, 0, 512);     // held until 40001000
    segment(2000, 512, 0, 512);   // the second: acknowledged at once
    segment(3000, 1024, 0, 512);  // held until 40003000
    run_until(3000);
    ASSERT_EQ(dlc->got.size(), 1u);
    EXPECT_EQ(sent()[0]->pk_ack, 1024);
    EXPECT_EQ(queued_ack_timers(), 1);
    EXPECT_EQ(run_until(40003000 - 1), "");
    EXPECT_EQ(dlc->got.size(), 1u);
    EXPECT_EQ(queued_ack_timers(), 1);
    EXPECT_EQ(run_until(40003000),
              "Time: 40003000; SENDING delayed ack, Ack # = 1536\n"
              "Time: 40003000, tcp1; output pkt, Packet length = 0, pk_seq = 0, pk_ack = 1536\n");
    EXPECT_EQ(queued_ack_timers(), 0);
    run_until(40003010);
    ASSERT_EQ(dlc->got.size(), 2u);
    EXPECT_EQ(dlc->got[1].time, 40003010u);
    EXPECT_EQ(sent()[1]->pk_ack, 1536);
    const TcpCounters &n = tcp->tcp_counters;
    EXPECT_EQ(n.segments_received, 3);
    EXPECT_EQ(n.acks_sent, 2);
    EXPECT_EQ(n.delayed_acks, 1);
}

// A data segment carries the held ack: nothing is sent on its own, and the
// timer then finds nothing to send. A pure ack from the peer is not
// answered either (without a delay every output pass after data came in
// begins with an ack).
TEST_F(Tcp, DataCarriesTheDelayedAck)
{
    tcp->tcp_delack_param->u.d = 40;
    begin();
    tcp->tcp_rto_val->u.i = 100000000;  // no timeout in this test
    segment(1000, 0, 0, 512);
    run_until(1000);
    hand_pdu(2000);
    run_until(2100);
    ASSERT_EQ(dlc->got.size(), 1u);
    EXPECT_EQ(sent()[0]->pk_len, 512);
    EXPECT_EQ(sent()[0]->pk_ack, 512);
    segment(3000, 512, 512, 0);  // acknowledges the data
    std::string out = run_until(50000000);
    EXPECT_EQ(out.find("delayed ack"), std::string::npos) << out;
    EXPECT_EQ(dlc->got.size(), 1u);
    EXPECT_EQ(tcp->tcp_counters.delayed_acks, 0);
    EXPECT_EQ(queued_ack_timers(), 0);
}

TEST_F(Tcp, CorruptedSegmentsAreDroppedSilently)
{
    begin();
    segment(100, 0, 0, 512, 1);
    std::string out = run_until(200);
    EXPECT_EQ(out, "");
    EXPECT_EQ(tcp->tcp_rcv_nxt, 0);
    EXPECT_TRUE(dlc->got.empty());
    EXPECT_TRUE(app->got.empty());
}

TEST_F(Tcp, MissingNeighborsAreReportedOnce)
{
    remove_neighbor(tcp, app);
    remove_neighbor(tcp, dlc);
    testing::internal::CaptureStderr();
    begin();
    hand_pdu(10);
    hand_pdu(20);
    segment(100, 0, 0, 512);
    segment(200, 512, 0, 512);
    run_until(300);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tcp1 0 no application attached\n"
              "tcp1 10 no data-link layer attached\n");
    join(tcp, app);
    join(tcp, dlc);
}

TEST_F(Tcp, UnknownSourcesAndCodes)
{
    begin();
    PDU_TYPE *p = make_segment(2, 1, 0, 0, 512);
    testing::internal::CaptureStdout();
    tcp_layer_action(nullptr, tcp, EV_RECEIVE, p, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Don't know where the packet is from\n");
    EXPECT_EQ(tcp_layer_action(nullptr, tcp, 0x7777, nullptr, nullptr), nullptr);
    // A third neighbor, or one of the wrong class, is refused.
    Recorder *phy = make_recorder("phy1", PHY_CLASS);
    testing::internal::CaptureStderr();
    EXPECT_EQ(tcp_layer_action(nullptr, tcp, EV_NEIGHBOR, nullptr, reinterpret_cast<caddr_t>(phy)),
              nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tcp1 0 cannot attach more than 2 neighbors\n");
    destroy_recorder(phy);
}


// Sequence numbers wrap as TCP's do: a connection whose numbers start just
// below 2^31 (where a signed number turns negative) or just below 2^32
// (where it comes back to 0) runs exactly as one that starts from 0, event
// for event; only the numbers differ.
struct WrapRun {
    std::vector<TcpCounters> counters;     // every TCP's, in world order
    std::vector<std::int64_t> delivered;   // by the first receiver, at each millisecond
    std::vector<int> rcv_nxt;              // its rcv_nxt, at each millisecond
};

WrapRun run_with_initial_sequence(const char *world, int initial, int millis)
{
    std::ifstream in(std::string(LAYERSIM_WORLDS) + "/" + world);
    std::stringstream text;
    text << in.rdbuf();
    start_simulator();
    tcp_set_initial_sequence(initial);
    Loaded w = load_world(text.str());
    Tolm_srandom(7);
    trace_enable(false);
    sim_reset(w.comps);
    sim_start(w.comps);
    auto *receiver = reinterpret_cast<TCPConnectiont *>(named(w.comps, "tcp2"));
    WrapRun r;
    for (int ms = 1; ms <= millis; ms++) {
        ev_fire_before_time(tick_t(ms) * 1000000);
        r.delivered.push_back(receiver->tcp_counters.bytes_delivered);
        r.rcv_nxt.push_back(receiver->tcp_rcv_nxt);
    }
    for (Component *c : chain<Component>(w.comps->l_head))
        if (c->co_class == TCP_CLASS)
            r.counters.push_back(reinterpret_cast<TCPConnectiont *>(c)->tcp_counters);
    trace_enable(true);
    tcp_set_initial_sequence(0);
    free_world(w.comps);
    return r;
}

TEST(SequenceWrap, AConnectionRunsOnAcrossTheWrapExactlyAsFromZero)
{
    constexpr int millis = 40;
    // About 20 ms of data below each wrap at 143 Mbit/s.
    constexpr int before_wrap = 350000;
    struct Case {
        const char *world;
        int initial;
    } const cases[] = {
        {"two-nodes.world", INT_MAX - before_wrap + 1},
        {"two-nodes.world", -before_wrap},
        {"lossy.world", INT_MAX - before_wrap + 1},
        {"lossy.world", -before_wrap},
        {"both-ways.world", INT_MAX - before_wrap / 2 + 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.world) + " from " + std::to_string(c.initial));
        WrapRun from_zero = run_with_initial_sequence(c.world, 0, millis);
        WrapRun shifted = run_with_initial_sequence(c.world, c.initial, millis);
        // The numbers did cross the wrap: their sign changed.
        EXPECT_NE(shifted.rcv_nxt.back() < 0, c.initial < 0);
        EXPECT_EQ(seq_diff(shifted.rcv_nxt.back(), c.initial), from_zero.rcv_nxt.back());
        EXPECT_EQ(shifted.delivered, from_zero.delivered);
        ASSERT_EQ(shifted.counters.size(), from_zero.counters.size());
        for (std::size_t i = 0; i < shifted.counters.size(); i++) {
            const TcpCounters &a = shifted.counters[i], &b = from_zero.counters[i];
            EXPECT_EQ(std::tie(a.bytes_from_app, a.bytes_delivered, a.data_segments,
                               a.retransmits_timeout, a.retransmits_fast, a.timeouts, a.dupacks,
                               a.first_data_sent, a.last_delivery, a.cwnd_min, a.cwnd_max),
                      std::tie(b.bytes_from_app, b.bytes_delivered, b.data_segments,
                               b.retransmits_timeout, b.retransmits_fast, b.timeouts, b.dupacks,
                               b.first_data_sent, b.last_delivery, b.cwnd_min, b.cwnd_max))
                << "TCP " << i;
        }
    }
    // On the lossless link the goodput of the 10 ms after the wrap is that
    // of the 10 ms before it, to within 1%.
    WrapRun r = run_with_initial_sequence("two-nodes.world", INT_MAX - before_wrap + 1, millis);
    int wrap_ms = 0;
    while (wrap_ms < millis && r.rcv_nxt[wrap_ms] >= 0)
        wrap_ms++;
    ASSERT_GE(wrap_ms, 11);
    ASSERT_LE(wrap_ms + 10, millis);
    double before = double(r.delivered[wrap_ms - 1] - r.delivered[wrap_ms - 11]);
    double after = double(r.delivered[wrap_ms + 9] - r.delivered[wrap_ms - 1]);
    EXPECT_GT(before, 0);
    EXPECT_NEAR(after / before, 1.0, 0.01);
}

} // namespace
} // namespace layersim
