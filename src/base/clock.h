#pragma once

#include "base/date.h"

namespace quenmoss {

// Wall time for dates, monotonic uptime (seconds) for durations.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;
    virtual double uptime() const = 0;
};

class SystemClock final : public Clock {
public:
    Date now() const override;
    double uptime() const override;
    static SystemClock &shared();
};

} // namespace quenmoss
