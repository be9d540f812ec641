// The simulation clock and its conversions, shared by the scheduler that
// advances it and by everything that reads or prints it.
#pragma once

#include "types.h"

namespace layersim {

// The clock: 0 at start-up and after each reset; it only moves forward.
// Firing moves it to each batch's time; the graphical front end also moves
// it on to animation frames between batches, never past a pending event.
extern tick_t event_standard_time;

// The last instant of the clock: a time beyond it never comes.
constexpr tick_t clock_end = ~tick_t(0);

// The longest run: 2^63 ticks (about 292 years). Every delay a component
// adds to the clock is far shorter than the 2^63 ticks that remain after
// it, so a firing time computed as the clock plus a delay never wraps.
constexpr tick_t max_stop_ticks = (tick_t(1) << 63) - 1;
// The longest stop time in microseconds that a command line can give: its
// conversion stays below max_stop_ticks.
constexpr unsigned long long max_stop_usecs = max_stop_ticks / 1000;

// now + delay, or clock_end when that lies beyond it.
constexpr tick_t clock_after(tick_t now, tick_t delay)
{
    return delay <= clock_end - now ? now + delay : clock_end;
}

// Time conversions. Microseconds become ticks by a division by the double
// 0.001 in 80-bit extended precision, truncated: 0.001 is not exact, so a
// whole number u of microseconds gives 1000u - 1 ticks (for u up to
// 4.8 x 10^13, about 1.5 years; larger ones lose a few more ticks to the
// same division). A value
// that is not a number, or lies beyond the clock, gives 0; a negative one
// wraps around the clock, as the clock's unsigned arithmetic would.
tick_t usecs_to_ticks(long double usecs);
// The same ticks for a time or an interval that may lie past the clock's
// end: clock_end there (a time that never comes) rather than 0, and 0 for
// a negative one or one that is not a number rather than a wrapped count.
tick_t saturated_usecs_to_ticks(long double usecs);
tick_t msecs_to_ticks(long double msecs);  // 1000000m - 1 for whole m
inline double ticks_to_usecs(tick_t t)
{
    return double(t) / 1000.0;
}

// The clock as microseconds with three decimals, exact at any time: the
// digits printf's %.3f gives for ticks_to_usecs(t), which a double keeps
// exact only for the first hundred days or so.
struct UsecsText {
    char text[32];
    explicit UsecsText(tick_t t);
};

} // namespace layersim
