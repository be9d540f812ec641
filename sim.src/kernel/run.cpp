// Start-up and the run loops: the environment record, the core services,
// the command line's reading, the reset and start broadcasts that begin
// every run, and the headless loop.
#include "run.h"

#include "clock.h"
#include "component.h"
#include "event.h"
#include "list.h"
#include "log.h"
#include "pdu.h"
#include "random.h"
#include "route.h"
#include "sim.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <initializer_list>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace layersim {

ENVIRONMENT M;
list *route_table;

void init_tolm()
{
    M = ENVIRONMENT{};
    std::snprintf(M.snapname, sizeof M.snapname, "sim_snap.%d", int(getpid()));
    M.stoptime = max_stop_ticks;  // no stop
    M.debugLevel = 3;
    M.doX = 1;
    dbg_set_level(DBG_FAULT);
}

void start_headless_once()
{
    static bool started = [] {
        init_tolm();
        M.doX = 0;
        init_simulator();
        return true;
    }();
    (void)started;
}

[[noreturn]] static void die(const char *what)
{
    dbg_write(DBG_FAULT, nullptr, "Dying: %s failed", what);
    std::exit(1);
}

void init_simulator()
{
    if (!ev_init())
        die("ev_init");
    if (!pdu_init())
        die("pdu_init");
    if (!rt_create())
        die("rt_create");
    if (!route_table)
        route_table = l_create();
    if (!M.comps)
        M.comps = l_create();
}

// The seed line names the seed that the run really uses: the graphical mode
// seeds from the clock at start-up, a headless run from its command line.
void seed_simulator(int seed)
{
    M.seed = seed;
    flush_trace();
    std::fprintf(stderr, "Seed is: %d\n", M.seed);
    Tolm_srandom(static_cast<std::uint32_t>(M.seed));
}

// A whole decimal number within [lo, hi]: optional sign (when lo < 0), then
// digits only, and nothing after them.
static bool parse_whole(const char *s, long long lo, long long hi, long long *value)
{
    const char *digits = (*s == '-' || *s == '+') && lo < 0 ? s + 1 : s;
    if (*digits < '0' || *digits > '9')
        return false;
    errno = 0;
    char *end;
    long long v = std::strtoll(s, &end, 10);
    if (errno || *end || v < lo || v > hi)
        return false;
    *value = v;
    return true;
}

// A word that names a short option: '-' and a letter ("-1" is a number).
static bool short_option(const char *w)
{
    return w[0] == '-' && std::isalpha(static_cast<unsigned char>(w[1]));
}

// Whether the line asks for a headless run: "-x" among the words before
// "--", the values of options that take one skipped.
static bool asks_headless(int argc, char *const *argv)
{
    for (int i = 1; i < argc; i++) {
        const char *w = argv[i];
        if (std::strcmp(w, "--") == 0)
            return false;
        if (std::strcmp(w, "-x") == 0)
            return true;
        if (std::strcmp(w, "-s") == 0 || std::strcmp(w, "--pcap") == 0 ||
            std::strcmp(w, "--pcap-link") == 0 ||
            std::strcmp(w, "--log-params") == 0 || std::strcmp(w, "--summary-format") == 0 ||
            std::strcmp(w, "--series") == 0 || std::strcmp(w, "--interval") == 0)
            i++;
    }
    return false;
}

