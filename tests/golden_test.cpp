// Whole runs of the bundled worlds against their golden traces. Each golden
// file was checked by hand for its first segments: times, sequence numbers
// and windows follow from the layers' 10-tick passes, the 4999-tick link,
// pacing at 27365 ns a segment and the 50 us granularity.
#include "program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using layersim::testing_support::slurp;

struct GoldenRun {
    std::string world;
    int seed;
    unsigned stop;
};

std::vector<GoldenRun> runs()
{
    std::vector<GoldenRun> out;
    std::istringstream in(slurp(std::string(LAYERSIM_GOLDEN) + "/runs.txt"));
    GoldenRun r;
    while (in >> r.world >> r.seed >> r.stop)
        out.push_back(r);
    return out;
}

TEST(Golden, BundledWorldsReproduceTheirTraces)
{
    std::vector<GoldenRun> all = runs();
    ASSERT_FALSE(all.empty());
    for (const GoldenRun &r : all) {
        std::string name = r.world + ".s" + std::to_string(r.seed) + ".t" + std::to_string(r.stop);
        std::string out_path = testing::TempDir() + name + ".out";
        std::string cmd = "cd '" + std::string(LAYERSIM_WORLDS) + "' && '" + LAYERSIM_BIN +
                          "' -x -s " + std::to_string(r.seed) + " " + r.world + ".world " +
                          std::to_string(r.stop) + " > '" + out_path + "' 2>/dev/null";
        int status = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name;
        std::string got = slurp(out_path), want = slurp(std::string(LAYERSIM_GOLDEN) + "/" + name + ".out");
        std::remove(out_path.c_str());
        ASSERT_FALSE(want.empty()) << name;
        if (got == want)
            continue;
        // Point at the first line that differs rather than dumping both traces.
        std::istringstream g(got), w(want);
        std::string gl, wl;
        int line = 1;
        while (std::getline(g, gl) && std::getline(w, wl) && gl == wl)
            line++;
        ADD_FAILURE() << name << ": line " << line << " differs\n  got:  " << gl
                      << "\n  want: " << wl;
    }
}

// Standard output and standard error into one file: each stream's lines
// come in the order they were written, whatever the buffering. The world
// writes to standard error while loading, at reset and in the middle of
// the run.
TEST(Golden, BothStreamsKeepTheirOrder)
{
    std::string out_path = testing::TempDir() + "mixed." + std::to_string(getpid()) + ".both";
    std::string cmd = "cd '" + std::string(LAYERSIM_GOLDEN) + "' && '" + LAYERSIM_BIN +
                      "' -x -s 7 mixed.world 300 > '" + out_path + "' 2>&1";
    int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string got = slurp(out_path);
    std::remove(out_path.c_str());
    EXPECT_EQ(got, slurp(std::string(LAYERSIM_GOLDEN) + "/mixed.s7.t300.both"));
}

} // namespace
