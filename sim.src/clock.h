// The simulation clock and its conversions, shared by the scheduler that
// advances it and by everything that reads or prints it.
#pragma once

#include "types.h"

namespace layersim {

// The clock: 0 at start-up and after each reset; it only moves forward.
// Firing moves it to each batch's time; the graphical front end also moves
// it on to animation frames between batches, never past a pending event.
extern tick_t event_standard_time;

// Time conversions. Microseconds become ticks by a division by the double
// 0.001 in 80-bit extended precision, truncated: 0.001 is not exact, so a
// whole number u of microseconds gives 1000u - 1 ticks. Only the low 32 bits
// of the result are kept; a value that is not a number gives 0.
tick_t usecs_to_ticks(long double usecs);
tick_t msecs_to_ticks(long double msecs);  // 1000000m - 1 for whole m
inline double ticks_to_usecs(tick_t t)
{
    return t / 1000.0;
}

} // namespace layersim
