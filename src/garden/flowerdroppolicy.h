#pragma once

#include "base/date.h"
#include "base/splitmix64.h"
#include "garden/flowercatalog.h"
#include "garden/flowerdrop.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace quenmoss {

struct FlowerDropPolicy {
    double bloomProbability = 0;
    std::map<FlowerRarity, double> rarityWeights;
    int64_t flowerPityThreshold = 0;
    std::optional<int64_t> rarePityThreshold;
    std::optional<int64_t> epicPityThreshold;
    std::optional<int64_t> mythicPityThreshold;

    friend bool operator==(const FlowerDropPolicy &, const FlowerDropPolicy &) = default;

    // The policy in force: 10 % bloom, pity at 8 / 30 / 100 / 300.
    static const FlowerDropPolicy &standard();
};

// Seed tags: eight ASCII characters each, first character in the top byte.
inline constexpr uint64_t flowerDropTag = 0x464C4F5745524D36ULL;       // FLOWERM6
inline constexpr uint64_t specimenIDTag1 = 0x53504543494D454EULL;      // SPECIMEN
inline constexpr uint64_t specimenIDTag2 = 0x554E495155454D36ULL;      // UNIQUEM6
inline constexpr uint64_t specimenAppearanceTag = 0x4150504541524D36ULL; // APPEARM6

struct FlowerDropDecision {
    std::optional<PreparedFlowerDrop> preparedDrop; // none when no flower opens
    FlowerPityState nextPityState;

    friend bool operator==(const FlowerDropDecision &, const FlowerDropDecision &) = default;

    // Pure. `pityState` is the counters before this completion (the last pending event's
    // next counters when one is pending); no `policy` means the standard one.
    static FlowerDropDecision decide(uint64_t randomSeed, const std::vector<double> &landingPositions,
                                     const FlowerPityState &pityState, Date obtainedAt, int64_t catalogVersion,
                                     const std::vector<FlowerSpeciesDefinition> &catalog,
                                     const std::optional<FlowerDropPolicy> &policy = std::nullopt);
};

// One draw: the weights are subtracted from a unit draw in rarity order.
FlowerRarity rollRarity(const std::map<FlowerRarity, double> &weights, SplitMix64 &rng);

} // namespace quenmoss
