// What a headless run writes besides its trace, each switched on by an
// option: the run summary, the packet capture and the parameter log. The
// files are opened before the run, so that one that cannot be written ends
// the program before anything is simulated, and finished after it.
#pragma once

#include "run.h"

#include <string>

namespace layersim {

struct list;

// Creates the files the options name (the parameter log's directory too,
// when it does not exist). False, with the message to give, when one
// cannot be created.
bool open_run_outputs(const RunOutputs &outputs, std::string *error);

// Once the world is loaded: writes the route tables when asked, puts its
// parameters under logging and starts watching the frames for the summary
// and the capture. False, with the message to give, when an option names
// what the world does not have.
bool start_run_outputs(list *comps, std::string *error);

// Every physical layer's and router's route entries, one a line with the
// link they name and whether a route line or "route auto" made them (with
// the links and delay of the path it chose), for --print-routes.
std::string route_table_text(list *comps);

// After the run: writes the summary, closes the capture and the log. Gives
// the program's exit status: status, or 1 when one of them could not be
// written.
int finish_run_outputs(int status, list *comps, const char *world, int seed,
                       unsigned long long stop_usecs);

} // namespace layersim
