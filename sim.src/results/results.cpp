// Headless results: opens the summary, capture and parameter log a run was
// asked for, watches the run through a Recorder viewer, and writes them at its end.

#include "results.h"

#include "capture.h"
#include "clock.h"
#include "component.h"
#include "application_layer.h"
#include "display.h"
#include "link.h"
#include "list.h"
#include "log.h"
#include "param.h"
#include "q.h"
#include "router.h"
#include "pdu.h"
#include "series.h"
#include "physical_layer.h"
#include "summary.h"
#include "tcp_layer.h"
#include "trace_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace layersim {

static RunOutputs outputs;
static std::FILE *summary_file;  // null: standard error, or standard output
static bool summary_to_stdout;    // --summary=-
static Capture capture;
static FrameTally tally;

// Watches the frames on behalf of the summary and the capture: a viewer of
// the run, installed in place of the headless one that does nothing.
class Recorder final : public Display {
public:
    explicit Recorder(list *comps) : comps_(comps) {}

    void frame_on_link(const PDU_TYPE *frame, const Component *link, const Component *far_end,
                       tick_t sent, tick_t) override
    {
        // Counted once, as it reaches its host: through routers a damaged
        // frame stays damaged over the links that follow.
        if (frame->u.d_pdu.error == YES && far_end->co_type != ROUTER_TYPE)
            tally.damaged(frame);
        if (outputs.pcap && captured(frame, link))
            capture.write(frame, sent, window_of(frame->u.d_pdu.t_pdu.tcp_hdr.snode));
    }

    void frame_discarded(const Component *, const PDU_TYPE *frame) override
    {
        tally.discarded(frame);
    }

private:
    // Each frame once, on the first link it crosses (as a capture at every
    // sending host would have it: an analyser must not see a segment twice);
    // or on the links --pcap-link names, to look at one of them.
    bool captured(const PDU_TYPE *frame, const Component *link) const
    {
        if (outputs.pcap_links.empty())
            return frame->u.d_pdu.t_pdu.tcp_hdr.pk_hops == 0;
        for (const char *name : outputs.pcap_links)
            if (std::strcmp(name, link->co_name) == 0)
                return true;
        return false;
    }

    // Segments carry no window of their own: the capture shows the one the
    // sending TCP offers, as far as 16 bits without scaling can tell it.
    std::uint16_t window_of(int node)
    {
        // The TCPs learn their node numbers when their applications open
        // them, at the start of the run: by the first frame they know.
        if (!tcps_known_) {
            for (void *c = comps_->l_head; c; c = static_cast<Component *>(c)->co_next)
                if (static_cast<Component *>(c)->co_class == TCP_CLASS) {
                    auto *tcp = static_cast<TCPConnectiont *>(c);
                    tcps_.emplace(tcp->tcp_my_addr, tcp);
                }
            tcps_known_ = true;
        }
        auto it = tcps_.find(node);
        if (it == tcps_.end())
            return 0;
        return std::uint16_t(std::clamp(it->second->tcp_my_rcv_wnd->u.i, 0, 65535));
    }

    list *comps_;
    bool tcps_known_ = false;
    std::multimap<int, const TCPConnectiont *> tcps_;
};

static std::unique_ptr<Recorder> recorder;

static std::string reason()
{
    return std::strerror(errno);
}

bool open_run_outputs(const RunOutputs &o, std::string *error)
{
    outputs = o;
    summary_to_stdout = o.summary && std::strcmp(o.summary, "-") == 0;
    if (o.summary && *o.summary && !summary_to_stdout) {
        summary_file = std::fopen(o.summary, "w");
        if (!summary_file) {
            *error = "cannot write the summary " + std::string(o.summary) + ": " + reason();
            return false;
        }
    }
    if (o.pcap && !capture.open(o.pcap)) {
        *error = "cannot write the capture " + std::string(o.pcap) + ": " + reason();
        return false;
    }
    if (o.series && !open_series(o.series, o.interval_ms, error))
        return false;
    if (o.log_dir) {
        std::error_code ec;
        std::filesystem::create_directories(o.log_dir, ec);
        log_param_set_path(o.log_dir);
        if (log_param_open().empty()) {
            *error = "cannot write the parameter log in " + std::string(o.log_dir) + ": " +
                     (ec ? ec.message() : reason());
            return false;
        }
    }
    return true;
}

