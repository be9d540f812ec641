// The simulated clock and its conversions.
#include "clock.h"

#include <cstdint>
#include <cstdio>

namespace layersim {

tick_t event_standard_time;

// The double 0.001, widened: the conversions divide by exactly this value.
constexpr long double tick_divisor = 0.001;

// 2^64 and -2^63: the range that 64 bits of ticks hold, unsigned or signed.
constexpr long double ticks_above = 18446744073709551616.0L;
constexpr long double ticks_below = -9223372036854775808.0L;

static tick_t truncate_to_ticks(long double t)
{
    if (!(t > ticks_below && t < ticks_above))  // not a number, or beyond any clock
        return 0;
    if (t < 0)
        return static_cast<tick_t>(static_cast<std::int64_t>(t));
    return static_cast<tick_t>(t);
}

UsecsText::UsecsText(tick_t t)
{
    std::snprintf(text, sizeof text, "%lu.%03lu", t / 1000, t % 1000);
}

tick_t usecs_to_ticks(long double usecs)
{
    return truncate_to_ticks(usecs / tick_divisor);
}

tick_t saturated_usecs_to_ticks(long double usecs)
{
    if (!(usecs > 0))
        return 0;
    // 2^64 rather than the clock's end: a float, cheaper to load, and a
    // count just below it truncates to the clock's end all the same.
    return usecs / tick_divisor >= 18446744073709551616.0f ? clock_end : usecs_to_ticks(usecs);
}

tick_t msecs_to_ticks(long double msecs)
{
    return truncate_to_ticks(msecs * 1000 / tick_divisor);
}

} // namespace layersim
