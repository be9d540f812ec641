// Failures are never reported as success, end to end against the real
// binary: output that cannot be written, input that cannot be read, numbers
// that do not fit, signals, and the messages that say what went wrong.
#include "program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace layersim::testing_support;

const std::string worlds = LAYERSIM_WORLDS;

std::string scratch(const std::string &name)
{
    return testing::TempDir() + "failure." + std::to_string(getpid()) + "." + name;
}

// Runs a shell script with $LAYERSIM the program and $WORLDS the bundled
// worlds, for the redirections a test needs.
Outcome sh(const std::string &script)
{
    setenv("LAYERSIM", LAYERSIM_BIN, 1);
    setenv("WORLDS", LAYERSIM_WORLDS, 1);
    std::string out = scratch("out"), err = scratch("err");
    return finish_program(start_program({"/bin/sh", "-c", script}, out, err), out, err);
}

std::string write_file(const std::string &name, const std::string &text)
{
    std::string path = scratch(name);
    std::ofstream(path) << text;
    return path;
}

// Waits until the file holds something, for at most 30 s.
bool wait_for_output(const std::string &path)
{
    for (int i = 0; i < 3000; i++) {
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && st.st_size > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int count(const std::string &text, const std::string &what)
{
    int n = 0;
    for (auto i = text.find(what); i != std::string::npos; i = text.find(what, i + 1))
        n++;
    return n;
}

TEST(Failures, LostOutputStopsTheRunWithStatus1)
{
    struct Case {
        std::string script, reason;
    };
    // both-ways to the end of the clock takes a minute when nothing stops it.
    const Case cases[] = {
        {"exec $LAYERSIM -x -s 7 $WORLDS/two-nodes.world 200000 >/dev/full",
         "No space left on device"},
        {"exec $LAYERSIM -x -s 7 $WORLDS/two-nodes.world 200000 >&-", "Bad file descriptor"},
        // The reader goes away after one line.
        {"exec 3>&1; trap '' PIPE; { timeout 60 $LAYERSIM -x -s 7 $WORLDS/both-ways.world 4294967; "
         "echo $? >&3; } | head -c 1 >/dev/null",
         "Broken pipe"},
    };
    for (const Case &c : cases) {
        auto t0 = std::chrono::steady_clock::now();
        Outcome o = sh(c.script);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::string line = "layersim: cannot write the trace: " + c.reason + "\n";
        if (c.reason == "Broken pipe")
            EXPECT_EQ(o.out, "1\n") << "the status, written by the script";
        else
            EXPECT_EQ(o.status, 1) << c.script;
        EXPECT_EQ(o.err, "Seed is: 7\n" + line) << c.script;
        EXPECT_LT(seconds, 30) << c.script;
    }
}

// Where SIGPIPE is not ignored, a reader that goes away ends the run as it
// ends any program that writes to it: by the signal, without a message.
TEST(Failures, ReaderGoneEndsTheRunBySigpipe)
{
    // A shell cannot undo a SIGPIPE ignored when it started, and another
    // test in this process may have ignored it.
    struct sigaction dfl {}, before {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, &before);
    Outcome o = sh("exec 3>&1; trap - PIPE; { timeout 60 $LAYERSIM -x -s 7 $WORLDS/both-ways.world "
                   "4294967; echo $? >&3; } | head -c 1 >/dev/null");
    sigaction(SIGPIPE, &before, nullptr);
    EXPECT_EQ(o.out, std::to_string(128 + SIGPIPE) + "\n");
    EXPECT_EQ(o.err, "Seed is: 7\n");
}

TEST(Failures, UnreadableWorldFilesAreNotLoaded)
{
    struct Case {
        std::string world, reason;
    };
    const Case cases[] = {
        {worlds, "Is a directory"},
        {"/proc/self/mem", "Input/output error"},  // opens, then every read fails
        {scratch("none.world"), "No such file or directory"},
    };
    for (const Case &c : cases) {
        Outcome o = run_layersim({"-x", "-s", "7", c.world, "10"});
        EXPECT_EQ(o.status, 1) << c.world;
        EXPECT_EQ(o.out.substr(o.out.find("Unable")), "Unable to load file " + c.world + "\n");
        EXPECT_EQ(o.err, "Seed is: 7\nlayersim: cannot read the world file " + c.world + ": " +
                             c.reason + "\n");
    }
}

TEST(Failures, WorldFromAStreamRunsAsFromAFile)
{
    Outcome from_file = run_layersim({"-x", "-s", "7", worlds + "/lossy.world", "3000"});
    ASSERT_EQ(from_file.status, 0);
    std::string fifo = scratch("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Outcome from_fifo = sh("cat $WORLDS/lossy.world >" + fifo + " & timeout 60 $LAYERSIM -x -s 7 " +
                           fifo + " 3000");
    std::remove(fifo.c_str());
    EXPECT_EQ(from_fifo.status, 0);
    std::string loaded = "File " + worlds + "/lossy.world loaded\n";
    std::string trace = from_file.out.substr(from_file.out.find(loaded) + loaded.size());
    EXPECT_EQ(from_fifo.out, "File " + fifo + " loaded\n" + trace);
}

TEST(Failures, NumbersThatDoNotFitKeepThePreviousValue)
{
    std::string world = slurp(worlds + "/two-nodes.world");
    // Each TCP's segment size and receive window, where they would wrap to
    // a small number or a negative one.
    for (std::string tcp : {"tcp1", "tcp2"}) {
        std::string line = "component " + tcp + "  TCP_LAYER_TYPE       ";
        auto i = world.find(line);
        ASSERT_NE(i, std::string::npos) << tcp;
        world.insert(world.find('\n', i) + 1,
                     "param " + tcp + "\nparam 0\nparam 2147483648\nparam 4294967297\n");
    }
    std::string path = write_file("numbers.world", world + "component link9 LINK_TYPE 0 0\n"
                                                           "param link9\nparam junk\nparam 1e400\n");
    Outcome o = run_layersim({"-x", "-s", "7", path, "2000"});
    Outcome plain = run_layersim({"-x", "-s", "7", worlds + "/two-nodes.world", "2000"});
    std::remove(path.c_str());
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(count(o.err, "My Receive Window Size (octets) = 4294967297 is out of range, "
                           "keeping 65535\n"),
              2);
    EXPECT_EQ(count(o.err, "Max segment size (octets) = 2147483648 is out of range, keeping 512\n"),
              2);
    // Each refusal names the line of its value: link9's come after the
    // world's last line, its component line and its name.
    const int last = count(world, "\n");
    EXPECT_NE(o.err.find("link9 0 Line " + std::to_string(last + 3) +
                         ": Delay (usecs) = junk is not a number, keeping 5\n"),
              std::string::npos);
    EXPECT_NE(o.err.find("link9 0 Line " + std::to_string(last + 4) +
                         ": Error Probability = 1e400 is out of range, keeping 0\n"),
              std::string::npos);
    // With the values kept, the run is the bundled world's.
    auto trace = [](const std::string &out) { return out.substr(out.find(" loaded\n")); };
    EXPECT_EQ(trace(o.out), trace(plain.out));
}

TEST(Failures, SignalsStopTheRunWithItsOutputWritten)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        std::string out = scratch("sig.out"), err = scratch("sig.err");
        pid_t pid = start_program({LAYERSIM_BIN, "-x", "-s", "7", worlds + "/both-ways.world", "4294967"},
                          out, err);
        ASSERT_TRUE(wait_for_output(out));
        kill(pid, sig);
        Outcome o = finish_program(pid, out, err);
        EXPECT_EQ(o.status, 128 + sig) << sig;
        EXPECT_EQ(o.out.back(), '\n') << "the last line is whole";
        EXPECT_EQ(o.err, "Seed is: 7\n");
    }
}

