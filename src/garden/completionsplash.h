#pragma once

#include "base/date.h"
#include "base/splitmix64.h"
#include "garden/gardenstate.h"

#include <QUuid>

#include <cstdint>
#include <vector>

namespace quenmoss {

struct GardenSplash {
    uint64_t randomSeed = 0;
    std::vector<double> landingPositions; // 6 to 10, each in 0...1, in droplet order
    std::vector<CellDensityDelta> cellDeltas; // one per watered cell, ascending index

    friend bool operator==(const GardenSplash &, const GardenSplash &) = default;
};

// FNV-1a of the upper-case task id, folded with the bit pattern of the completion time.
uint64_t splashSeed(const QUuid &taskID, Date completedAt);

// Pure: equal arguments give bit-identical results. `cells` are the garden's cells as
// stored; `impactNormalizedX` may lie outside 0...1 and is clamped here.
GardenSplash gardenSplash(const QUuid &taskID, Date completedAt, const std::vector<GardenCell> &cells,
                          double impactNormalizedX);

// A position that prefers sparse grass; two draws with 128 cells, otherwise one plain unit draw.
double densityWeightedLandingPosition(const std::vector<GardenCell> &cells, SplitMix64 &rng);

// The cell a position in 0...1 falls into; 1 belongs to the last cell.
int landingCellIndex(double position);

} // namespace quenmoss
