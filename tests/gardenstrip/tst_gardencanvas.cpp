/*
 * Tests the garden strip's drawing and motion: grass blades and a soil band per cell, flower stems
 * topped by heads, and GardenCanvasView, which turns a GardenSnapshot into strip shapes, animates
 * growth after update() and keeps a per-cell sway that follows the pointer. All timing runs on
 * VirtualTime, so frames and polls are driven by advance() and checked through pendingCount and
 * secondsUntilNext. GardenOverlayPanel feeds a PointerLocation into the canvas, polling at frame
 * rate while grass moves and slowly, or on told motion, otherwise. Strip coordinates grow upward
 * from the bottom edge.
 */
#include "base/virtualtime.h"
#include "garden/gardensnapshot.h"
#include "gardenstrip/flowerpainter.h"
#include "gardenstrip/gardencanvasview.h"
#include "gardenstrip/gardenoverlaypanel.h"
#include "gardenstrip/gardenstripgeometry.h"
#include "platform/motionpreference.h"
#include "platform/windowlevel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <functional>
#include <cmath>
#include <map>
#include <memory>
#include <utility>

using namespace quenmoss;

namespace {

// Canvas width giving cells exactly 10 points wide: cell i's centre is at 10i + 5.
constexpr int canvasWidth = 1280;

// Cells not listed keep their empty-snapshot values, so their density stays as
// GardenSnapshot::empty() left it; the flower list replaces the snapshot's flowers outright.
GardenSnapshot gardenWith(const std::map<int, uint16_t> &densities, std::vector<FlowerSpecimen> flowers = {})
{
    GardenSnapshot snapshot = GardenSnapshot::empty();
    for (const auto &[index, density] : densities)
        snapshot.cells[static_cast<size_t>(index)].density = density;
    snapshot.flowers = std::move(flowers);
    return snapshot;
}

// Every cell watered at `density` except the bare ones listed.
GardenSnapshot evenGarden(uint16_t density, std::set<int> bare = {})
{
    GardenSnapshot snapshot = GardenSnapshot::empty();
    for (int i = 0; i < gardenCellCount; ++i)
        snapshot.cells[static_cast<size_t>(i)].density = bare.contains(i) ? 0 : density;
    return snapshot;
}

// The id carries idNumber in its first field, so flowers given different numbers have distinct
// ids. anchorInCell is the fraction across the cell where the stem roots: with 10-point cells,
// cell 5 at 0.5 roots at x = 55.
FlowerSpecimen flower(const char *species, int64_t cell, uint64_t seed, FlowerRarity rarity = FlowerRarity::common,
                      double anchor = 0.5, double obtainedAt = 1'700'000'000, int idNumber = 1)
{
    FlowerSpecimen specimen;
    specimen.id = QUuid(static_cast<uint>(idNumber), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    specimen.speciesID = species;
    specimen.rarity = rarity;
    specimen.cellIndex = cell;
    specimen.anchorInCell = anchor;
    specimen.appearanceSeed = seed;
    specimen.obtainedAt = Date{obtainedAt};
    return specimen;
}

// The default growth state is the empty one, under which the expected blades are drawn at full
// height.
std::vector<StripShape> cellShapes(int index, const GardenCell &cell, double cellWidth, double sway = 0,
                                   const GardenStripGrowth &growth = {})
{
    std::vector<StripShape> shapes;
    appendGardenCellShapes(shapes, index, cell, cellWidth, growth, sway);
    return shapes;
}

// Keeps only stroked paths, which for a single cell are its blades; the soil band is a filled
// rectangle and is dropped.
std::vector<StripShape> blades(const std::vector<StripShape> &shapes)
{
    std::vector<StripShape> result;
    std::copy_if(shapes.begin(), shapes.end(), std::back_inserter(result),
                 [](const StripShape &shape) { return shape.kind == StripShapeKind::strokePath; });
    return result;
}

// The blades of one cell inside a whole strip's shapes: those rooted inside the cell.
std::vector<StripShape> bladesOfCell(const std::vector<StripShape> &shapes, int index, double cellWidth)
{
    std::vector<StripShape> result;
    for (const auto &shape : shapes) {
        const double x = shape.path.start.x();
        // Stems are stroke paths too, but their green of 0.43 falls below the blades' 0.48 to
        // 0.68, and head shapes are fills, so only blades pass. A blade belongs to a cell when its
        // root x lies in [cellWidth·index, cellWidth·(index+1)).
        if (shape.kind == StripShapeKind::strokePath && shape.lineWidth <= 1.5 && shape.color.green > 0.47 &&
            x >= cellWidth * index && x < cellWidth * (index + 1))
            result.push_back(shape);
    }
    return result;
}

bool isStem(const StripShape &shape)
{
    // Stems are recognised by their exact colour, the one stroke colour no blade uses.
    return shape.kind == StripShapeKind::strokePath && shape.color == StripColor{0.12, 0.43, 0.14, 0.96};
}

bool near(double a, double b, double tolerance = 1e-9)
{
    return std::abs(a - b) <= tolerance;
}

bool nearPoint(QPointF a, QPointF b, double tolerance = 1e-9)
{
    return near(a.x(), b.x(), tolerance) && near(a.y(), b.y(), tolerance);
}

double bladeHeight(const StripShape &blade)
{
    // Blades grow upward, so the end's y minus the root's y is the blade height h.
    return blade.path.segments[0].end.y() - blade.path.start.y();
}

struct Fixture {
    VirtualTime time;
    // time is declared before canvas, so it is constructed first and destroyed last, and the
    // canvas never outlives the clock it was handed.
    GardenCanvasView canvas{time};
    // 1280 wide makes each of the 128 cells exactly 10 points; 64 is the height every test uses.
    Fixture() { canvas.resize(canvasWidth, 64); }
    void frames(int count)
    {
        // Advancing one frame interval at a time lets each due frame timer fire in turn.
        for (int i = 0; i < count; ++i)
            time.advance(gardenFrameInterval);
    }
};

class FixedPointer final : public PointerLocation {
public:
    QPointF point;
    QPointF stagePosition() const override { return point; }
};

// A pointer that tells its motion, and counts how often it is read.
class WatchedPointer final : public PointerLocation {
public:
    // reads is mutable because stagePosition is const; the count shows when the panel looks at the
    // pointer.
    QPointF stagePosition() const override
    {
        ++reads;
        return point;
    }
    // Returning true reports that motion will be told; with this pointer a still one is looked at
    // once a second, unlike FixedPointer's slow poll.
    bool watchNextMotion(std::function<void()> callback) override
    {
        moved = std::move(callback);
        return true;
    }
    void stopWatchingMotion() override { moved = nullptr; }
    // Motion that tells nothing, as absolute XTEST motion.
    void moveSilently(QPointF to) { point = to; }
    void moveTo(QPointF to)
    {
        point = to;
        // The callback is cleared before it is called, so it fires once per registration; if the
        // callback registers again, that new callback is not wiped afterwards.
        if (std::function<void()> callback = std::exchange(moved, nullptr))
            callback();
    }

    QPointF point;
    mutable int reads = 0;
    std::function<void()> moved;
};

// The published first outputs of a generator seeded with 0, as unit draws.
double referenceUnit(int draw)
{
    static const uint64_t outputs[] = {0xE220A8397B1DCDAFULL, 0x6E789E6AA1B965F4ULL, 0x06C45D188009454FULL,
                                       0xF88BB8A8724C81ECULL, 0x1B39896A51A8749BULL, 0x53CB9F0C747EA2EAULL,
                                       0x2C829ABE1F4532E1ULL, 0xC584133AC916AB3CULL};
    // Shifting out the low 11 bits keeps 53 bits, and scaling by 2^-53 turns them into a double in
    // [0, 1) with no rounding.
    return static_cast<double>(outputs[draw] >> 11) * 0x1.0p-53;
}

} // namespace

class TestGardenCanvas : public QObject {
    Q_OBJECT
private slots:
    // Each density step adds two blades up to 24 (reached at density 12), and soil alpha rises by
    // 0.032 per step up to 0.32 (reached at density 10); density 0 draws nothing, so its soil
    // alpha of -1 is never read.
    void bladeCountAndSoilFollowDensity_data()
    {
        QTest::addColumn<int>("density");
        QTest::addColumn<int>("bladeCount");
        QTest::addColumn<double>("soilAlpha");
        QTest::newRow("bare") << 0 << 0 << -1.0;
        QTest::newRow("1") << 1 << 2 << 0.032;
        QTest::newRow("5") << 5 << 10 << 0.16;
        QTest::newRow("10") << 10 << 20 << 0.32;
        QTest::newRow("12") << 12 << 24 << 0.32;
        QTest::newRow("13") << 13 << 24 << 0.32;
        QTest::newRow("65535") << 65535 << 24 << 0.32;
    }

    void bladeCountAndSoilFollowDensity()
    {
        QFETCH(int, density);
        QFETCH(int, bladeCount);
        QFETCH(double, soilAlpha);
        const double w = 1512.0 / 128; // 11.8125: the soil band is 13 points wide
        // The second field is the cell's style seed; the blade positions depend on it, but counts
        // and soil do not.
        GardenCell cell{static_cast<uint16_t>(density), 0x1234, std::nullopt};
        const auto shapes = cellShapes(7, cell, w);
        if (bladeCount == 0) {
            QVERIFY(shapes.empty());
            return;
        }
        // The soil rectangle comes after every blade, as the last shape of the cell.
        QCOMPARE(shapes.size(), size_t(bladeCount + 1));
        QCOMPARE(blades(shapes).size(), size_t(bladeCount));
        // t runs from 0 at the first blade to 1 at the last.
        QCOMPARE(shapes.front().lineWidth, 0.75);
        QCOMPARE(shapes[size_t(bladeCount - 1)].lineWidth, 1.5);
        const StripShape &soil = shapes.back();
        QCOMPARE(soil.kind, StripShapeKind::fillRectangle);
        // The band starts at the cell's left edge (7w = 82.6875), is 2 points tall, and at 13
        // points is wider than the cell, so neighbouring bands overlap.
        QCOMPARE(soil.rect, QRectF(7 * w, 0, 13, 2));
        QVERIFY(near(soil.color.alpha, soilAlpha));
        // Alpha is zeroed on both sides so that the RGB check is exact while alpha is checked
        // above with a tolerance.
        QCOMPARE((StripColor{soil.color.red, soil.color.green, soil.color.blue, 0}), (StripColor{0.1, 0.36, 0.12, 0}));
    }

    void bladesFollowTheStatedGeometry_data()
    {
        QTest::addColumn<double>("sway");
        QTest::addColumn<double>("cellWidth");
        QTest::newRow("upright") << 0.0 << 10.0;
        QTest::newRow("leaning right") << 5.5 << 10.0;
        QTest::newRow("leaning left, narrow cells") << -3.0 << 0.5;
    }

    void bladesFollowTheStatedGeometry()
    {
        QFETCH(double, sway);
        QFETCH(double, cellWidth);
        // Style seed 0, density 1: two blades from draws 1-4 and 5-8 of the reference sequence.
        const auto shapes = cellShapes(3, GardenCell{1, 0, std::nullopt}, cellWidth, sway);
        QCOMPARE(shapes.size(), size_t(3));
        for (int b = 0; b < 2; ++b) {
            // Each blade takes four draws: u1 places the root across the cell, u2 sets height 9 to
            // 18, u3 adds a lean of -4 to 4, and u4 lifts the root 1 to 3 above the bottom.
            const double u1 = referenceUnit(4 * b), u2 = referenceUnit(4 * b + 1), u3 = referenceUnit(4 * b + 2),
                         u4 = referenceUnit(4 * b + 3);
            // t is b/(count - 1); with two blades that is just 0 and 1.
            const double t = b;
            const double h = 9 + 9 * u2;
            // The root spread is at least 1 point, so in 0.5-wide cells blades of cell 3 root
            // anywhere from 1.5 to 2.5, past the cell's own right edge.
            const double x0 = cellWidth * 3 + std::max(cellWidth, 1.0) * u1;
            const double y0 = 1 + 2 * u4;
            // Sway is applied at 72% on the first blade, rising to full on the last, on top of the
            // blade's own random lean.
            const double off = sway * (0.72 + 0.28 * t) + (8 * u3 - 4);
            const StripShape &blade = shapes[size_t(b)];
            QCOMPARE(blade.kind, StripShapeKind::strokePath);
            QCOMPARE(blade.path.segmentCount, 1);
            QVERIFY(nearPoint(blade.path.start, {x0, y0}));
            // Control points sit at 38% and 76% of the height; the first bends slightly against
            // the lean, so the blade curves instead of leaning straight.
            QVERIFY(nearPoint(blade.path.segments[0].control1, {x0 - 0.12 * off, y0 + 0.38 * h}));
            QVERIFY(nearPoint(blade.path.segments[0].control2, {x0 + 0.78 * off, y0 + 0.76 * h}));
            QVERIFY(nearPoint(blade.path.segments[0].end, {x0 + off, y0 + h}));
            QVERIFY(near(blade.lineWidth, 0.75 + 0.75 * t));
            // Width, colour and opacity all ramp with t, so later blades are thicker, greener and
            // more opaque.
            const StripColor expected{0.16 + 0.08 * t, 0.48 + 0.2 * t, 0.16 + 0.05 * t, 0.76 + 0.22 * t};
            QVERIFY(near(blade.color.red, expected.red) && near(blade.color.green, expected.green) &&
                    near(blade.color.blue, expected.blue) && near(blade.color.alpha, expected.alpha));
        }
    }

    void theSameSnapshotDrawsTheSameBlades()
    {
        Fixture a;
        Fixture b;
        // Density 7 gives 14 blades plus soil, 15 shapes for each of the 126 watered cells, since
        // cells 3 and 90 are bare.
        GardenSnapshot garden = evenGarden(7, {3, 90});
        garden.flowers = {flower("five_petal", 4, 11), flower("iris", 60, 12, FlowerRarity::rare, 0.3, 1, 2)};
        a.canvas.update(garden, {}, std::nullopt, false);
        b.canvas.update(garden, {}, std::nullopt, false);
        const auto first = a.canvas.stripShapes();
        // On top of the grass come the five-petal head (6 shapes), the rare iris head (7 shapes)
        // and one stem per flower.
        QCOMPARE(first.size(), size_t(126 * 15 + 6 + 7 + 2));
        QCOMPARE(a.canvas.stripShapes(), first);
        QCOMPARE(b.canvas.stripShapes(), first);

        // A blade depends on its cell's seed and index, not on how many blades the cell has.
        const GardenCell sparse{3, 0xABCDEF, std::nullopt};
        const GardenCell dense{12, 0xABCDEF, std::nullopt};
        const auto few = blades(cellShapes(9, sparse, 10));
        const auto many = blades(cellShapes(9, dense, 10));
        // few has 6 blades and many 24; each of the six must match its counterpart in the denser
        // cell exactly.
        for (size_t i = 0; i < few.size(); ++i)
            QCOMPARE(few[i].path, many[i].path);
        // ...and another seed grows other grass.
        QVERIFY(blades(cellShapes(9, GardenCell{3, 0xABCDEE, std::nullopt}, 10))[0].path != few[0].path);
    }

    // The baseline is the blade count shown before the update, 2 per density step capped at 24;
    // those blades stay full height while the added ones grow from nothing.
    void growthKeepsTheBaselineBladesFull_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::addColumn<int>("baseline");
        QTest::newRow("bare to 3 grows all 6") << 0 << 3 << 0;
        QTest::newRow("2 to 5 keeps 4 and grows 6") << 2 << 5 << 4;
        QTest::newRow("12 to 20 keeps all 24") << 12 << 20 << 24;
    }

    void growthKeepsTheBaselineBladesFull()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        QFETCH(int, baseline);
        const int cell = 20;
        Fixture f;
        f.canvas.update(gardenWith({{cell, uint16_t(before)}}), {}, std::nullopt, false);
        const GardenSnapshot grown = gardenWith({{cell, uint16_t(after)}});
        // Passing the cell as changed starts a growth at progress 0; the first update set the
        // baseline density.
        f.canvas.update(grown, {cell}, std::nullopt, false);
        QCOMPARE(f.canvas.baselineBladeCountByCell(), (std::map<int64_t, int>{{cell, baseline}}));
        QCOMPARE(f.canvas.growingCellIndices(), (std::set<int64_t>{cell}));
        QCOMPARE(f.canvas.growthProgress(), 0.0);
        QVERIFY(f.canvas.isGrowing());

        const auto full = blades(cellShapes(cell, grown.cells[cell], 10));
        auto drawn = bladesOfCell(f.canvas.stripShapes(), cell, 10);
        QCOMPARE(drawn.size(), full.size());
        for (size_t b = 0; b < drawn.size(); ++b) {
            if (int(b) < baseline)
                QCOMPARE(drawn[b].path, full[b].path);
            else
                QCOMPARE(drawn[b].path.segments[0].end, drawn[b].path.start); // not grown yet
        }

        // After 45 of 90 steps, 1 - 45/90 = 0.5 remains, and the cubic ease-out gives 1 - 0.5³ =
        // 0.875.
        f.frames(45);
        QCOMPARE(f.canvas.growthProgress(), 0.875);
        drawn = bladesOfCell(f.canvas.stripShapes(), cell, 10);
        for (size_t b = 0; b < drawn.size(); ++b) {
            // Added blades are scaled by the growth progress while baseline blades keep full
            // height.
            const double scale = int(b) < baseline ? 1.0 : 0.875;
            QVERIFY(near(bladeHeight(drawn[b]), scale * bladeHeight(full[b])));
        }
    }

