// Link component: the wire between two physical layers. Delivers every
// frame to the far end after its delay, marking some as damaged by one of
// three loss models chosen by "Error Probability" E:
//   E <= 0        no loss
//   0 < E < 1     random: each frame is lost with probability E
//   1 <= E < 10   burst: after 16 x delay, the next E data frames are lost
//   E >= 10       periodic: after 16 x delay, a frame whenever (E - 10) x
//                 delay plus 0 to 50 random microseconds have passed
#pragma once

#include "component.h"
#include "qdisc.h"

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace layersim {

struct Param;

// The transmissions of one direction of a link, oldest first: a queue that
// takes no memory while the line is idle and grows with the frames it
// holds. (A std::deque takes over half a kilobyte at once, for each
// direction of every link of a network with thousands.)
class Transmissions {
public:
    using value_type = std::pair<tick_t, tick_t>;
    bool empty() const { return head_ == slots_.size(); }
    std::size_t size() const { return slots_.size() - head_; }
    const value_type &front() const { return slots_[head_]; }
    const value_type &back() const { return slots_.back(); }
    void push_back(const value_type &v) { slots_.push_back(v); }
    void pop_front();
    std::vector<value_type>::const_iterator begin() const
    {
        return slots_.begin() + std::ptrdiff_t(head_);
    }
    std::vector<value_type>::const_iterator end() const { return slots_.end(); }

private:
    std::vector<value_type> slots_;  // [head_, end) are queued
    std::size_t head_ = 0;
};

// The frames a discipline that decides at the head of the queue (CoDel,
// FQ-CoDel) holds until the line takes them: made only for such a link,
// since an idle deque already takes room.
struct HeldFrames {
    FrameFifo fifo;  // CoDel's one queue
    CodelState codel;
    FqCodel fq;
    bool line_busy = false;  // a transmission is on; its end is an event
};

// One direction of a link with a bandwidth: a transmitter that sends one
// frame at a time in arrival order, and the frames waiting for it. Under
// drop-tail and RED the queue at any instant follows from the transmissions
// already fixed, so a frame needs no event of its own for its place in the
// queue; under CoDel and FQ-CoDel the frames wait in `held` and each
// transmission's end is an event that picks the next.
struct LinkDirection {
    // The frames accepted and not yet off the line: their transmission's
    // start and end, in order; the first is on the line.
    Transmissions on_the_way;
    std::int64_t sent = 0;     // frames put on the line
    std::int64_t dropped = 0;  // frames that found the queue full
    std::int64_t red_dropped = 0;    // dropped early by RED
    std::int64_t codel_dropped = 0;  // dropped by CoDel (alone or per flow)
    std::int64_t damaged = 0;  // of those sent, damaged by the loss model
    int max_queue = 0;         // frames waiting, at most
    tick_t busy = 0;           // transmission time of the frames sent
    long double queue_area = 0;  // frames waiting x ticks, up to accounted
    tick_t accounted = 0;
    // The measured "Queue length" parameter kept at the frames waiting, and
    // its link: each change is a record of the parameter log, stamped with
    // the instant it happened.
    Component *link = nullptr;
    Param *length = nullptr;
    // The time each frame sent waited before its transmission started,
    // and the measured "Queue delay (us)" that shows the last.
    DelayHistogram delays;
    Param *delay = nullptr;
    // The largest frame carried yet, in bytes on the wire: RED's typical
    // frame, CoDel's "one frame" of queue, FQ-CoDel's quantum.
    int largest_frame = 0;
    tick_t last_end = 0;  // the end of the last transmission accepted
    RedState red;
    std::unique_ptr<HeldFrames> held;  // CoDel and FQ-CoDel only
    int held_count = 0;  // frames in held

    // Frames waiting (not on the line) at now, after the integral of the
    // queue is carried up to now; forgets the frames off the line by then.
    int waiting_at(tick_t now);
    // A frame goes onto the line at start (now or later) and leaves it at
    // end, behind those accepted before it.
    void accept(tick_t now, tick_t start, tick_t end);
    // The line's busy time up to t, which is not before the last
    // waiting_at(): the transmissions cut at t. At most t, since they do
    // not overlap.
    tick_t busy_up_to(tick_t t) const;
    // An idle line and no counts, for a new run; frames held go back to
    // the pool. With_held: the discipline holds frames itself.
    void restart(bool with_held = false);
    // The frame that starts its transmission now waited this long.
    void waited(tick_t wait);
    // After frames held changed at now (waiting_at(now) came first).
    void held_changed(tick_t now);

private:
    void length_changed(tick_t when, int waiting);
    // Frames waiting as the counts stand: behind the one on the line, and
    // those the discipline holds.
    int waiting_now() const
    {
        return (on_the_way.empty() ? 0 : int(on_the_way.size()) - 1) + held_count;
    }
};

// A frame's length on the wire: its TCP payload and the IPv4 and TCP
// headers a real stack puts around it (20 bytes each), the length the
// capture shows.
constexpr int wire_header_bytes = 40;
int wire_bytes(const PDU_TYPE *frame);

struct LINKConnectiont : Component {
    std::int32_t cn_flash;
    Param *cn_Name;
    Param *cn_delay;           // "Delay (usecs)", D; default 5
    Param *cn_err;             // "Error Probability", E; default 0
    double cn_todrop;          // burst: data frames still to lose
    double cn_last_drop_time;  // periodic: time of the last loss, microseconds
    // For the run summary, since the last start.
    std::int64_t cn_frames_carried;
    std::int64_t cn_frames_damaged;
    // Beyond the specified link: a bandwidth and a drop-tail queue per
    // direction, unused while the bandwidth is 0.
    Param *cn_bandwidth;    // "Bandwidth (Mbits/s)"; 0: no limit
    Param *cn_queue_limit;  // "Queue limit (frames)"; 0: no limit
    // [2], by the sending side: the first neighbor's is 0; their measured
    // "Queue length (frames)" and "Queue length back (frames)" are the
    // directions' length parameters.
    LinkDirection *cn_dirs;
    // The queue discipline and its settings, after the measured lengths
    // in the parameter queue so that older worlds' "param" and "pflags"
    // lines keep their places.
    Param *cn_qdisc;             // "Queue discipline": droptail, red, codel, fq_codel
    Param *cn_red_min;           // "RED min threshold (frames)"
    Param *cn_red_max;           // "RED max threshold (frames)"
    Param *cn_red_max_p;         // "RED max probability"
    Param *cn_red_wq;            // "RED queue weight"
    Param *cn_codel_target;      // "CoDel target (us)"
    Param *cn_codel_interval;    // "CoDel interval (us)"
    // Checked at the start, for the run.
    QueueDiscipline cn_discipline;
    RedSettings cn_red;
    CodelSettings cn_codel;
};

QueueDiscipline link_discipline(const LINKConnectiont *link);

caddr_t link_action(Component *src, Component *cn, Evtype type, PDU_TYPE *pdu, caddr_t arg);
LINKConnectiont *link_create(const char *name);
void link_release(LINKConnectiont *link);
// From one physical layer a frame goes to the other.
list *link_hops(Component *link, Component *prev);

// The delay the link will have once the run starts, in nanoseconds: its
// setting, or the default that the start puts in place of one it cannot
// use. For those who plan paths before the run ("route auto").
std::int64_t link_delay_ns(const LINKConnectiont *link);

// Frames waiting (not counting the one on the line) in each direction at
// the current clock, for viewers: [0] those the link's first neighbor sent,
// [1] the other's. Both 0 for a link without a bandwidth.
void link_queue_lengths(LINKConnectiont *link, int waiting[2]);

} // namespace layersim
