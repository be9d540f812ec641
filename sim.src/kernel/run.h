// Start-up and the run loops: the core services, the seed, the reset and
// start broadcasts that begin every run, and the headless loop.
#pragma once

#include "types.h"

#include <vector>

namespace layersim {

struct list;

// What a headless run writes besides the trace; everything is off by default.
struct RunOutputs {
    bool no_trace;           // --trace=none
    const char *summary;     // --summary[=FILE]: "" for standard error, "-" for standard
                             // output; null: none
    bool summary_json;       // --summary-format=json
    // --summary-detail (1) or --summary-compact (2): the text summary's
    // form; 0, the compact form from five connections on
    int summary_form;
    const char *pcap;        // --pcap FILE
    // --pcap-link LINK, repeatable: the links captured; none named, each
    // frame on the first link it crosses
    std::vector<const char *> pcap_links;
    const char *log_dir;     // --log-params DIR
    bool quiet;              // --quiet: no progress line
    bool print_routes;       // --print-routes: the route tables, before the run
    const char *series;      // --series FILE: the time series, CSV; null: none
    double interval_ms;      // --interval MS: its step (0: the default)
};

// What a command line asks for, decided without printing or exiting.
struct CommandLine {
    enum Kind {
        GRAPHICAL, HEADLESS, USAGE, NO_SEED, BAD_SEED, BAD_STOPTIME, BAD_OPTION, BAD_VALUE,
        HELP, VERSION
    } kind;
    int seed;             // headless
    unsigned long long stop_usecs;  // headless: 0 to max_stop_usecs (clock.h)
    const char *world;    // headless
    const char *bad_text; // the argument a BAD_ kind refuses
    const char *problem;  // BAD_VALUE: what is wrong with it
    RunOutputs outputs;   // headless
};
CommandLine parse_command_line(int argc, char *const *argv);

void init_tolm();
// Start-up without a display, once per process, for programs other than
// layersim itself (tests, benchmarks, fuzz targets).
void start_headless_once();
void init_simulator();
void seed_simulator(int seed);
int sim_reset(list *comps);
int sim_start(list *comps);
// Fires batches until the clock has passed the stop time or the queue is
// empty; gives the exit status: 0, 1 when the trace could not be written,
// 128 + the signal when SIGINT, SIGTERM or SIGHUP asked it to stop (after
// the batch in hand, with the trace written out).
int run_headless();
// A watcher of a headless run, called before each batch of events with
// the time of that batch, while nothing has yet happened at it: the
// network then is as it was at every instant since the last batch. Null
// (the default) costs the run nothing.
void watch_between_batches(void (*watcher)(tick_t next));
// A progress line on standard error while run_headless() goes, once it
// has gone a few seconds: the simulated time reached, the share of the stop
// time, events per second and the time left. For a terminal.
void show_progress(bool on);

// SIGINT, SIGTERM and SIGHUP only ask a headless run to stop. While a world
// file is read they interrupt a read that waits on a stream; during the run
// an interrupted write of the trace is resumed, so that nothing is lost.
void catch_stop_signals(bool interrupt_reads);
// The signal that asked to stop, or 0.
int stop_requested();

} // namespace layersim