    void baselinesOfCellsTheShownGardenLacks()
    {
        GardenSnapshot small;
        small.cells.resize(4, GardenCell{6, 1, std::nullopt});
        // Indices outside the snapshot, whether negative or past its four cells, get a baseline of
        // 0; cell 2 at density 6 gives 12.
        QCOMPARE(baselineBladeCounts({-1, 2, 4, 200}, small), (std::map<int64_t, int>{{-1, 0}, {2, 12}, {4, 0}, {200, 0}}));
    }

    void growthRunsNinetyEaseOutSteps()
    {
        Fixture f;
        const QUuid flowerID(7u, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        f.canvas.update(gardenWith({{5, 2}}), {5}, flowerID, false);
        QCOMPARE(f.canvas.growthProgress(), 0.0);
        double previous = 0;
        for (int step = 1; step <= gardenGrowthSteps; ++step) {
            f.frames(1);
            // Progress after a step is 1 - (1 - step/90)³, which reaches exactly 1 at step 90.
            const double remaining = 1.0 - step / 90.0;
            QCOMPARE(f.canvas.growthProgress(), 1.0 - remaining * remaining * remaining);
            QVERIFY(f.canvas.growthProgress() > previous);
            // Ease-out: each step adds no more than the one before.
            QVERIFY(step == 1 || f.canvas.growthProgress() - previous <= gardenGrowthScale(step - 1) - gardenGrowthScale(step - 2) + 1e-12);
            previous = f.canvas.growthProgress();
            QVERIFY(f.canvas.isGrowing());
        }
        QCOMPARE(f.canvas.growthProgress(), 1.0);
        QCOMPARE(f.canvas.growingFlowerID(), std::optional<QUuid>(flowerID));
        // One frame after the last step ends the growth, clears the growing cells, flower id and
        // baselines, and leaves no timer pending.
        f.frames(1);
        QVERIFY(!f.canvas.isGrowing());
        QVERIFY(f.canvas.growingCellIndices().empty());
        QCOMPARE(f.canvas.growingFlowerID(), std::nullopt);
        QVERIFY(f.canvas.baselineBladeCountByCell().empty());
        QCOMPARE(f.time.pendingCount(), size_t(0));
        // The clock's uptime starts at 1000 here, so the elapsed 91 frames are the 90 steps plus
        // the frame that ends the growth.
        QVERIFY(near(f.time.uptime() - 1000.0, 91 * gardenFrameInterval, 1e-9));
    }

    // Reduce motion, or an update with no changed cells, must jump straight to the final picture:
    // progress 1, no timer, exactly one redraw.
    void updatesThatShowEverythingAtOnce_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<bool>("withChanges");
        QTest::newRow("reduce motion") << true << true;
        QTest::newRow("nothing changed") << false << false;
        QTest::newRow("reduce motion, nothing changed") << true << false;
    }

