// Complete headless runs in process: what the receiving application counts
// against what the sending TCP had acknowledged.
#include "application_layer.h"
#include "file.h"
#include "param.h"
#include "random.h"
#include "run.h"
#include "sim.h"
#include "support.h"
#include "tcp_layer.h"

#include <gtest/gtest.h>

#include <string>

namespace layersim {
namespace {

using namespace testing_support;

TEST(HeadlessRun, EverythingAcknowledgedIsDeliveredOnce)
{
    struct Case {
        const char *world;
        unsigned stop_usecs;
        bool lossy;
    };
    for (Case c : {Case{"two-nodes", 210000, false}, Case{"lossy", 400000, true}}) {
        start_simulator();
        std::string path = std::string(LAYERSIM_WORLDS) + "/" + c.world + ".world";
        testing::internal::CaptureStdout();
        list *comps = read_world(path.c_str());
        ASSERT_NE(comps, nullptr);
        M.stoptime = usecs_to_ticks(c.stop_usecs);
        Tolm_srandom(7);
        sim_reset(comps);
        sim_start(comps);
        EXPECT_EQ(run_headless(), 0);
        std::string trace = testing::internal::GetCapturedStdout();
        auto *app1 = static_cast<APPConnectiont *>(named(comps, "app1"));
        auto *app2 = static_cast<APPConnectiont *>(named(comps, "app2"));
        auto *tcp1 = static_cast<TCPConnectiont *>(named(comps, "tcp1"));
        // The source has stopped long before the end: everything it handed
        // over has been acknowledged and delivered exactly once.
        EXPECT_GT(app2->cn_pkts_recvd->u.i, 5000) << c.world;
        EXPECT_EQ(tcp1->tcp_snd_offset, tcp1->tcp_snd_una) << c.world;
        EXPECT_EQ(app2->cn_pkts_recvd->u.i, tcp1->tcp_snd_una / 512) << c.world;
        EXPECT_EQ(tcp1->tcp_send_queue_size, 0) << c.world;
        EXPECT_LE(app2->cn_pkts_recvd->u.i, app1->cn_num_sent) << c.world;
        EXPECT_EQ(trace.find("Trim packet") != std::string::npos, c.lossy) << c.world;
        M.stoptime = 0xFFFFFFFF;
        ev_reset();
        free_world(comps);
    }
}

} // namespace
} // namespace layersim
