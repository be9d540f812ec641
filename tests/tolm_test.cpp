// The front end's script commands on a plain Tcl interpreter (no display):
// their answers and errors, the one-tick rule, the stop time, what the
// program hands the script's procedures, and how names and labels are
// quoted on the way.
#include "display.h"
#include "event.h"
#include "log.h"
#include "pdu.h"
#include "run.h"
#include "sim.h"
#include "support.h"
#include "tolm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <tcl.h>
#include <unistd.h>
#include <vector>

namespace layersim {
namespace {

using namespace testing_support;

// Every procedure the program calls records its name and arguments in
// ::calls, joined by "|", so that each word can be compared as it arrived.
constexpr const char *recording_procs = R"(
    set calls {}
    foreach p {update_time make_icon make_netcloud show_neighbor_relation make_node_dialog
               make_node_space_time make_node_slow_start make_node_seq_num
               st_event ss_event ss_recovery sn_event show_msg} {
        proc $p args "lappend ::calls \[join \[list $p {*}\$args\] |\]"
    }
)";

class Frontend : public testing::Test {
protected:
    Tcl_Interp *interp = nullptr;

    void SetUp() override
    {
        start_simulator();
        interp = Tcl_CreateInterp();
        ASSERT_EQ(Tolm_Init(interp), TCL_OK);
        ASSERT_EQ(Tcl_Eval(interp, recording_procs), TCL_OK);
    }
    void TearDown() override
    {
        tolm_unload();
        install_display(nullptr);
        Tcl_DeleteInterp(interp);
        M.interp = nullptr;
        M.doX = 0;
        M.stoptime = 0xFFFFFFFF;
        M.delay = 0;
        M.filename = nullptr;
    }

