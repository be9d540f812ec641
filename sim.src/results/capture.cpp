// The capture file through libpcap, which writes the file header and the
// records in the byte order analysers expect; the packets are built here.
#include "capture.h"

#include "clock.h"
#include "link.h"
#include "log.h"
#include "pdu.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <pcap/pcap.h>
#include <vector>

namespace layersim {

constexpr std::uint8_t ip_proto_tcp = 6;
constexpr std::uint8_t tcp_flag_ack = 0x10;
constexpr int first_port = 10000;
constexpr int snap_length = max_packet_size;
constexpr int max_payload = max_packet_size - ip_header_size - tcp_header_size;
// A link with a bandwidth takes a frame's time on the wire from the length
// captured here.
static_assert(ip_header_size + tcp_header_size == wire_header_bytes);

static void put16(std::uint8_t *p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}

static void put32(std::uint8_t *p, std::uint32_t v)
{
    put16(p, v >> 16);
    put16(p + 2, v);
}

// Node n is 10.0.0.n; numbers past 255 spill into the next bytes.
static std::uint32_t node_address(std::int32_t node)
{
    return (10u << 24) | (std::uint32_t(node) & 0xFFFFFFu);
}

static std::uint16_t node_port(std::int32_t node)
{
    return std::uint16_t(first_port + node);
}

std::uint16_t internet_checksum(const std::uint8_t *data, std::size_t size, std::uint32_t sum)
{
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += std::uint32_t(data[i] << 8 | data[i + 1]);
    if (size % 2)
        sum += std::uint32_t(data[size - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return std::uint16_t(~sum);
}

std::size_t capture_packet(const PDU_TYPE *frame, std::uint16_t window, std::uint16_t ip_id,
                           std::uint8_t *packet)
{
    const T_PDU_TYPE &t = frame->u.d_pdu.t_pdu;
    const TCP_HEADER_TYPE &h = t.tcp_hdr;
    const int payload = std::clamp(h.pk_len, 0, max_payload);
    const int total = ip_header_size + tcp_header_size + payload;
    std::memset(packet, 0, ip_header_size + tcp_header_size);
    std::uint8_t *ip = packet;
    std::uint8_t *tcp = ip + ip_header_size;

    const std::uint32_t src = node_address(h.snode), dst = node_address(h.dnode);
    ip[0] = 0x45;  // version 4, five words of header
    put16(ip + 2, std::uint32_t(total));
    put16(ip + 4, ip_id);
    put16(ip + 6, 0x4000);  // don't fragment
    ip[8] = 64;             // time to live
    ip[9] = ip_proto_tcp;
    put32(ip + 12, src);
    put32(ip + 16, dst);
    put16(ip + 10, internet_checksum(ip, ip_header_size));

    put16(tcp, node_port(h.snode));
    put16(tcp + 2, node_port(h.dnode));
    put32(tcp + 4, std::uint32_t(h.pk_seq));
    put32(tcp + 8, std::uint32_t(h.pk_ack));
    tcp[12] = (tcp_header_size / 4) << 4;
    tcp[13] = tcp_flag_ack;
    put16(tcp + 14, window);
    // The payload: the application data the segment carries; a segment
    // longer than one application unit is filled up with zeros.
    const int copied = std::min<int>(payload, int(sizeof t.a_pdu.data));
    std::memcpy(tcp + tcp_header_size, t.a_pdu.data, std::size_t(copied));
    std::memset(tcp + tcp_header_size + copied, 0, std::size_t(payload - copied));

    std::uint8_t pseudo[12];
    put32(pseudo, src);
    put32(pseudo + 4, dst);
    pseudo[8] = 0;
    pseudo[9] = ip_proto_tcp;
    put16(pseudo + 10, std::uint32_t(tcp_header_size + payload));
    std::uint32_t sum = 0;
    for (int i = 0; i < 12; i += 2)
        sum += std::uint32_t(pseudo[i] << 8 | pseudo[i + 1]);
    std::uint16_t check = internet_checksum(tcp, std::size_t(tcp_header_size + payload), sum);
    if (frame->u.d_pdu.error == YES)
        check ^= 0xFFFF;  // any other value would do: the analyser sees a mismatch
    put16(tcp + 16, check);
    return std::size_t(total);
}

struct Capture::Impl {
    pcap_t *dead = nullptr;
    pcap_dumper_t *dumper = nullptr;
    std::uint16_t next_id = 0;
    bool failed = false;
    bool past_last_stamp = false;  // a frame after the format's last stamp was left out
    std::uint8_t packet[max_packet_size];
    // Packets that go onto their line later than the clock, by stamp (in
    // the order they came for equal stamps).
    std::multimap<tick_t, std::vector<std::uint8_t>> held;

    void dump(tick_t t, const std::uint8_t *data, std::size_t size);
    void release(tick_t up_to);
};

void Capture::Impl::dump(tick_t t, const std::uint8_t *data, std::size_t size)
{
    if (failed)
        return;
    // The file keeps a stamp's seconds in 32 bits, which libpcap reads as
    // signed: past 2^31 - 1 (68 years of a run) a frame could only be
    // written with a wrong time.
    if (t / 1000000000u > 0x7FFFFFFFu) {
        if (!past_last_stamp)
            dbg_write(DBG_FAULT, nullptr,
                      "a frame put on the line at %s us is past the capture's last stamp "
                      "(2147483647.999999999 s, about 68 years): it and later frames are not "
                      "captured",
                      UsecsText(t).text);
        past_last_stamp = true;
        return;
    }
    pcap_pkthdr header{};
    header.ts.tv_sec = time_t(t / 1000000000u);
    header.ts.tv_usec = suseconds_t(t % 1000000000u);  // nanoseconds in a nanosecond file
    header.caplen = header.len = bpf_u_int32(size);
    pcap_dump(reinterpret_cast<u_char *>(dumper), &header, data);
    if (std::ferror(pcap_dump_file(dumper))) {
        failed = true;
        output_failed("capture");
    }
}

void Capture::Impl::release(tick_t up_to)
{
    while (!held.empty() && held.begin()->first <= up_to) {
        dump(held.begin()->first, held.begin()->second.data(), held.begin()->second.size());
        held.erase(held.begin());
    }
}

Capture::~Capture()
{
    close(event_standard_time);
}

bool Capture::open(const std::string &path)
{
    close(event_standard_time);
    // Opened here rather than by libpcap, which takes "-" for standard
    // output, where the trace goes.
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    impl_ = new Impl;
    impl_->dead = pcap_open_dead_with_tstamp_precision(DLT_IPV4, snap_length,
                                                       PCAP_TSTAMP_PRECISION_NANO);
    impl_->dumper = impl_->dead ? pcap_dump_fopen(impl_->dead, f) : nullptr;
    if (!impl_->dumper) {
        std::fclose(f);
        close(event_standard_time);
        errno = ENOMEM;
        return false;
    }
    return true;
}

void Capture::write(const PDU_TYPE *frame, tick_t t, std::uint16_t window)
{
    if (!impl_ || impl_->failed)
        return;
    // A frame that waits in a link's queue is captured as it goes onto the
    // line, possibly after frames the other direction sends meanwhile.
    const tick_t now = event_standard_time;
    impl_->release(now);
    std::size_t size = capture_packet(frame, window, impl_->next_id++, impl_->packet);
    if (t <= now)
        impl_->dump(t, impl_->packet, size);
    else
        impl_->held.emplace(t, std::vector<std::uint8_t>(impl_->packet, impl_->packet + size));
}

bool Capture::close(tick_t run_end)
{
    if (!impl_)
        return true;
    if (impl_->dumper)
        impl_->release(run_end);
    bool ok = !impl_->failed;
    if (impl_->dumper) {
        if (pcap_dump_flush(impl_->dumper) != 0 || std::ferror(pcap_dump_file(impl_->dumper))) {
            if (ok)
                output_failed("capture");
            ok = false;
        }
        // pcap_dump_close() would close the file without telling whether
        // that worked; close it here (the dumper is nothing but the file).
        if (std::fclose(pcap_dump_file(impl_->dumper)) != 0 && ok) {
            output_failed("capture");
            ok = false;
        }
    }
    if (impl_->dead)
        pcap_close(impl_->dead);
    delete impl_;
    impl_ = nullptr;
    return ok;
}

} // namespace layersim
