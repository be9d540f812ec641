// What a headless run writes besides its trace, end to end against the real
// binary: the options, the run summary checked against counts taken from
// the trace and the parameter log of the same run, the packet capture read
// back by tcpdump and tshark, and the progress line.
#include "program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

using namespace layersim::testing_support;
namespace fs = std::filesystem;

const std::string worlds = LAYERSIM_WORLDS;
const std::string lossy = worlds + "/lossy.world";

// A directory of its own for each test, removed at the end.
class Scratch {
public:
    Scratch()
    {
        const auto *info = testing::UnitTest::GetInstance()->current_test_info();
        dir_ = testing::TempDir() + "results." + std::to_string(getpid()) + "." + info->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    ~Scratch() { fs::remove_all(dir_); }
    std::string operator/(const std::string &name) const { return dir_ + "/" + name; }
    const std::string &path() const { return dir_; }

private:
    std::string dir_;
};

// Standard output of a shell command; the test fails when it does not exit 0.
std::string shell(const std::string &command)
{
    std::string out;
    std::FILE *p = popen(command.c_str(), "r");
    if (!p) {
        ADD_FAILURE() << "cannot run " << command;
        return out;
    }
    char buf[65536];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    int status = pclose(p);
    EXPECT_EQ(status, 0) << command;
    return out;
}

bool have(const std::string &tool)
{
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A number from the JSON summary: the first "key": value after from.
double field(const std::string &json, const std::string &key, std::size_t from = 0)
{
    std::size_t at = json.find("\"" + key + "\": ", from);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no " << key << " in the summary";
        return -1;
    }
    return std::strtod(json.c_str() + at + key.size() + 4, nullptr);
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Frames waiting in a link's queues, both directions, when the run ended:
// the last value of each of its queue lengths in the parameter log in dir.
// Their transmissions would have started after the end.
double waiting_at_end(const std::string &dir, const std::string &link)
{
    std::string log;
    for (const auto &e : fs::directory_iterator(dir))
        log = slurp(e.path());
    std::map<std::string, double> last;  // by log number
    for (const std::string &line : lines_of(log)) {
        std::istringstream in(line);
        std::string number;
        in >> number;
        if (number == "#") {
            in >> number;
            if (line.ends_with("'" + link + "' 'Queue length (frames)'") ||
                line.ends_with("'" + link + "' 'Queue length back (frames)'"))
                last[number] = 0;
        } else if (last.count(number)) {
            double t;
            in >> t >> last[number];
        }
    }
    EXPECT_EQ(last.size(), 2u) << link << " in " << log.substr(0, 400);
    double waiting = 0;
    for (const auto &[number, value] : last)
        waiting += value;
    return waiting;
}

TEST(RunOutputs, BadOptionsAreRefusedBeforeTheRun)
{
    Scratch s;
    std::ofstream(s / "plain") << "a file, not a directory\n";
    struct Case {
        std::vector<std::string> options;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--pcap"}, "layersim: option '--pcap' needs a file name\n"},
        {{"--pcap="}, "layersim: option '--pcap=' needs a file name\n"},
        {{"--log-params"}, "layersim: option '--log-params' needs a directory\n"},
        {{"--summary="}, "layersim: option '--summary=' needs a file name after '='\n"},
        {{"--summary-format=xml"}, "layersim: option '--summary-format=xml' takes text or json\n"},
        {{"--summary-format"}, "layersim: option '--summary-format' takes text or json\n"},
        {{"--sumary"}, "layersim: unknown option '--sumary'\n"},
        {{"--pcap-link"}, "layersim: option '--pcap-link' needs a link's name\n"},
        {{"--pcap-link", "link1"},
         "layersim: option '--pcap-link' chooses the links of a capture: give --pcap FILE too\n"},
    };
    auto run_with = [](const std::vector<std::string> &options) {
        std::vector<std::string> args = {"-x", "-s", "7"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {lossy, "1000"});
        return run_layersim(args);
    };
    for (const Case &c : cases) {
        Outcome o = run_with(c.options);
        EXPECT_EQ(o.status, 1) << c.options[0];
        EXPECT_EQ(o.err, c.message);
        EXPECT_EQ(o.out.rfind("Usage: ", 0), 0u) << c.options[0];
    }

    // Files that cannot be created end the program before the world is read.
    const std::vector<Case> unwritable = {
        {{"--pcap", s / "no/such/dir/run.pcap"},
         "layersim: cannot write the capture " + (s / "no/such/dir/run.pcap") +
             ": No such file or directory\n"},
        {{"--summary=" + (s / "plain/summary")},
         "layersim: cannot write the summary " + (s / "plain/summary") + ": Not a directory\n"},
        // The diagnostic every failed opening of the log gives, then why.
        {{"--log-params", s / "plain/logs"},
         "0 log_param_create: Couldn't open file '" + (s / "plain/logs/sim_log.") +
             "PID' for writing\nlayersim: cannot write the parameter log in " +
             (s / "plain/logs") + ": Not a directory\n"},
    };
    for (const Case &c : unwritable) {
        Outcome o = run_with(c.options);
        EXPECT_EQ(o.status, 1) << c.options[0];
        EXPECT_EQ(o.out, "");
        std::string err = std::regex_replace(o.err, std::regex("sim_log\\.\\d+'"), "sim_log.PID'");
        EXPECT_EQ(err, "Seed is: 7\n" + c.message);
    }
}

TEST(RunOutputs, WriteErrorsEndTheRunWithStatus1)
{
    for (const std::string &option : {std::string("--pcap=/dev/full"), std::string("--summary=/dev/full")}) {
        Outcome o = run_layersim({"-x", "-s", "7", option, "--trace=none", lossy, "20000"});
        EXPECT_EQ(o.status, 1) << option;
        std::string what = option.find("pcap") != std::string::npos ? "capture" : "summary";
        EXPECT_NE(o.err.find("layersim: cannot write the " + what + ": No space left on device\n"),
                  std::string::npos)
            << o.err;
    }
}

// The options add files; the trace and the standard error of a run without
// them stay byte for byte what they were.
TEST(RunOutputs, TheTraceIsUnchangedByTheOptions)
{
    Scratch s;
    // Run where the golden trace was recorded, which names the world file.
    Outcome plain = run_layersim({"-x", "-s", "7", "lossy.world", "4000"}, worlds);
    Outcome with = run_layersim({"-x", "-s", "7", "--pcap", s / "run.pcap", "--log-params",
                                 s.path(), "--summary=" + (s / "summary"), "lossy.world", "4000"},
                                worlds);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(with.status, 0);
    EXPECT_EQ(with.out, slurp(std::string(LAYERSIM_GOLDEN) + "/lossy.s7.t4000.out"));
    EXPECT_EQ(with.out, plain.out);
    EXPECT_EQ(with.err, plain.err);
    EXPECT_EQ(plain.err, "Seed is: 7\n");  // and nothing else without --summary
}

// "-" puts the summary on standard output after the whole trace, even when
// a second thread writes the trace; "./-" is a file of that name. Wherever
// it goes, the summary is the same.
TEST(RunOutputs, TheSummaryGoesWhereItIsAsked)
{
    Scratch s;
    fs::copy_file(lossy, s / "lossy.world");
    auto run_with = [&](const std::vector<std::string> &options) {
        std::vector<std::string> args = {"-x", "-s", "7"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"lossy.world", "4000"});
        return run_layersim(args, s.path());
    };
    ASSERT_EQ(run_with({"--trace=none", "--summary=text.ref"}).status, 0);
    ASSERT_EQ(run_with({"--trace=none", "--summary=json.ref", "--summary-format=json"}).status, 0);
    const std::string text = slurp(s / "text.ref"), json = slurp(s / "json.ref");
    ASSERT_NE(text.find("Run summary: lossy.world, seed 7"), std::string::npos) << text;
    ASSERT_EQ(json.rfind("{\"world\": \"lossy.world\"", 0), 0u) << json;
    const std::string trace = slurp(std::string(LAYERSIM_GOLDEN) + "/lossy.s7.t4000.out");
    const std::string loaded = "File lossy.world loaded\n", seed = "Seed is: 7\n";

    struct Case {
        std::vector<std::string> options;
        std::string out, err, file_named_dash;
    };
    const Case cases[] = {
        {{"--summary=-"}, trace + text, seed, ""},
        {{"--summary-format=json", "--summary=-"}, trace + json, seed, ""},
        {{"--trace=none", "--summary=-", "--summary-format=json"}, loaded + json, seed, ""},
        {{"--summary"}, trace, seed + text, ""},
        {{"--trace=none", "--summary=./-"}, loaded, seed, text},
    };
    for (const Case &c : cases) {
        std::string line;
        for (const auto &o : c.options)
            line += o + " ";
        fs::remove(s / "-");
        Outcome o = run_with(c.options);
        EXPECT_EQ(o.status, 0) << line;
        EXPECT_EQ(o.out, c.out) << line;
        EXPECT_EQ(o.err, c.err) << line;
        EXPECT_EQ(fs::exists(s / "-") ? slurp(s / "-") : "", c.file_named_dash) << line;
    }
}

// One run of worlds/lossy.world with every output, shared by the tests
// that check them against each other.
class LossyRun : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new std::string(testing::TempDir() + "results." + std::to_string(getpid()) + ".lossy");
        fs::remove_all(*dir_);
        fs::create_directories(*dir_);
        Outcome o = run_layersim({"-x", "-s", "7", "--summary=" + *dir_ + "/summary.json",
                                  "--summary-format=json", "--pcap", *dir_ + "/run.pcap",
                                  "--log-params", *dir_ + "/log", lossy, "200000"});
        status_ = o.status;
        trace_ = new std::string(o.out);
        summary_ = new std::string(slurp(*dir_ + "/summary.json"));
    }
    static void TearDownTestSuite()
    {
        fs::remove_all(*dir_);
        delete dir_;
        delete trace_;
        delete summary_;
    }
    void SetUp() override
    {
        ASSERT_EQ(status_, 0);
        ASSERT_FALSE(summary_->empty());
    }
    static std::string pcap() { return *dir_ + "/run.pcap"; }
    static std::string log_file()
    {
        for (const auto &e : fs::directory_iterator(*dir_ + "/log"))
            return e.path();
        return "";
    }

    static std::string *dir_, *trace_, *summary_;
    static int status_;
};
std::string *LossyRun::dir_, *LossyRun::trace_, *LossyRun::summary_;
int LossyRun::status_;

