// The run summary: per connection and per link, what a run achieved,
// read from the components' own counters after the run, never from the
// trace. As text for people and as JSON for programs.
#pragma once

#include "types.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace layersim {

struct Component;
struct list;
struct PDU_TYPE;
struct TCPConnectiont;

// One direction of data: a TCP that sent data, and the TCP at its peer
// node that received it (absent when the world has none).
struct ConnectionSummary {
    std::string sender, receiver;  // component names; receiver "" when absent
    int from_node = 0, to_node = 0;
    std::int64_t bytes_from_app = 0;
    std::int64_t units_refused = 0;  // data units the TCP's full buffer turned away
    std::int64_t bytes_delivered = 0;
    int segment_bytes = 0;  // the sender's largest segment's payload
    double active_usecs = 0;   // from the first data sent to the last delivery
    double goodput_mbits = 0;  // delivered bits over the active time
    bool under_one_round_trip = false;  // active too briefly for a rate
    std::int64_t data_segments = 0;
    std::int64_t segments_queued = 0;  // of those, not yet on a link at the end
    std::int64_t retransmits_timeout = 0;
    std::int64_t retransmits_fast = 0;
    std::int64_t timeouts = 0;
    std::int64_t dupacks = 0;
    std::int64_t frames_damaged = 0;
    std::int64_t frames_discarded = 0;
    double srtt_usecs = 0;  // 0 before the first round-trip sample
    double rto_usecs = 0;
    int cwnd_min = 0, cwnd_max = 0, cwnd_final = 0;
    // The TCP's later settings, shown only when one of them is not the
    // default, so that the summaries of older worlds keep their bytes: the
    // variant then, and each setting that is not 0 (off).
    std::string congestion_control;  // "" when every one is the default
    bool has_partial_acks = false;   // the variant has them (Reno has none)
    std::int64_t partial_acks = 0;
    // CUBIC's: the W_max in force at the end (bytes) and the
    // congestion-avoidance epochs begun.
    bool cubic = false;
    int cubic_w_max = 0;
    std::int64_t cubic_epochs = 0;
    int initial_window = 0;  // segments
    double min_rto_ms = 0, initial_rto_ms = 0, max_rto_ms = 0;
    bool limited_transmit = false;
    std::int64_t limited_transmits = 0;  // segments it sent
    // The receiver's delayed ACK, which decides how this data is
    // acknowledged, and the acknowledgements (segments without data) it
    // sent for the data segments it received, delayed_acks of them by its
    // timer.
    double delayed_ack_ms = 0;
    std::int64_t segments_received = 0, acks_sent = 0, delayed_acks = 0;
};

// One direction of a link with a bandwidth, named by its sending side.
struct LinkDirectionSummary {
    std::string from;
    std::int64_t sent = 0, dropped = 0, damaged = 0;
    int max_queue = 0;
    double mean_queue = 0;   // frames waiting, averaged over the run's time
    double utilisation = 0;  // share of the run the line was busy
    // The time the frames sent waited before their transmission started,
    // microseconds (median and 99th percentile within 1/32), and the
    // frames dropped by the discipline before the queue was full.
    std::string discipline;
    double delay_mean_us = 0, delay_median_us = 0, delay_p99_us = 0, delay_max_us = 0;
    std::int64_t red_dropped = 0, codel_dropped = 0;
};

struct LinkSummary {
    std::string name;
    std::int64_t frames_carried = 0;
    std::int64_t frames_damaged = 0;
    double bandwidth_mbits = 0;  // 0: no limit, and no directions
    int queue_limit = 0;
    std::vector<LinkDirectionSummary> directions;
};

struct RouterSummary {
    std::string name;
    std::int64_t forwarded = 0;
    std::int64_t no_route = 0;   // dropped: no route, or one back where it came from
    std::int64_t hop_limit = 0;  // dropped: forwarded too often (a loop)
};

struct RunSummary {
    std::string world;
    int seed = 0;
    unsigned long long stop_usecs = 0;
    tick_t end_ticks = 0;  // the clock when the run ended
    std::vector<ConnectionSummary> connections;
    std::vector<LinkSummary> links;
    std::vector<RouterSummary> routers;
};

// Jain's fairness index of the connections' goodputs, (sum x)^2 / (n sum
// x^2): 1 when all get the same, 1/n when one gets everything. A connection
// whose goodput could not be measured counts as 0; none at all with data
// gives 1.
double jain_fairness(const std::vector<ConnectionSummary> &connections);

// Frames damaged on links and discarded by data-link layers, by the
// connection they belong to: a frame with data belongs to the connection
// from its source to its destination, an acknowledgement alone to the one
// it acknowledges.
class FrameTally {
public:
    void damaged(const PDU_TYPE *frame) { ++counts_[owner(frame)].first; }
    void discarded(const PDU_TYPE *frame) { ++counts_[owner(frame)].second; }
    std::pair<std::int64_t, std::int64_t> of(int from_node, int to_node) const;

private:
    static std::pair<int, int> owner(const PDU_TYPE *frame);
    std::map<std::pair<int, int>, std::pair<std::int64_t, std::int64_t>> counts_;
};

// Each TCP that sent data or was handed some, with the TCP that receives
// it (null when the world has none), in world-file order.
std::vector<std::pair<const TCPConnectiont *, const TCPConnectiont *>>
connection_pairs(const list *comps);

// The connections in world-file order of their senders (a TCP is a sender
// when its application handed it data or it sent data), then the links.
RunSummary summarize_run(const list *comps, const FrameTally &tally);

// How the text summary shows the connections: each with its full account
// (detail), or a totals block and a line per connection (compact), which
// a run of many flows takes unless asked otherwise (automatic).
enum class SummaryForm { automatic, detail, compact };
// The automatic form is compact from this many connections on: four
// connections' accounts already fill a screen, and a study of many flows
// reads their totals and a table.
constexpr std::size_t compact_from_connections = 5;

std::string summary_text(const RunSummary &s, SummaryForm form = SummaryForm::automatic);
std::string summary_json(const RunSummary &s);

} // namespace layersim