    void updatesThatShowEverythingAtOnce()
    {
        QFETCH(bool, reduceMotion);
        QFETCH(bool, withChanges);
        Fixture f;
        f.canvas.update(gardenWith({{30, 2}}), {}, std::nullopt, false);
        GardenSnapshot next = gardenWith({{30, 5}, {31, 3}}, {flower("daisy", 30, 99)});
        QSignalSpy redraws(&f.canvas, &GardenCanvasView::redrawRequested);
        const std::set<int64_t> changes = withChanges ? std::set<int64_t>{30, 31} : std::set<int64_t>{};
        const auto newFlower = withChanges ? std::optional<QUuid>(next.flowers[0].id) : std::nullopt;
        f.canvas.update(next, changes, newFlower, reduceMotion);
        QCOMPARE(f.canvas.growthProgress(), 1.0);
        QVERIFY(!f.canvas.isGrowing());
        QCOMPARE(f.time.pendingCount(), size_t(0));
        QCOMPARE(redraws.count(), 1);

        Fixture still;
        still.canvas.update(next, {}, std::nullopt, false);
        // The result must equal a canvas that was simply given the final snapshot.
        QCOMPARE(f.canvas.stripShapes(), still.canvas.stripShapes());
    }

    void aNewUpdateRestartsTheGrowth()
    {
        Fixture f;
        f.canvas.update(gardenWith({{5, 2}}), {5}, std::nullopt, false);
        f.frames(30);
        QSignalSpy redraws(&f.canvas, &GardenCanvasView::redrawRequested);
        // The baselines come from the snapshot shown before this update: cell 5 had density 2, so
        // 4 blades, and cell 6 was bare, so 0.
        f.canvas.update(gardenWith({{5, 4}, {6, 1}}), {5, 6}, std::nullopt, false);
        QCOMPARE(redraws.count(), 1);
        QCOMPARE(f.canvas.baselineBladeCountByCell(), (std::map<int64_t, int>{{5, 4}, {6, 0}}));
        QCOMPARE(f.canvas.growthProgress(), 0.0);
        // Only one timer is pending, so the new growth replaces the old frame timer instead of
        // adding a second.
        QCOMPARE(f.time.pendingCount(), size_t(1));
        f.frames(1);
        QCOMPARE(f.canvas.growthProgress(), gardenGrowthScale(1));
        f.frames(90);
        QVERIFY(!f.canvas.isGrowing());
    }

