#pragma once

#include "base/awaitsafe.h"
#include "base/checkedjson.h"
#include "base/date.h"
#include "garden/flowerdrop.h"

#include <QUuid>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quenmoss {

inline constexpr int gardenCellCount = 128;
inline constexpr int64_t gardenSchemaVersion = 2;
inline constexpr int maxPendingGardenEvents = 16;
inline constexpr uint16_t maxCellDensity = 65535;

struct GardenCell {
    uint16_t density = 0;
    uint64_t styleSeed = 0;
    std::optional<Date> lastWateredAt;

    friend bool operator==(const GardenCell &, const GardenCell &) = default;

    json::Json toJson() const;
    static GardenCell fromJson(const json::Json &object);
};

struct CellDensityDelta {
    int64_t cellIndex = 0;
    uint16_t amount = 0;

    friend bool operator==(const CellDensityDelta &, const CellDensityDelta &) = default;

    json::Json toJson() const;
    static CellDensityDelta fromJson(const json::Json &object);
};

// A completion prepared and saved but not yet committed; at most one per task.
struct PendingGardenEvent {
    QUuid taskID;
    Date completedAt;
    double impactNormalizedX = 0;
    uint64_t randomSeed = 0;
    std::vector<double> landingPositions;
    std::vector<CellDensityDelta> cellDeltas; // ascending cellIndex
    std::optional<PreparedFlowerDrop> preparedFlowerDrop;
    FlowerPityState nextPityState;
    int64_t flowerCatalogVersion = FlowerSpeciesDefinition::catalogVersion;
    Date preparedAt;

    friend bool operator==(const PendingGardenEvent &, const PendingGardenEvent &) = default;

    json::Json toJson() const;
    static PendingGardenEvent fromJson(const json::Json &object);
};

// The whole garden as "garden.json" holds it. Not an aggregate on purpose: it is
// passed by value into awaited calls (see awaitsafe.h).
struct GardenState {
    GardenState() = default;

    int64_t schemaVersion = gardenSchemaVersion;
    int64_t totalCompletions = 0;
    std::vector<GardenCell> cells;
    std::vector<FlowerSpecimen> flowers; // in the order committed
    FlowerPityState pityState;
    std::vector<PendingGardenEvent> pendingEvents; // in the order prepared
    Date savedAt;

    friend bool operator==(const GardenState &, const GardenState &) = default;

    // 128 bare cells whose style seeds are the same in every new garden, so a reset
    // garden grows the same grass pattern again.
    static GardenState empty(Date savedAt);

    // Throws the GardenStateValidationError of the first failing check (gardenvalidation.h).
    void validate() const;

    // Times as whole-second ISO-8601 text, seeds as exact unsigned integers; absent
    // optionals write no key. fromJson checks types only and throws json::JsonFormatError.
    json::Json toJson() const;
    static GardenState fromJson(const json::Json &object);

    // The file's bytes: pretty-printed with sorted keys.
    std::string encoded() const;
    static GardenState decoded(std::string_view bytes);
};

static_assert(AwaitSafeArgument<GardenState>);

} // namespace quenmoss