struct TraceCounts {
    long data_segments = 0, retransmitted = 0, fast_retransmits = 0, timeouts = 0;
    long dupacks = 0, bytes_from_app = 0, delivered = 0;
    std::vector<std::pair<long, long>> segments;  // (seq, len) of the sender's data
};

TraceCounts count_trace(const std::string &trace)
{
    static const std::regex output(
        R"(^Time: \d+, tcp1; output pkt, Packet length = (\d+), pk_seq = (\d+), pk_ack = \d+$)");
    static const std::regex normal_ack(R"(Sending normal ack, Rvc Seq # = (\d+),)");
    TraceCounts n;
    long highest = 0;
    std::smatch m;
    for (const std::string &line : lines_of(trace)) {
        if (std::regex_match(line, m, output)) {
            long len = std::stol(m[1]), seq = std::stol(m[2]);
            if (len == 0)
                continue;
            n.data_segments++;
            n.segments.push_back({seq, len});
            if (seq < highest)
                n.retransmitted++;
            highest = std::max(highest, seq + len);
        } else if (line == "tcp_output called in fast_rexmit: tcp1") {
            n.fast_retransmits++;
        } else if (line == "tcpoutput called from retransmit timeout tcp1") {
            n.timeouts++;
        } else if (line.find("RECEIVED dupack") != std::string::npos) {
            n.dupacks++;
        } else if (line == "tcpFromAPplication being called from tcp1") {
            n.bytes_from_app += 512;
        } else if (std::regex_search(line, m, normal_ack)) {
            n.delivered = std::stol(m[1]);
        }
    }
    return n;
}

TEST_F(LossyRun, TheSummaryAgreesWithTheTrace)
{
    TraceCounts t = count_trace(*trace_);
    const std::string &j = *summary_;
    EXPECT_EQ(field(j, "from_node"), 1);
    EXPECT_EQ(field(j, "to_node"), 2);
    EXPECT_EQ(field(j, "data_segments"), t.data_segments);
    EXPECT_EQ(field(j, "retransmissions"), t.retransmitted);
    EXPECT_EQ(field(j, "retransmissions_fast"), t.fast_retransmits);
    EXPECT_EQ(field(j, "timeouts"), t.timeouts);
    EXPECT_EQ(field(j, "bytes_from_app"), t.bytes_from_app);
    EXPECT_EQ(field(j, "bytes_delivered"), t.delivered);
    // Fast retransmit is on and the timer always runs here, so every
    // duplicate the sender counts is one it reports in the trace.
    EXPECT_EQ(field(j, "duplicate_acks"), t.dupacks);
    // Loss happened and was repaired both ways.
    EXPECT_GT(field(j, "retransmissions_timeout"), 0);
    EXPECT_GT(field(j, "retransmissions_fast"), 0);
    double goodput = field(j, "goodput_mbps");
    EXPECT_NEAR(goodput, t.delivered * 8 / field(j, "active_time_us"), 1e-3);
    EXPECT_GT(goodput, 100);
    EXPECT_LT(goodput, 155.52);
    // Every damaged frame reached a data-link layer by the end, and was dropped.
    EXPECT_GT(field(j, "frames_damaged"), 0);
    EXPECT_EQ(field(j, "frames_discarded"), field(j, "frames_damaged"));
    EXPECT_EQ(field(j, "frames_damaged", j.find("\"links\"")), field(j, "frames_damaged"));
}

TEST_F(LossyRun, TheParameterLogHoldsTheWindowTheSummaryReports)
{
    std::string log = slurp(log_file());
    std::vector<std::string> lines = lines_of(log);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "# 1 'app1' 'Number of Pkts Received'");
    EXPECT_EQ(lines[1], "# 2 'tcp1' 'Congestion Window Size logging'");
    EXPECT_EQ(lines[2], "# 3 'tcp2' 'Congestion Window Size logging'");
    EXPECT_EQ(lines[3], "# 4 'app2' 'Number of Pkts Received'");
    long lo = 1L << 40, hi = 0, last = -1, received = 0;
    unsigned long previous_time = 0;
    for (std::size_t i = 4; i < lines.size(); i++) {
        int number;
        unsigned long time;
        long value;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%d %lu %ld", &number, &time, &value), 3) << lines[i];
        EXPECT_GE(time, previous_time) << lines[i];
        previous_time = time;
        if (number == 2) {
            lo = std::min(lo, value);
            hi = std::max(hi, value);
            last = value;
        } else if (number == 4) {
            received = value;
        }
    }
    EXPECT_EQ(field(*summary_, "cwnd_min"), lo);
    EXPECT_EQ(field(*summary_, "cwnd_max"), hi);
    EXPECT_EQ(field(*summary_, "cwnd_final"), last);
    EXPECT_EQ(received * 512, field(*summary_, "bytes_delivered"));
}

TEST_F(LossyRun, TheCaptureReadsBackInTheAnalysers)
{
    ASSERT_TRUE(have("tcpdump") && have("tshark"))
        << "tcpdump and tshark are missing; run scripts/install-deps";
    const std::string f = pcap();
    const double carried = field(*summary_, "frames_carried");
    const long on_links = long(field(*summary_, "data_segments") - field(*summary_, "segments_queued"));

    // tcpdump: every frame, and the sender's segments in the order and with
    // the sequence numbers of the trace.
    std::vector<std::string> dump = lines_of(shell("tcpdump -r '" + f + "' -n -S 2>/dev/null"));
    EXPECT_EQ(double(dump.size()), carried);
    static const std::regex data(
        R"(IP 10\.0\.0\.1\.10001 > 10\.0\.0\.2\.10002: Flags \[\.\], seq (\d+):(\d+), ack 0, win 65535, length (\d+))");
    std::vector<std::pair<long, long>> captured;
    std::smatch m;
    for (const std::string &line : dump)
        if (std::regex_search(line, m, data))
            captured.push_back({std::stol(m[1]), std::stol(m[3])});
    TraceCounts t = count_trace(*trace_);
    ASSERT_EQ(long(captured.size()), on_links);
    t.segments.resize(captured.size());
    EXPECT_EQ(captured, t.segments);

    // tshark: checksums (the damaged frames and only they are bad), the
    // retransmissions, the conversation and how far it was acknowledged.
    std::string bad = shell("tshark -r '" + f +
                            "' -o tcp.check_checksum:TRUE -Y 'tcp.checksum.status == 0' 2>/dev/null | wc -l");
    EXPECT_EQ(std::stod(bad), field(*summary_, "frames_damaged"));
    std::string bad_ip = shell("tshark -r '" + f +
                               "' -o ip.check_checksum:TRUE -Y 'ip.checksum.status == 0' 2>/dev/null | wc -l");
    EXPECT_EQ(std::stod(bad_ip), 0);
    // Without a handshake tshark cannot know the round-trip time, and calls
    // a resend within 3 ms of the highest segment "out of order"; on one
    // link nothing is reordered, so those are retransmissions too.
    std::string resent = shell("tshark -r '" + f +
                               "' -Y 'tcp.analysis.retransmission || tcp.analysis.out_of_order' "
                               "2>/dev/null | wc -l");
    EXPECT_EQ(std::stod(resent), field(*summary_, "retransmissions"));
    std::string conv = shell("tshark -r '" + f + "' -q -z conv,tcp 2>/dev/null");
    static const std::regex conversation(
        R"(10\.0\.0\.1:10001 +<-> 10\.0\.0\.2:10002 +(\d+) +\S+ \S+ +(\d+) +\S+ \S+ +(\d+) )");
    ASSERT_TRUE(std::regex_search(conv, m, conversation)) << conv;
    EXPECT_EQ(std::stol(m[2]), on_links);
    EXPECT_EQ(std::stod(m[3]), carried);
    std::string acked = shell("tshark -r '" + f +
                              "' -Y 'ip.src == 10.0.0.2' -T fields -e tcp.ack_raw 2>/dev/null | sort -n | tail -1");
    EXPECT_EQ(std::stod(acked), field(*summary_, "bytes_delivered"));
}

