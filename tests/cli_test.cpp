// The command line, end to end: the real binary with its usage lines, exit
// statuses, seed line and headless run.
#include "program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace layersim::testing_support;

Outcome run(std::vector<std::string> args, const std::string &dir = "")
{
    return run_layersim(std::move(args), dir);
}

std::string usage_lines()
{
    std::string p = LAYERSIM_BIN;
    return "Usage: " + p + " -x -s <seed> worldfile stoptime\n" + "   or: " + p +
           " [-s seed] [worldfile [stoptime]]\n" + "   or: " + p +
           " -h          -- show this message\n";
}

const std::string empty_world = std::string(LAYERSIM_WORLDS) + "/empty.world";

TEST(CommandLine, UsageErrorsPrintTheThreeLinesAndExit1)
{
    const std::vector<std::vector<std::string>> cases = {
        {"-h"},
        {"-h", "-x", "-s", "1", "w", "5"},
        {"-x", "-s", "1", "w"},                    // four arguments after -x
        {"-x", "-s", "1", "w", "5", "extra"},
    };
    for (const auto &args : cases) {
        Outcome o = run(args);
        EXPECT_EQ(o.status, 1) << args[0];
        EXPECT_EQ(o.out, usage_lines());
        EXPECT_EQ(o.err, "");
    }
}

TEST(CommandLine, NumbersMustBeWholeAndInRange)
{
    struct Case {
        std::string seed, stop, complaint;
    };
    const std::string seed_msg = "layersim: seed '%s' is not a whole decimal number\n";
    const std::string stop_msg =
        "layersim: stoptime '%s' is not a whole number of microseconds from 0 to "
        "9223372036854775\n";
    for (const Case &c : {Case{"7x", "5000", "seed"}, Case{"", "5000", "seed"},
                          Case{"99999999999", "5000", "seed"}, Case{"1.5", "5000", "seed"},
                          Case{"7", "abc", "stop"}, Case{"7", "-1", "stop"},
                          Case{"7", "9223372036854776", "stop"},
                          Case{"7", "99999999999999999999", "stop"}, Case{"7", "12 ", "stop"}}) {
        Outcome o = run({"-x", "-s", c.seed, empty_world, c.stop});
        std::string bad = c.complaint == "seed" ? c.seed : c.stop;
        std::string msg = c.complaint == "seed" ? seed_msg : stop_msg;
        msg.replace(msg.find("%s"), 2, bad);
        EXPECT_EQ(o.status, 1) << bad;
        EXPECT_EQ(o.err, msg);
        EXPECT_EQ(o.out, usage_lines());
    }
}

TEST(CommandLine, HeadlessRunOfAnEmptyWorld)
{
    Outcome o = run({"-x", "-s", "7", "empty.world", "5000"}, LAYERSIM_WORLDS);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "Seed is: 7\n");
    EXPECT_EQ(o.out, "File empty.world loaded\nStopped2 ;the time now is 0.000\n");

    struct Case {
        std::string seed, stop;
    };
    for (Case c : {Case{"0", "0"}, Case{"-12", "4294968"}, Case{"+3", "000"},
                   Case{"1", "9223372036854775"}}) {
        Outcome e = run({"-x", "-s", c.seed, "empty.world", c.stop}, LAYERSIM_WORLDS);
        EXPECT_EQ(e.status, 0) << c.seed << " " << c.stop;
        EXPECT_EQ(e.err, "Seed is: " + std::to_string(std::stoi(c.seed)) + "\n");
    }
}

TEST(CommandLine, TraceNoneRunsTheSameWithoutTheTrace)
{
    // The mixed world reports on standard error while loading, at reset and
    // in the middle of the run: all of that stays.
    const std::string dir = LAYERSIM_GOLDEN;
    Outcome full = run({"-x", "-s", "7", "mixed.world", "300"}, dir);
    Outcome none = run({"-x", "-s", "7", "--trace=none", "mixed.world", "300"}, dir);
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.err, full.err);
    EXPECT_EQ(none.out, "    Line 26: unknown keyword bogus in file. Skip.\nFile mixed.world loaded\n");
    Outcome last_wins = run({"-x", "-s", "7", "--trace=none", "--trace=full", "mixed.world", "300"}, dir);
    EXPECT_EQ(last_wins.out, full.out);
    // The end of a run that runs out of events is still told.
    Outcome empty = run({"-x", "-s", "7", "--trace=none", "empty.world", "50"}, LAYERSIM_WORLDS);
    EXPECT_EQ(empty.out, "File empty.world loaded\nStopped2 ;the time now is 0.000\n");
}

TEST(CommandLine, OptionsComeBetweenTheSeedAndTheWorldFile)
{
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"-x", "-s", "7", "--trace=some", empty_world, "5"}, "layersim: unknown option '--trace=some'\n"},
        {{"-x", "-s", "7", "--bogus", "--trace=none", empty_world, "5"},
         "layersim: unknown option '--bogus'\n"},
        {{"-x", "-s", "7", "stray", empty_world, "5"}, ""},
        {{"-x", "-s", "7", empty_world, "5", "--trace=none"}, ""},  // too late: the usage lines
    };
    for (const Case &c : cases) {
        Outcome o = run(c.args);
        EXPECT_EQ(o.status, 1) << c.args[3];
        EXPECT_EQ(o.err, c.err) << c.args[3];
        EXPECT_EQ(o.out, usage_lines()) << c.args[3];
    }
}

TEST(CommandLine, MissingWorldFile)
{
    Outcome o = run({"-x", "-s", "7", "no-such.world", "5000"}, testing::TempDir());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "read_world:  couldn't open world file 'no-such.world'\n"
                     "Unable to load file no-such.world\n");
}

TEST(CommandLine, OtherArgumentsAreForTheGraphicalMode)
{
    for (const auto &args :
         std::vector<std::vector<std::string>>{{}, {"world", "100"}, {"-s", "3", "world"}}) {
        Outcome o = run(args);
        // Never a headless run: the graphical mode announces a clock-derived seed.
        EXPECT_EQ(o.out.find("Stopped2"), std::string::npos);
        EXPECT_EQ(o.err.rfind("Seed is: ", 0), 0u);
    }
}

} // namespace
