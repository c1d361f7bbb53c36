#pragma once

#include "garden/gardensnapshot.h"
#include "gardenstrip/stripshapes.h"

#include <QPointF>
#include <QSizeF>
#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace quenmoss {

inline constexpr double gardenStripHeight = 64;
inline constexpr int gardenGrowthSteps = 90;
inline constexpr double gardenFrameInterval = 0.016666667; // 16,666,667 ns
inline constexpr double gardenIdlePollInterval = 0.1;

// What grows after a completion and how far it has grown.
struct GardenStripGrowth {
    std::set<int64_t> growingCellIndices;
    std::optional<QUuid> growingFlowerID;
    // For each growing cell, how many of its first blades stand at full size.
    std::map<int64_t, int> baselineBladeCountByCell;
    double growthProgress = 1;

    friend bool operator==(const GardenStripGrowth &, const GardenStripGrowth &) = default;
};

// 2 x min(density, 12): none on bare soil, 2 to 24 otherwise.
int gardenBladeCount(uint16_t density);

// For every changed cell, the blades it had in the garden shown so far (0 for a cell
// that garden does not have).
std::map<int64_t, int> baselineBladeCounts(const std::set<int64_t> &changedCellIndices, const GardenSnapshot &shown);

// Ease-out cubic scale after `step` of the growth's steps.
double gardenGrowthScale(int step);

struct GardenSwayStep {
    bool moving = false;  // some cell still leans or is pulled
    bool changed = false; // some stored value changed, so the strip needs a redraw
    // The first and last cell whose stored value changed (-1 when none did).
    int firstChangedCell = -1;
    int lastChangedCell = -1;
};

// One step of the grass leaning away from a pointer low over the strip. `pointer` is in
// the strip's y-up coordinates; `sway` holds one lean per cell.
GardenSwayStep stepGardenSway(std::vector<double> &sway, const GardenSnapshot &snapshot, QSizeF bounds,
                              QPointF pointer);

// Everything the strip paints, back to front, for a strip `width` points wide: each
// watered cell's blades and soil band, then the flowers. Nothing unless the snapshot
// has exactly 128 cells and the width is above 0.
std::vector<StripShape> gardenStripShapes(const GardenSnapshot &snapshot, double width,
                                          const GardenStripGrowth &growth, const std::vector<double> &sway);

// One cell's blades (in blade order) followed by its soil band; nothing for bare soil.
void appendGardenCellShapes(std::vector<StripShape> &shapes, int cellIndex, const GardenCell &cell, double cellWidth,
                            const GardenStripGrowth &growth, double sway);

// Stem and head of each flower the strip shows, in the snapshot's canvas order.
void appendGardenFlowerShapes(std::vector<StripShape> &shapes, const GardenSnapshot &snapshot, double cellWidth,
                              const GardenStripGrowth &growth, const std::vector<double> &sway);
// The same for flowers already chosen with GardenSnapshot::flowersForCanvas.
void appendGardenFlowerShapes(std::vector<StripShape> &shapes, const std::vector<FlowerSpecimen> &canvasFlowers,
                              size_t cellCount, double cellWidth, const GardenStripGrowth &growth,
                              const std::vector<double> &sway);

// The strip's horizontal span [left, right] in points.
struct StripColumns {
    double left = 0;
    double right = 0;

    StripColumns united(const StripColumns &other) const
    {
        return {std::min(left, other.left), std::max(right, other.right)};
    }
    friend bool operator==(const StripColumns &, const StripColumns &) = default;
};

// The columns that the blades, soil and flowers of cells `first` to `last` can touch
// with the given sway; nothing when those cells draw nothing. `canvasFlowers` are the
// flowers the strip shows (GardenSnapshot::flowersForCanvas).
std::optional<StripColumns> gardenCellColumns(const GardenSnapshot &snapshot,
                                              const std::vector<FlowerSpecimen> &canvasFlowers, double width,
                                              const GardenStripGrowth &growth, const std::vector<double> &sway,
                                              int first, int last);

// Of everything the strip paints, the shapes that can touch `columns`, in drawing order:
// painted over cleared columns they give the same pixels there as a full redraw.
std::vector<StripShape> gardenStripShapesAcross(const GardenSnapshot &snapshot,
                                                const std::vector<FlowerSpecimen> &canvasFlowers, double width,
                                                const GardenStripGrowth &growth, const std::vector<double> &sway,
                                                StripColumns columns);

} // namespace quenmoss
