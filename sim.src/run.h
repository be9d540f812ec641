// Start-up and the run loops: the core services, the seed, the reset and
// start broadcasts that begin every run, and the headless loop.
#pragma once

#include "types.h"

namespace layersim {

struct list;

// What a command line asks for, decided without printing or exiting.
struct CommandLine {
    enum Kind { GRAPHICAL, HEADLESS, USAGE, BAD_SEED, BAD_STOPTIME } kind;
    int seed;             // headless
    unsigned stop_usecs;  // headless: 0 to 4294967
    const char *world;    // headless
    const char *bad_text; // the argument a BAD_ kind refuses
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
// empty; gives the exit status.
int run_headless();

} // namespace layersim
