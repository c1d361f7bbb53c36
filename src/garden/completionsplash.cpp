/*
 * Derives a repeatable splash from a task id and completion time: a hashed seed drives one
 * SplitMix64 stream that draws 6 to 10 landing positions, most near the impact and some toward
 * sparse cells, then counts landings per cell into deltas. Draws happen in a fixed order, so
 * adding or reordering one shifts every later position for the same task.
 */
#include "garden/completionsplash.h"

#include "base/uuidtext.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace quenmoss {
namespace {

constexpr uint64_t fnvOffsetBasis = 0xCBF29CE484222325ULL;
constexpr uint64_t fnvPrime = 0x100000001B3ULL;

// Not-a-number counts as the left end, so every position stays a real place in the strip.
double clampedToUnit(double value)
{
    if (value <= 0 || std::isnan(value))
        return 0;
    if (value > 1)
        return 1;
    return value;
}

} // namespace

uint64_t splashSeed(const QUuid &taskID, Date completedAt)
{
    uint64_t h = fnvOffsetBasis;
    for (unsigned char byte : uuidText(taskID))
        h = (h ^ byte) * fnvPrime;
    // The raw bits of the time are mixed in, so times differing by any fraction of a second give
    // different seeds.
    const auto t = std::bit_cast<uint64_t>(completedAt.secondsSince1970);
    return SplitMix64::firstOutput((h ^ t) * fnvPrime);
}

int landingCellIndex(double position)
{
    // Position 1.0 times the count lands one past the last cell; the min folds it back.
    return std::min(static_cast<int>(position * gardenCellCount), gardenCellCount - 1);
}

double densityWeightedLandingPosition(const std::vector<GardenCell> &cells, SplitMix64 &rng)
{
    if (cells.size() != static_cast<size_t>(gardenCellCount))
        return rng.nextUnit();

    std::array<double, gardenCellCount> weights;
    double total = 0;
    for (int i = 0; i < gardenCellCount; ++i) {
        // Weight falls with the square of density plus one: density 0 weighs 1, density 1 a
        // quarter, density 3 a sixteenth.
        const double grown = static_cast<double>(cells[static_cast<size_t>(i)].density) + 1.0;
        weights[static_cast<size_t>(i)] = 1.0 / (grown * grown);
        total += weights[static_cast<size_t>(i)];
    }
    const double r0 = rng.nextUnit();
    const double v = rng.nextUnit();
    double r = total * r0;
    int chosen = gardenCellCount - 1;
    // Walks the cumulative weights; if rounding leaves r above zero at the end, the last cell
    // stays chosen.
    for (int i = 0; i < gardenCellCount; ++i) {
        r -= weights[static_cast<size_t>(i)];
        if (r <= 0) {
            chosen = i;
            break;
        }
    }
    // At least 0.15 of a cell away from either edge.
    return ((v * 0.7 + 0.15) + chosen) / 128;
}

GardenSplash gardenSplash(const QUuid &taskID, Date completedAt, const std::vector<GardenCell> &cells,
                          double impactNormalizedX)
{
    const double impact = clampedToUnit(impactNormalizedX);
    GardenSplash splash;
    splash.randomSeed = splashSeed(taskID, completedAt);
    SplitMix64 g(splash.randomSeed);

    const int droplets = static_cast<int>(g.nextIndex(5)) + 6;
    for (int droplet = 0; droplet < droplets; ++droplet) {
        double p;
        if (droplet == droplets - 1) {
            p = densityWeightedLandingPosition(cells, g);
        } else if (const double u = g.nextUnit(); u < 0.65) {
            const double a = g.nextUnit();
            const double b = g.nextUnit();
            const double c = g.nextUnit();
            // Three uniform draws summed less 1.5 centre on zero, so p lies within 0.27 of the
            // impact and clusters near it.
            p = impact + ((a + b) + c - 1.5) * 0.18;
        } else if (u < 0.9) {
            const double s = g.nextUnit();
            const double m = g.nextUnit();
            // Offset 0.12 to 0.40, so these land on either side, clear of the impact.
            const double d = 0.12 + 0.28 * m;
            p = s < 0.5 ? impact - d : impact + d;
        } else {
            p = densityWeightedLandingPosition(cells, g);
        }
        splash.landingPositions.push_back(clampedToUnit(p));
    }

    std::array<uint16_t, gardenCellCount> counts{};
    for (double position : splash.landingPositions)
        ++counts[static_cast<size_t>(landingCellIndex(position))];
    for (int i = 0; i < gardenCellCount; ++i)
        if (counts[static_cast<size_t>(i)] > 0)
            splash.cellDeltas.push_back({.cellIndex = i, .amount = counts[static_cast<size_t>(i)]});
    return splash;
}

} // namespace quenmoss
