// Basic types shared by every module of the simulator.
#pragma once

#include <cstdint>

namespace layersim {

// The untyped pointer of event arguments, action results and container data.
using caddr_t = char *;

// Simulated time: one tick is one nanosecond; the clock wraps after about 4.295 s.
using tick_t = std::uint32_t;

} // namespace layersim