    void aCancelledGrowthChangesNothingFurther()
    {
        Fixture f;
        f.canvas.update(gardenWith({{5, 2}}), {5}, std::nullopt, false);
        f.frames(10);
        // This update uses reduce motion mid-growth; the old growth's timer must not move the
        // progress afterwards.
        f.canvas.update(gardenWith({{5, 2}, {7, 1}}), {7}, std::nullopt, true);
        f.time.advance(3);
        QCOMPARE(f.canvas.growthProgress(), 1.0);
        // The changed cells and their baselines still reflect this last update even though it
        // completed at once.
        QCOMPARE(f.canvas.growingCellIndices(), (std::set<int64_t>{7}));
        QCOMPARE(f.canvas.baselineBladeCountByCell(), (std::map<int64_t, int>{{7, 0}}));
    }

    void finishingGrowthMidwayShowsEverythingAtFullSize()
    {
        Fixture f;
        const GardenSnapshot garden = gardenWith({{5, 6}}, {flower("lavender", 5, 3, FlowerRarity::rare)});
        f.canvas.update(gardenWith({{5, 1}}), {}, std::nullopt, false);
        f.canvas.update(garden, {5}, garden.flowers[0].id, false);
        f.frames(30);
        QVERIFY(f.canvas.growthProgress() > 0 && f.canvas.growthProgress() < 1);
        QSignalSpy redraws(&f.canvas, &GardenCanvasView::redrawRequested);
        // finishGrowth resets the growth state to its default, redraws once, and leaves no timer
        // that could redraw again.
        f.canvas.finishGrowth();
        QCOMPARE(redraws.count(), 1);
        QCOMPARE(f.canvas.growth(), GardenStripGrowth{});
        QVERIFY(!f.canvas.isGrowing());
        Fixture still;
        still.canvas.update(garden, {}, std::nullopt, false);
        QCOMPARE(f.canvas.stripShapes(), still.canvas.stripShapes());
        f.time.advance(3);
        QCOMPARE(redraws.count(), 1);
    }

