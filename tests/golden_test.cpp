// Whole runs of the bundled worlds against their golden traces. Each golden
// file was checked by hand for its first segments: times, sequence numbers
// and windows follow from the layers' 10-tick passes, the 4999-tick link,
// pacing at 27365 ns a segment and the 50 us granularity.
#include "program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sched.h>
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

// The same over megabytes: on more than one processor standard output is
// written by a second thread, block by block, while the run goes on. Into
// a file and into a pipe, both streams together must be what one processor
// writes (where the program writes everything itself), with the message
// on standard error after many blocks of the trace.
TEST(Golden, BothStreamsKeepTheirOrderInALongRun)
{
    cpu_set_t cpus;
    ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
    if (CPU_COUNT(&cpus) < 2)
        GTEST_SKIP() << "one processor: the trace is written without a second thread";
    std::string base = testing::TempDir() + "late." + std::to_string(getpid());
    std::string run = "cd '" + std::string(LAYERSIM_GOLDEN) + "' && ";
    std::string args = " '" + std::string(LAYERSIM_BIN) + "' -x -s 7 late-fault.world 450000";
    std::string one = base + ".one", file = base + ".file", pipe = base + ".pipe";
    for (const std::string &cmd : {run + "taskset -c 0" + args + " > '" + one + "' 2>&1",
                                   run + args + " > '" + file + "' 2>&1",
                                   run + args + " 2>&1 | cat > '" + pipe + "'"}) {
        int status = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd;
    }
    std::string want = slurp(one);
    EXPECT_GT(want.find("dlc3 400000019 no physical layer attached\n"), std::size_t(8) << 20);
    EXPECT_TRUE(slurp(file) == want) << "into a file";
    EXPECT_TRUE(slurp(pipe) == want) << "into a pipe";
    for (const std::string &f : {one, file, pipe})
        std::remove(f.c_str());
}

} // namespace
