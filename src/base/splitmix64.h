#pragma once

#include <cstdint>

namespace quenmoss {

// The one deterministic generator behind the garden and the completion animation.
// Every draw, whatever it is used for, consumes exactly one state step: callers rely
// on the count, so a skipped or extra draw changes every later value.
struct SplitMix64 {
    static constexpr uint64_t increment = 0x9E3779B97F4A7C15ULL;
    static constexpr uint64_t firstMultiplier = 0xBF58476D1CE4E5B9ULL;
    static constexpr uint64_t secondMultiplier = 0x94D049BB133111EBULL;
    static constexpr double unitScale = 0x1.0p-53;

    uint64_t state = 0;

    // The seed is the state as it is; nothing is mixed at construction.
    constexpr explicit SplitMix64(uint64_t seed) : state(seed) {}

    // The mixing function alone: no state, no increment.
    static constexpr uint64_t mix(uint64_t value)
    {
        uint64_t z = value;
        z = (z ^ (z >> 30)) * firstMultiplier;
        z = (z ^ (z >> 27)) * secondMultiplier;
        return z ^ (z >> 31);
    }

    // What a generator seeded with `seed` would draw first; how one seed is derived from another.
    static constexpr uint64_t firstOutput(uint64_t seed) { return mix(seed + increment); }

    constexpr uint64_t next()
    {
        state += increment;
        return mix(state);
    }

    // [0, 1): the top 53 bits of one output.
    constexpr double nextUnit() { return unitFromOutput(next()); }

    // One draw, output modulo `choices` (no rejection of biased values). `choices` must be above 0.
    constexpr uint64_t nextIndex(uint64_t choices) { return next() % choices; }

    static constexpr double unitFromOutput(uint64_t output)
    {
        return static_cast<double>(output >> 11) * unitScale;
    }

    friend constexpr bool operator==(const SplitMix64 &, const SplitMix64 &) = default;
};

} // namespace quenmoss
