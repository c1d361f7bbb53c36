/*
 * Turns a garden snapshot into strip shapes: each cell's grass blades and soil band, and each
 * canvas flower on its stem, in y-up coordinates with the strip split into gardenCellCount equal
 * columns. Blade placement, height and bend come from a SplitMix64 stream seeded with the cell's
 * styleSeed, so a cell looks the same on every call; growth scales only the blades above a cell's
 * baseline count and the single growing flower. stepGardenSway moves each cell's lean one frame
 * toward a target the pointer sets, and gardenCellColumns with gardenStripShapesAcross let the
 * canvas redraw only the affected columns. gardenStripShapes, gardenStripShapesAcross,
 * gardenCellColumns and stepGardenSway do nothing unless the width is positive and the snapshot
 * has exactly gardenCellCount cells.
 */
#include "gardenstrip/gardenstripgeometry.h"

#include "base/splitmix64.h"
#include "gardenstrip/flowerpainter.h"

#include <algorithm>
#include <cmath>

namespace quenmoss {

namespace {

constexpr int maxBladesPerCell = 24;
constexpr double pointerBandTop = 30;
constexpr double swayReach = 44;
constexpr double swayAmplitude = 11;
constexpr double swayPull = 0.34;
constexpr double swayRelax = 0.18;
constexpr double swaySnap = 0.025;
constexpr double swayStoreThreshold = 0.001;

// An index outside the vector reads as upright, zero lean.
double swayOf(const std::vector<double> &sway, int64_t cellIndex)
{
    return cellIndex >= 0 && static_cast<size_t>(cellIndex) < sway.size() ? sway[static_cast<size_t>(cellIndex)] : 0.0;
}

} // namespace

// Always even and at most maxBladesPerCell: density 5 gives 10 blades, and density 30 is capped at
// 12 pairs, giving 24.
int gardenBladeCount(uint16_t density)
{
    return 2 * std::min<int>(density, maxBladesPerCell / 2);
}

// Baselines are the blade counts of the garden shown so far; a cell outside that snapshot gets 0,
// so all of its blades grow.
std::map<int64_t, int> baselineBladeCounts(const std::set<int64_t> &changedCellIndices, const GardenSnapshot &shown)
{
    std::map<int64_t, int> baselines;
    for (int64_t index : changedCellIndices) {
        const bool known = index >= 0 && static_cast<size_t>(index) < shown.cells.size();
        baselines[index] = known ? gardenBladeCount(shown.cells[static_cast<size_t>(index)].density) : 0;
    }
    return baselines;
}

// Ease-out cubic: step 0 gives 0; halfway through gardenGrowthSteps the remainder is 0.5 and the
// scale 0.875; the last step gives 1.
double gardenGrowthScale(int step)
{
    const double remaining = 1.0 - static_cast<double>(step) / gardenGrowthSteps;
    return 1.0 - remaining * remaining * remaining;
}

GardenSwayStep stepGardenSway(std::vector<double> &sway, const GardenSnapshot &snapshot, QSizeF bounds,
                              QPointF pointer)
{
    GardenSwayStep result;
    // The negated comparison also rejects a zero or NaN width.
    if (!(bounds.width() > 0) || snapshot.cells.size() != static_cast<size_t>(gardenCellCount))
        return result;
    // A shorter vector is padded with upright cells.
    sway.resize(gardenCellCount, 0.0);
    // Half-open like the platform's own containment test: the far edges are outside.
    const bool inside = pointer.x() >= 0 && pointer.x() < bounds.width() && pointer.y() >= 0 &&
                        pointer.y() < bounds.height();
    // The pointer counts only inside the canvas and within the lowest 30 points of it.
    const bool inBand = inside && pointer.y() <= pointerBandTop;
    const double w = bounds.width() / gardenCellCount;
    for (int i = 0; i < gardenCellCount; ++i) {
        double target = 0;
        const double dx = w * (i + 0.5) - pointer.x();
        // Only grassy cells whose centres are within 44 points lean, away from the pointer and
        // with quadratic falloff: a cell 22 points to the right has f = 0.5 and targets +11 · 0.25
        // = 2.75.
        if (snapshot.cells[static_cast<size_t>(i)].density > 0 && inBand && std::abs(dx) < swayReach) {
            const double f = 1.0 - std::abs(dx) / swayReach;
            target = (dx >= 0 ? swayAmplitude : -swayAmplitude) * f * f;
        }
        const double current = sway[static_cast<size_t>(i)];
        // The lean closes 34% of the gap toward a target, or 18% when relaxing: from 0 toward 2.75
        // the first step gives 0.935.
        double next = current + (target != 0 ? swayPull : swayRelax) * (target - current);
        // A relaxing lean under 0.025 drops to exactly 0, so the decay ends instead of shrinking
        // forever.
        if (target == 0 && std::abs(next) < swaySnap)
            next = 0;
        // Steps of 0.001 or less are not stored and do not count as changes, so they cause no
        // redraw; the first and last changed cells bound the columns to redraw.
        if (std::abs(next - current) > swayStoreThreshold) {
            sway[static_cast<size_t>(i)] = next;
            result.changed = true;
            if (result.firstChangedCell < 0)
                result.firstChangedCell = i;
            result.lastChangedCell = i;
        }
        // The strip keeps moving while any cell has a target or a visible lean, even if this step
        // stored nothing.
        if (std::abs(next) > swaySnap || target != 0)
            result.moving = true;
    }
    return result;
}

void appendGardenCellShapes(std::vector<StripShape> &shapes, int cellIndex, const GardenCell &cell, double cellWidth,
                            const GardenStripGrowth &growth, double sway)
{
    const uint16_t density = cell.density;
    if (density == 0)
        return;
    const double w = cellWidth;
    // At least 1 point of spread, so blades in a very narrow cell do not collapse onto one x.
    const double wx = std::max(w, 1.0);
    const int n = gardenBladeCount(density);
    const double g = growth.growingCellIndices.contains(cellIndex) ? growth.growthProgress : 1.0;
    const auto baselineEntry = growth.baselineBladeCountByCell.find(cellIndex);
    // A cell without a recorded baseline treats every blade as old, so none of them grows.
    const int baseline = baselineEntry != growth.baselineBladeCountByCell.end() ? baselineEntry->second : n;

    // Four draws per blade in a fixed order; adding or reordering a draw would change every later
    // blade of every cell.
    SplitMix64 generator(cell.styleSeed);
    for (int b = 0; b < n; ++b) {
        const double u1 = generator.nextUnit();
        const double u2 = generator.nextUnit();
        const double u3 = generator.nextUnit();
        const double u4 = generator.nextUnit();
        // Blades below the baseline existed before and stay full size; with baseline 10 and n =
        // 14, only blades 10 to 13 scale with growth.
        const double s = b < baseline ? 1.0 : g;
        // n is at least 2 whenever density is positive, so n - 1 is never zero; t runs from 0 at
        // the first blade to 1 at the last.
        const double t = static_cast<double>(b) / (n - 1);
        const double h = s * (9 + 9 * u2);
        const double x0 = w * cellIndex + wx * u1;
        const double y0 = 1 + 2 * u4;
        // The lean is 72% to 100% of the cell's sway plus the blade's own bend of ±4, both scaled
        // by the blade's growth, so a barely grown blade barely leans.
        const double off = s * sway * (0.72 + 0.28 * t) + s * (8 * u3 - 4);

        StripPath blade;
        blade.start = {x0, y0};
        blade.cubicTo({x0 - 0.12 * off, y0 + 0.38 * h}, {x0 + 0.78 * off, y0 + 0.76 * h}, {x0 + off, y0 + h});
        // Later blades in a cell are wider (0.75 to 1.5) and greener and more opaque.
        shapes.push_back(StripShape::stroked(
            blade, 0.75 + 0.75 * t, {0.16 + 0.08 * t, 0.48 + 0.2 * t, 0.16 + 0.05 * t, 0.76 + 0.22 * t}));
    }
    // Rounded up with half a point extra so neighbouring soil bands overlap; a width of 7.3 gives
    // 8.
    const double soilWidth = std::ceil(w + 0.5);
    // The alpha rises with density up to 10: density 5 gives 0.16, density 10 or more gives 0.32.
    const double soilAlpha = 0.32 * std::min(density / 10.0, 1.0);
    shapes.push_back(StripShape::rectangle(QRectF(w * cellIndex, 0, soilWidth, 2), {0.1, 0.36, 0.12, soilAlpha}));
}

namespace {

void appendFlower(std::vector<StripShape> &shapes, const FlowerSpecimen &flower, size_t cellCount, double w,
                  const GardenStripGrowth &growth, const std::vector<double> &sway)
{
    // A flower outside the cells or of a species without a definition draws nothing.
    if (flower.cellIndex < 0 || static_cast<size_t>(flower.cellIndex) >= cellCount)
        return;
    const FlowerSpeciesDefinition *definition = FlowerSpeciesDefinition::definition(flower.speciesID);
    if (!definition)
        return;
    const double lean = swayOf(sway, flower.cellIndex);
    // Only the flower whose id matches the growing one scales; every other flower is full size.
    const double s = growth.growingFlowerID == flower.id ? growth.growthProgress : 1.0;
    // The stem is 20 to 36 points tall, fixed by the seed.
    const double h = static_cast<double>(flower.appearanceSeed % 17) + 20;
    const double x = w * static_cast<double>(flower.cellIndex) + std::max(w, 1.0) * flower.anchorInCell;
    // The head shifts with the cell's lean, scaled by growth, while the stem's foot stays put.
    const QPointF top{x + lean * s, 2 + s * h};

    StripPath stem;
    stem.start = {x, 2};
    stem.cubicTo({x, 2 + 0.4 * h * s}, {top.x() - 0.2 * lean, 2 + 0.78 * h * s}, top);
    const double stemWidth = flower.rarity >= FlowerRarity::epic ? 1.8 : 1.35;
    shapes.push_back(StripShape::stroked(stem, stemWidth, {0.12, 0.43, 0.14, 0.96}));

    // The head grows with the stem: at full growth a rarity index of 2 gives radius 1.24; early in
    // growth the radius is 0.02 or less and no head is drawn.
    appendFlowerShapes(shapes, *definition, flower.appearanceSeed, top.x(), top.y(),
                       s * (1 + 0.12 * rarityIndex(flower.rarity)));
}

// Inclusive horizontal overlap; vertical extent is ignored because redraws always cover full
// columns.
bool touches(const StripShape &shape, StripColumns columns)
{
    const QRectF bounds = stripShapeBounds(shape);
    return bounds.right() >= columns.left && bounds.left() <= columns.right;
}

// A blade leans at most the sway plus 4 points either way; its curve stays within its
// control points, and a soil band or the line width adds less than a cell.
double cellReach(double cellWidth)
{
    // With 8-point cells the reach is 11 + 4 + 16 + 4 = 35 points.
    return 11 + 4 + 2 * std::max(cellWidth, 1.0) + 4;
}

} // namespace

void appendGardenFlowerShapes(std::vector<StripShape> &shapes, const std::vector<FlowerSpecimen> &canvasFlowers,
                              size_t cellCount, double cellWidth, const GardenStripGrowth &growth,
                              const std::vector<double> &sway)
{
    for (const FlowerSpecimen &flower : canvasFlowers)
        appendFlower(shapes, flower, cellCount, cellWidth, growth, sway);
}

void appendGardenFlowerShapes(std::vector<StripShape> &shapes, const GardenSnapshot &snapshot, double cellWidth,
                              const GardenStripGrowth &growth, const std::vector<double> &sway)
{
    appendGardenFlowerShapes(shapes, snapshot.flowersForCanvas(stripFlowerLimit), snapshot.cells.size(), cellWidth,
                             growth, sway);
}

// The bounds of everything the given cells draw: their blades and soil and the flowers rooted in
// them. Out-of-range indices are clamped, and the result is empty when those cells draw nothing.
std::optional<StripColumns> gardenCellColumns(const GardenSnapshot &snapshot,
                                              const std::vector<FlowerSpecimen> &canvasFlowers, double width,
                                              const GardenStripGrowth &growth, const std::vector<double> &sway,
                                              int first, int last)
{
    if (!(width > 0) || snapshot.cells.size() != static_cast<size_t>(gardenCellCount))
        return std::nullopt;
    first = std::max(first, 0);
    last = std::min(last, gardenCellCount - 1);
    const double w = width / gardenCellCount;
    std::vector<StripShape> shapes;
    for (int i = first; i <= last; ++i)
        appendGardenCellShapes(shapes, i, snapshot.cells[static_cast<size_t>(i)], w, growth, swayOf(sway, i));
    for (const FlowerSpecimen &flower : canvasFlowers) {
        if (flower.cellIndex >= first && flower.cellIndex <= last)
            appendFlower(shapes, flower, snapshot.cells.size(), w, growth, sway);
    }
    std::optional<StripColumns> columns;
    for (const StripShape &shape : shapes) {
        const QRectF bounds = stripShapeBounds(shape);
        const StripColumns own{bounds.left(), bounds.right()};
        columns = columns ? columns->united(own) : own;
    }
    return columns;
}

std::vector<StripShape> gardenStripShapesAcross(const GardenSnapshot &snapshot,
                                                const std::vector<FlowerSpecimen> &canvasFlowers, double width,
                                                const GardenStripGrowth &growth, const std::vector<double> &sway,
                                                StripColumns columns)
{
    std::vector<StripShape> shapes;
    if (!(width > 0) || snapshot.cells.size() != static_cast<size_t>(gardenCellCount))
        return shapes;
    const double w = width / gardenCellCount;
    const double reach = cellReach(w);
    // Cells are taken from a reach beyond both edges, since a leaning blade can cross into a
    // neighbouring column: with 8-point cells, columns 100 to 120 and reach 35 cover cells 8 to
    // 20.
    const int first = std::max(0, static_cast<int>(std::floor((columns.left - reach) / w)));
    const int last = std::min(gardenCellCount - 1, static_cast<int>(std::ceil((columns.right + reach) / w)));
    std::vector<StripShape> cell;
    for (int i = first; i <= last; ++i) {
        cell.clear();
        appendGardenCellShapes(cell, i, snapshot.cells[static_cast<size_t>(i)], w, growth, swayOf(sway, i));
        // Each shape is kept only if it crosses the columns, so the rasterizer gets nothing it
        // would clip away entirely.
        for (const StripShape &shape : cell)
            if (touches(shape, columns))
                shapes.push_back(shape);
    }
    std::vector<StripShape> flower;
    // Every flower is built and tested, because a leaning stem and head can reach well beyond its
    // own cell.
    for (const FlowerSpecimen &specimen : canvasFlowers) {
        flower.clear();
        appendFlower(flower, specimen, snapshot.cells.size(), w, growth, sway);
        for (const StripShape &shape : flower)
            if (touches(shape, columns))
                shapes.push_back(shape);
    }
    return shapes;
}

std::vector<StripShape> gardenStripShapes(const GardenSnapshot &snapshot, double width,
                                          const GardenStripGrowth &growth, const std::vector<double> &sway)
{
    std::vector<StripShape> shapes;
    if (!(width > 0) || snapshot.cells.size() != static_cast<size_t>(gardenCellCount))
        return shapes;
    const double w = width / gardenCellCount;
    size_t blades = 0;
    for (const auto &cell : snapshot.cells)
        blades += static_cast<size_t>(gardenBladeCount(cell.density)) + 1;
    // Room for every blade, one soil band per cell and an estimate of 22 shapes per shown flower;
    // it is only a capacity hint.
    shapes.reserve(blades + 22 * std::min<size_t>(snapshot.flowers.size(), stripFlowerLimit));
    for (int i = 0; i < gardenCellCount; ++i)
        appendGardenCellShapes(shapes, i, snapshot.cells[static_cast<size_t>(i)], w, growth, swayOf(sway, i));
    // Flowers are appended after all the cells' grass and soil.
    appendGardenFlowerShapes(shapes, snapshot, w, growth, sway);
    return shapes;
}

} // namespace quenmoss