// One long option at argv[*i], applied to cl.outputs; its value is the
// text after '=' or, for the options that allow it, the next word (*i moves
// on to it, and *apart names what the option needs). Gives false with cl's
// kind and text set when it is refused.
static bool take_long_option(int argc, char *const *argv, int *i, CommandLine &cl,
                             const char **apart)
{
    const char *arg = argv[*i];
    const char *needs = std::strncmp(arg, "--pcap-link", 11) == 0   ? "needs a link's name"
                        : std::strncmp(arg, "--pcap", 6) == 0       ? "needs a file name"
                        : std::strncmp(arg, "--log-params", 12) == 0 ? "needs a directory"
                        : std::strncmp(arg, "--series", 8) == 0      ? "needs a file name"
                        : std::strncmp(arg, "--interval", 10) == 0   ? "needs a time in ms"
                                                                    : "takes text or json";
    auto value = [&](const char *name, bool may_stand_apart) -> const char * {
        std::size_t n = std::strlen(name);
        if (arg[n] == '=')
            return arg + n + 1;
        if (may_stand_apart && *i + 1 < argc) {
            const char *v = argv[++*i];
            std::size_t len = std::strlen(v);
            if (len >= 6 && std::strcmp(v + len - 6, ".world") == 0)
                *apart = needs;  // most likely the world file
            return v;
        }
        return nullptr;
    };
    auto refuse = [&](const char *problem) {
        cl.kind = CommandLine::BAD_VALUE;
        cl.bad_text = arg;
        cl.problem = problem;
        return false;
    };
    auto is = [&](const char *name) {
        std::size_t n = std::strlen(name);
        return std::strncmp(arg, name, n) == 0 && (arg[n] == '\0' || arg[n] == '=');
    };
    RunOutputs &o = cl.outputs;
    if (std::strcmp(arg, "--trace=none") == 0) {
        o.no_trace = true;
    } else if (std::strcmp(arg, "--trace=full") == 0) {
        o.no_trace = false;
    } else if (std::strcmp(arg, "--quiet") == 0) {
        o.quiet = true;
    } else if (std::strcmp(arg, "--print-routes") == 0) {
        o.print_routes = true;
    } else if (is("--series")) {
        o.series = value("--series", true);
        if (!o.series || !*o.series)
            return refuse("needs a file name");
    } else if (is("--interval")) {
        const char *text = value("--interval", true);
        char *end = nullptr;
        const double ms = text ? std::strtod(text, &end) : 0;
        // From a microsecond, the clock's useful grain, to a day.
        if (!text || !*text || *end || !(ms >= 0.001 && ms <= 86400e3))
            return refuse("takes a time in ms from 0.001 to 86400000");
        o.interval_ms = ms;
    } else if (std::strcmp(arg, "--summary-detail") == 0 ||
               std::strcmp(arg, "--summary-compact") == 0) {
        o.summary_form = arg[10] == 'd' ? 1 : 2;
        if (!o.summary)
            o.summary = "";
    } else if (is("--summary")) {
        const char *file = value("--summary", false);
        o.summary = file ? file : "";
        if (file && !*file)
            return refuse("needs a file name after '='");
    } else if (is("--summary-format")) {
        const char *format = value("--summary-format", true);
        if (format && std::strcmp(format, "json") == 0)
            o.summary_json = true;
        else if (format && std::strcmp(format, "text") == 0)
            o.summary_json = false;
        else
            return refuse("takes text or json");
        if (!o.summary)
            o.summary = "";
    } else if (is("--pcap")) {
        o.pcap = value("--pcap", true);
        if (!o.pcap || !*o.pcap)
            return refuse("needs a file name");
    } else if (is("--pcap-link")) {
        const char *link = value("--pcap-link", true);
        if (!link || !*link)
            return refuse("needs a link's name");
        o.pcap_links.push_back(link);
    } else if (is("--log-params")) {
        o.log_dir = value("--log-params", true);
        if (!o.log_dir || !*o.log_dir)
            return refuse("needs a directory");
    } else {
        cl.kind = CommandLine::BAD_OPTION;
        cl.bad_text = arg;
        return false;
    }
    return true;
}

// Of three or more words where a world file and a stop time belong, the
// one that has no place: the world file is the first word that is not a
// stop time and has one after it, and the first word other than the two is
// blamed ("w.world 100 5" blames the 5, "stray w.world 100" the stray). With
// no such pair, the first word when the last can be the stop time, else the
// last.
static const char *extra_word(const std::vector<const char *> &words)
{
    long long stop;
    auto is_stop = [&](const char *w) {
        return parse_whole(w, 0, (long long)max_stop_usecs, &stop);
    };
    for (std::size_t i = 0; i + 1 < words.size(); i++)
        if (!is_stop(words[i]) && is_stop(words[i + 1]))
            return words[i == 0 ? 2 : 0];
    return is_stop(words.back()) ? words.front() : words.back();
}

