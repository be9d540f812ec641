// Queue disciplines of a link direction beyond drop-tail: RED, which
// decides as a frame arrives, and CoDel and FQ-CoDel, which decide as a
// frame leaves; and the histogram of the time frames wait, kept for every
// link with a bandwidth. The link (link.cpp) owns the frames and the line;
// these only choose which frame goes next and which is dropped.
#pragma once

#include "types.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace layersim {

struct Component;
struct PDU_TYPE;

enum class QueueDiscipline { droptail, red, codel, fq_codel };
constexpr int queue_discipline_count = 4;
// The words a world file names them by, in the enumeration's order.
extern const char *const queue_discipline_names[queue_discipline_count];

// The time frames waited before their transmission started, in a fixed
// room whatever the number of frames: exact below 16 ns, then 16 buckets
// per power of two, so that a percentile is within 1/32 of its value.
// The mean and the maximum are exact.
class DelayHistogram {
public:
    void add(tick_t wait);
    std::int64_t count() const { return count_; }
    tick_t max() const { return max_; }
    double mean() const { return count_ ? double(sum_ / (long double)count_) : 0; }
    // The q-quantile (0 < q <= 1): the middle of the bucket that holds the
    // frame of that rank, never above the maximum; 0 without frames.
    double quantile(double q) const;
    void clear() { *this = DelayHistogram{}; }

    static constexpr int sub_buckets = 16;
    static constexpr int buckets = sub_buckets + (64 - 4) * sub_buckets;
    static int bucket_of(tick_t wait);
    // The bucket's first value and the first value past it.
    static tick_t bucket_low(int b);
    static long double bucket_high(int b);

private:
    // Allocated at the first frame: most links of a large network never
    // carry one, and an idle direction should cost nothing.
    std::unique_ptr<std::array<std::int64_t, buckets>> counts_;
    std::int64_t count_ = 0;
    long double sum_ = 0;
    tick_t max_ = 0;
};

// RED (Floyd and Jacobson): the average queue, an exponentially weighted
// mean of the frames waiting as frames arrive, decayed over the time the
// line was idle as if frames of the typical length had arrived to an empty
// queue; between the thresholds a frame is dropped with a probability that
// grows with the average and with the frames accepted since the last drop,
// so that drops come about evenly spaced; above the upper threshold every
// frame is dropped (in gentle mode, the probability instead rises on to 1
// at twice the upper threshold).
struct RedSettings {
    double min_th = 5, max_th = 15, max_p = 0.1, wq = 0.002;
    bool gentle = false;
};

struct RedState {
    double avg = 0;
    int count = -1;  // frames accepted since the last drop; -1 below min_th
    // For a frame arriving at now when waiting frames are waiting (not
    // counting the one on the line). idle_ticks: how long the line has
    // been idle with nothing waiting (0 if busy); typical: one frame's
    // time on the line. draw gives a number from 0 to 2147483647 and is
    // called only when the average lies where chance decides.
    template <class Draw>
    bool early_drop(const RedSettings &s, int waiting, tick_t idle_ticks, tick_t typical, Draw draw);
    // The probability before the count spacing, for the average now.
    double base_probability(const RedSettings &s) const;
};

// A frame held by a discipline, and when it arrived.
struct HeldFrame {
    PDU_TYPE *frame = nullptr;
    Component *src = nullptr;  // the sending side
    tick_t arrival = 0;
    int bytes = 0;  // on the wire
};

// A FIFO of held frames that knows its bytes.
class FrameFifo {
public:
    bool empty() const { return q_.empty(); }
    std::size_t size() const { return q_.size(); }
    std::int64_t bytes() const { return bytes_; }
    void push(const HeldFrame &f)
    {
        q_.push_back(f);
        bytes_ += f.bytes;
    }
    HeldFrame pop()
    {
        HeldFrame f = q_.front();
        q_.pop_front();
        bytes_ -= f.bytes;
        return f;
    }

private:
    std::deque<HeldFrame> q_;
    std::int64_t bytes_ = 0;
};

// CoDel (Nichols and Jacobson): once every frame leaving has waited at
// least target for a whole interval, drop one, and then more, the n-th
// after interval / sqrt(n), until a frame leaves having waited less than
// target (or the queue holds no more than one frame).
struct CodelSettings {
    tick_t target = 5000000;     // 5 ms
    tick_t interval = 100000000; // 100 ms
};

struct CodelState {
    tick_t first_above_time = 0;
    tick_t drop_next = 0;
    std::uint32_t count = 0;
    std::uint32_t lastcount = 0;
    bool dropping = false;

    // The frame to send at now from q, or one without a frame when q runs
    // empty; drop(HeldFrame) is called, oldest first, for each frame the
    // control law drops on the way. max_frame: the largest frame's bytes.
    template <class Drop>
    HeldFrame dequeue(FrameFifo &q, const CodelSettings &s, tick_t now, int max_frame, Drop drop);

