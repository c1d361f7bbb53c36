#pragma once

#include "garden/flowerdiscovery.h"
#include "garden/flowerdrop.h"
#include "garden/gardenstate.h"

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace quenmoss {

// The read-only garden the user interface and the notch stage are given.
struct GardenSnapshot {
    int64_t totalCompletions = 0;
    std::vector<GardenCell> cells;
    std::vector<FlowerSpecimen> flowers;
    FlowerPityState pityState;

    friend bool operator==(const GardenSnapshot &, const GardenSnapshot &) = default;

    static GardenSnapshot of(const GardenState &state);

    // The empty garden at the distant past; built once, safe to first use from any thread.
    static const GardenSnapshot &empty();

    // Watered cells over all cells; 0 without cells.
    double coverage() const;

    // What the strip draws (it passes stripFlowerLimit). Past the limit every species
    // keeps its latest flower and the rest of the room goes to the rarest and newest.
    std::vector<FlowerSpecimen> flowersForCanvas(int64_t limit) const;

    // One per species found, in catalogue order; computed on each call.
    std::vector<FlowerDiscovery> discoveries() const;
};

inline constexpr int64_t stripFlowerLimit = 192;

struct GardenCommitResult {
    GardenSnapshot snapshot;
    std::vector<double> landingPositions;
    std::set<int64_t> changedCellIndices;
    std::optional<FlowerSpecimen> newFlower;
    bool isFirstDiscovery = false;

    friend bool operator==(const GardenCommitResult &, const GardenCommitResult &) = default;
};

} // namespace quenmoss