// Signals while a block of the trace waits for a slow reader: the block
// still goes out whole, and then the run stops. (The first signal cuts the
// write short after what the pipe took; the second comes while the rest
// waits for room, with nothing written yet.)
TEST(Failures, SignalDuringABlockedWriteLosesNothing)
{
    std::string fifo = scratch("slow-reader"), out = scratch("slow.out"), go = scratch("go");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The signals come once a thread of the run sits in write(2) (system
    // call 1) on the full pipe, however slowly a loaded machine or a
    // sanitizer makes it get there; only then does the reader start.
    Outcome o = sh("(exec 3<" + fifo + "; while [ ! -e " + go + " ]; do sleep 0.05; done; cat <&3 >" +
                   out + ") & reader=$!; "
                   "$LAYERSIM -x -s 7 $WORLDS/both-ways.world 4294967 >" + fifo + " & run=$!; "
                   "for i in $(seq 300); do "
                   "  cat /proc/$run/task/*/syscall 2>/dev/null | grep -q '^1 ' && break; sleep 0.1; "
                   "done; "
                   "kill -TERM $run; sleep 0.5; kill -INT $run; sleep 0.5; touch " + go + "; "
                   "wait $run; echo \"status $?\"; wait $reader");
    std::string trace = slurp(out);
    std::remove(fifo.c_str());
    std::remove(out.c_str());
    std::remove(go.c_str());
    EXPECT_EQ(o.out, "status 130\n");  // the last signal's
    EXPECT_EQ(o.err, "Seed is: 7\n");
    EXPECT_GT(trace.size(), 1u << 20) << "at least the block that was waiting";
    EXPECT_EQ(trace.back(), '\n');
}

TEST(Failures, SignalWhileLoadingKeepsTheMessagesSoFar)
{
    std::string fifo = scratch("slow.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string out = scratch("load.out"), err = scratch("load.err");
    pid_t pid = start_program({LAYERSIM_BIN, "-x", "-s", "7", fifo, "10"}, out, err);
    ASSERT_GT(pid, 0);
    // A writer that sends one bad line and then keeps the stream open.
    int fd = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const char line[] = "bogus line\n";
    ASSERT_EQ(write(fd, line, sizeof line - 1), ssize_t(sizeof line - 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(pid, SIGTERM);
    // Closed at once: should the signal come between two reads, the next
    // read ends the file and the stop is seen then.
    close(fd);
    Outcome o = finish_program(pid, out, err);
    std::remove(fifo.c_str());
    EXPECT_EQ(o.status, 128 + SIGTERM);
    EXPECT_EQ(o.out, "    Line 1: unknown keyword bogus in file. Skip.\n");
}

// Slips in a world file that used to pass in silence are named on standard
// error; what was read is kept, and a renamed link still carries the frames
// routed over it.
TEST(Failures, WorldFileSlipsAreNamed)
{
    std::ifstream in(std::string(LAYERSIM_WORLDS) + "/two-nodes.world");
    const std::string world{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string types =
        "layersim: the types of component are APPLICATION_LAYER_TYPE, TCP_LAYER_TYPE, "
        "DLC_LAYER_TYPE, PHYSICAL_LAYER_TYPE, LINK_TYPE, ROUTER_TYPE\n";
    struct Case {
        const char *what, *from, *to;
        std::string err_has;  // "" for nothing but the seed line
        const char *out_has;
    } const cases[] = {
        {"a renamed link", "LINK_TYPE            250 400\n", "LINK_TYPE 250 400\nparam wire\n", "",
         "Sending normal ack"},
        {"a bare param line", "TCP_LAYER_TYPE       100 200\n", "TCP_LAYER_TYPE 100 200\nparam\n", "",
         "\ntcp1: snd wnd = 65535\n"},
        {"a unit after a delay", "LINK_TYPE            250 400\n",
         "LINK_TYPE 250 400\nparam link1\nparam 1ms\n",
         "link1 0 Line 24: Delay (usecs) = 1ms: only 1 was read\n", "Sending normal ack"},
        {"a percent sign", "LINK_TYPE            250 400\n",
         "LINK_TYPE 250 400\nparam link1\nparam 5\nparam 1%\n",
         "link1 0 Line 25: Error Probability = 1%: only 1 was read\n", "File "},
        {"a missing name line", "param app1\nparam 155.52\n", "param 155.52\n",
         "app1 0 Line 14: Name = 155.52 is a number: is the line with the component's name missing?", "File "},
        {"a misspelled type", "tcp1  TCP_LAYER_TYPE", "tcp1  TCP_LAYER", types,
         "unknown type of component: TCP_LAYER\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = world;
        std::size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, std::strlen(c.from), c.to);
        std::string path = write_file("slip.world", text);
        Outcome o = run_layersim({"-x", "-s", "7", path, "2000"});
        EXPECT_EQ(o.status, 0);
        EXPECT_NE(o.out.find(c.out_has), std::string::npos) << o.out.substr(0, 400);
        if (c.err_has.empty())
            EXPECT_EQ(o.err, "Seed is: 7\n");
        else
            EXPECT_NE(o.err.find(c.err_has), std::string::npos) << o.err;
        std::remove(path.c_str());
    }
}

TEST(Failures, MessagesSayWhatWentWrong)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out_has, err;  // err: all of it
    };
    std::string bad = write_file("bad.world", "component link1 LINK_TYPE 0 0\n"
                                              "neighbor lnik1 phy2\n"
                                              "route link1 nowhere\n"
                                              "component " + std::string(33, 'A') + "LINK_TYPE 1 2 3\n");
    const std::string skipped =
        "layersim: 3 lines of " + bad + " were skipped (see the messages in the output)\n";
    const Case cases[] = {
        // Each message on its own line.
        {{"-x", "-s", "7", bad, "10"}, 0,
         "    Line 2: couldn't find component 'lnik1' in list\n"
         "    Line 2: couldn't find component 'phy2' in list\n"
         "    Line 3: couldn't find component 'nowhere' in list\n"
         "    Line 4: name longer than 32 characters. Skip.\n"
         "File " + bad + " loaded\n",
         "Seed is: 7\n" + skipped},
        {{"-x", "-s", "7", scratch("gone.world"), "10"}, 1,
         "read_world:  couldn't open world file '" + scratch("gone.world") + "'\nUnable to load",
         "Seed is: 7\nlayersim: cannot read the world file " + scratch("gone.world") +
             ": No such file or directory\n"},
        {{"-x", worlds + "/two-nodes.world", "10"}, 1, "Usage: ", "layersim: the seed is missing\n"},
        {{"-x"}, 1, "Usage: ", "layersim: the seed is missing\n"},
        {{"-x", "-t", "1", worlds + "/two-nodes.world", "5"}, 1, "Usage: ",
         "layersim: unknown option '-t'\n"},
        {{"--help"}, 0, "  stoptime     simulated time to run, in microseconds (0 to 9223372036854775,\n", ""},
        {{"--help"}, 0, "docs/world-files.md", ""},
        {{"--version"}, 0, "layersim 0.9.0\n", ""},
    };
    for (const Case &c : cases) {
        Outcome o = run_layersim(c.args);
        EXPECT_EQ(o.status, c.status) << c.args[0];
        EXPECT_NE(o.out.find(c.out_has), std::string::npos) << c.args[0] << "\n" << o.out;
        EXPECT_EQ(o.err, c.err) << c.args[0];
    }
    std::remove(bad.c_str());
}

} // namespace