CommandLine parse_command_line(int argc, char *const *argv)
{
    CommandLine cl{};
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        cl.kind = CommandLine::HELP;
        return cl;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        cl.kind = CommandLine::VERSION;
        return cl;
    }
    if (argc >= 2 && std::strcmp(argv[1], "-h") == 0) {
        cl.kind = CommandLine::USAGE;
        return cl;
    }
    // Without -x the words are the front-end script's.
    if (!asks_headless(argc, argv)) {
        cl.kind = CommandLine::GRAPHICAL;
        return cl;
    }
    // Headless: -x, "-s seed" and this program's long options wherever they
    // stand, up to a "--"; what remains is the world file and the stop time.
    const char *seed_text = nullptr;
    std::vector<const char *> rest;
    // The last option whose value stood apart, and what it needs: when the
    // world file or the stop time is then missing, that value was probably
    // the world file.
    const char *apart_option = nullptr, *apart_needs = nullptr;
    bool options_ended = false;
    for (int i = 1; i < argc; i++) {
        const char *w = argv[i];
        if (options_ended) {
            rest.push_back(w);
        } else if (std::strcmp(w, "--") == 0) {
            options_ended = true;
        } else if (std::strcmp(w, "-x") == 0) {
            continue;
        } else if (std::strcmp(w, "-s") == 0) {
            if (i + 1 == argc) {
                cl.kind = CommandLine::NO_SEED;
                return cl;
            }
            if (seed_text) {
                cl.kind = CommandLine::USAGE;
                cl.problem = "the seed is given twice, the second time as";
                cl.bad_text = argv[i + 1];
                return cl;
            }
            seed_text = argv[++i];
        } else if (std::strcmp(w, "-h") == 0) {
            cl.kind = CommandLine::USAGE;
            return cl;
        } else if (std::strcmp(w, "--help") == 0 || std::strcmp(w, "--version") == 0) {
            // Listed beside the headless options, they work among them too.
            cl.kind = w[2] == 'h' ? CommandLine::HELP : CommandLine::VERSION;
            return cl;
        } else if (std::strncmp(w, "--", 2) == 0) {
            const char *needs = nullptr;
            if (!take_long_option(argc, argv, &i, cl, &needs))
                return cl;
            if (needs) {
                apart_option = w;
                apart_needs = needs;
            }
        } else if (short_option(w) && i != argc - 2) {
            // The word before the stop time is the world file, whatever
            // its name, as it always was.
            cl.kind = CommandLine::BAD_OPTION;
            cl.bad_text = w;
            return cl;
        } else {
            rest.push_back(w);
        }
    }
    if (!seed_text) {
        cl.kind = CommandLine::NO_SEED;
        return cl;
    }
    long long seed, stop_usecs;
    if (!parse_whole(seed_text, INT32_MIN, INT32_MAX, &seed)) {
        cl.kind = CommandLine::BAD_SEED;
        cl.bad_text = seed_text;
        return cl;
    }
    if (rest.size() < 2 && apart_option) {
        cl.kind = CommandLine::BAD_VALUE;
        cl.bad_text = apart_option;
        cl.problem = apart_needs;
        return cl;
    }
    if (rest.size() != 2) {
        cl.kind = CommandLine::USAGE;
        cl.problem = rest.empty()      ? "the world file and the stop time are missing"
                     : rest.size() == 1 ? "the stop time is missing after the world file"
                                        : "one word too many:";
        if (rest.size() > 2)
            cl.bad_text = extra_word(rest);
        return cl;
    }
    if (!parse_whole(rest[1], 0, (long long)max_stop_usecs, &stop_usecs)) {
        cl.kind = CommandLine::BAD_STOPTIME;
        cl.bad_text = rest[1];
    } else if (!cl.outputs.pcap_links.empty() && !cl.outputs.pcap) {
        cl.kind = CommandLine::BAD_VALUE;
        cl.bad_text = "--pcap-link";
        cl.problem = "chooses the links of a capture: give --pcap FILE too";
    } else {
        cl.kind = CommandLine::HEADLESS;
        cl.seed = int(seed);
        cl.stop_usecs = (unsigned long long)stop_usecs;
        cl.world = rest[0];
    }
    return cl;
}