    // The command's result, "error: <message>" for a script error. What
    // the run writes to the trace meanwhile is dropped.
    std::string eval(const std::string &script)
    {
        testing::internal::CaptureStdout();
        int code = Tcl_Eval(interp, script.c_str());
        testing::internal::GetCapturedStdout();
        std::string result = Tcl_GetStringResult(interp);
        return code == TCL_OK ? result : "error: " + result;
    }
    std::vector<std::string> calls(const std::string &procedure)
    {
        std::vector<std::string> got;
        Tcl_Obj *list = Tcl_GetVar2Ex(interp, "calls", nullptr, TCL_GLOBAL_ONLY);
        int n = 0;
        Tcl_Obj **items;
        Tcl_ListObjGetElements(interp, list, &n, &items);
        for (int i = 0; i < n; i++) {
            std::string call = Tcl_GetString(items[i]);
            if (call.rfind(procedure + "|", 0) == 0 || call == procedure)
                got.push_back(call);
        }
        return got;
    }
    void load(const std::string &path)
    {
        Tcl_SetVar(interp, "Mfilename", path.c_str(), TCL_GLOBAL_ONLY);
        ASSERT_EQ(eval("tolm_load"), "File " + path + " loaded");
    }
    // Lets every tick that is due after ms fire; gives the number of ticks.
    // Tests that count ticks exactly use a delay well above the time one
    // tick takes, so that a tick armed by another cannot fall due in the
    // same wait however busy the machine is.
    int tick_for(int ms)
    {
        std::size_t before = calls("update_time").size();
        usleep(ms * 1000);
        testing::internal::CaptureStdout();
        while (Tcl_DoOneEvent(TCL_TIMER_EVENTS | TCL_DONT_WAIT))
            ;
        testing::internal::GetCapturedStdout();
        return int(calls("update_time").size() - before);
    }
};

const std::string two_nodes = std::string(LAYERSIM_WORLDS) + "/two-nodes.world";

TEST_F(Frontend, CommandAnswersBeforeAnyNetwork)
{
#define STOP_RANGE \
    "the stop time is a whole number of nanoseconds from 0 to 9223372036854775807, which " \
    "means no stop"
    struct {
        const char *script;
        const char *answer;
    } const cases[] = {
        {"tolm_run", "error: No network loaded"},
        {"tolm_step", "error: No network loaded"},
        {"tolm_save", "error: No file name"},
        {"tolm_load", "No file name"},
        {"tolm_pause", "You have to run it first"},
        {"tolm_resume", "You have to run it first"},
        {"tolm_time", "0.000"},
        {"tolm_delay", "20"},
        {"tolm_delay 0", "20"},
        {"tolm_delay", "1"},
        {"tolm_delay 5000000000", "1"},
        {"tolm_delay", "1073741824"},
        {"tolm_stopTime", "9223372036854775807"},
        {"tolm_stopTime 5000", "9223372036854775807"},
        {"tolm_stopTime", "5000"},
        {"tolm_stopTime -1", "error: " STOP_RANGE},
        {"tolm_stopTime 9223372036854775808", "error: " STOP_RANGE},
        {"tolm_stopTime 12x", "error: " STOP_RANGE},
        {"tolm_stopTime 4294967296", "5000"},  // past the 32 bits the clock once had
        {"tolm_stopTime 9223372036854775807", "4294967296"},
        {"tolm_srandom 7", "7"},
        {"tolm_srandom", "7"},
        {"tolm_srandom junk", "7"},
        {"set Mfilename /no/such.world; tolm_load", "Unable to load file /no/such.world"},
        {"tolm_save", "error: No network loaded"},
        {"tolm_run", "error: No network loaded"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(eval(c.script), c.answer) << c.script;
#undef STOP_RANGE
}

TEST_F(Frontend, RunsOneInstantPerTickWithOneTickPending)
{
    load(two_nodes);
    eval("tolm_delay 40");
    EXPECT_EQ(eval("tolm_run"), "running");
    EXPECT_EQ(eval("tolm_run"), "already running");
    EXPECT_EQ(eval("set Mrunning"), "1");
    // Pausing and resuming, stepping and resuming while a tick is pending
    // must not start more chains: each wait lets exactly one tick fire.
    for (int i = 0; i < 5; i++) {
        eval("tolm_pause");
        eval("tolm_resume");
        eval("tolm_step");
        eval("tolm_resume");
    }
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(tick_for(60), 1);

    EXPECT_EQ(eval("tolm_pause"), "paused");
    EXPECT_EQ(eval("tolm_pause"), "already paused");
    tick_for(60);  // the tick that was pending when the pause came
    EXPECT_EQ(tick_for(60), 0);
    std::string paused_at = eval("tolm_time");

    EXPECT_EQ(eval("tolm_step"), "single step");
    EXPECT_EQ(tick_for(60), 1);
    EXPECT_EQ(tick_for(60), 0);
    EXPECT_NE(eval("tolm_time"), paused_at);

    EXPECT_EQ(eval("tolm_resume"), "running");
    EXPECT_EQ(tick_for(60), 1);
}

TEST_F(Frontend, TheChainEndsAtTheStopTime)
{
    load(two_nodes);
    eval("tolm_delay 1; tolm_stopTime 200000");
    eval("tolm_run");
    for (int i = 0; i < 1000 && tick_for(2) > 0; i++)
        ;
    EXPECT_GE(event_standard_time, 200000u);
    EXPECT_EQ(tick_for(5), 0);
    // Raising the stop time does not restart the ticks; a step goes one on.
    eval("tolm_stopTime 400000");
    EXPECT_EQ(tick_for(5), 0);
    tick_t before = event_standard_time;
    eval("tolm_step");
    EXPECT_EQ(tick_for(5), 1);
    EXPECT_GT(event_standard_time, before);
}

TEST_F(Frontend, LoadingWhileTickingDropsTheOldRun)
{
    load(two_nodes);
    eval("tolm_delay 40; tolm_run");
    tick_for(60);
    eval("tolm_send 1 {still on its way}");  // what pending events carry goes too
    load(two_nodes);
    EXPECT_EQ(eval("set Mrunning"), "0");
    EXPECT_EQ(ev_pending(), 0);
    EXPECT_EQ(tick_for(60), 0);
    EXPECT_EQ(eval("tolm_time"), "0.000");
    EXPECT_EQ(eval("tolm_run"), "running");
    EXPECT_EQ(tick_for(60), 1);
}

TEST_F(Frontend, WorldFilesReachTheScriptWordForWord)
{
    std::string path = testing::TempDir() + "frontend." + std::to_string(getpid()) + ".world";
    std::ofstream(path) << "component a[1] APPLICATION_LAYER_TYPE 10 20\n"
                           "component t$2 TCP_LAYER_TYPE 110 20\n"
                           "component l{3} LINK_TYPE 100 200\n"
                           "neighbor a[1] t$2\n"
                           "node-graph 10 10 10\n"
                           "space-time 1 2 5 6\n"
                           "slow-start 3 0 0\n"
                           "seq-number 4 7 8\n";
    load(path);
    std::remove(path.c_str());
    EXPECT_EQ(calls("make_icon"), (std::vector<std::string>{"make_icon|a[1]|app|10|20",
                                                            "make_icon|t$2|tcp|110|20"}));
    EXPECT_EQ(calls("make_netcloud"),
              (std::vector<std::string>{"make_netcloud|l{3}|link|100|200"}));
    EXPECT_EQ(calls("show_neighbor_relation"),
              (std::vector<std::string>{"show_neighbor_relation|10|20|110|20|a[1]|t$2"}));
    EXPECT_EQ(calls("make_node_dialog"), (std::vector<std::string>{"make_node_dialog|10|+10+10"}));
    EXPECT_EQ(calls("make_node_space_time"),
              (std::vector<std::string>{"make_node_space_time|1|2|+5+6"}));
    EXPECT_EQ(calls("make_node_slow_start"),
              (std::vector<std::string>{"make_node_slow_start|3|+0+0"}));
    EXPECT_EQ(calls("make_node_seq_num"), (std::vector<std::string>{"make_node_seq_num|4|+7+8"}));
}

// The nodes that the graph windows and the Windows menu name: one per
// application number, in increasing order, with the TCP beside it and the
// node its connection goes to; an application without a TCP, or with a
// destination that is no node, has "" for them.
TEST_F(Frontend, NodesAreTheApplicationsWithTheirTcpAndPeer)
{
    EXPECT_EQ(eval("tolm_nodes"), "");
    EXPECT_EQ(eval("tolm_nodes x"), "error: usage: tolm_nodes");
    std::string path = testing::TempDir() + "nodes." + std::to_string(getpid()) + ".world";
    std::ofstream(path) << "component app12 APPLICATION_LAYER_TYPE 10 10\n"
                           "param app12\nparam 1\nparam 0\nparam 3\n"
                           "component tcp12 TCP_LAYER_TYPE 10 60\n"
                           "component host3 APPLICATION_LAYER_TYPE 100 10\n"
                           "param host3\nparam 1\nparam 0\nparam 12\n"
                           "component t3 TCP_LAYER_TYPE 100 60\n"
                           "component sink9 APPLICATION_LAYER_TYPE 200 10\n"
                           "param sink9\nparam 1\nparam 0\nparam -1\n"
                           "component other9 APPLICATION_LAYER_TYPE 300 10\n"
                           "component tcp5 TCP_LAYER_TYPE 400 60\n"
                           "neighbor app12 tcp12\nneighbor host3 t3\n";
    load(path);
    std::remove(path.c_str());
    EXPECT_EQ(eval("tolm_nodes"), "{node 3 app host3 tcp t3 peer 12} "
                                  "{node 9 app sink9 tcp {} peer {}} "
                                  "{node 12 app app12 tcp tcp12 peer 3}");
    tolm_unload();
    EXPECT_EQ(eval("tolm_nodes"), "");
}

TEST_F(Frontend, ProtocolEventsAsTheGraphsExpectThem)
{
    tolm_st_event(3, 1, 2000, 2500, "ACK(4)", 0);
    tolm_st_event(1, 2, 5049, 10049, "Info(512)", 1);
    tolm_ss_event(2, "sending", 200000, 3000);
    tk_display().fast_recovery(2, 212345, true);
    tk_display().fast_recovery(2, 400000, false);
    tolm_sn_event(1, "ack", 123456, 1024);
    tolm_st_event(1, 2, 0, 1, "a \"b\" [c] $d {e", 0);
    EXPECT_EQ(calls("st_event"), (std::vector<std::string>{
                                     "st_event|1|3|1|2.0|2.5|ACK(4)|0",
                                     "st_event|1|2|0|5.0|10.0|Info(512)|1",
                                     "st_event|1|2|0|0.0|0.0|a \"b\" [c] $d {e|0",
                                 }));
    EXPECT_EQ(calls("ss_event"), (std::vector<std::string>{"ss_event|2|sending|2.0|3.0"}));
    EXPECT_EQ(calls("ss_recovery"),
              (std::vector<std::string>{"ss_recovery|2|on|2.1", "ss_recovery|2|off|4.0"}));
    EXPECT_EQ(calls("sn_event"), (std::vector<std::string>{"sn_event|1|ack|1.2|1024"}));
}

// The diagram's label names what the frame carries, whatever the
// data-link layer stamped in its own fields, and calls data resent when its
// connection's frames carried those bytes before: by the TCP's colour, or,
// where the colour does not say (a damaged frame, the retransmission that
// catches up with the highest byte sent), by the bytes seen. Frames in the
// order the diagram sees them.
TEST(SpaceTimeLabel, SaysDataResentOrAcknowledgementWithItsNumber)
{
    constexpr int top = 2147483647;
    struct Case {
        int snode, dnode, len, seq, ack, color;
        const char *label;
    } const cases[] = {
        {1, 2, 512, 1, 0, SENDING_COLOR, "data 1"},
        {1, 2, 512, 513, 0, SENDING_COLOR, "data 513"},
        {2, 1, 0, 0, 1025, ACK_COLOR, "ack 1025"},
        {1, 2, 512, 1, 0, TCP_COLOR, "resent 1"},
        {1, 2, 512, 513, 0, SENDING_COLOR, "resent 513"},  // back up to the highest byte
        {1, 2, 512, 513, 0, BOMB_COLOR, "resent 513"},     // damaged on a link
        {1, 2, 512, 1025, 0, BOMB_COLOR, "data 1025"},
        {2, 1, 512, 1, 0, SENDING_COLOR, "data 1"},         // the other way: its own bytes
        {2, 1, 0, 0, 2049, BOMB_COLOR, "ack 2049"},
        {3, 4, 512, top - 511, 0, SENDING_COLOR, "data 2147483136"},
        {3, 4, 512, -top - 1, 0, SENDING_COLOR, "data -2147483648"},  // wrapped: new
        {3, 4, 512, top - 511, 0, SENDING_COLOR, "resent 2147483136"},
        {4, 3, 0, 7, -top - 1, ACK_COLOR, "ack -2147483648"},
    };
    Resend_watch watch;
    for (const Case &c : cases) {
        PDU_TYPE f{};
        D_PDU_TYPE &d = f.u.d_pdu;
        d.type = 0;
        d.seq_number = 99;  // the data-link layer's fields are not the label's
        d.ack_number = 99;
        TCP_HEADER_TYPE &h = d.t_pdu.tcp_hdr;
        h.snode = c.snode;
        h.dnode = c.dnode;
        h.pk_len = c.len;
        h.pk_seq = c.seq;
        h.pk_ack = c.ack;
        f.color = c.color;
        char label[32];
        st_frame_label(&f, watch.resent(&f), label, sizeof label);
        EXPECT_STREQ(label, c.label) << c.snode << " to " << c.dnode << ", seq " << c.seq;
    }
}

TEST_F(Frontend, MessagesGoFromNodeToNodeUnchanged)
{
    struct {
        const char *script;
        const char *answer;
    } const refused[] = {
        {"tolm_send 1 hi", "error: no application node 1 in the loaded network"},
        {"tolm_send 1", "error: usage: tolm_send <src node> <msg>"},
        {"tolm_sendBulk", "error: usage: tolm_sendBulk <src node>"},
        {"tolm_getImg 1 .c 10", "error: usage: tolm_getImg <node> <canvas> <width> <height>"},
        {"tolm_clrImg 12 .c", "error: a node is a number from 0 to 9"},
    };
    for (const auto &c : refused)
        EXPECT_EQ(eval(c.script), c.answer) << c.script;
    load(two_nodes);
    EXPECT_EQ(eval("tolm_send 5 hi"), "error: no application node 5 in the loaded network");
    EXPECT_EQ(eval("tolm_send 0 hi"), "error: no application node 0 in the loaded network");
    EXPECT_EQ(eval("tolm_sendBulk 1"), "error: Must load graph first");
    EXPECT_EQ(eval("set Mrunning"), "0");

    const std::string text = "a [b] $c \"d\" {e \xc3\xa9\xe2\x82\xac";
    Tcl_SetVar(interp, "text", text.c_str(), TCL_GLOBAL_ONLY);
    eval("tolm_delay 1");
    EXPECT_EQ(eval("tolm_send 1 $text"), "OK");
    EXPECT_EQ(eval("set Mrunning"), "1");  // sending starts the run
    for (int i = 0; i < 2000 && calls("show_msg").size() < 2; i++)
        tick_for(1);
    // app2 gets the initial message of app1, then the text; app1 gets
    // app2's initial message. The script is told which a person sent.
    std::vector<std::string> shown = calls("show_msg");
    EXPECT_NE(std::find(shown.begin(), shown.end(), "show_msg|2|" + text + "|person"), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "show_msg|2|Initial message|world"),
              shown.end());
}

// Texts go from and to every node, whatever its number: node 12 sends to
// node 3 and receives node 3's first message. Pictures are kept in tables
// of ten nodes, and node 12 is told so.
TEST_F(Frontend, TextsReachNodesPastTheFirstTen)
{
    std::ifstream in(two_nodes);
    std::string world((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each node's layers named by its number, as the world files do.
    for (auto [from, to] : {std::pair{"app1", "app12"},
                            {"tcp1", "tcp12"},
                            {"dlc1", "dlc12"},
                            {"phy1", "phy12"},
                            {"app2", "app3"},
                            {"tcp2", "tcp3"},
                            {"dlc2", "dlc3"},
                            {"phy2", "phy3"}}) {
        for (std::size_t at = 0; (at = world.find(from, at)) != std::string::npos;
             at += std::strlen(to))
            world.replace(at, std::strlen(from), to);
    }
    world.replace(world.find("param 2\n"), 8, "param 3\n");          // app12 sends to node 3
    world.replace(world.find("param 1\nparam 0"), 8, "param 12\n");  // and app3 to node 12
    std::string path = testing::TempDir() + "twelve." + std::to_string(getpid()) + ".world";
    std::ofstream(path) << world;
    load(path);
    std::remove(path.c_str());
    eval("tolm_delay 1");
    EXPECT_EQ(eval("tolm_send 12 {from twelve}"), "OK");
    for (int i = 0; i < 2000 && calls("show_msg").size() < 2; i++)
        tick_for(1);
    std::vector<std::string> shown = calls("show_msg");
    EXPECT_NE(std::find(shown.begin(), shown.end(), "show_msg|3|from twelve|person"), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "show_msg|3|Initial message|world"),
              shown.end());
    EXPECT_EQ(eval("tolm_sendBulk 12"),
              "error: node 12 cannot send pictures: only nodes 0 to 9 can");
}

TEST_F(Frontend, AStoppedApplicationRefusesMessages)
{
    // app1 stops sending at 50 us.
    std::ifstream in(two_nodes);
    std::string world((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    world.replace(world.find("param 2\n"), 8, "param 2\nparam 100\nparam 50\n");
    std::string path = testing::TempDir() + "stopping." + std::to_string(getpid()) + ".world";
    std::ofstream(path) << world;
    load(path);
    std::remove(path.c_str());
    eval("tolm_delay 1");
    EXPECT_EQ(eval("tolm_send 1 early"), "OK");
    for (int i = 0; i < 1000 && event_standard_time <= 50000; i++)
        tick_for(1);
    EXPECT_EQ(eval("tolm_send 1 late"),
              "error: node 1's application is not sending now (see its Start time, Stop time and "
              "Number of MBits to be sent)");
    // app2 is a sink: it has nothing to send at all.
    EXPECT_EQ(eval("tolm_send 2 any"),
              "error: node 2's application is not sending now (see its Start time, Stop time and "
              "Number of MBits to be sent)");
}

TEST_F(Frontend, AnimationFramesNeverOvertakeTheNetwork)
{
    // Icons exist (the recording procedures stand for the script), so
    // every hand-over moves a block, and frames come between batches.
    load(two_nodes);
    eval("tolm_delay 1; tolm_stopTime 20000");
    eval("tolm_run");
    for (int i = 0; i < 3000 && tick_for(1) > 0; i++)
        ;
    tick_t next_event;
    ASSERT_TRUE(ev_next_time(&next_event));
    EXPECT_LE(event_standard_time, next_event);
    // Going on, the held events fire at their own times.
    eval("tolm_stopTime 40000; tolm_pause; tolm_resume");
    for (int i = 0; i < 3000 && tick_for(1) > 0; i++)
        ;
    EXPECT_GE(event_standard_time, 40000u);
}

// However a run is shown, it ends where a headless run of the same world
// and stop time ends: on the first batch of events past the stop time; and
// the window's clock then reads the stop time. In this world node 1's only
// segment takes 3 ms over the link, and the TCPs' timers tick once a
// millisecond: the run stops on a tick while the segment is on its way,
// and no animation frame of its block may carry the clock on towards its
// arrival.
TEST_F(Frontend, TheClockStopsWhereAHeadlessRunStopsAtEverySpeed)
{
    std::string path = testing::TempDir() + "slow-link." + std::to_string(getpid()) + ".world";
    std::ofstream(path) << "component app1 APPLICATION_LAYER_TYPE 100 100\n"
                           "param app1\nparam 1\nparam 0\nparam 2\n"
                           "component tcp1 TCP_LAYER_TYPE 100 200\n"
                           "param tcp1\nparam 0\nparam 512\nparam 65535\nparam 0\nparam 1\n"
                           "component phy1 PHYSICAL_LAYER_TYPE 100 300\n"
                           "component link1 LINK_TYPE 250 300\nparam link1\nparam 3000\n"
                           "component phy2 PHYSICAL_LAYER_TYPE 400 300\n"
                           "component tcp2 TCP_LAYER_TYPE 400 200\n"
                           "param tcp2\nparam 0\nparam 512\nparam 65535\nparam 0\nparam 1\n"
                           "component app2 APPLICATION_LAYER_TYPE 400 100\n"
                           "param app2\nparam 1\nparam 0\nparam 1\nparam 0\n"
                           "component dlc1 DLC_LAYER_TYPE 30 250\n"
                           "component dlc2 DLC_LAYER_TYPE 470 250\n"
                           "neighbor app1 tcp1\nneighbor tcp1 dlc1\nneighbor dlc1 phy1\n"
                           "neighbor phy1 link1\nneighbor link1 phy2\nneighbor phy2 dlc2\n"
                           "neighbor dlc2 tcp2\nneighbor tcp2 app2\n"
                           "route phy1 link1 phy2\nroute phy2 link1 phy1\n";
    const tick_t stop = 1500500;

    load(path);
    eval("tolm_rate 1");
    M.stoptime = stop;
    testing::internal::CaptureStdout();
    sim_reset(M.comps);
    sim_start(M.comps);
    ASSERT_EQ(run_headless(), 0);
    testing::internal::GetCapturedStdout();
    const tick_t headless_end = event_standard_time;
    ASSERT_GT(headless_end, stop);

    for (const char *speed : {"normal", "fast", "express"}) {
        load(path);
        eval(std::string("tolm_speed ") + speed + "; tolm_delay 1; tolm_stopTime " +
             std::to_string(stop));
        eval("tolm_run");
        for (int i = 0; i < 5000 && tick_for(1) > 0; i++)
            ;
        EXPECT_EQ(event_standard_time, headless_end) << speed;
        EXPECT_EQ(eval("tolm_time"), "1500.500") << speed;
        tick_t frame;
        EXPECT_TRUE(route_activity_next(&frame)) << speed << ": no block was left on its way";
    }
    std::remove(path.c_str());
}

// The script draws the network at its zoom and tells the program, whose
// blocks then lie where the icons are: each block's far corner on the
// world's track scaled, never smaller than 5 pixels; those in flight move
// at once when the zoom changes.
TEST_F(Frontend, BlocksAreDrawnAtTheZoomOfTheView)
{
    struct {
        const char *script;
        const char *answer;
    } const cases[] = {
        {"tolm_zoom", "1"},
        {"tolm_zoom 0.5", "0.5"},
        {"tolm_zoom", "0.5"},
        {"tolm_zoom 0", "error: a zoom is a number from 0.05 to 8"},
        {"tolm_zoom 9", "error: a zoom is a number from 0.05 to 8"},
        {"tolm_zoom nan", "error: a zoom is a number from 0.05 to 8"},
        {"tolm_zoom x", "error: a zoom is a number from 0.05 to 8"},
        {"tolm_zoom 1 2", "error: usage: tolm_zoom ?scale?"},
        {"tolm_zoom", "0.5"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(eval(c.script), c.answer) << c.script;

    // A canvas that keeps each block's last rectangle.
    eval(R"(
        set ::blocks {}
        proc .c {op args} {
            switch -- $op {
                create {
                    set id [incr ::next_item]
                    dict set ::blocks $id [lrange $args 1 4]
                    return $id
                }
                coords { dict set ::blocks [lindex $args 0] [lrange $args 1 4] }
                delete { dict unset ::blocks [lindex $args 0] }
            }
            return ""
        })");
    load(two_nodes);
    eval("tolm_delay 1; tolm_run");
    for (int i = 0; i < 200 && eval("dict size $::blocks") == "0"; i++)
        tick_for(1);
    ASSERT_NE(eval("dict size $::blocks"), "0");
    // two-nodes.world's icons lie within 100..430 by 100..430; at half
    // their size, the blocks between them lie within half of that.
    auto outside = [&](double scale) {
        return eval("set bad {}; dict for {id r} $::blocks { lassign $r x0 y0 x1 y1\n"
                    "  if {$x1 - $x0 < 5 || $y1 - $y0 < 5 || $x0 < 100 * " +
                    std::to_string(scale) + " - 16 || $x1 > 430 * " + std::to_string(scale) +
                    " || $y1 > 430 * " + std::to_string(scale) + "} { lappend bad $r } }; set bad");
    };
    EXPECT_EQ(outside(0.5), "");
    EXPECT_EQ(eval("lsort -unique [dict values [dict map {id r} $::blocks {"
                   "expr {[lindex $r 2] - [lindex $r 0]}}]]"),
              "8");
    eval("tolm_zoom 0.25");
    EXPECT_EQ(outside(0.25), "");
    EXPECT_EQ(eval("lsort -unique [dict values [dict map {id r} $::blocks {"
                   "expr {[lindex $r 2] - [lindex $r 0]}}]]"),
              "5");
    eval("tolm_zoom 1");
}

TEST_F(Frontend, PausedMeansPausedAndANewDelayIsTakenAtOnce)
{
    load(two_nodes);
    eval("tolm_delay 1000; tolm_run");
    EXPECT_EQ(eval("tolm_delay 40"), "1000");
    EXPECT_EQ(tick_for(60), 1);  // not a second later
    eval("tolm_pause");
    tick_for(60);
    eval("tolm_send 1 hello");
    EXPECT_EQ(tick_for(60), 0);
    eval("tolm_resume");
    EXPECT_EQ(tick_for(60), 1);
}

TEST_F(Frontend, AFailingProcedureDoesNotStopTheTicks)
{
    eval("proc update_time {} {error broken}");
    load(two_nodes);
    eval("tolm_delay 1; tolm_run");
    tick_t before = event_standard_time;
    for (int i = 0; i < 3; i++)
        tick_for(5);
    EXPECT_GT(event_standard_time, before);
}

} // namespace
} // namespace layersim
