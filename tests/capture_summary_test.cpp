// The packet builder of the capture and the summary's formats, without a
// run: what the end-to-end tests cannot reach easily.
#include "capture.h"
#include "clock.h"
#include "log.h"
#include "pdu.h"
#include "summary.h"

#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace layersim;

PDU_TYPE frame(int snode, int dnode, int seq, int ack, int len)
{
    PDU_TYPE f{};
    f.type = DATALINK_PDU;
    TCP_HEADER_TYPE &h = f.u.d_pdu.t_pdu.tcp_hdr;
    h.snode = snode;
    h.dnode = dnode;
    h.pk_seq = seq;
    h.pk_ack = ack;
    h.pk_len = len;
    std::memset(f.u.d_pdu.t_pdu.a_pdu.data, 'x', sizeof f.u.d_pdu.t_pdu.a_pdu.data);
    return f;
}

unsigned get16(const std::uint8_t *p)
{
    return unsigned(p[0] << 8 | p[1]);
}

// The TCP checksum over the pseudo-header comes out 0 when it matches.
unsigned tcp_check(const std::vector<std::uint8_t> &packet)
{
    std::uint32_t sum = 0;
    for (int i = 12; i < 20; i += 2)  // source and destination addresses
        sum += get16(&packet[std::size_t(i)]);
    sum += 6 + std::uint32_t(packet.size() - ip_header_size);
    return internet_checksum(packet.data() + ip_header_size, packet.size() - ip_header_size, sum);
}

TEST(CapturePacket, HeadersChecksumsAndPayload)
{
    struct Case {
        int snode, dnode, seq, ack, len;
        std::size_t payload;
        const char *src;  // dotted address of snode
    };
    const Case cases[] = {
        {1, 2, 512, 0, 512, 512, "10.0.0.1"},
        {2, 1, 0, 1024, 0, 0, "10.0.0.2"},
        {300, 1, 7, 0, 1000, 1000, "10.0.1.44"},  // beyond one application unit: zeros follow
        {1, 2, 0, 0, -5, 0, "10.0.0.1"},          // a nonsense length carries nothing
    };
    for (const Case &c : cases) {
        PDU_TYPE f = frame(c.snode, c.dnode, c.seq, c.ack, c.len);
        std::vector<std::uint8_t> packet(max_packet_size);
        packet.resize(capture_packet(&f, 65535, 9, packet.data()));
        ASSERT_EQ(packet.size(), 40 + c.payload) << c.len;
        EXPECT_EQ(packet[0], 0x45);
        EXPECT_EQ(get16(&packet[2]), packet.size());
        EXPECT_EQ(internet_checksum(packet.data(), ip_header_size), 0u) << "IPv4 header checksum";
        char src[16];
        std::snprintf(src, sizeof src, "%u.%u.%u.%u", packet[12], packet[13], packet[14], packet[15]);
        EXPECT_STREQ(src, c.src);
        const std::uint8_t *tcp = &packet[ip_header_size];
        EXPECT_EQ(get16(tcp), unsigned(10000 + c.snode));
        EXPECT_EQ(get16(tcp + 2), unsigned(10000 + c.dnode));
        EXPECT_EQ(unsigned(get16(tcp + 4) << 16 | get16(tcp + 6)), unsigned(c.seq));
        EXPECT_EQ(unsigned(get16(tcp + 8) << 16 | get16(tcp + 10)), unsigned(c.ack));
        EXPECT_EQ(tcp[13], 0x10) << "ACK";
        EXPECT_EQ(get16(tcp + 14), 65535u);
        EXPECT_EQ(tcp_check(packet), 0u);
        for (std::size_t i = 0; i < c.payload; i++)
            ASSERT_EQ(tcp[20 + i], i < 512 ? 'x' : 0) << i;

        // The same frame damaged: only the TCP checksum changes, to one that fails.
        f.u.d_pdu.error = YES;
        std::vector<std::uint8_t> damaged(max_packet_size);
        damaged.resize(capture_packet(&f, 65535, 9, damaged.data()));
        EXPECT_NE(tcp_check(damaged), 0u);
        damaged[ip_header_size + 16] = packet[ip_header_size + 16];
        damaged[ip_header_size + 17] = packet[ip_header_size + 17];
        EXPECT_EQ(damaged, packet);
    }
}