// Both broadcasts call each component's action routine directly, in
// world-file order; the results are ignored.
static void broadcast(list *comps, Evtype type)
{
    for (void *c = comps->l_head; c; c = static_cast<Component *>(c)->co_next) {
        Component *cn = static_cast<Component *>(c);
        cn->co_action(nullptr, cn, type, nullptr, nullptr);
    }
}

// Faults reported once per run may be reported again in the next one.
int sim_reset(list *comps)
{
    ev_reset();
    dbg_forget_reported();
    broadcast(comps, EV_RESET);
    return 0;
}

int sim_start(list *comps)
{
    broadcast(comps, EV_START);
    return 0;
}

static volatile std::sig_atomic_t stop_signal;

static void ask_to_stop(int sig)
{
    stop_signal = sig;
}

void catch_stop_signals(bool interrupt_reads)
{
    struct sigaction sa {};
    sa.sa_handler = ask_to_stop;
    sa.sa_flags = interrupt_reads ? 0 : SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
}

int stop_requested()
{
    return stop_signal;
}

static bool progress_on;

void show_progress(bool on)
{
    progress_on = on;
}

static double seconds_now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Simulated time for people: three decimals of the unit that suits it.
static void simulated_text(char *out, std::size_t size, tick_t t)
{
    struct Unit {
        double below;    // for times below this many seconds
        double seconds;  // one unit
        const char *name;
    };
    static constexpr Unit units[] = {{1, 1e-3, "ms"},
                                     {1e4, 1, "s"},
                                     {4 * 86400.0, 3600, "h"},
                                     {2 * 365.25 * 86400, 86400, "days"},
                                     {HUGE_VAL, 365.25 * 86400, "years"}};
    const double s = double(t) * 1e-9;
    const Unit *u = units;
    while (s >= u->below)
        u++;
    std::snprintf(out, size, "%.3f %s", s / u->seconds, u->name);
}

// A wall-clock duration to come, as coarse as its size allows.
static void duration_text(char *out, std::size_t size, double s)
{
    constexpr double year = 365.25 * 86400;
    if (s >= 1e6 * year) {
        std::snprintf(out, size, "over a million years");
    } else if (s >= 2 * 86400) {
        std::snprintf(out, size, s < year ? "%.1f days" : "%.0f years",
                      s < year ? s / 86400 : s / year);
    } else {
        const long long whole = std::llround(s);
        if (whole < 100)
            std::snprintf(out, size, "%lld s", whole);
        else if (whole < 6000)
            std::snprintf(out, size, "%lld min %02lld s", whole / 60, whole % 60);
        else
            std::snprintf(out, size, "%lld h %02lld min", whole / 3600, whole % 3600 / 60);
    }
}

// How long a run goes before its progress is shown: a few seconds, so that
// short runs never draw it. The tests shorten the wait through
// LAYERSIM_PROGRESS_AFTER (seconds), which nothing else reads.
static double progress_wait()
{
    constexpr double few_seconds = 3;
    const char *text = std::getenv("LAYERSIM_PROGRESS_AFTER");
    if (!text || !*text)
        return few_seconds;
    char *end;
    double s = std::strtod(text, &end);
    return *end || !(s >= 0) ? few_seconds : s;
}