// Every parameter the world file marks as logged; when it marks none, the
// congestion windows (with W_max and K for CUBIC), the applications'
// received counts and the queues of the links with a bandwidth.
static void start_parameter_log(list *comps)
{
    bool marked = false;
    for (void *c = comps->l_head; c; c = static_cast<Component *>(c)->co_next) {
        auto *cn = static_cast<Component *>(c);
        for (Param *p : chain<Param>(cn->co_params->q_head))
            if (p->p_flags & PARAM_LOGGED) {
                log_param_create(cn, p);
                marked = true;
            }
    }
    if (marked)
        return;
    auto log = [](Component *cn, Param *p) {
        p->p_flags |= PARAM_LOGGED;
        log_param_create(cn, p);
    };
    for (Component *cn : chain<Component>(comps->l_head)) {
        if (cn->co_class == TCP_CLASS) {
            auto *tcp = static_cast<TCPConnectiont *>(cn);
            log(cn, tcp->tcp_cwnd_log);
            // A CUBIC sender's curve needs its W_max and K beside the window.
            if (std::strcmp(tcp_cc_name(tcp), "cubic") == 0) {
                log(cn, tcp->tcp_wmax_log);
                log(cn, tcp->tcp_k_log);
            }
        } else if (cn->co_class == APP_CLASS) {
            log(cn, static_cast<APPConnectiont *>(cn)->cn_pkts_recvd);
        } else if (cn->co_class == LINK_CLASS) {
            auto *link = static_cast<LINKConnectiont *>(cn);
            if (link->cn_bandwidth->u.d > 0)
                for (int i = 0; i < 2; i++)
                    log(cn, link->cn_dirs[i].length);
        }
    }
    // Then the queueing delays (a record per frame) of the links whose
    // world names their queue discipline, drop-tail included: after all
    // the others, so that a world written before them keeps its records
    // and their numbers.
    for (Component *cn : chain<Component>(comps->l_head))
        if (cn->co_class == LINK_CLASS) {
            auto *link = static_cast<LINKConnectiont *>(cn);
            if (link->cn_bandwidth->u.d > 0 && link->cn_qdisc->p_line != 0)
                for (int i = 0; i < 2; i++)
                    log(cn, link->cn_dirs[i].delay);
        }
}

// A queue that shrank after its link's last event has its records still to
// write, up to the end of the run.
static void bring_queues_to_the_end(list *comps)
{
    for (Component *cn : chain<Component>(comps->l_head))
        if (cn->co_class == LINK_CLASS) {
            int waiting[2];
            link_queue_lengths(static_cast<LINKConnectiont *>(cn), waiting);
        }
}

// A sum of delays as the world writes them: microseconds, with no more
// decimals than it needs.
static std::string usecs_text(std::int64_t ns)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", double(ns) / 1000);
    std::string s = text;
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.')
        s.pop_back();
    return s;
}

