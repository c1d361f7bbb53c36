#pragma once

#include "base/checkedjson.h"
#include "base/date.h"
#include "garden/flowercatalog.h"

#include <QUuid>

#include <cstdint>
#include <optional>

namespace quenmoss {

// The flower drop's counters. Each "+1" stops at the largest int64_t.
struct FlowerPityState {
    int64_t completionsWithoutFlower = 0;
    int64_t completionsWithoutRareOrBetter = 0;
    int64_t completionsWithoutEpicOrBetter = 0;
    int64_t completionsWithoutMythic = 0;

    friend bool operator==(const FlowerPityState &, const FlowerPityState &) = default;

    // The counters after a completion that opened a flower of `rarity`, or none.
    FlowerPityState advanced(std::optional<FlowerRarity> rarity) const;

    json::Json toJson() const;
    static FlowerPityState fromJson(const json::Json &object);
};

struct FlowerSpecimen {
    QUuid id;
    FlowerSpeciesID speciesID;
    FlowerRarity rarity = FlowerRarity::common;
    int64_t cellIndex = 0;
    double anchorInCell = 0.5; // fraction of the cell's width from its left edge
    uint64_t appearanceSeed = 0;
    Date obtainedAt;
    int64_t catalogVersion = FlowerSpeciesDefinition::catalogVersion;

    friend bool operator==(const FlowerSpecimen &, const FlowerSpecimen &) = default;

    // The id a drop with seed `seed` gives its flower: all 128 bits come from the seed,
    // no version or variant bits are set.
    static QUuid deterministicID(uint64_t seed);

    // Throws GardenStateValidationError::invalidFlower (gardenvalidation.h).
    void validate() const;

    json::Json toJson() const;
    static FlowerSpecimen fromJson(const json::Json &object);
};

// A flower decided when a completion was prepared, added when it is committed.
struct PreparedFlowerDrop {
    FlowerSpecimen specimen;
    bool wasFlowerPity = false;
    std::optional<FlowerRarity> rarityPity;
    FlowerPityState nextPityState;

    friend bool operator==(const PreparedFlowerDrop &, const PreparedFlowerDrop &) = default;

    json::Json toJson() const;
    static PreparedFlowerDrop fromJson(const json::Json &object);
};

} // namespace quenmoss