    void swayStep_data()
    {
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<int>("cell");
        QTest::addColumn<bool>("bare");
        QTest::addColumn<double>("sway");
        // 0.34·11 = 3.74 is the first step from rest at full pull: sway moves 34% of the way
        // toward a target of 11.
        const double pull = 0.34 * 11;
        QTest::newRow("at the centre") << QPointF(105, 10) << 10 << false << pull;
        QTest::newRow("22 right of the pointer leans right") << QPointF(103, 10) << 12 << false << pull * 0.25;
        QTest::newRow("22 left of the pointer leans left") << QPointF(147, 10) << 12 << false << -pull * 0.25;
        QTest::newRow("44 away") << QPointF(149, 10) << 10 << false << 0.0;
        QTest::newRow("44 away on the left") << QPointF(61, 10) << 10 << false << 0.0;
        QTest::newRow("band top y = 30") << QPointF(105, 30) << 10 << false << pull;
        QTest::newRow("band bottom y = 0") << QPointF(105, 0) << 10 << false << pull;
        QTest::newRow("y = 31") << QPointF(105, 31) << 10 << false << 0.0;
        QTest::newRow("below the strip") << QPointF(105, -0.5) << 10 << false << 0.0;
        QTest::newRow("left of the strip") << QPointF(-1, 10) << 0 << false << 0.0;
        QTest::newRow("on the right edge") << QPointF(canvasWidth, 10) << 127 << false << 0.0;
        // The pull falls off as (1 - d/44)² with distance d from the cell centre: 22 away gives
        // 0.25, and cell 127 centred at 1275 is 4.5 left of x = 1279.5, so it leans left. Pointers
        // at x = 1280 or beyond, and outside y 0 to 30, pull nothing.
        QTest::newRow("just inside the right edge") << QPointF(canvasWidth - 0.5, 10) << 127 << false
                                                    << -pull * std::pow(1 - 4.5 / 44, 2);
        QTest::newRow("bare cell under the pointer") << QPointF(105, 10) << 10 << true << 0.0;
    }

    void swayStep()
    {
        QFETCH(QPointF, pointer);
        QFETCH(int, cell);
        QFETCH(bool, bare);
        QFETCH(double, sway);
        Fixture f;
        f.canvas.update(evenGarden(3, bare ? std::set<int>{cell} : std::set<int>{}), {}, std::nullopt, false);
        // A single updateSway from rest yields one step, the values listed in the data.
        f.canvas.updateSway(pointer);
        QVERIFY2(near(f.canvas.swayByCell()[size_t(cell)], sway),
                 qPrintable(QString::number(f.canvas.swayByCell()[size_t(cell)])));
    }

    void swayLeansBladesAndFlowers()
    {
        Fixture f;
        f.canvas.update(gardenWith({{10, 1}}, {flower("five_petal", 10, 0, FlowerRarity::common, 0.5)}), {},
                        std::nullopt, false);
        const auto upright = f.canvas.stripShapes();
        f.canvas.updateSway({105, 10});
        const double lean = f.canvas.swayByCell()[10];
        const auto leaning = f.canvas.stripShapes();
        const auto before = bladesOfCell(upright, 10, 10);
        const auto after = bladesOfCell(leaning, 10, 10);
        // With two blades the first shifts by 0.72 of the cell's sway and the second by all of it,
        // matching the ramp in bladesFollowTheStatedGeometry.
        QVERIFY(near(after[0].path.segments[0].end.x() - before[0].path.segments[0].end.x(), lean * 0.72));
        QVERIFY(near(after[1].path.segments[0].end.x() - before[1].path.segments[0].end.x(), lean));
        const auto stem = std::find_if(leaning.begin(), leaning.end(), isStem);
        QVERIFY(stem != leaning.end());
        // The stem roots at 105 (cell 10, anchor 0.5), and its tip moves by the cell's full sway.
        QVERIFY(near(stem->path.segments[0].end.x(), 105 + lean));
    }

    void swayRelaxesAndSnapsToZero_data()
    {
        QTest::addColumn<QPointF>("away");
        QTest::newRow("y = 31") << QPointF(105, 31);
        QTest::newRow("outside the strip") << QPointF(105, 200);
    }

    void swayRelaxesAndSnapsToZero()
    {
        QFETCH(QPointF, away);
        Fixture f;
        f.canvas.update(evenGarden(4), {}, std::nullopt, false);
        // Twelve pulls bring sway to 11·(1 - 0.66¹²) ≈ 10.925, inside the asserted range.
        for (int i = 0; i < 12; ++i)
            QVERIFY(f.canvas.updateSway({105, 10}));
        const double pulled = f.canvas.swayByCell()[10];
        QVERIFY(pulled > 10.5 && pulled < 11);

        QSignalSpy redraws(&f.canvas, &GardenCanvasView::redrawRequested);
        double current = pulled;
        int steps = 0;
        while (current != 0) {
            const bool moving = f.canvas.updateSway(away);
            const double next = f.canvas.swayByCell()[10];
            // Relaxing multiplies sway by 0.82 per step; once the next value would fall below
            // 0.025 it snaps to 0 and updateSway reports no motion.
            if (0.82 * current < 0.025) {
                QCOMPARE(next, 0.0);
                QVERIFY(!moving);
            } else {
                QVERIFY(near(next, 0.82 * current, 1e-12));
                QVERIFY(moving);
            }
            current = next;
            QVERIFY(++steps < 100);
        }
        // Each step that changed the sway, including the snap to zero, requested exactly one
        // redraw; at rest further calls change nothing and request none.
        QCOMPARE(redraws.count(), steps);
        QVERIFY(!f.canvas.updateSway(away));
        QCOMPARE(redraws.count(), steps);
        QVERIFY(std::all_of(f.canvas.swayByCell().begin(), f.canvas.swayByCell().end(), [](double v) { return v == 0; }));
    }

