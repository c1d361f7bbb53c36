/*
 * Reads the system wall clock as fractional seconds since 1970 and the steady clock as uptime
 * seconds; shared() returns one process-wide instance.
 */
#include "base/clock.h"

#include <chrono>

namespace quenmoss {

Date SystemClock::now() const
{
    using namespace std::chrono;
    const auto since = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // Truncated to whole microseconds first, so the fraction carries microsecond resolution.
    return Date{static_cast<double>(since) / 1e6};
}

double SystemClock::uptime() const
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

SystemClock &SystemClock::shared()
{
    static SystemClock clock;
    return clock;
}

} // namespace quenmoss
