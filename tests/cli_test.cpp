// The command line, end to end: the real binary with its usage lines, exit
// statuses, seed line and headless run.
#include "program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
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
        // -h asks for them; anything else is told what is wrong first.
        std::string why = args.size() == 4   ? "layersim: the stop time is missing after the world file\n"
                          : args.size() == 6 && args[0] == "-x" ? "layersim: one word too many: 'extra'\n"
                                                                : "";
        EXPECT_EQ(o.err, why);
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
    // A receiver cutting off bytes it already has writes a trace line that
    // once went around the trace (rtt-unfair's short flow does it at 55 ms).
    Outcome trims = run({"-x", "-s", "7", "rtt-unfair.world", "60000"}, LAYERSIM_WORLDS);
    EXPECT_NE(trims.out.find("Sending normal ack, Rvc Seq # = 36352, Pkt Len = 512\n"
                             "Error: trimming error 1 \n"),
              std::string::npos);
    Outcome quiet = run({"-x", "-s", "7", "--trace=none", "rtt-unfair.world", "60000"}, LAYERSIM_WORLDS);
    EXPECT_EQ(quiet.out, "File rtt-unfair.world loaded\n");
}

// The words of a command line as one text, for a failing case's message.
static std::string command_text(const std::vector<std::string> &args)
{
    std::string line;
    for (const auto &a : args)
        line += a + " ";
    return line;
}

// This program's options stand anywhere on the line, -x and -s in either
// order, and "--" ends them; the rest is the world file and the stop time.
TEST(CommandLine, OptionsStandAnywhere)
{
    const std::string w = empty_world;
    const std::string ran = "File " + w + " loaded\nStopped2 ;the time now is 0.000\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // all of standard error; a summary shows as "+summary"
    };
    const Case cases[] = {
        {{"-x", "-s", "3", w, "5", "--summary"}, 0, "Seed is: 3\n+summary"},
        {{"--trace=none", "-x", "-s", "7", w, "5"}, 0, "Seed is: 7\n"},
        {{"-x", "--summary", "-s", "7", w, "5"}, 0, "Seed is: 7\n+summary"},
        {{"-s", "7", "-x", w, "5"}, 0, "Seed is: 7\n"},
        {{"-x", "-s", "7", "--", w, "5"}, 0, "Seed is: 7\n"},
        {{"-x", "-s", "7", "--trace=some", w, "5"}, 1, "layersim: unknown option '--trace=some'\n"},
        {{"-x", "-s", "7", "--bogus", "--trace=none", w, "5"}, 1, "layersim: unknown option '--bogus'\n"},
        {{"-x", "-s", "7", "-q", w, "5"}, 1, "layersim: unknown option '-q'\n"},
        {{"-x", "-s", "7", "stray", w, "5"}, 1, "layersim: one word too many: 'stray'\n"},
        {{"-x", "-s", "7", w, "5", "extra"}, 1, "layersim: one word too many: 'extra'\n"},
        {{"-x", "-s", "7", w}, 1, "layersim: the stop time is missing after the world file\n"},
        {{"-x", "-s", "7"}, 1, "layersim: the world file and the stop time are missing\n"},
        {{"-x", w, "5", "-s"}, 1, "layersim: the seed is missing\n"},
        {{"-x", "-s", "7", w, "5", "--pcap"}, 1, "layersim: option '--pcap' needs a file name\n"},
        {{"-x", "-s", "7", "--", "--trace=none", w, "5"}, 1,
         "layersim: one word too many: '--trace=none'\n"},
        {{"-x", "-s", "1", w, "5", "-s", "2"}, 1,
         "layersim: the seed is given twice, the second time as '2'\n"},
        {{"-x", "-s", w, "5"}, 1,
         "layersim: seed '" + w + "' is not a whole decimal number\n"},
        {{"-x", "-s", "7", "--summary-format", "json", w}, 1,
         "layersim: the stop time is missing after the world file\n"},
        {{"-x", "-s", "7", "--pcap", "cap.pcap", w}, 1,
         "layersim: the stop time is missing after the world file\n"},
    };
    for (const Case &c : cases) {
        const std::string line = command_text(c.args);
        Outcome o = run(c.args);
        EXPECT_EQ(o.status, c.status) << line;
        std::string err = o.err;
        std::size_t summary = err.find("Run summary: ");
        if (summary != std::string::npos)
            err = err.substr(0, summary) + "+summary";
        EXPECT_EQ(err, c.err) << line;
        EXPECT_EQ(o.out, c.status == 0 ? ran : usage_lines()) << line;
    }
}

// "--help" and "--version" stand among the headless options as the help
// lists them; a word too many is the one that has no place, wherever it is.
TEST(CommandLine, HelpVersionAndTheWordTooMany)
{
    const std::string w = empty_world;
    const Outcome help = run({"--help"}), version = run({"--version"});
    ASSERT_EQ(help.status, 0);
    ASSERT_EQ(version.out.rfind("layersim ", 0), 0u);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    const Case cases[] = {
        {{"-x", "-s", "7", "--help", w, "5"}, 0, help.out, ""},
        {{"-x", "--trace=none", "--version"}, 0, version.out, ""},
        {{"--version", "-x", "-s", "7", w, "5"}, 0, version.out, ""},
        // After "--" it is a word like any other.
        {{"-x", "-s", "7", "--", "--help", w, "5"}, 1, usage_lines(),
         "layersim: one word too many: '--help'\n"},
        {{"-x", "-s", "7", w, "100", "5"}, 1, usage_lines(), "layersim: one word too many: '5'\n"},
        {{"-x", "-s", "7", w, "5", "6", "7"}, 1, usage_lines(),
         "layersim: one word too many: '6'\n"},
        {{"-x", "-s", "7", "3", w, "100"}, 1, usage_lines(), "layersim: one word too many: '3'\n"},
    };
    for (const Case &c : cases) {
        const std::string line = command_text(c.args);
        Outcome o = run(c.args);
        EXPECT_EQ(o.status, c.status) << line;
        EXPECT_EQ(o.out, c.out) << line;
        EXPECT_EQ(o.err, c.err) << line;
    }
}

// The word before the stop time is the world file even when its name
// begins with '-', as it always was.
TEST(CommandLine, AWorldFileNamedLikeAnOption)
{
    const std::string dir = testing::TempDir() + "dash." + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/-net.world") << "# nothing\n";
    for (const auto &args : std::vector<std::vector<std::string>>{
             {"-x", "-s", "1", "-net.world", "100"}, {"-x", "-s", "1", "--", "-net.world", "100"}}) {
        Outcome o = run(args, dir);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, "File -net.world loaded\nStopped2 ;the time now is 0.000\n");
    }
    std::filesystem::remove_all(dir);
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