// The progress line of a run longer than a few seconds, refreshed a few
// times a second: the simulated time reached, its share of the stop time,
// events per second, and the time left at the pace so far. The clock is
// read only after thousands of batches or a quarter of a million events,
// told by plain counters, so that the run does not pay for it.
class Progress {
public:
    void batch_done()
    {
        if (++batches_ < check_batches && ev_fired_count() - checked_events_ < check_events)
            return;
        batches_ = 0;
        checked_events_ = ev_fired_count();
        double now = seconds_now();
        if (now - started_at_ < wait_ || (shown_ && now - shown_at_ < refresh_seconds))
            return;
        show(now);
    }

private:
    static constexpr std::uint64_t check_batches = 4096;
    static constexpr std::uint64_t check_events = 1 << 18;
    static constexpr double refresh_seconds = 0.25;

    void show(double now)
    {
        const tick_t reached = std::min(event_standard_time, M.stoptime);
        const std::uint64_t events = ev_fired_count();
        // Events over the last refresh; the time left at the pace since the start.
        const double rate =
            now > shown_at_ ? double(events - shown_events_) / (now - shown_at_) : 0;
        const double pace = reached > started_clock_ && now > started_at_
                                 ? double(reached - started_clock_) / (now - started_at_)
                                 : 0;
        char at[48], stop[48], left[48], text[256];
        simulated_text(at, sizeof at, reached);
        simulated_text(stop, sizeof stop, M.stoptime);
        if (pace > 0)
            duration_text(left, sizeof left, double(M.stoptime - reached) / pace);
        else
            std::snprintf(left, sizeof left, "unknown");
        const double share = M.stoptime ? 100.0 * double(reached) / double(M.stoptime) : 100.0;
        int n = std::snprintf(text, sizeof text,
                              "layersim: %s of %s simulated (%.0f%%), %.2f M events/s, %s left",
                              at, stop, std::floor(share), rate / 1e6, left);
        // Within the terminal's width: a line that wraps cannot be rewritten.
        winsize ws{};
        if (n > 0 && ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1 &&
            std::size_t(n) >= ws.ws_col)
            text[ws.ws_col - 1] = '\0';
        progress_show(text);
        shown_ = true;
        shown_at_ = now;
        shown_events_ = events;
    }

    std::uint64_t batches_ = 0;
    std::uint64_t checked_events_ = ev_fired_count();
    const double wait_ = progress_wait();
    const double started_at_ = seconds_now();
    const tick_t started_clock_ = event_standard_time;
    bool shown_ = false;
    double shown_at_ = started_at_;
    std::uint64_t shown_events_ = ev_fired_count();
};

static void (*batch_watcher)(tick_t next);

void watch_between_batches(void (*watcher)(tick_t next))
{
    batch_watcher = watcher;
}

// The events a run fired, on standard error at its end, when
// LAYERSIM_COUNT_EVENTS is set: for the benchmarks, which compare it with
// another simulator's count; no output of a run without it changes.
static void tell_event_count()
{
    const char *text = std::getenv("LAYERSIM_COUNT_EVENTS");
    if (text && *text)
        std::fprintf(stderr, "layersim: %llu events\n",
                     static_cast<unsigned long long>(ev_fired_count()));
}

int run_headless()
{
    // Told after the progress line is gone.
    struct TellAtEnd {
        ~TellAtEnd() { tell_event_count(); }
    } tell_at_end;
    Progress progress;
    struct ClearAtEnd {
        ~ClearAtEnd() { progress_clear(); }
    } clear_at_end;
    for (;;) {
        if (stop_signal) {
            flush_trace();
            return 128 + stop_signal;
        }
        if (output_lost())
            return 1;
        // Tested before each batch, so the batch that first carries the
        // clock past the stop time is still fired.
        if (event_standard_time > M.stoptime)
            break;
        if (batch_watcher) {
            tick_t next;
            if (ev_next_time(&next))
                batch_watcher(next);
        }
        if (!ev_fire_all_first()) {
            progress_clear();
            trace_enable(true);  // the end of the run is told even without a trace
            trace_text("Stopped2 ;the time now is %s\n", UsecsText(event_standard_time).text);
            break;
        }
        if (progress_on)
            progress.batch_done();
    }
    return flush_trace() ? 0 : 1;
}

} // namespace layersim
