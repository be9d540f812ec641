// The time series: samples the components' own counters at each step of
// simulated time, between batches of events, so that the run itself is
// untouched, and writes them as CSV lines "time_s,object,field,value".

#include "series.h"

#include "clock.h"
#include "component.h"
#include "event.h"
#include "link.h"
#include "list.h"
#include "param.h"
#include "run.h"
#include "summary.h"
#include "tcp_layer.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace layersim {

namespace {

struct Series {
    std::FILE *file = nullptr;
    tick_t step = 0;
    tick_t next = 0;  // the next instant to sample
    list *comps = nullptr;
    // What the counters said at the last sample, for the rates over a step.
    std::map<const void *, std::int64_t> delivered, dropped;
    std::map<const void *, tick_t> busy;
    std::vector<char> buffer;
};

Series series;

// Frames waiting for the line at t (not the one on it), read without
// carrying the link's own accounts forward.
int waiting_at(const LinkDirection &d, tick_t t)
{
    int waiting = 0;
    for (const auto &[start, end] : d.on_the_way)
        waiting += start > t;
    return waiting;
}

void line(const char *time, const std::string &object, const char *field, const char *format,
          double value)
{
    char number[64];
    std::snprintf(number, sizeof number, format, value);
    std::fprintf(series.file, "%s,%s,%s,%s\n", time, object.c_str(), field, number);
}

// One step's lines at t: rates over the step that ends at t, levels at t.
void sample(tick_t t)
{
    char time[32];
    std::snprintf(time, sizeof time, "%.6f", double(t) / 1e9);
    const double step_usecs = ticks_to_usecs(series.step);
    for (auto [snd, rcv] : connection_pairs(series.comps)) {
        const std::string name = snd->co_name;
        if (rcv) {
            const std::int64_t now = rcv->tcp_counters.bytes_delivered;
            auto [it, fresh] = series.delivered.try_emplace(rcv, 0);
            line(time, name, "goodput_mbps", "%.6f", double(now - it->second) * 8 / step_usecs);
            it->second = now;
        }
        line(time, name, "cwnd_bytes", "%.0f", snd->tcp_snd_cwnd);
        // srtt counts eighths of a granularity tick.
        line(time, name, "srtt_us", "%.3f",
             ticks_to_usecs(snd->tcp_granularity) * snd->tcp_srtt / 8.0);
    }
    for (Component *c : chain<Component>(series.comps->l_head)) {
        if (c->co_class != LINK_CLASS)
            continue;
        auto *link = static_cast<LINKConnectiont *>(c);
        if (!(link->cn_bandwidth->u.d > 0))
            continue;
        const Neighbor *n = reinterpret_cast<const Neighbor *>(link->co_neighbors->l_head);
        for (int i = 0; i < 2; i++, n = n ? n->n_next : nullptr) {
            const LinkDirection &d = link->cn_dirs[i];
            const std::string name = std::string(link->co_name) + "." + (n ? n->n_c->co_name : "");
            line(time, name, "queue_frames", "%.0f", waiting_at(d, t));
            auto [drop, fresh_drop] = series.dropped.try_emplace(&d, 0);
            line(time, name, "drops", "%.0f", double(d.dropped - drop->second));
            drop->second = d.dropped;
            const tick_t busy = d.busy_up_to(t);
            auto [was, fresh_busy] = series.busy.try_emplace(&d, 0);
            line(time, name, "utilisation", "%.6f", double(busy - was->second) / double(series.step));
            was->second = busy;
        }
    }
}

// Before the batch at next: every step that ended before it.
void sample_up_to(tick_t next)
{
    while (series.next < next) {
        sample(series.next);
        series.next += series.step;
    }
}

} // namespace

bool open_series(const char *path, double interval_ms, std::string *error)
{
    series.file = std::fopen(path, "w");
    if (!series.file) {
        *error = std::string("cannot write the series ") + path + ": " + std::strerror(errno);
        return false;
    }
    series.buffer.resize(1 << 16);
    std::setvbuf(series.file, series.buffer.data(), _IOFBF, series.buffer.size());
    const double ms = interval_ms > 0 ? interval_ms : default_series_interval_ms;
    series.step = std::max<tick_t>(1, tick_t(std::llround(ms * 1e6)));
    series.next = series.step;
    std::fputs("time_s,object,field,value\n", series.file);
    return true;
}

void start_series(list *comps)
{
    if (!series.file)
        return;
    series.comps = comps;
    watch_between_batches(sample_up_to);
}

bool finish_series()
{
    if (!series.file)
        return true;
    watch_between_batches(nullptr);
    // The steps the run's last events ended; a step the end cuts short
    // would show a rate over part of its time.
    while (series.next <= event_standard_time) {
        sample(series.next);
        series.next += series.step;
    }
    bool ok = std::fflush(series.file) == 0 && !std::ferror(series.file);
    ok = std::fclose(series.file) == 0 && ok;
    series.file = nullptr;
    return ok;
}

} // namespace layersim
