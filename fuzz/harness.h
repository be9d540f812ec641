// Fuzz harness: whole headless runs of arbitrary world files, bounded in
// simulated time and in fired events, with the simulator left clean for the
// next input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace layersim::fuzzing {

// Simulated time a run covers first, and the events it may fire. A world
// that floods the queue legitimately just stops at the cap.
constexpr unsigned run_usecs = 5000;
constexpr long max_events = 2000000;
// Then, below the cap, the run goes on towards the longest stop time a
// command line can give, for this many more events: times far ahead (slow
// lines and the queues behind them, late starts, long timers) come due,
// where the clock's arithmetic could overflow.
constexpr long max_long_events = 5000;
// Events fired without the clock moving on: more than this is a loop at one
// instant, a defect.
constexpr long max_events_at_one_instant = 3000000;

// Loads the bytes as a world file and runs it; aborts on a loop at one
// instant, and on a link whose transmissions overlap or run backwards (a
// line time that wrapped round the clock). Returns the number of events
// fired.
long run_world_bytes(const std::uint8_t *data, std::size_t size);

} // namespace layersim::fuzzing
