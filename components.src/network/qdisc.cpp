// Queue disciplines: the parts that need no caller's callbacks (the
// histogram, CoDel's control law and its look at the head, FQ-CoDel's
// flows).
#include "qdisc.h"

#include <algorithm>
#include <bit>

namespace layersim {

// Indexed by QueueDiscipline's value, so this order must match the enumeration's: droptail, red,
// codel, fq_codel.
const char *const queue_discipline_names[queue_discipline_count] = {"droptail", "red", "codel",
                                                                    "fq_codel"};

int DelayHistogram::bucket_of(tick_t wait)
{
    // Below 16 ticks each value has its own bucket, so these waits are counted exactly.
    if (wait < sub_buckets)
        return int(wait);
    const int e = std::bit_width(wait) - 1;  // 4 .. 63
    // The four bits just below the leading one pick the sub-bucket: for 40 (binary 101000) e is 5
    // and sub is (40 >> 1) & 15 = 4, giving bucket 16 + 16 + 4 = 36.
    const int sub = int((wait >> (e - 4)) & (sub_buckets - 1));
    return sub_buckets + (e - 4) * sub_buckets + sub;
}

tick_t DelayHistogram::bucket_low(int b)
{
    if (b < sub_buckets)
        return tick_t(b);
    const int e = (b - sub_buckets) / sub_buckets + 4;
    const int sub = (b - sub_buckets) % sub_buckets;
    // Inverts bucket_of: bucket 36 gives e 5 and sub 4, so its low value is (16 + 4) << 1 = 40.
    return (tick_t(sub_buckets + sub)) << (e - 4);
}

long double DelayHistogram::bucket_high(int b)
{
    if (b < sub_buckets)
        return (long double)(b + 1);
    const int e = (b - sub_buckets) / sub_buckets + 4;
    // A bucket of exponent e spans 2^(e-4) ticks, so bucket 36 holds 40 and 41 and ends at 42.
    return (long double)bucket_low(b) + std::ldexp(1.0L, e - 4);
}

void DelayHistogram::add(tick_t wait)
{
    if (!counts_)
        counts_ = std::make_unique<std::array<std::int64_t, buckets>>();
    (*counts_)[std::size_t(bucket_of(wait))]++;
    count_++;
    sum_ += (long double)wait;
    max_ = std::max(max_, wait);
}

double DelayHistogram::quantile(double q) const
{
    if (!count_)
        return 0;
    // The rank of the frame, 1-based: the smallest with at least q of the
    // frames at or below it.
    std::int64_t rank = std::int64_t(std::ceil(q * double(count_)));
    // For 10 frames and q 0.5 the rank is 5; the clamp turns a tiny q's rank 0 into 1.
    rank = std::clamp<std::int64_t>(rank, 1, count_);
    std::int64_t seen = 0;
    for (int b = 0; b < buckets; b++) {
        seen += (*counts_)[std::size_t(b)];
        if (seen >= rank) {
            if (b < sub_buckets)
                return double(b);
            // The bucket's midpoint stands for its frames, capped so that a high quantile never
            // exceeds the exact maximum.
            const long double mid = ((long double)bucket_low(b) + bucket_high(b)) / 2;
            return double(std::min(mid, (long double)max_));
        }
    }
    return double(max_);
}

double RedState::base_probability(const RedSettings &s) const
{
    // Linear from 0 at min_th to max_p at max_th: with thresholds 5 and 15 and max_p 0.1, an
    // average of 10 gives 0.05.
    if (avg < s.max_th)
        return s.max_p * (avg - s.min_th) / (s.max_th - s.min_th);
    // Gentle: from max_p at the upper threshold to 1 at twice it.
    return s.max_p + (1 - s.max_p) * (avg - s.max_th) / s.max_th;
}

tick_t CodelState::control_law(tick_t t, const CodelSettings &s, std::uint32_t count)
{
    // With a 100 ms interval and count 4, the next drop comes 50 ms after t.
    return t + tick_t(double(s.interval) / std::sqrt(double(count)));
}

HeldFrame CodelState::dodequeue(FrameFifo &q, const CodelSettings &s, tick_t now, int max_frame,
                                bool *ok_to_drop)
{
    *ok_to_drop = false;
    if (q.empty()) {
        first_above_time = 0;
        return {};
    }
    HeldFrame f = q.pop();
    const tick_t sojourn = now - f.arrival;
    // A queue of a frame or less is no standing queue, however long the
    // frame waited.
    if (sojourn < s.target || q.bytes() <= max_frame) {
        // Zero marks that frames are not waiting above target.
        first_above_time = 0;
    } else if (first_above_time == 0) {
        // Arms a deadline one interval ahead; dropping is allowed only if sojourns stay above
        // target until then.
        first_above_time = now + s.interval;
    } else if (now >= first_above_time) {
        *ok_to_drop = true;
    }
    return f;
}

void FqCodel::enqueue(std::uint64_t flow, const HeldFrame &f, int quantum)
{
    // A new flow takes the next index in flows_; flows are kept until clear, so the indices in the
    // lists stay valid.
    auto [it, fresh] = index_.try_emplace(flow, flows_.size());
    if (fresh)
        flows_.emplace_back();
    Flow &fl = flows_[it->second];
    fl.q.push(f);
    held_++;
    // A flow off both lists comes back as new, with a fresh quantum.
    if (!fl.listed) {
        fl.listed = true;
        fl.deficit = quantum;
        new_flows_.push_back(it->second);
    }
}

HeldFrame FqCodel::take_from_fattest()
{
    Flow *fattest = nullptr;
    // The strict comparison leaves a tie with the earliest-made flow.
    for (Flow &fl : flows_)
        if (!fl.q.empty() && (!fattest || fl.q.bytes() > fattest->q.bytes()))
            fattest = &fl;
    if (!fattest)
        return {};
    held_--;
    return fattest->q.pop();
}

std::vector<HeldFrame> FqCodel::clear()
{
    std::vector<HeldFrame> out;
    // Frames come out flow by flow, oldest first within each; the caller takes them before the
    // reset forgets the flows.
    for (Flow &fl : flows_)
        while (!fl.q.empty())
            out.push_back(fl.q.pop());
    *this = FqCodel{};
    return out;
}

} // namespace layersim
