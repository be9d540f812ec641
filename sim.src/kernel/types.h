// Basic types shared by every module of the simulator.
#pragma once

#include <cstdint>

namespace layersim {

// The untyped pointer of event arguments, action results and container data.
using caddr_t = char *;

// Simulated time: one tick is one nanosecond, counted in 64 bits (about 584
// years). It is the C library's unsigned long, so that trace lines print it
// with %lu.
using tick_t = unsigned long;
static_assert(sizeof(tick_t) == 8, "the clock needs 64 bits");

} // namespace layersim
