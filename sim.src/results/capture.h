// A packet capture of the frames the links carry, for the packet analysers
// people already use (tcpdump, Wireshark's tshark): a pcap file with
// nanosecond time stamps and raw IPv4 packets, each frame made into an IPv4
// header (node n is 10.0.0.n), a TCP header built from the segment (port
// 10000 + node, sequence and acknowledgement numbers, the ACK flag, the
// window) and the payload. Frames a link damages are kept, with a TCP
// checksum that does not match, so that an analyser that checks checksums
// flags them.
#pragma once

#include "types.h"

#include <cstdint>
#include <string>

namespace layersim {

struct PDU_TYPE;

constexpr int ip_header_size = 20;
constexpr int tcp_header_size = 20;
constexpr int max_packet_size = 65535;  // an IPv4 packet's largest

// Builds one captured packet into packet (room for max_packet_size bytes):
// the IPv4 and TCP headers and the payload, cut to what fits an IPv4
// packet. window is the window the sender offers. Gives the size.
std::size_t capture_packet(const PDU_TYPE *frame, std::uint16_t window, std::uint16_t ip_id,
                           std::uint8_t *packet);

// The standard Internet checksum of data (one's complement of the one's
// complement sum of 16-bit words), starting from sum.
std::uint16_t internet_checksum(const std::uint8_t *data, std::size_t size, std::uint32_t sum = 0);

class Capture {
public:
    Capture() = default;
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;
    ~Capture();

    // Creates the file (truncating one that exists); false with errno set
    // when it cannot be created.
    bool open(const std::string &path);
    // Writes a frame stamped with time t (clock ticks, nanoseconds), not
    // before the clock: one stamped later waits until the clock reaches its
    // stamp, so that the file stays in time order. A write error is
    // reported once and stops the run. Frames after the last stamp the
    // analysers read (2^31 s less a nanosecond) are left out, and the first
    // of them is reported.
    void write(const PDU_TYPE *frame, tick_t t, std::uint16_t window);
    // Writes out the frames that wait with stamps up to run_end, the clock
    // when the run ended, and closes the file; false when a write failed.
    // Those stamped later would have gone onto their line after the run
    // and never went out.
    bool close(tick_t run_end);

private:
    struct Impl;
    Impl *impl_ = nullptr;
};

} // namespace layersim