    void tinyChangesAreNotStored()
    {
        Fixture f;
        f.canvas.update(evenGarden(4), {}, std::nullopt, false);
        // Sixty pulls leave sway within 0.003 of 11, so the next change is too small to be stored.
        for (int i = 0; i < 60; ++i)
            f.canvas.updateSway({105, 10});
        const std::vector<double> settled = f.canvas.swayByCell();
        QVERIFY(near(settled[10], 11, 0.003));
        QSignalSpy redraws(&f.canvas, &GardenCanvasView::redrawRequested);
        // Still pulled, so still moving, but nothing worth a redraw.
        QVERIFY(f.canvas.updateSway({105, 10}));
        QCOMPARE(redraws.count(), 0);
        QCOMPARE(f.canvas.swayByCell(), settled);
    }

    void nothingSwaysOrDrawsWithoutWidthOr128Cells_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("cells");
        QTest::newRow("no width") << 0 << 128;
        QTest::newRow("127 cells") << canvasWidth << 127;
        QTest::newRow("129 cells") << canvasWidth << 129;
        QTest::newRow("no cells") << canvasWidth << 0;
    }

    void nothingSwaysOrDrawsWithoutWidthOr128Cells()
    {
        QFETCH(int, width);
        QFETCH(int, cells);
        Fixture f;
        f.canvas.resize(width, 64);
        GardenSnapshot garden;
        // Any cell count other than 128, or zero width, must turn off both sway and drawing, even
        // with a flower present.
        garden.cells.resize(size_t(cells), GardenCell{5, 3, std::nullopt});
        garden.flowers = {flower("daisy", 2, 1)};
        f.canvas.update(garden, {}, std::nullopt, false);
        QVERIFY(!f.canvas.updateSway({5, 5}));
        QVERIFY(std::all_of(f.canvas.swayByCell().begin(), f.canvas.swayByCell().end(), [](double v) { return v == 0; }));
        QVERIFY(f.canvas.stripShapes().empty());
    }

    void flowerStemAndHead_data()
    {
        QTest::addColumn<FlowerRarity>("rarity");
        QTest::addColumn<double>("growth");
        QTest::addColumn<double>("stemWidth");
        QTest::newRow("common, grown") << FlowerRarity::common << 1.0 << 1.35;
        QTest::newRow("rare, half grown") << FlowerRarity::rare << 0.5 << 1.35;
        QTest::newRow("epic") << FlowerRarity::epic << 1.0 << 1.8;
        QTest::newRow("mythic, a quarter grown") << FlowerRarity::mythic << 0.25 << 1.8;
        QTest::newRow("just sprouting") << FlowerRarity::common << 0.0 << 1.35;
    }

    void flowerStemAndHead()
    {
        QFETCH(FlowerRarity, rarity);
        QFETCH(double, growth);
        QFETCH(double, stemWidth);
        // Seed 39: stem height 39 mod 17 + 20 = 25, head turned by 39 degrees.
        GardenSnapshot garden = gardenWith({{10, 2}}, {flower("five_petal", 10, 39, rarity, 0.25)});
        // The growth state names this flower as the growing one, so its stem and head scale with
        // growthProgress.
        GardenStripGrowth state;
        state.growingFlowerID = garden.flowers[0].id;
        state.growthProgress = growth;
        std::vector<double> sway(gardenCellCount, 0.0);
        sway[10] = 3;
        std::vector<StripShape> shapes;
        appendGardenFlowerShapes(shapes, garden, 10, state, sway);

        // Stem root x is 10·10 + 0.25·10 = 102.5 and root y is 2; the tip rises 25·s and shifts by
        // the cell's sway of 3 scaled by s. Half grown that puts the tip at (104, 14.5).
        const double s = growth;
        const double x = 102.5;
        const QPointF top(x + 3 * s, 2 + 25 * s);
        QVERIFY(isStem(shapes[0]));
        QCOMPARE(shapes[0].lineWidth, stemWidth);
        QVERIFY(nearPoint(shapes[0].path.start, {x, 2}));
        QVERIFY(nearPoint(shapes[0].path.segments[0].control1, {x, 2 + 0.4 * 25 * s}));
        // The first control point stands straight above the root, the second 0.6 left of the tip,
        // giving a stem that bends toward its lean.
        QVERIFY(nearPoint(shapes[0].path.segments[0].control2, {top.x() - 0.6, 2 + 0.78 * 25 * s}));
        QVERIFY(nearPoint(shapes[0].path.segments[0].end, top));
        const std::vector<StripShape> head(shapes.begin() + 1, shapes.end());
        QCOMPARE(head, flowerShapes(*FlowerSpeciesDefinition::definition("five_petal"), 39, top.x(), top.y(),
                                    s * (1 + 0.12 * rarityIndex(rarity))));
        // At growth 0 the radius is 0, below the 0.02 threshold, so only the stem is drawn.
        QCOMPARE(head.empty(), growth == 0.0);
    }

    void flowersOutsideTheGardenOrCatalogueAreSkipped()
    {
        Fixture f;
        // Cells -1 and 128 lie outside the garden and "Daisy" differs in case from a catalogue id,
        // so only the cell 127 flower is drawn.
        f.canvas.update(gardenWith({{0, 1}}, {flower("daisy", -1, 1, FlowerRarity::common, 0.5, 1, 1),
                                              flower("daisy", 128, 1, FlowerRarity::common, 0.5, 1, 2),
                                              flower("Daisy", 5, 1, FlowerRarity::common, 0.5, 1, 3),
                                              flower("daisy", 127, 1, FlowerRarity::common, 0.5, 1, 4)}),
                        {}, std::nullopt, false);
        const auto shapes = f.canvas.stripShapes();
        QCOMPARE(std::count_if(shapes.begin(), shapes.end(), isStem), 1);
        const auto stem = std::find_if(shapes.begin(), shapes.end(), isStem);
        // Cell 127 at anchor 0.5 roots at 127·10 + 5 = 1275.
        QVERIFY(near(stem->path.start.x(), 1275));
    }

    void atMost192FlowersAreDrawnInCanvasOrder()
    {
        std::vector<FlowerSpecimen> flowers;
        const char *species[] = {"daisy", "iris", "moonflower"};
        const FlowerRarity rarities[] = {FlowerRarity::common, FlowerRarity::rare, FlowerRarity::epic};
        // 200 flowers spread over all 128 cells, three species and rarities, with anchors from
        // 0.05 to 0.95 and distinct ids and times.
        for (int i = 0; i < 200; ++i)
            flowers.push_back(flower(species[i % 3], i % 128, uint64_t(i), rarities[i % 3], (i % 10) / 10.0 + 0.05,
                                     1'700'000'000 + i, i + 1));
        Fixture f;
        const GardenSnapshot garden = gardenWith({{0, 1}}, flowers);
        f.canvas.update(garden, {}, std::nullopt, false);
        const auto shapes = f.canvas.stripShapes();
        std::vector<double> roots;
        for (const auto &shape : shapes)
            if (isStem(shape))
                roots.push_back(shape.path.start.x());
        // Only 192 stems appear, and they must follow the order flowersForCanvas(192) gives,
        // matched by root x.
        QCOMPARE(roots.size(), size_t(192));
        const auto chosen = garden.flowersForCanvas(192);
        for (size_t i = 0; i < chosen.size(); ++i)
            QVERIFY(near(roots[i], 10.0 * chosen[i].cellIndex + 10.0 * chosen[i].anchorInCell));
    }

    void panelSitsAboveTheDockAndIgnoresThePointer()
    {
        GardenOverlayPanel panel;
        // The panel sits one level above the dock and below status windows, never takes input or
        // focus, and starts showing an empty garden.
        QCOMPARE(panel.level(), WindowLevel::dock + 1);
        QVERIFY(panel.level() < WindowLevel::status);
        QVERIFY(panel.ignoresMouseEvents());
        QVERIFY(!panel.canBecomeKey());
        QVERIFY(panel.windowFlags().testFlag(Qt::WindowTransparentForInput));
        QVERIFY(panel.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
        QVERIFY(panel.gardenView() != nullptr);
        QCOMPARE(panel.gardenView()->snapshot(), GardenSnapshot::empty());
    }

    void pointerLoopPollsFastWhileMovingAndSlowOtherwise()
    {
        VirtualTime time;
        FixedPointer pointer;
        // time and pointer are declared before panel, so they outlive it and its timers.
        GardenOverlayPanel panel(time, pointer);
        // The stage frame starts at x = 100, so stage points map to canvas points 100 to the left.
        panel.setStageFrame(QRectF(100, 0, canvasWidth, 64));
        panel.orderFront();
        QCOMPARE(panel.gardenView()->width(), canvasWidth);
        panel.gardenView()->update(evenGarden(3), {}, std::nullopt, false);

        // Stage (205, 10) is canvas (105, 10): the centre of cell 10.
        pointer.point = QPointF(205, 10);
        panel.startPointerTracking();
        panel.startPointerTracking();
        // A second start must not add another timer.
        QCOMPARE(time.pendingCount(), size_t(1));
        time.runDue();
        QVERIFY(near(panel.gardenView()->swayByCell()[10], 0.34 * 11));
        // After one sway step toward the pointer the loop runs at frame rate.
        QVERIFY(near(time.secondsUntilNext(), gardenFrameInterval));
        time.advance(gardenFrameInterval);
        QVERIFY(panel.gardenView()->swayByCell()[10] > 0.34 * 11);

        pointer.point = QPointF(205, 40);
        int rounds = 0;
        // While the next fire is under 0.05 s away the loop is still on its frame cadence; the
        // round cap stops a loop that never settles.
        while (time.secondsUntilNext() < 0.05) {
            time.advance(time.secondsUntilNext());
            QVERIFY(++rounds < 200);
        }
        QCOMPARE(panel.gardenView()->swayByCell()[10], 0.0);
        // Once sway has settled to zero the loop drops to the slow poll but keeps tracking.
        QVERIFY(near(time.secondsUntilNext(), gardenIdlePollInterval));
        QVERIFY(panel.isTrackingPointer());

        // Pointer back: the next slow poll picks it up and the loop speeds up again.
        pointer.point = QPointF(205, 10);
        time.advance(gardenIdlePollInterval);
        QVERIFY(panel.gardenView()->swayByCell()[10] > 0);
        QVERIFY(near(time.secondsUntilNext(), gardenFrameInterval));

        QSignalSpy redraws(panel.gardenView(), &GardenCanvasView::redrawRequested);
        // Stopping zeroes every cell's sway, redraws once and cancels the pending poll, so
        // advancing time afterwards changes nothing.
        panel.stopPointerTracking();
        QCOMPARE(redraws.count(), 1);
        QVERIFY(!panel.isTrackingPointer());
        QCOMPARE(time.pendingCount(), size_t(0));
        QCOMPARE(panel.gardenView()->swayByCell(), std::vector<double>(gardenCellCount, 0.0));
        time.advance(1);
        QCOMPARE(panel.gardenView()->swayByCell(), std::vector<double>(gardenCellCount, 0.0));
        panel.orderOut();
    }

    // Where the pointer tells its motion, a still pointer is read once a second only; a
    // told motion is looked at within the slow poll's interval, and the grass still sways
    // frame by frame without reading the pointer again.
    void stillPointerIsNotPolled()
    {
        VirtualTime time;
        WatchedPointer pointer;
        GardenOverlayPanel panel(time, pointer);
        panel.setStageFrame(QRectF(100, 0, canvasWidth, 64));
        panel.orderFront();
        panel.gardenView()->update(evenGarden(3), {}, std::nullopt, false);

        pointer.point = QPointF(205, 40); // above the pointer band
        panel.startPointerTracking();
        time.runDue();
        // The first look reads the pointer once and registers for motion; above the band nothing
        // sways, so the next look is a second away.
        QCOMPARE(pointer.reads, 1);
        QVERIFY(pointer.moved);
        QVERIFY(near(time.secondsUntilNext(), 1.0));
        time.advance(10);
        // Ten seconds of once-a-second looks add ten reads.
        QCOMPARE(pointer.reads, 11);

        // Into the band over cell 10: read within the slow interval.
        pointer.moveTo(QPointF(205, 10));
        QVERIFY(near(time.secondsUntilNext(), gardenIdlePollInterval));
        time.advance(gardenIdlePollInterval);
        QCOMPARE(pointer.reads, 12);
        QVERIFY(near(panel.gardenView()->swayByCell()[10], 0.34 * 11));
        for (int i = 0; i < 5; ++i) {
            const double before = panel.gardenView()->swayByCell()[10];
            QVERIFY(near(time.secondsUntilNext(), gardenFrameInterval));
            time.advance(gardenFrameInterval);
            QVERIFY(panel.gardenView()->swayByCell()[10] > before);
        }
        // Frames keep swaying toward the pointer last read without reading it again, since no
        // motion was told.
        QCOMPARE(pointer.reads, 12);

        // Out of the band while the grass moves: the next frame reads it and the grass
        // settles; then one look a second.
        pointer.moveTo(QPointF(205, 40));
        time.advance(gardenFrameInterval);
        // A told motion during frames makes the next frame read the pointer.
        QCOMPARE(pointer.reads, 13);
        int frames = 0;
        while (time.secondsUntilNext() < 0.05) {
            time.advance(time.secondsUntilNext());
            QVERIFY(++frames < 200);
        }
        QCOMPARE(panel.gardenView()->swayByCell()[10], 0.0);
        // The settling frames read nothing more, and the loop falls back to one look a second.
        QCOMPARE(pointer.reads, 13);
        QVERIFY(near(time.secondsUntilNext(), 1.0));

        // Placed again: looked at at once, though the pointer did not move.
        panel.startPointerTracking();
        time.runDue();
        // Starting again reads the pointer at once.
        QCOMPARE(pointer.reads, 14);

        panel.stopPointerTracking();
        QVERIFY(!pointer.moved);
        QVERIFY(!panel.isTrackingPointer());
        QCOMPARE(time.pendingCount(), size_t(0));
        panel.orderOut();
    }

    // A pointer moved without telling is found by the once-a-second look and then polled
    // ten times a second until it has rested two seconds.
    void untoldMotionIsPolledUntilThePointerRests()
    {
        VirtualTime time;
        WatchedPointer pointer;
        GardenOverlayPanel panel(time, pointer);
        panel.setStageFrame(QRectF(100, 0, canvasWidth, 64));
        panel.orderFront();
        panel.gardenView()->update(evenGarden(3), {}, std::nullopt, false);
        pointer.point = QPointF(405, 50);
        panel.startPointerTracking();
        time.runDue();

        pointer.moveSilently(QPointF(505, 50));
        time.advance(1.0);
        // The once-a-second look finds the pointer has moved although nothing was told, and
        // switches to the faster slow-poll interval.
        QCOMPARE(pointer.reads, 2);
        QVERIFY(near(time.secondsUntilNext(), gardenIdlePollInterval));
        pointer.moveSilently(QPointF(205, 10));
        time.advance(gardenIdlePollInterval);
        QCOMPARE(pointer.reads, 3);
        QVERIFY(panel.gardenView()->swayByCell()[10] > 0);
        // Settled over the band: the fast polls run out two seconds after the last motion.
        pointer.moveSilently(QPointF(205, 40));
        double waited = 0;
        while (time.secondsUntilNext() < 0.5) {
            waited += time.secondsUntilNext();
            time.advance(time.secondsUntilNext());
            QVERIFY(waited < 10);
        }
        // The fast polls stop two seconds after the last change was seen; waiting also includes
        // the frames that settle the sway.
        QVERIFY(waited > 1.9 && waited < 3.0);
        QCOMPARE(panel.gardenView()->swayByCell()[10], 0.0);
        QVERIFY(near(time.secondsUntilNext(), 1.0));
        panel.stopPointerTracking();
        panel.orderOut();
    }

    void systemPointerIsReadInStageCoordinates()
    {
        const QScreen *screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        const QRect geometry = screen->geometry();
        // The real cursor is moved 300 from the left and 40 above the bottom of the primary
        // screen; QTRY_COMPARE waits because the move may not show at once.
        QCursor::setPos(geometry.left() + 300, geometry.top() + geometry.height() - 40);
        QTRY_COMPARE(QCursor::pos(), QPoint(geometry.left() + 300, geometry.top() + geometry.height() - 40));
        // 40 points above the bottom edge of the primary screen, y growing upward.
        QCOMPARE(PointerLocation::system().stagePosition(), QPointF(300, 40));
    }

    void reduceMotionPrecedence_data()
    {
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<int>("override"); // -1 none, 0 off, 1 on
        // Environment values "1" and "TRUE" count as on and "0" as off, and an explicit override
        // wins in both directions.
        QTest::addColumn<bool>("reduced");
        QTest::newRow("environment on") << QByteArray("1") << -1 << true;
        QTest::newRow("environment true") << QByteArray("TRUE") << -1 << true;
        QTest::newRow("environment off") << QByteArray("0") << -1 << false;
        QTest::newRow("override beats environment") << QByteArray("1") << 0 << false;
        QTest::newRow("override on") << QByteArray("off") << 1 << true;
    }

    void reduceMotionPrecedence()
    {
        QFETCH(QByteArray, environment);
        QFETCH(int, override);
        QFETCH(bool, reduced);
        // The variable is restored before QCOMPARE, because a failing QCOMPARE returns at once and
        // would skip the restore, leaving other tests with the changed value.
        const QByteArray saved = qgetenv("QUENMOSS_REDUCE_MOTION");
        qputenv("QUENMOSS_REDUCE_MOTION", environment);
        MotionPreference preference;
        if (override >= 0)
            preference.setOverride(override == 1);
        const bool result = preference.reduceMotion();
        if (saved.isNull())
            qunsetenv("QUENMOSS_REDUCE_MOTION");
        else
            qputenv("QUENMOSS_REDUCE_MOTION", saved);
        QCOMPARE(result, reduced);
    }

    void theLoopEndsWithThePanel()
    {
        VirtualTime time;
        FixedPointer pointer;
        auto panel = std::make_unique<GardenOverlayPanel>(time, pointer);
        panel->gardenView()->update(evenGarden(3), {}, std::nullopt, false);
        panel->gardenView()->update(evenGarden(4), {1}, std::nullopt, false);
        panel->startPointerTracking();
        // Two timers are pending: the growth frame from the second update and the pointer poll.
        QCOMPARE(time.pendingCount(), size_t(2));
        panel.reset();
        // Destroying the panel must cancel both, and advancing time afterwards checks that nothing
        // still fires.
        QCOMPARE(time.pendingCount(), size_t(0));
        time.advance(1);
    }
};

// QTEST_MAIN creates a GUI application here, needed for the screen and cursor used in
// systemPointerIsReadInStageCoordinates.
QTEST_MAIN(TestGardenCanvas)
#include "tst_gardencanvas.moc"
