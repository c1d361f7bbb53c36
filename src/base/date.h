#pragma once

#include <compare>

namespace quenmoss {

// A moment in time: seconds since 1970-01-01T00:00:00Z, with its fraction.
struct Date {
    double secondsSince1970 = 0;

    static constexpr Date fromSeconds(double seconds) { return Date{seconds}; }
    // The earliest representable calendar moment, 0001-01-01T00:00:00Z.
    static constexpr Date distantPast() { return Date{-62135596800.0}; }

    constexpr Date adding(double seconds) const { return Date{secondsSince1970 + seconds}; }
    constexpr double secondsSince(Date other) const { return secondsSince1970 - other.secondsSince1970; }

    friend constexpr bool operator==(Date, Date) = default;
    friend constexpr auto operator<=>(Date a, Date b) { return a.secondsSince1970 <=> b.secondsSince1970; }
};

} // namespace quenmoss