std::string route_table_text(list *comps)
{
    struct Row {
        const Component *from;
        const CRT *r;
    };
    std::vector<Row> rows;
    std::size_t from_width = 4, to_width = 4, link_width = 4;
    auto to_text = [](const CRT *r) {
        return r->dest == route_default ? std::string("default") : "node " + std::to_string(r->dest);
    };
    for (const Component *c : chain<Component>(comps->l_head)) {
        if (c->co_class != PHY_CLASS)
            continue;
        const list *crt = c->co_type == ROUTER_TYPE
                              ? static_cast<const ROUTERConnectiont *>(c)->cn_crt
                              : static_cast<const PHYConnectiont *>(c)->cn_crt;
        for (const l_elt *e = crt->l_head; e; e = e->le_next) {
            const CRT *r = reinterpret_cast<const CRT *>(e->le_data);
            rows.push_back({c, r});
            from_width = std::max(from_width, std::strlen(c->co_name));
            to_width = std::max(to_width, to_text(r).size());
            link_width = std::max(link_width, std::strlen(r->link));
        }
    }
    auto pad = [](std::string s, std::size_t width) {
        s.resize(std::max(width, s.size()) + 2, ' ');
        return s;
    };
    std::string text = "Route entries, in the order they are looked up (the first for a node "
                       "counts):\n" + pad("from", from_width) + pad("to", to_width) +
                       pad("link", link_width) + "made by\n";
    for (const Row &row : rows) {
        text += pad(row.from->co_name, from_width) + pad(to_text(row.r), to_width) +
                pad(row.r->link, link_width);
        if (row.r->made_hops > 0)
            text += "route auto: " + std::to_string(row.r->made_hops) +
                    (row.r->made_hops == 1 ? " link, " : " links, ") +
                    usecs_text(row.r->made_delay_ns) + " us\n";
        else
            text += "a route line\n";
    }
    if (rows.empty())
        text += "(none)\n";
    return text;
}

bool start_run_outputs(list *comps, std::string *error)
{
    for (const char *name : outputs.pcap_links) {
        bool found = false;
        for (const Component *c : chain<Component>(comps->l_head))
            found = found || (c->co_class == LINK_CLASS && std::strcmp(c->co_name, name) == 0);
        if (!found) {
            *error = "--pcap-link " + std::string(name) + ": the world has no link of that name";
            return false;
        }
    }
    if (outputs.print_routes) {
        std::string text = route_table_text(comps);
        flush_trace();
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
    if (outputs.log_dir)
        start_parameter_log(comps);
    start_series(comps);
    if (outputs.summary || outputs.pcap) {
        recorder = std::make_unique<Recorder>(comps);
        install_display(recorder.get());
    }
    return true;
}

int finish_run_outputs(int status, list *comps, const char *world, int seed,
                       unsigned long long stop_usecs)
{
    if (recorder) {
        install_display(nullptr);
        recorder.reset();
    }
    bool ok = flush_trace();
    if (outputs.pcap)
        ok = capture.close(event_standard_time) && ok;
    if (outputs.log_dir) {
        bring_queues_to_the_end(comps);
        ok = log_param_flush() && ok;
    }
    if (!finish_series()) {
        output_failed("series");
        ok = false;
    }
    // A run stopped by a signal, or whose trace could not be written, still
    // tells what it did.
    if (outputs.summary) {
        RunSummary s = summarize_run(comps, tally);
        s.world = world;
        s.seed = seed;
        s.stop_usecs = stop_usecs;
        const SummaryForm form = outputs.summary_form == 1   ? SummaryForm::detail
                                 : outputs.summary_form == 2 ? SummaryForm::compact
                                                             : SummaryForm::automatic;
        std::string text = outputs.summary_json ? summary_json(s) : summary_text(s, form);
        // On standard output it follows the trace, which is all written by
        // now; the trace's writer, when there is one, takes it the same way.
        std::FILE *f = summary_to_stdout ? stdout : summary_file ? summary_file : stderr;
        std::fwrite(text.data(), 1, text.size(), f);
        bool failed = std::fflush(f) != 0 || std::ferror(f);
        if (int e = summary_to_stdout ? drain_trace_writer() : 0) {
            errno = e;
            failed = true;
        }
        if (failed) {
            output_failed("summary");
            ok = false;
        }
        if (summary_file && std::fclose(summary_file) != 0 && ok) {
            output_failed("summary");
            ok = false;
        }
        summary_file = nullptr;
    }
    return status == 0 && !ok ? 1 : status;
}

} // namespace layersim
