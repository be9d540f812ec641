// The time series of a headless run (--series): at every step of simulated
// time, each connection's goodput, window and smoothed RTT and each link
// direction's queue, drops and busy share, as CSV in long form, one value a
// line, so that any tool reads it.
#pragma once

#include "types.h"

#include <string>

namespace layersim {

struct list;

// The step when --interval gives none: a tenth of a second, fine enough for
// the trends of a run of seconds and coarse enough for a long one.
constexpr double default_series_interval_ms = 100;

// Creates the file; false, with the message to give, when it cannot.
bool open_series(const char *path, double interval_ms, std::string *error);
// Once the world is loaded: starts sampling the run.
void start_series(list *comps);
// After the run: the steps up to its end, then closes the file. False when
// it could not be written.
bool finish_series();

} // namespace layersim