    static tick_t control_law(tick_t t, const CodelSettings &s, std::uint32_t count);

private:
    HeldFrame dodequeue(FrameFifo &q, const CodelSettings &s, tick_t now, int max_frame, bool *ok_to_drop);
};

// FQ-CoDel: a queue per flow (a flow: the frames from one node to another),
// served by deficit round robin with a quantum of one full frame, new flows
// before old ones, CoDel on each; the limit bounds the frames of all flows
// together, and a frame past it is taken from the head of the flow holding
// the most bytes.
class FqCodel {
public:
    // Frames held in all flows.
    int size() const { return held_; }
    void enqueue(std::uint64_t flow, const HeldFrame &f, int quantum);
    // Makes room past the limit: the frame at the head of the fattest flow.
    HeldFrame take_from_fattest();
    template <class Drop>
    HeldFrame dequeue(const CodelSettings &s, tick_t now, int quantum, int max_frame, Drop drop);
    // Every frame held, for release; the discipline forgets its flows.
    std::vector<HeldFrame> clear();

private:
    struct Flow {
        FrameFifo q;
        CodelState codel;
        std::int64_t deficit = 0;
        bool listed = false;  // on the new or the old list
    };
    std::vector<Flow> flows_;
    std::map<std::uint64_t, std::size_t> index_;
    std::deque<std::size_t> new_flows_, old_flows_;
    int held_ = 0;
};

// ---- template definitions

template <class Draw>
bool RedState::early_drop(const RedSettings &s, int waiting, tick_t idle_ticks, tick_t typical, Draw draw)
{
    if (idle_ticks > 0 && waiting == 0) {
        // As many frames as the idle line could have sent found it empty.
        const double m = typical > 0 ? double(idle_ticks) / double(typical) : 0;
        avg *= std::pow(1 - s.wq, m);
    } else {
        avg = (1 - s.wq) * avg + s.wq * waiting;
    }
    if (avg < s.min_th) {
        count = -1;
        return false;
    }
    const double limit = s.gentle ? 2 * s.max_th : s.max_th;
    if (avg >= limit) {
        count = 0;
        return true;
    }
    count++;
    const double pb = base_probability(s);
    // Spread the drops: after count frames without one, the chance rises
    // so that the gap between drops is about uniform on 1 .. 1/pb.
    const double denom = 1 - count * pb;
    const double pa = denom > 0 ? pb / denom : 1;
    const double r = double(draw()) / 2147483648.0;
    if (r < pa) {
        count = 0;
        return true;
    }
    return false;
}

template <class Drop>
HeldFrame CodelState::dequeue(FrameFifo &q, const CodelSettings &s, tick_t now, int max_frame, Drop drop)
{
    bool ok_to_drop = false;
    HeldFrame f = dodequeue(q, s, now, max_frame, &ok_to_drop);
    if (dropping) {
        if (!ok_to_drop) {
            dropping = false;
        } else if (now >= drop_next) {
            while (now >= drop_next && dropping) {
                drop(f);
                count++;
                f = dodequeue(q, s, now, max_frame, &ok_to_drop);
                if (!ok_to_drop)
                    dropping = false;
                else
                    drop_next = control_law(drop_next, s, count);
            }
        }
    } else if (ok_to_drop) {
        drop(f);
        f = dodequeue(q, s, now, max_frame, &ok_to_drop);
        dropping = true;
        // Back into dropping soon after leaving it: resume near the rate
        // it had reached rather than starting slowly again.
        const std::uint32_t delta = count - lastcount;
        count = delta > 1 && now - drop_next < 16 * s.interval ? delta : 1;
        drop_next = control_law(now, s, count);
        lastcount = count;
    }
    return f;
}

template <class Drop>
HeldFrame FqCodel::dequeue(const CodelSettings &s, tick_t now, int quantum, int max_frame, Drop drop)
{
    for (;;) {
        std::deque<std::size_t> *list = !new_flows_.empty() ? &new_flows_ : !old_flows_.empty() ? &old_flows_ : nullptr;
        if (!list)
            return {};
        const std::size_t i = list->front();
        Flow &fl = flows_[i];
        if (fl.deficit <= 0) {
            fl.deficit += quantum;
            list->pop_front();
            old_flows_.push_back(i);
            continue;
        }
        const std::size_t before = fl.q.size();
        HeldFrame f = fl.codel.dequeue(fl.q, s, now, max_frame, drop);
        held_ -= int(before - fl.q.size());
        if (!f.frame) {
            list->pop_front();
            // An emptied new flow waits its turn among the old ones once,
            // so that a flow cannot stay new by sending a frame at a time.
            if (list == &new_flows_ && !old_flows_.empty())
                old_flows_.push_back(i);
            else
                fl.listed = false;
            continue;
        }
        fl.deficit -= f.bytes;
        return f;
    }
}

} // namespace layersim
