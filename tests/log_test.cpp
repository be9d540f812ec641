// Diagnostics and the parameter log: masks, line formats, the log file's
// naming rule and its exclusive creation, numbering and records.
#include "component.h"
#include "event.h"
#include "list.h"
#include "log.h"
#include "param.h"
#include "q.h"
#include "support.h"

#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace layersim {
namespace {

namespace fs = std::filesystem;

// Trace lines are formatted without printf where they can be: every byte
// must still be printf's, and anything else must still reach printf.
TEST(TraceFormat, SameBytesAsPrintf)
{
    std::string long_name(1500, 'n');
    struct Case {
        std::string got, want;
    };
    auto both = [](auto... args) {
        testing::internal::CaptureStdout();
        trace_text(args...);
        std::string got = testing::internal::GetCapturedStdout();
        char want[4096];
        std::snprintf(want, sizeof want, args...);
        return Case{got, want};
    };
    const Case cases[] = {
        both("plain text, no conversion\n"),
        both("%d %d %d %d %d\n", 0, 7, -1, INT_MAX, INT_MIN),
        both("%u %u %u %u\n", 0u, 9u, 100u, UINT_MAX),
        both("Time: %u, %s; output pkt, Packet length = %d, pk_seq = %d\n", 3999979523u, "tcp1",
             512, 74904576),
        // Times: the clock's 64 bits, either side of 2^32 and of the powers
        // of ten past it.
        both("Time: %lu; %lu %lu %lu %lu\n", 3999979523ul, 0ul, 4294967295ul, 4294967296ul,
             ULONG_MAX),
        both("%lu %lu %lu %lu %lu %lu\n", 9999999999ul, 10000000000ul, 999999999999999999ul,
             1000000000000000000ul, 10000000000000000000ul, 1000000001000000001ul),
        both("%c%c %% %s%s|\n", 'a', 'b', "", "x"),
        both("%d %u %d\n", 10, 99u, 1000000000),
        // Either side of every power of ten: the digit count is worked out
        // before the digits are written.
        both("%u %u %u %u %u %u %u %u %u %u %u\n", 1u, 9u, 10u, 99u, 100u, 999u, 1000u, 9999u,
             10000u, 99999u, 100000u),
        both("%u %u %u %u %u %u %u %u\n", 999999u, 1000000u, 9999999u, 10000000u, 99999999u,
             100000000u, 999999999u, 1000000000u),
        both("%d %d %d %d\n", -9, -10, -99999, -2147483647),
        // Handed on to printf: precision, width, other conversions, a text
        // too long for the line buffer.
        both("%.3f %5d %x %ld\n", 2.5, 42, 255u, 1234567890123L),
        both("name %s end\n", long_name.c_str()),
        both("trailing percent and digits %s%d", "ab", 12),
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want);
}

// The same when a second thread formats and writes the lines: lines of
// every kind (formatted by the thread, handed to printf, from a format that
// is not in read-only memory) mixed with printf's own text, over several
// blocks, must come out as printf alone writes them, in order.
TEST(TraceFormat, SameBytesThroughTheWriterThread)
{
    std::string long_name(300000, 'n');  // longer than a block
    auto lines = [&](auto &&out) {
        char writable[] = "from writable memory %d %s\n";
        for (int i = 0; i < 20000; i++) {
            out("Time: %lu, %s; output pkt, Packet length = %d, pk_seq = %d\n",
                4294000000ul + 97ul * std::uint64_t(i), "tcp1", 512, -74904576 + i);
            if (i % 997 == 0) {
                out("%.3f %5d %x %ld\n", i / 7.0, i, unsigned(i), 1234567890123L);
                out(writable, i, "w");
                out("%c%c %% %s%s|\n", 'a', char('a' + i % 26), "", "x");
                out("%d %d %d %d %u\n", 0, -1, INT_MAX, INT_MIN, UINT_MAX);
            }
            if (i == 5000)
                out("name %s end\n", long_name.c_str());
        }
        out("no line break at the end %s%d", "ab", 12);
    };
    std::string want;
    lines([&](auto... args) {
        int n = std::snprintf(nullptr, 0, args...);
        std::string line(std::size_t(n) + 1, '\0');
        std::snprintf(line.data(), line.size(), args...);
        want.append(line, 0, std::size_t(n));
    });

    std::string path = testing::TempDir() + "writer." + std::to_string(getpid()) + ".out";
    std::fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0)
            _exit(2);
        if (!start_trace_thread())
            _exit(3);
        lines([](auto... args) { trace_text(args...); });
        _exit(flush_trace() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(path, std::ios::binary);
    std::string got{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::remove(path.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "one processor: no writer thread";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(got == want) << "got " << got.size() << " bytes, want " << want.size();
}

TEST(DbgWrite, LevelsAreBitMasks)
{
    testing_support::start_simulator();
    Component c{};
    std::strcpy(c.co_name, "tcp1");
    struct Case {
        int mask, level;
        bool shown;
    };
    for (Case k : {Case{2, 1, false}, Case{2, 2, true}, Case{2, 3, true}, Case{1, 2, false},
                   Case{0, 3, false}, Case{3, 1, true}}) {
        dbg_set_level(k.mask);
        testing::internal::CaptureStderr();
        EXPECT_EQ(dbg_write(k.level, &c, "value %d", 5), 0);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, k.shown ? "tcp1 0 value 5\n" : "") << k.mask << "/" << k.level;
    }
    EXPECT_EQ(dbg_set_level(2), 3);
    testing::internal::CaptureStderr();
    dbg_write(2, nullptr, "no component");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "0 no component\n");
}

std::string slurp(const fs::path &p)
{
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

fs::path fresh_dir(const std::string &name)
{
    fs::path d = fs::path(testing::TempDir()) / (name + "." + std::to_string(getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

// The log file is opened once per process, so its whole story is one test:
// two failures, then a creation that steps over taken names, then logging.
TEST(ParameterLog, NamingCreationNumberingAndRecords)
{
    testing_support::start_simulator();
    dbg_set_level(3);
    Component tcp{}, app{};
    std::strcpy(tcp.co_name, "tcp1");
    std::strcpy(app.co_name, "app1");
    tcp.co_params = q_create();
    app.co_params = q_create();
    Param *cwnd = param_init(&tcp, "Congestion Window", int_calc, make_int_text,
                             make_short_int_text, nullptr, 4, 0x2A, 0.0);
    Param *rate = param_init(&app, "Bit Rate (Mbits/s)", double_calc, make_double_text,
                             make_short_double_text, param_input_double, 0, 0x12, 0.0);
    const std::string base = "sim_log." + std::to_string(getpid());

    // A directory that does not exist.
    fs::path missing = fs::path(testing::TempDir()) / "no-such-dir" / "deeper";
    std::string missing_text = missing.string();
    log_param_set_path(missing_text.c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(log_param_create(&tcp, cwnd), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "0 log_param_create: Couldn't open file '" + missing_text + "/" + base +
                  "' for writing\n");

    // Every name up to the file name limit taken: the search stops there.
    fs::path full = fresh_dir("log-full");
    std::string name = base;
    for (; name.size() <= NAME_MAX; name += 'a')
        std::ofstream(full / name) << "taken\n";
    std::string full_text = full.string();
    log_param_set_path(full_text.c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(log_param_create(&tcp, cwnd), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "0 log_param_create: Couldn't open file '" + (full / name).string() +
                  "' for writing\n");
    EXPECT_EQ(slurp(full / base), "taken\n");

    // A regular file and a planted link take the first two names.
    fs::path dir = fresh_dir("log-dir");
    std::ofstream(dir / base) << "earlier run\n";
    std::ofstream(dir / "victim") << "not yours\n";
    fs::create_symlink(dir / "victim", dir / (base + "a"));
    std::string dir_text = dir.string();
    log_param_set_path(dir_text.c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(log_param_create(&tcp, cwnd), 1);
    EXPECT_EQ(log_param_create(&tcp, cwnd), 1);  // same number, no second header
    EXPECT_EQ(log_param_create(&app, rate), 1);
    std::string log_path = (dir / (base + "aa")).string();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "0 log_param_create: opened log file '" + log_path + "'\n"
              "0 log_param_create: started logging parameter 'Congestion Window' from "
              "component 'tcp1', number 1\n"
              "0 log_param_create: started logging parameter 'Congestion Window' from "
              "component 'tcp1', number 1\n"
              "0 log_param_create: started logging parameter 'Bit Rate (Mbits/s)' from "
              "component 'app1', number 2\n");
    EXPECT_EQ(cwnd->p_log, 1);
    EXPECT_EQ(rate->p_log, 2);

    // Records only for parameters that are both flagged and numbered.
    Param *unnumbered = param_init(&tcp, "RTO", int_calc, make_int_text, make_short_int_text,
                                   nullptr, 4, 0x2A | PARAM_LOGGED, 0.0);
    EXPECT_EQ(log_param(&tcp, cwnd), 0);  // numbered but not flagged
    EXPECT_TRUE(cwnd->p_flags & PARAM_REPORTED);
    EXPECT_NE(log_param(&tcp, unnumbered), 0);
    EXPECT_TRUE(unnumbered->p_flags & PARAM_REPORTED);
    cwnd->p_flags |= PARAM_LOGGED;
    cwnd->u.i = 1024;
    event_standard_time = 4000000000u;
    EXPECT_EQ(log_param(&tcp, cwnd), int(std::strlen("1 4000000000 1024\n")));
    event_standard_time = 0;

    std::fflush(nullptr);
    EXPECT_EQ(slurp(log_path), "# 1 'tcp1' 'Congestion Window'\n"
                               "# 2 'app1' 'Bit Rate (Mbits/s)'\n"
                               "1 4000000000 1024\n");
    EXPECT_EQ(slurp(dir / "victim"), "not yours\n");
    EXPECT_EQ(slurp(dir / base), "earlier run\n");
    lq_delete(tcp.co_params);
    lq_delete(app.co_params);
    dbg_set_level(2);
}

} // namespace
} // namespace layersim