// A pflags line that marks a parameter logs that one alone: here tcp1's
// sender sequence numbers, the parameter after its buffer size.
// The clock counts nanoseconds in 64 bits: a run goes past the 2^32 ticks
// (4.29 s) it once stopped at, with its times in order everywhere they are
// written, and ends at its stop time.
TEST(RunOutputs, ARunPastFourSecondsEndsAtItsStopTime)
{
    ASSERT_TRUE(have("tcpdump")) << "tcpdump is missing; run scripts/install-deps";
    Scratch s;
    // two-nodes.world, with app1 sending at 1 Mbit/s from 4.2 s to 5 s.
    std::ifstream in(worlds + "/two-nodes.world");
    std::string world{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    world = std::regex_replace(world, std::regex("param app1\nparam 155.52\nparam 0\nparam 2\n"),
                               "param app1\nparam 1\nparam 4200000\nparam 2\nparam 100\n"
                               "param 5000000\n");
    std::ofstream(s / "late.world") << world;
    Outcome o = run_layersim({"-x", "-s", "7", "--summary=" + (s / "summary.json"),
                              "--summary-format=json", "--pcap", s / "late.pcap",
                              "--log-params", s.path(), s / "late.world", "5000000"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.find("Stopped2"), std::string::npos);

    // The trace's times.
    static const std::regex time_re(R"(^Time: (\d+)[;,])");
    unsigned long previous = 0, data_lines = 0;
    for (const std::string &line : lines_of(o.out)) {
        std::smatch m;
        if (!std::regex_search(line, m, time_re))
            continue;
        unsigned long t = std::stoul(m[1]);
        ASSERT_GE(t, previous) << line;
        previous = t;
        data_lines++;
    }
    EXPECT_GT(data_lines, 100u);
    EXPECT_GT(previous, 4294967296ul);
    EXPECT_LE(previous, 5000050000ul);

    // The summary: the stop time and the end, one tick of the TCP timer
    // (50 us) past it at most; everything handed over was delivered.
    std::ifstream sj(s / "summary.json");
    std::string summary{std::istreambuf_iterator<char>(sj), std::istreambuf_iterator<char>()};
    EXPECT_EQ(field(summary, "stop_time_us"), 5000000);
    EXPECT_GE(field(summary, "end_time_us"), 5000000);
    EXPECT_LE(field(summary, "end_time_us"), 5000050);
    EXPECT_GT(field(summary, "bytes_delivered"), 90000);
    EXPECT_NEAR(field(summary, "bytes_delivered"), field(summary, "bytes_from_app"), 1024);

    // The capture's stamps and the parameter log's times.
    std::vector<std::string> dump =
        lines_of(shell("tcpdump -r '" + (s / "late.pcap") + "' -n -tt --nano 2>/dev/null"));
    ASSERT_FALSE(dump.empty());
    double first = std::stod(dump.front()), last = std::stod(dump.back());
    EXPECT_GT(first, 4.2);
    EXPECT_GT(last, 4.294967296);
    EXPECT_LE(last, 5.00005);
    std::vector<std::string> logs;
    for (const auto &e : fs::directory_iterator(s.path()))
        if (e.path().filename().string().rfind("sim_log.", 0) == 0)
            logs.push_back(e.path());
    ASSERT_EQ(logs.size(), 1u);
    std::ifstream log(logs[0]);
    unsigned long latest = 0;
    for (std::string line; std::getline(log, line);) {
        int number;
        unsigned long t;
        if (line[0] != '#' && std::sscanf(line.c_str(), "%d %lu", &number, &t) == 2) {
            ASSERT_GE(t, latest) << line;
            latest = t;
        }
    }
    EXPECT_GT(latest, 4294967296ul);
}

// The summary finds a connection by the node numbers its TCPs use, not by
// names: renaming the sender's application (whose name gave the TCP its
// node number) changes that number and nothing else. It counts the data
// units the TCP's full buffer turned away, and shows no rate for a
// connection active for less than a round trip.
TEST(RunOutputs, TheSummaryNeverMisleads)
{
    Scratch s;
    std::ifstream in(lossy);
    std::string world{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::ofstream(s / "renamed.world") << std::regex_replace(world, std::regex("\\bapp1\\b"), "sender");
    auto summary_of = [&](const std::string &path, const char *stop) {
        Outcome o = run_layersim({"-x", "-s", "7", "--trace=none", "--summary=" + (s / "s.json"),
                                  "--summary-format=json", path, stop});
        EXPECT_EQ(o.status, 0) << o.err;
        std::ifstream sj(s / "s.json");
        std::string json{std::istreambuf_iterator<char>(sj), std::istreambuf_iterator<char>()};
        // From the first connection on: the world's name differs.
        return json.substr(json.find("\"connections\""));
    };
    std::string original = summary_of(lossy, "200000");
    std::string renamed = summary_of(s / "renamed.world", "200000");
    EXPECT_EQ(field(original, "from_node"), 1);
    EXPECT_EQ(field(renamed, "from_node"), 0);  // "sender" has no digits
    EXPECT_EQ(std::regex_replace(renamed, std::regex("\"from_node\": 0"), "\"from_node\": 1"),
              original);
    EXPECT_NE(original.find("\"receiver\": \"tcp2\""), std::string::npos);

    // Every send opportunity of app1 at 155.52 Mbit/s in 200 ms (7594, one
    // each 4096 bits' time from 0) either handed its 512 bytes over or was
    // turned away.
    const double refused = field(original, "units_not_handed_over");
    EXPECT_GT(refused, 0);
    EXPECT_EQ(field(original, "bytes_from_app") / 512 + refused, 7594);

    // A coarse timer (500 ms) makes the estimated round trip far longer
    // than the real one: the goodput of 200 ms is still a rate.
    std::ifstream in2(worlds + "/two-nodes.world");
    std::string two{std::istreambuf_iterator<char>(in2), std::istreambuf_iterator<char>()};
    std::ofstream(s / "coarse.world") << std::regex_replace(
        two, std::regex("(component tcp1 .*\n)"),
        "$1param tcp1\nparam 0\nparam 512\nparam 65535\nparam 0\nparam 500\n");
    std::string coarse = summary_of(s / "coarse.world", "200000");
    EXPECT_GT(field(coarse, "goodput_mbps"), 140) << coarse;

    std::string short_run = summary_of(lossy, "30");
    EXPECT_NE(short_run.find("\"goodput_mbps\": null"), std::string::npos) << short_run;
    Outcome text = run_layersim({"-x", "-s", "7", "--trace=none", "--summary", lossy, "30"});
    EXPECT_NE(text.err.find("  goodput                        not measured: active for "),
              std::string::npos)
        << text.err;
}

// A bottleneck under each queue discipline: the summary's drops by kind
// agree with the trace's lines of each kind, the text's new line with the
// JSON, and the mean queueing delay with the measured "Queue delay (us)"
// logged for each frame sent (the world names its discipline).
TEST(RunOutputs, QueueDisciplinesCountTheirDropsAndDelays)
{
    Scratch s;
    const std::string original = slurp(worlds + "/bottleneck.world");
    struct Case {
        const char *discipline, *early_line, *early_field;
    } const cases[] = {
        {"droptail", nullptr, nullptr},
        {"red", ": red early drop, frame from ", "red_early_drops"},
        {"codel", ": codel early drop, frame from ", "codel_drops"},
        {"fq_codel", ": fq_codel early drop, frame from ", "codel_drops"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.discipline);
        // A limit of 40 and CoDel's interval of 20 ms: every kind of drop
        // comes within the run.
        const std::string world = s / (std::string(c.discipline) + ".world");
        std::ofstream(world) << std::regex_replace(
            original, std::regex("param link1\nparam 1000\nparam 0\nparam 10\nparam 20\n"),
            "param link1\nparam 1000\nparam 0\nparam 10\nparam 40\nparam " + std::string(c.discipline) +
                "\nparam 5\nparam 15\nparam 0.1\nparam 0.002\nparam 5000\nparam 20000\n");
        const std::string log = s / (std::string(c.discipline) + "-log");
        fs::create_directory(log);
        Outcome o = run_layersim({"-x", "-s", "7", "--summary=" + (s / "s.json"), "--summary-format=json",
                                  "--log-params", log, world, "400000"});
        ASSERT_EQ(o.status, 0) << o.err;
        const std::string json = slurp(s / "s.json");
        ASSERT_NE(json.find("\"queue_discipline\": \"" + std::string(c.discipline) + "\""),
                  std::string::npos)
            << json;
        long full = 0, early = 0;
        for (const std::string &line : lines_of(o.out)) {
            full += line.find(": queue full, frame from ") != std::string::npos;
            early += c.early_line && line.find(c.early_line) != std::string::npos;
        }
        EXPECT_EQ(field(json, "overflow_drops"), full);
        EXPECT_EQ(field(json, "dropped"), full);
        if (c.early_field) {
            EXPECT_GT(early, 0);
            EXPECT_EQ(field(json, c.early_field), early);
        }
        // The waits the parameter log took, one per frame sent from phy1.
        std::string records;
        for (const auto &e : fs::directory_iterator(log))
            records = slurp(e.path());
        std::string number;
        double sum = 0, most = 0;
        long n = 0;
        for (const std::string &line : lines_of(records)) {
            std::istringstream in(line);
            std::string first;
            in >> first;
            if (first == "#") {
                if (line.ends_with("'link1' 'Queue delay (us)'"))
                    in >> number;
            } else if (first == number) {
                double t, us;
                in >> t >> us;
                sum += us;
                most = std::max(most, us);
                n++;
            }
        }
        EXPECT_EQ(n, field(json, "sent"));
        // The log writes six significant digits.
        const double digits = std::max(0.0015, most * 1e-5);
        EXPECT_NEAR(field(json, "queue_delay_mean_us"), sum / double(n), digits);
        EXPECT_NEAR(field(json, "queue_delay_max_us"), most, digits);
        EXPECT_LE(field(json, "queue_delay_median_us"), field(json, "queue_delay_p99_us"));
        Outcome text = run_layersim({"-x", "-s", "7", "--trace=none", "--summary", world, "400000"});
        char line[200];
        std::snprintf(line, sizeof line, "    %s: queueing delay mean %.3f, ", c.discipline,
                      field(json, "queue_delay_mean_us") / 1000);
        EXPECT_NE(text.err.find(line), std::string::npos) << text.err;
    }
}

// A link with a bandwidth: the summary's counts per direction agree with
// the trace's drop lines and with the frames the capture holds.
TEST(RunOutputs, ABottleneckCountsWhatItSendsAndDrops)
{
    ASSERT_TRUE(have("tcpdump")) << "tcpdump is missing; run scripts/install-deps";
    Scratch s;
    Outcome o = run_layersim({"-x", "-s", "7", "--summary=" + (s / "s.json"), "--summary-format=json",
                              "--pcap", s / "b.pcap", "--log-params", s / "log",
                              worlds + "/bottleneck.world", "200000"});
    ASSERT_EQ(o.status, 0) << o.err;
    std::ifstream sj(s / "s.json");
    std::string json{std::istreambuf_iterator<char>(sj), std::istreambuf_iterator<char>()};
    std::size_t second = json.find("\"from\": \"phy2\"");
    ASSERT_NE(second, std::string::npos) << json;
    const double sent = field(json, "sent") + field(json, "sent", second);
    const double dropped = field(json, "dropped") + field(json, "dropped", second);
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(field(json, "max_queue"), 20);
    EXPECT_EQ(field(json, "frames_carried"), sent);
    long drop_lines = 0;
    for (const std::string &line : lines_of(o.out))
        drop_lines += line.find(": queue full, frame from ") != std::string::npos;
    EXPECT_EQ(drop_lines, dropped);
    std::vector<std::string> dump = lines_of(shell("tcpdump -tt --time-stamp-precision=nano -r '" +
                                                   (s / "b.pcap") + "' -n 2>/dev/null"));
    // The capture holds the frames that went onto the line before the end:
    // those sent but the ones still waiting then (here some are).
    const double waiting = waiting_at_end(s / "log", "link1");
    EXPECT_GT(waiting, 0);
    EXPECT_EQ(double(dump.size()), sent - waiting);
    EXPECT_LE(std::stold(dump.back()), field(json, "end_time_us") / 1e6 + 1e-9);
    // In time order, though a frame is captured as it goes onto its line
    // while the acknowledgements' direction sends meanwhile.
    for (std::size_t i = 1; i < dump.size(); i++)
        ASSERT_LE(std::stold(dump[i - 1]), std::stold(dump[i])) << dump[i - 1] << "\n" << dump[i];
    // Every data segment was sent on the link or dropped at its queue.
    EXPECT_EQ(field(json, "data_segments") - field(json, "segments_queued"),
              field(json, "sent") + field(json, "dropped"));
    const double busy = field(json, "utilisation");
    EXPECT_GT(busy, 0.9);  // the sender keeps the bottleneck busy
    EXPECT_LE(busy, 1.0);

    // The parameter log has the data direction's queue by default, change
    // by change: one frame more or less at a time, in time order, up to the
    // largest queue, and its time-weighted mean is the summary's.
    std::string log;
    for (const auto &e : fs::directory_iterator(s / "log"))
        log = slurp(e.path());
    std::string number;
    std::vector<std::pair<double, int>> queue;  // ns, frames
    for (const std::string &line : lines_of(log)) {
        std::istringstream in(line);
        std::string first;
        in >> first;
        if (first == "#") {
            std::string n;
            in >> n;
            if (line.ends_with("'link1' 'Queue length (frames)'"))
                number = n;
        } else if (first == number) {
            double t;
            int v;
            in >> t >> v;
            queue.push_back({t, v});
        }
    }
    ASSERT_GT(queue.size(), 100u) << log.substr(0, 400);
    EXPECT_EQ(queue.front(), std::make_pair(0.0, 0));
    const double end_ns = field(json, "end_time_us") * 1000;
    double area = 0;
    int top = 0;
    for (std::size_t i = 1; i < queue.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_LE(queue[i - 1].first, queue[i].first);
        EXPECT_EQ(std::abs(queue[i].second - queue[i - 1].second), 1);
        area += queue[i - 1].second * (queue[i].first - queue[i - 1].first);
        top = std::max(top, queue[i].second);
    }
    ASSERT_LE(queue.back().first, end_ns);
    area += queue.back().second * (end_ns - queue.back().first);
    EXPECT_EQ(top, 20);
    EXPECT_NEAR(area / end_ns, field(json, "mean_queue"), 1e-5);
}

// Through routers a frame crosses several links: by default the capture
// has it once, on the first link it crosses; --pcap-link names the links
// to capture instead, and one the world lacks ends the program.
TEST(RunOutputs, ACaptureThroughRoutersHasEachFrameOnce)
{
    ASSERT_TRUE(have("tcpdump")) << "tcpdump is missing; run scripts/install-deps";
    Scratch s;
    const std::string world = worlds + "/dumbbell.world";
    auto frames_in = [&](const std::string &pcap) {
        return lines_of(shell("tcpdump -r '" + pcap + "' -n 2>/dev/null")).size();
    };
    Outcome o = run_layersim({"-x", "-s", "1", "--trace=none", "--summary-format=json",
                              "--summary=" + (s / "s.json"), "--pcap", s / "all.pcap", world,
                              "30000"});
    ASSERT_EQ(o.status, 0) << o.err;
    std::ifstream sj(s / "s.json");
    const std::string json{std::istreambuf_iterator<char>(sj), std::istreambuf_iterator<char>()};
    // Frames the hosts put on their access links; then the bottleneck's.
    const std::size_t bottleneck = json.find("\"name\": \"bottleneck\""),
                      after = json.find("\"name\": ", bottleneck + 1);
    ASSERT_NE(bottleneck, std::string::npos) << json;
    double from_hosts = 0, on_bottleneck = 0;
    for (std::size_t at = json.find("{\"from\": "); at != std::string::npos;
         at = json.find("{\"from\": ", at + 1)) {
        if (json.compare(at + 9, 4, "\"phy") == 0)
            from_hosts += field(json, "sent", at);
        if (at > bottleneck && at < after)
            on_bottleneck += field(json, "sent", at);
    }
    ASSERT_GT(from_hosts, 100);
    ASSERT_GT(on_bottleneck, 100);
    EXPECT_EQ(double(frames_in(s / "all.pcap")), from_hosts);

    o = run_layersim({"-x", "-s", "1", "--trace=none", "--pcap", s / "b.pcap", "--pcap-link",
                      "bottleneck", "--log-params", s / "log", world, "30000"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(double(frames_in(s / "b.pcap")),
              on_bottleneck - waiting_at_end(s / "log", "bottleneck"));

    o = run_layersim({"-x", "-s", "1", "--pcap", s / "n.pcap", "--pcap-link", "link1",
                      "--pcap-link", "nosuch", world, "30000"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Seed is: 1\nlayersim: --pcap-link nosuch: the world has no link of that name\n");
}

TEST(RunOutputs, AWorldMarksWhatIsLogged)
{
    Scratch s;
    std::string world = slurp(lossy);
    const std::string params = "param tcp1\nparam 0\n";
    ASSERT_NE(world.find(params), std::string::npos);
    world.replace(world.find(params), params.size(), params + "pflags 6a\n");
    std::ofstream(s / "marked.world") << world;
    Outcome o = run_layersim({"-x", "-s", "7", "--summary-format=json", "--log-params", s / "log",
                              s / "marked.world", "20000"});
    ASSERT_EQ(o.status, 0) << o.err;
    std::string log;
    for (const auto &e : fs::directory_iterator(s / "log"))
        log = slurp(e.path());
    std::vector<std::string> lines = lines_of(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "# 1 'tcp1' 'Sender sequence number logging'");
    for (std::size_t i = 1; i < lines.size(); i++)
        EXPECT_EQ(lines[i].rfind("1 ", 0), 0u) << lines[i];
    EXPECT_EQ(double(lines.size() - 1), field(o.err, "data_segments"));
}

// On a terminal the trace is line-buffered and goes through the C library
// line by line; its bytes are the same as in a file.
TEST(RunOutputs, OnATerminalTheTraceIsTheSame)
{
    ASSERT_TRUE(have("script")) << "script (util-linux) is missing";
    std::string seen = shell("cd '" + worlds + "' && script -qec '" + LAYERSIM_BIN +
                             " -x -s 7 lossy.world 4000' /dev/null");
    seen = std::regex_replace(seen, std::regex("\r\n"), "\n");
    EXPECT_EQ(seen, "Seed is: 7\n" + slurp(std::string(LAYERSIM_GOLDEN) + "/lossy.s7.t4000.out"));
}

// The progress line: on a terminal only, once a run has gone a few seconds
// (LAYERSIM_PROGRESS_AFTER makes that no time at all here), never where the
// trace goes to the same terminal, never with --quiet. Standard output and
// what standard error gets elsewhere do not change.
TEST(RunOutputs, ProgressOnlyOnATerminal)
{
    ASSERT_TRUE(have("script")) << "script (util-linux) is missing";
    Scratch s;
    // Two idle connections: a timer tick after another, 80 000 in all.
    std::string world = slurp(worlds + "/two-nodes.world");
    const std::string sender = "param app1\nparam 155.52\nparam 0\nparam 2\n";
    ASSERT_NE(world.find(sender), std::string::npos);
    world.replace(world.find(sender), sender.size(), sender + "param 0\n");
    std::ofstream(s / "idle.world") << world;
    const std::string out = s / "out", err = s / "err";
    const std::regex line("\rlayersim: [0-9]+\\.[0-9]{3} (ms|s) of 2\\.000 s simulated "
                          "\\([0-9]{1,3}%\\), [0-9]+\\.[0-9]{2} M events/s, [^\r\033]+ left"
                          "\033\\[K");
    struct Case {
        const char *what;
        const char *after;    // LAYERSIM_PROGRESS_AFTER
        std::string options;  // and where the streams go
        bool shown;
    } const cases[] = {
        {"a terminal", "0", "--trace=none >" + out, true},
        {"the same terminal, no trace", "0", "--trace=none", true},
        {"a run shorter than the wait", "60", "--trace=none >" + out, false},
        {"--quiet", "0", "--quiet --trace=none >" + out, false},
        {"the trace on the same terminal", "0", "", false},
        {"standard error a file", "0", "--trace=none >" + out + " 2>" + err, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(err);
        const std::string run = std::string("LAYERSIM_PROGRESS_AFTER=") + c.after + " " +
                                LAYERSIM_BIN + " -x -s 7 " + c.options + " " + (s / "idle.world") +
                                " 2000000";
        std::string seen = shell("script -qec \"" + run + "\" /dev/null");
        std::string rest = std::regex_replace(seen, line, "");
        if (c.shown) {
            EXPECT_TRUE(std::regex_search(seen, line)) << seen;
            // Erased at the end: the last thing written takes the line away.
            EXPECT_EQ(seen.substr(seen.size() - 4), "\r\033[K") << seen;
            rest.erase(rest.size() - std::min<std::size_t>(4, rest.size()));
        }
        EXPECT_EQ(rest.find("layersim:"), std::string::npos) << seen;
        EXPECT_EQ(rest.find('\033'), std::string::npos) << seen;
        if (fs::exists(err)) {
            EXPECT_EQ(slurp(err), "Seed is: 7\n");
        }
    }
    // What goes to standard output is the same with the line or without.
    auto trace_with = [&](const std::string &option, bool shown) {
        std::string seen = shell("script -qec \"LAYERSIM_PROGRESS_AFTER=0 " +
                                 std::string(LAYERSIM_BIN) + " -x -s 7 " + option + " " +
                                 (s / "idle.world") + " 2000000 >" + out + "\" /dev/null");
        EXPECT_EQ(std::regex_search(seen, line), shown) << seen;
        return slurp(out);
    };
    const std::string with_line = trace_with("", true);
    EXPECT_NE(with_line.find("tcp1: snd wnd = 65535"), std::string::npos);
    EXPECT_EQ(with_line, trace_with("--quiet", false));
}

} // namespace

namespace layersim {
namespace {

// One flow over a 1 ms link whose burst loss model drops the next E data
// frames once 16 ms have passed, when the window has reached the
// receiver's 25 segments (a first timeout of 10 ms keeps the start free of
// spurious timeouts). As Fall and Floyd showed: Reno repairs one loss by
// fast retransmit but leaves recovery at the first new acknowledgement,
// so a second loss in the window already costs a timeout; NewReno
// repairs them all without one, a segment per round trip, each round
// trip's partial acknowledgement in the summary.
std::string one_window_losses(const char *cc, int losses)
{
    std::string tcp_settings = "param 0\nparam 512\nparam 12800\nparam 1\nparam 0.05\nparam 0\n";
    return "component app1 APPLICATION_LAYER_TYPE 0 0\nparam app1\nparam 155.52\nparam 0\n"
           "param 2\n"
           "component tcp1 TCP_LAYER_TYPE 0 0\nparam tcp1\n" + tcp_settings +
           "param " + cc + "\nparam 0\nparam 0\nparam 10\n"
           "component dlc1 DLC_LAYER_TYPE 0 0\ncomponent phy1 PHYSICAL_LAYER_TYPE 0 0\n"
           "component link1 LINK_TYPE 0 0\nparam link1\nparam 1000\nparam " +
           std::to_string(losses) + "\n"
           "component phy2 PHYSICAL_LAYER_TYPE 0 0\ncomponent dlc2 DLC_LAYER_TYPE 0 0\n"
           "component tcp2 TCP_LAYER_TYPE 0 0\nparam tcp2\n" + tcp_settings + "param " + cc +
           "\n"
           "component app2 APPLICATION_LAYER_TYPE 0 0\nparam app2\nparam 0\nparam 0\nparam 1\n"
           "neighbor app1 tcp1\nneighbor tcp1 dlc1\nneighbor dlc1 phy1\nneighbor phy1 link1\n"
           "neighbor link1 phy2\nneighbor phy2 dlc2\nneighbor dlc2 tcp2\nneighbor tcp2 app2\n"
           "route phy1 link1 phy2\nroute phy2 link1 phy1\n";
}

// The recovery's length in ms, read from the sender's trace lines: from
// the fast retransmission (the third duplicate acknowledgement) to the
// first output pass whose snd_una has reached what was sent before it.
// -1 when the trace shows no recovery.
double recovery_ms(const std::string &trace)
{
    static const std::regex clock(R"(^Time: (\d+)[;,])");
    static const std::regex sent(R"(^Time: \d+, tcp1; output pkt, Packet length = (\d+), pk_seq = (\d+))");
    static const std::regex una(R"(^Time: (\d+), Packet length = \d+, MAx_buf = -?\d+, snd_una = (\d+))");
    long long now = 0, start = -1, highest = 0;
    std::istringstream lines(trace);
    std::smatch m;
    for (std::string line; std::getline(lines, line);) {
        if (start < 0 && std::regex_search(line, m, sent) && std::stoll(m[1]) > 0)
            highest = std::max(highest, std::stoll(m[2]) + std::stoll(m[1]));
        if (start < 0 && line.rfind("tcp_output called in fast_rexmit: tcp1", 0) == 0)
            start = now;
        if (start >= 0 && std::regex_search(line, m, una) && std::stoll(m[2]) >= highest)
            return double(std::stoll(m[1]) - start) / 1e6;
        if (std::regex_search(line, m, clock))
            now = std::stoll(m[1]);
    }
    return -1;
}

TEST(Recovery, SeveralLossesFromOneWindow)
{
    // A round trip is 2 ms: NewReno takes one per lost segment, Reno one
    // for the first and then waits for its timer.
    struct Case {
        const char *cc;
        int losses, timeouts, fast_retransmits, partial_acks;
        double recovery_ms;
    };
    const Case cases[] = {
        {"reno", 1, 0, 1, -1, 2.0},    {"reno", 2, 1, 1, -1, 6.5},
        {"reno", 3, 1, 1, -1, 8.5},    {"reno", 4, 1, 1, -1, 8.55},
        {"newreno", 1, 0, 1, 0, 2.0},  {"newreno", 2, 0, 2, 1, 4.0},
        {"newreno", 3, 0, 3, 2, 6.0},  {"newreno", 4, 0, 4, 3, 8.0},
    };
    Scratch s;
    for (const Case &c : cases) {
        std::ofstream(s / "w.world") << one_window_losses(c.cc, c.losses);
        Outcome o = run_layersim({"-x", "-s", "1", "--summary=" + (s / "s.json"),
                                  "--summary-format=json", s / "w.world", "100000"});
        ASSERT_EQ(o.status, 0) << o.err;
        std::ifstream in(s / "s.json");
        std::string json{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const std::string name = std::string(c.cc) + ", " + std::to_string(c.losses) + " lost";
        EXPECT_EQ(field(json, "frames_damaged"), c.losses) << name;
        EXPECT_EQ(field(json, "timeouts"), c.timeouts) << name;
        EXPECT_EQ(field(json, "retransmissions_fast"), c.fast_retransmits) << name;
        EXPECT_NEAR(recovery_ms(o.out), c.recovery_ms, 0.05) << name;
        // Reno's summary stays as it always was.
        if (c.partial_acks < 0)
            EXPECT_EQ(json.find("partial_acks"), std::string::npos) << name;
        else
            EXPECT_EQ(field(json, "partial_acks"), c.partial_acks) << name;
    }
}

// bottleneck.world (a 10 Mbit/s link with a queue of 20: losses at the
// queue) with the TCPs' later settings, from the window scale on,
// appended to each TCP's lines, and tcp1's option mask replaced.
std::string bottleneck_with(int options1, const std::string &tcp1, const std::string &tcp2)
{
    std::string w = slurp(worlds + "/bottleneck.world");
    for (auto [tcp, lines] : {std::pair{"tcp1", tcp1}, std::pair{"tcp2", tcp2}})
        w.insert(w.find("\n\n", w.find(std::string("component ") + tcp + " ")) + 1, lines);
    const std::string mask = "param tcp1\nparam 0\nparam 512\nparam 65535\nparam 1\n";
    EXPECT_NE(w.find(mask), std::string::npos);
    w.replace(w.find(mask), mask.size(),
              "param tcp1\nparam 0\nparam 512\nparam 65535\nparam " + std::to_string(options1) +
                  "\n");
    return w;
}

// Window scale, congestion control, initial window, the three RTO
// settings and the delayed ACK, as param lines.
std::string tcp_settings(const char *cc, int iw, int min_rto, int max_rto, int delack)
{
    return "param 0\nparam " + std::string(cc) + "\nparam " + std::to_string(iw) + "\nparam " +
           std::to_string(min_rto) + "\nparam 0\nparam " + std::to_string(max_rto) + "\nparam " +
           std::to_string(delack) + "\n";
}

// The summary names the variant and each setting that is not the default,
// with what it did, only when one is not: a world that writes every
// setting out at its default runs and reads as one that writes none. The
// delayed ACK that counts is the receiver's, which acknowledges this data.
TEST(Summary, TheTcpSettingsThatAreNotTheDefaults)
{
    const std::set<std::string> all_keys = {
        "congestion_control", "partial_acks", "initial_window",    "min_rto_ms",
        "initial_rto_ms",     "max_rto_ms",   "limited_transmits", "delayed_ack_ms",
        "segments_received",  "acks_sent",    "delayed_acks",      "cubic_w_max",
        "cubic_epochs"};
    struct Case {
        const char *what;
        int options1;
        std::string tcp1, tcp2;
        std::vector<std::string> lines;  // the settings' lines of the text, as patterns
        std::set<std::string> keys;      // the settings' fields of the JSON
    };
    const std::string defaults = tcp_settings("reno", 0, 0, 0, 0);
    const Case cases[] = {
        {"every setting written out at its default", 1, defaults, defaults, {}, {}},
        {"newreno alone",
         1,
         tcp_settings("newreno", 0, 0, 0, 0),
         "",
         {R"(  congestion control             newreno, \d+ partial acks)"},
         {"congestion_control", "partial_acks"}},
        {"cubic alone",
         1,
         tcp_settings("cubic", 0, 0, 0, 0),
         "",
         {R"(  congestion control             cubic, \d+ partial acks, W_max [1-9]\d* bytes at the end, [1-9]\d* epochs?)"},
         {"congestion_control", "partial_acks", "cubic_w_max", "cubic_epochs"}},
        {"reno with a window and timeouts",
         1,
         tcp_settings("reno", 10, 200, 60000, 0),
         "",
         {"  congestion control             reno", "  initial window                 10 segments",
          "  RTO settings                   min 200 ms, max 60000 ms"},
         {"congestion_control", "initial_window", "min_rto_ms", "max_rto_ms"}},
        {"limited transmit",
         9,
         "",
         "",
         {"  congestion control             reno",
          R"(  limited transmit               on, [1-9]\d* segments? sent)"},
         {"congestion_control", "limited_transmits"}},
        {"a delayed ACK at the sender, which acknowledges nothing",
         1,
         tcp_settings("reno", 0, 0, 0, 40),
         "",
         {},
         {}},
        // With a timeout of at least 200 ms at the sender, the first
        // segment's ack is the timer's, not one for a resent copy.
        {"a delayed ACK at the receiver",
         1,
         tcp_settings("reno", 0, 200, 0, 0),
         tcp_settings("reno", 0, 0, 0, 40),
         {"  congestion control             reno", "  RTO settings                   min 200 ms",
          R"(  delayed ACK at the receiver    40 ms: \d+ acks for \d+ data segments, [1-9]\d* sent by its timer)"},
         {"congestion_control", "min_rto_ms", "delayed_ack_ms", "segments_received", "acks_sent",
          "delayed_acks"}},
    };
    Scratch s;
    const std::string plain_world = worlds + "/bottleneck.world";
    Outcome plain =
        run_layersim({"-x", "-s", "7", "--summary=" + (s / "plain.txt"), plain_world, "1000000"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string plain_summary = slurp(s / "plain.txt");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string world = s / "w.world";
        std::ofstream(world) << bottleneck_with(c.options1, c.tcp1, c.tcp2);
        Outcome text =
            run_layersim({"-x", "-s", "7", "--summary=" + (s / "s.txt"), world, "1000000"});
        ASSERT_EQ(text.status, 0) << text.err;
        Outcome json = run_layersim({"-x", "-s", "7", "--trace=none", "--summary-format=json",
                                     "--summary=" + (s / "s.json"), world, "1000000"});
        ASSERT_EQ(json.status, 0) << json.err;
        const std::string summary = slurp(s / "s.txt"), j = slurp(s / "s.json");

        // The lines after the window's, up to the end of the connection's block.
        std::vector<std::string> lines = lines_of(summary), settings;
        auto at = std::find_if(lines.begin(), lines.end(), [](const std::string &l) {
            return l.starts_with("  congestion window (bytes)");
        });
        ASSERT_NE(at, lines.end());
        for (++at; at != lines.end() && !at->empty(); ++at)
            settings.push_back(*at);
        ASSERT_EQ(settings.size(), c.lines.size()) << summary;
        for (std::size_t i = 0; i < settings.size(); i++)
            EXPECT_TRUE(std::regex_match(settings[i], std::regex(c.lines[i]))) << settings[i];
        std::set<std::string> keys;
        for (const std::string &k : all_keys)
            if (j.find("\"" + k + "\": ") != std::string::npos)
                keys.insert(k);
        EXPECT_EQ(keys, c.keys) << j;

        if (c.keys.empty()) {
            // The same run as a world without these lines: its summary
            // after the world's name, and its trace but for the name.
            EXPECT_EQ(summary.substr(summary.find('\n')),
                      plain_summary.substr(plain_summary.find('\n')));
            EXPECT_EQ(std::regex_replace(text.out, std::regex(world), plain_world), plain.out);
        }
        if (c.keys.count("delayed_acks")) {
            // Every data frame the link carried arrived; an ack covers at
            // most two segments; each timer ack has its trace line.
            EXPECT_EQ(field(j, "segments_received"), field(j, "sent"));
            EXPECT_GE(field(j, "acks_sent") * 2, field(j, "segments_received"));
            EXPECT_LT(field(j, "acks_sent"), field(j, "segments_received"));
            long timer_lines = 0;
            for (const std::string &line : lines_of(text.out))
                timer_lines += line.find("; SENDING delayed ack, Ack # = ") != std::string::npos;
            EXPECT_EQ(double(timer_lines), field(j, "delayed_acks"));
        }
    }
}

// The slow-start threshold is a measured parameter like the window, logged
// only when a world marks it: here both, with the lines the guide gives.
// Its first record is the reset's; every later one is a loss reaction, at
// the instant the window collapses.
TEST(ParameterLog, TheSlowStartThresholdBesideTheWindow)
{
    Scratch s;
    std::string world = slurp(lossy);
    const std::string plain = "param tcp1\nparam 0\nparam 512\nparam 65535\nparam 1\n";
    ASSERT_NE(world.find(plain), std::string::npos);
    world.replace(world.find(plain), plain.size(),
                  "param tcp1\nparam 0\nparam 512\nparam 65535\npflags 0\npflags 6a\nparam 1\n"
                  "param 0.05\nparam 0\nparam reno\nparam 0\nparam 0\nparam 0\nparam 0\n"
                  "param 0\npflags 6a\n");
    std::ofstream(s / "marked.world") << world;
    Outcome o = run_layersim({"-x", "-s", "7", "--trace=none", "--summary-format=json",
                              "--log-params", s / "log", s / "marked.world", "200000"});
    ASSERT_EQ(o.status, 0) << o.err;
    std::string log;
    for (const auto &e : fs::directory_iterator(s / "log"))
        log = slurp(e.path());
    std::vector<std::string> lines = lines_of(log);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "# 1 'tcp1' 'Congestion Window Size logging'");
    EXPECT_EQ(lines[1], "# 2 'tcp1' 'Slow start threshold logging'");
    std::set<unsigned long> window_times;
    std::vector<std::pair<unsigned long, long>> thresholds;
    for (std::size_t i = 2; i < lines.size(); i++) {
        int number;
        unsigned long time;
        long value;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%d %lu %ld", &number, &time, &value), 3)
            << lines[i];
        if (number == 1)
            window_times.insert(time);
        else
            thresholds.push_back({time, value});
    }
    ASSERT_FALSE(thresholds.empty());
    EXPECT_EQ(thresholds[0], (std::pair<unsigned long, long>{0, 65024}));
    for (std::size_t i = 1; i < thresholds.size(); i++) {
        EXPECT_NE(thresholds[i].second, thresholds[i - 1].second) << thresholds[i].first;
        EXPECT_EQ(thresholds[i].second % 512, 0);
        EXPECT_TRUE(window_times.count(thresholds[i].first)) << thresholds[i].first;
    }
    const double reactions = field(o.err, "timeouts") + field(o.err, "retransmissions_fast");
    EXPECT_GT(thresholds.size(), 2u);
    EXPECT_LE(double(thresholds.size() - 1), reactions);
}

// cubic.world's window from the parameter log, which holds a CUBIC
// sender's W_max and K beside its window unless the world marks others,
// against W_cubic(t) = C (t - K)^3 + W_max, C = 0.4 segments per second
// cubed. An epoch logs K and W_max at the instant it begins; a loss logs
// W_max alone. From 19 s on, when each loss is one or two frames, the
// window stays within a segment of the curve from the epoch's beginning
// to the next loss; an epoch that gets back to W_max before that loss
// does so K after it began, give or take the path's longest round trip
// (0.2 s with the queue full).
TEST(ParameterLog, CubicWindowFollowsItsCurve)
{
    Scratch s;
    Outcome o = run_layersim({"-x", "-s", "7", "--trace=none", "--log-params", s / "log",
                              worlds + "/cubic.world", "60000000"});
    ASSERT_EQ(o.status, 0) << o.err;
    std::string log;
    for (const auto &e : fs::directory_iterator(s / "log"))
        log = slurp(e.path());
    std::map<int, std::string> names;
    std::map<std::string, std::vector<std::pair<unsigned long, long>>> series;
    for (const std::string &line : lines_of(log)) {
        int number;
        char name[200];
        unsigned long time;
        long value;
        if (std::sscanf(line.c_str(), "# %d '%199[^\n]", &number, name) == 2)
            names[number] = name;
        else if (std::sscanf(line.c_str(), "%d %lu %ld", &number, &time, &value) == 3)
            series[names[number]].push_back({time, value});
    }
    const auto &window = series["tcp1' 'Congestion Window Size logging'"];
    const auto &w_max = series["tcp1' 'CUBIC W_max (bytes)'"];
    const auto &k = series["tcp1' 'CUBIC K (usecs)'"];
    ASSERT_FALSE(window.empty());
    ASSERT_FALSE(k.empty()) << log.substr(0, 400);
    std::set<unsigned long> starts;
    for (auto [t, _] : k)
        starts.insert(t);
    int epochs = 0, back = 0;
    for (auto [start, k_usecs] : k) {
        if (start < 19000000000UL)
            continue;
        double top = 0;
        unsigned long loss = 0;
        for (auto [t, w] : w_max) {
            if (t == start)
                top = double(w);
            else if (t > start && !starts.count(t)) {
                loss = t;
                break;
            }
        }
        if (loss == 0)
            break;  // the run ended first
        epochs++;
        const double k_secs = k_usecs / 1e6;
        bool reached = false;
        for (auto [t, w] : window) {
            if (t < start || t >= loss)
                continue;
            const double secs = double(t - start) / 1e9, x = secs - k_secs;
            EXPECT_NEAR(double(w), 0.4 * 512 * x * x * x + top, 512)
                << "epoch at " << start << " ns, " << secs << " s in";
            if (!reached && w >= top) {
                reached = true;
                back++;
                EXPECT_NEAR(secs, k_secs, 0.2) << "epoch at " << start << " ns";
            }
        }
    }
    // Enough epochs, and of both kinds, for the checks to mean something.
    EXPECT_GE(epochs, 5);
    EXPECT_GE(back, 2);
}

} // namespace
} // namespace layersim

// The text summary of many flows: totals first, a line per connection, the
// links that queued or lost frames; each figure agrees with the JSON of the
// same run. Fewer than five connections keep their full accounts unless
// the compact form is asked for, and --summary-detail always gives them.
TEST(Summary, ManyFlowsGetTotalsAndATable)
{
    Scratch s;
    const std::string six = s / "six.world";
    // Senders that offer at their rate whatever the TCP takes, so that
    // refused offers are counted and explained.
    shell("'" + worlds + "/../scripts/layersim-topology' dumbbell --flows 6 --queue 10 --stop 300000 "
          "--no-backlogged >'" + six + "' 2>/dev/null");
    //   world | options | compact
    const std::vector<std::tuple<std::string, std::vector<std::string>, bool>> cases = {
        {worlds + "/dumbbell.world", {}, false},
        {worlds + "/dumbbell.world", {"--summary-detail"}, false},
        {worlds + "/dumbbell.world", {"--summary-compact"}, true},
        {six, {}, true},
        {six, {"--summary-detail"}, false},
        {worlds + "/lossy.world", {"--summary-compact"}, true},
    };
    for (const auto &[world, options, compact] : cases) {
        SCOPED_TRACE(world + (options.empty() ? "" : " " + options[0]));
        std::vector<std::string> args = {"-x", "-s", "3", "--trace=none", "--summary=" + (s / "s.txt")};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {world, "300000"});
        ASSERT_EQ(run_layersim(args).status, 0);
        ASSERT_EQ(run_layersim({"-x", "-s", "3", "--trace=none", "--summary-format=json",
                                "--summary=" + (s / "s.json"), world, "300000"})
                      .status,
                  0);
        const std::string text = slurp(s / "s.txt"), json = slurp(s / "s.json");
        std::size_t connections = 0;
        for (std::size_t at = 0; (at = json.find("\"sender\": ", at)) != std::string::npos; at++)
            connections++;
        std::size_t blocks = 0;
        for (const std::string &line : lines_of(text))
            blocks += line.starts_with("Connection tcp");
        if (!compact) {
            EXPECT_EQ(blocks, connections) << text;
            EXPECT_EQ(text.find("All "), std::string::npos) << text;
            continue;
        }
        EXPECT_EQ(blocks, 0u) << text;
        // Totals over the run's time, set against the busiest line.
        double delivered = 0, retransmitted = 0, timeouts = 0, dropped = 0;
        for (std::size_t at = 0; (at = json.find("\"bytes_delivered\": ", at)) != std::string::npos; at++) {
            delivered += field(json, "bytes_delivered", at);
            retransmitted += field(json, "retransmissions", at);
            timeouts += field(json, "timeouts", at);
        }
        for (std::size_t at = 0; (at = json.find("\"dropped\": ", at)) != std::string::npos; at++)
            dropped += field(json, "dropped", at);
        const double goodput = delivered * 8 / field(json, "end_time_us");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(All (\d+) connections\n  goodput +([0-9.]+) Mbit/s in all over the run)")))
            << text;
        EXPECT_EQ(std::stoul(m[1]), connections);
        EXPECT_NEAR(std::stod(m[2]), goodput, 0.0005);
        ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(retransmitted +(\d+) \(\d+ after timeouts, \d+ fast)")));
        EXPECT_EQ(std::stod(m[1]), retransmitted);
        ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(retransmission timeouts +(\d+))")));
        EXPECT_EQ(std::stod(m[1]), timeouts);
        ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(frames dropped at queues +(\d+))")));
        EXPECT_EQ(std::stod(m[1]), dropped);
        // Jain's index says nothing of one connection.
        const bool has_jain = std::regex_search(text, m, std::regex(R"(Jain's fairness index +([0-9.]+))"));
        EXPECT_EQ(has_jain, connections > 1) << text;
        if (has_jain) {
            EXPECT_EQ(std::stod(m[1]), field(json, "jain_fairness"));
        }
        // A line per connection, its goodput the JSON's.
        std::size_t rows = 0;
        static const std::regex row(R"(^(tcp\d+) -> tcp\d+ +([0-9.]+) +(\d+) +(\d+) +[0-9.]+$)");
        for (const std::string &line : lines_of(text))
            if (std::regex_match(line, m, row)) {
                const std::size_t at = json.find("\"sender\": \"" + m[1].str() + "\"");
                ASSERT_NE(at, std::string::npos) << line;
                EXPECT_NEAR(std::stod(m[2]), field(json, "goodput_mbps", at), 0.0005) << line;
                EXPECT_EQ(std::stod(m[3]), field(json, "retransmissions", at)) << line;
                rows++;
            }
        EXPECT_EQ(rows, connections) << text;
        // Of the dumbbells' links only the bottleneck queued: the access
        // links are named by their number.
        if (world != worlds + "/lossy.world") {
            EXPECT_NE(text.find("Link bottleneck: "), std::string::npos) << text;
            EXPECT_EQ(text.find("Link link1: "), std::string::npos) << text;
            EXPECT_NE(text.find(std::to_string(2 * connections) + " links neither queued"), std::string::npos)
                << text;
            EXPECT_NE(text.find("Router r1: "), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find("Link link1: "), std::string::npos) << "a link that damaged frames";
        }
        // The application's refused offers are explained where they are counted.
        EXPECT_NE(text.find("offers refused while the TCP's buffer was full: normal for a bulk sender"),
                  std::string::npos)
            << text;
    }
}

// The time series agrees with the summary of the same run: the goodputs
// of its steps add up to the bytes delivered, the drops to the queue's,
// the busy shares to the line's; and asking for it changes neither the
// trace nor the summary (a world whose events run out still stops as it
// did).
TEST(Series, StepsAddUpToTheSummary)
{
    Scratch s;
    for (const std::string world : {"dumbbell.world", "bottleneck.world", "lossy.world", "empty.world"}) {
        SCOPED_TRACE(world);
        const std::string path = worlds + "/" + world;
        Outcome plain = run_layersim({"-x", "-s", "5", "--summary-format=json", "--summary=" + (s / "a.json"),
                                      path, "300000"});
        Outcome with = run_layersim({"-x", "-s", "5", "--summary-format=json", "--summary=" + (s / "b.json"),
                                     "--series", s / "s.csv", "--interval", "10", path, "300000"});
        ASSERT_EQ(with.status, 0) << with.err;
        EXPECT_EQ(plain.out, with.out);
        const std::string json = slurp(s / "a.json");
        EXPECT_EQ(json, slurp(s / "b.json"));
        // By object and field, the values in time order.
        std::map<std::pair<std::string, std::string>, std::vector<double>> values;
        std::vector<std::string> lines = lines_of(slurp(s / "s.csv"));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "time_s,object,field,value");
        std::set<std::string> times;
        for (std::size_t i = 1; i < lines.size(); i++) {
            std::vector<std::string> f;
            std::istringstream in(lines[i]);
            for (std::string part; std::getline(in, part, ',');)
                f.push_back(part);
            ASSERT_EQ(f.size(), 4u) << lines[i];
            times.insert(f[0]);
            values[{f[1], f[2]}].push_back(std::stod(f[3]));
        }
        const double step_s = 0.01;
        if (world == "empty.world") {
            EXPECT_EQ(lines.size(), 1u) << "an empty world has nothing to sample";
            continue;
        }
        EXPECT_EQ(times.size(), 30u);  // every 10 ms up to the end, 300 ms
        for (std::size_t at = 0; (at = json.find("\"sender\": ", at)) != std::string::npos; at++) {
            const std::size_t quote = json.find('"', at + 11);
            const std::string sender = json.substr(at + 11, quote - at - 11);
            SCOPED_TRACE(sender);
            const std::vector<double> &goodput = values[std::make_pair(sender, std::string("goodput_mbps"))];
            ASSERT_EQ(goodput.size(), 30u);
            double bytes = 0;
            for (double g : goodput)
                bytes += g * 1e6 / 8 * step_s;
            // The run ends a little after its last step.
            EXPECT_NEAR(bytes, field(json, "bytes_delivered", at), 1024);
            for (double w : values[{sender, "cwnd_bytes"}]) {
                EXPECT_GE(w, field(json, "cwnd_min", at));
                EXPECT_LE(w, field(json, "cwnd_max", at));
            }
        }
        for (std::size_t at = 0; (at = json.find("\"from\": ", at)) != std::string::npos; at++) {
            const std::size_t name_at = json.rfind("\"name\": \"", at) + 9;
            const std::string link = json.substr(name_at, json.find('"', name_at) - name_at);
            const std::size_t quote = json.find('"', at + 9);
            const std::string object = link + "." + json.substr(at + 9, quote - at - 9);
            SCOPED_TRACE(object);
            const auto &busy_shares = values[{object, "utilisation"}];
            double drops = 0, busy = 0, top = 0;
            for (double d : values[{object, "drops"}])
                drops += d;
            for (double u : busy_shares)
                busy += u / 30;
            for (double q : values[{object, "queue_frames"}])
                top = std::max(top, q);
            EXPECT_EQ(busy_shares.size(), 30u);
            EXPECT_LE(drops, field(json, "dropped", at));
            EXPECT_GE(drops + 2, field(json, "dropped", at));
            EXPECT_NEAR(busy, field(json, "utilisation", at), 0.002);
            EXPECT_LE(top, field(json, "max_queue", at));
        }
    }
    // Steps it cannot take are refused before the run.
    for (const char *bad : {"0", "-5", "abc", "", "1e9"}) {
        Outcome o = run_layersim({"-x", "-s", "5", "--series", s / "x.csv", "--interval", bad,
                                  worlds + "/lossy.world", "1000"});
        EXPECT_EQ(o.status, 1) << bad;
        EXPECT_NE(o.err.find("--interval"), std::string::npos) << o.err;
    }
    Outcome o = run_layersim({"-x", "-s", "5", "--series", s / "no/such/dir.csv", worlds + "/lossy.world", "1000"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("cannot write the series"), std::string::npos) << o.err;
}
