// The simulation clock and its conversions.
#include "clock.h"

#include <cstdint>

namespace layersim {

tick_t event_standard_time;

// The double 0.001, widened: the conversions divide by exactly this value.
constexpr long double tick_divisor = 0.001;

static tick_t truncate_to_ticks(long double t)
{
    if (!(t > -9.0e18L && t < 9.0e18L))  // not a number, or beyond any clock
        return 0;
    return static_cast<tick_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(t)));
}

tick_t usecs_to_ticks(long double usecs)
{
    return truncate_to_ticks(usecs / tick_divisor);
}

tick_t msecs_to_ticks(long double msecs)
{
    return truncate_to_ticks(msecs * 1000 / tick_divisor);
}

} // namespace layersim