// The stamps are nanoseconds of the 64-bit clock, read back whole and in
// time order (those after the clock wait for it, here until the close);
// the close keeps only those stamped up to the run's end, since the others
// would have gone onto their line after it. The file's 32 bits of seconds,
// read as signed, end the capture (not the run) after 68 years, and say so
// with the first frame left out.
TEST(CaptureFile, StampsUpToTheRunsEndAndTheFormatsLastSecond)
{
    const std::string path = testing::TempDir() + "stamps." + std::to_string(getpid()) + ".pcap";
    const tick_t stamps[] = {5000000001ul, 2147483647999999999ul, 2147483648000000000ul,
                             2147483648000000001ul, 7ul};
    using Read = std::vector<std::pair<long, long>>;
    const std::string past = "0 a frame put on the line at 2147483648000000.000 us is past the "
                             "capture's last stamp (2147483647.999999999 s, about 68 years): it "
                             "and later frames are not captured\n";
    struct Case {
        tick_t run_end;
        Read read;
        std::string diagnostics;
    } const cases[] = {
        {clock_end, {{0, 7}, {5, 1}, {2147483647, 999999999}}, past},
        {2147483648000000000ul, {{0, 7}, {5, 1}, {2147483647, 999999999}}, past},
        {2147483647999999999ul, {{0, 7}, {5, 1}, {2147483647, 999999999}}, ""},
        {5000000001ul, {{0, 7}, {5, 1}}, ""},
        {5000000000ul, {{0, 7}}, ""},
        {7, {{0, 7}}, ""},
        {6, {}, ""},
    };
    PDU_TYPE f = frame(1, 2, 0, 0, 512);
    int mask = dbg_set_level(DBG_FAULT);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.run_end);
        Capture capture;
        ASSERT_TRUE(capture.open(path));
        testing::internal::CaptureStderr();
        for (tick_t t : stamps)
            capture.write(&f, t, 65535);
        ASSERT_TRUE(capture.close(c.run_end));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.diagnostics);
        char error[PCAP_ERRBUF_SIZE];
        pcap_t *p = pcap_open_offline_with_tstamp_precision(path.c_str(),
                                                            PCAP_TSTAMP_PRECISION_NANO, error);
        ASSERT_NE(p, nullptr) << error;
        Read read;
        pcap_pkthdr *h;
        const u_char *data;
        while (pcap_next_ex(p, &h, &data) == 1)
            read.push_back({long(h->ts.tv_sec), long(h->ts.tv_usec)});
        pcap_close(p);
        EXPECT_EQ(read, c.read);
    }
    std::remove(path.c_str());
    dbg_set_level(mask);
}

TEST(SummaryFormats, NamesAreQuotedAndEmptyRunsSaySo)
{
    RunSummary s;
    s.world = "odd \"name\"\\with\nbreak.world";
    s.seed = -3;
    s.stop_usecs = 1000;
    std::string json = summary_json(s);
    EXPECT_NE(json.find(R"("world": "odd \"name\"\\with\u000abreak.world")"), std::string::npos)
        << json;
    EXPECT_NE(json.find("\"connections\": [],"), std::string::npos) << json;
    EXPECT_NE(json.find("\"links\": []"), std::string::npos) << json;
    EXPECT_NE(summary_text(s).find("No connection sent data.\n"), std::string::npos);

    ConnectionSummary c;
    c.sender = "tcp1";
    s.connections = {c, c};
    LinkSummary l;
    l.name = "link\"1";
    l.frames_carried = 10;
    l.frames_damaged = 1;
    s.links = {l};
    json = summary_json(s);
    EXPECT_NE(json.find("\"receiver\": \"\""), std::string::npos);
    EXPECT_NE(json.find("},\n  {\"sender\""), std::string::npos) << json;  // two, comma apart
    EXPECT_NE(json.find(R"({"name": "link\"1", "frames_carried": 10, "frames_damaged": 1})"),
              std::string::npos)
        << json;
    EXPECT_NE(summary_text(s).find("-> nothing (node 0)"), std::string::npos);

    s.world = std::string(600, 'w');  // longer than any line buffer
    EXPECT_NE(summary_text(s).find(s.world + ", seed -3"), std::string::npos);
}

// Jain's index: 1 for equal shares, 1/n when one connection has it all; a
// goodput too brief to measure counts as nothing.
TEST(SummaryFormats, FairnessAmongConnections)
{
    auto flows = [](std::vector<double> goodputs, int unmeasured = -1) {
        std::vector<ConnectionSummary> cs;
        for (double g : goodputs) {
            ConnectionSummary c;
            c.goodput_mbits = g;
            c.under_one_round_trip = int(cs.size()) == unmeasured;
            cs.push_back(c);
        }
        return cs;
    };
    struct Case {
        const char *what;
        std::vector<ConnectionSummary> connections;
        double index;
    } const cases[] = {
        {"equal shares", flows({2.5, 2.5, 2.5, 2.5}), 1},
        {"one has it all", flows({9, 0, 0, 0}), 0.25},
        {"two to one", flows({2, 1}), 0.9},
        {"unmeasured counts as nothing", flows({3, 3, 3}, 2), 2.0 / 3},
        {"nobody got anything", flows({0, 0}), 1},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(jain_fairness(c.connections), c.index, 1e-12) << c.what;

    RunSummary s;
    s.connections = flows({2, 1});
    s.routers = {{"r1", 100, 2, 1}};
    EXPECT_NE(summary_text(s).find("Fairness: Jain's index of the 2 connections' goodputs 0.900000\n"),
              std::string::npos);
    EXPECT_NE(summary_text(s).find(
                  "Router r1: 100 frames forwarded; dropped: 2 with no route, 1 at the hop limit\n"),
              std::string::npos);
    std::string json = summary_json(s);
    EXPECT_NE(json.find("\"jain_fairness\": 0.900000,"), std::string::npos) << json;
    EXPECT_NE(json.find(R"({"name": "r1", "forwarded": 100, "dropped_no_route": 2, "dropped_hop_limit": 1})"),
              std::string::npos)
        << json;
    // One connection and no router: neither appears.
    s.connections.pop_back();
    s.routers.clear();
    EXPECT_EQ(summary_json(s).find("jain"), std::string::npos);
    EXPECT_EQ(summary_json(s).find("routers"), std::string::npos);
}

} // namespace
