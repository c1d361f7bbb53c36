/*
 * Tests the splash made when a task is completed. splashSeed folds a task id and a time into a
 * 64-bit seed, and gardenSplash uses that seed, a row of grass cells and an impact point to
 * produce landing positions in [0, 1] plus per-cell density increments. landingCellIndex maps a
 * position to one of 128 cells, and densityWeightedLandingPosition draws one position from a
 * SplitMix64 generator, favouring sparse cells. Fixed-value cases pin exact outputs bit for bit,
 * while loop cases check invariants and the statistical shape of the draws.
 */
#include "base/uuidtext.h"
#include "garden/completionsplash.h"

#include <QTest>

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <limits>
#include <numeric>

using namespace quenmoss;

namespace {

// Shared task id for every case; the dereference assumes the text parses.
const QUuid taskID = *parseUuidText("6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8");

// Builds count cells whose density is density(i) at index i, leaving other fields at their
// defaults; the default 128 is the cell count for which weighted draws apply.
std::vector<GardenCell> cellsWithDensities(const std::function<uint16_t(int)> &density, int count = 128)
{
    std::vector<GardenCell> cells(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        cells[static_cast<size_t>(i)].density = density(i);
    return cells;
}

// 128 cells, all of density 0.
std::vector<GardenCell> bareCells()
{
    return cellsWithDensities([](int) { return uint16_t(0); });
}

} // namespace

class TestCompletionSplash : public QObject {
    Q_OBJECT
private slots:
    void seedFoldsIdAndTimeBits()
    {
        // The two times differ only by a quarter second, so the fractional seconds feed the seed.
        QCOMPARE(splashSeed(taskID, Date{1767225600.0}), 0x8640A3F23A4E44EDULL);
        QCOMPARE(splashSeed(taskID, Date{1767225600.25}), 0x05E80947C8DF25ACULL);
        // The id is hashed in its upper-case form, however it was read.
        QCOMPARE(splashSeed(*parseUuidText("6f1c2a3b-4d5e-4f60-8172-93a4b5c6d7e8"), Date{1767225600.0}),
                 0x8640A3F23A4E44EDULL);
    }

    // A fixed splash over bare cells: near-impact droplets and the density-weighted last one.
    void bareGardenSplash()
    {
        const auto splash = gardenSplash(taskID, Date{1767225600.25}, bareCells(), 0.5);
        QCOMPARE(splash.randomSeed, 425600368703907244ULL);
        const std::vector<double> expected{0.4891931363429027, 0.5675776699386444, 0.4358432823284472,
                                           0.5483436649916328, 0.4330585299132095, 0.26465493955163455,
                                           0.2566749056753119, 0.45998030772315457, 0.5405905962453111,
                                           0.29990363202100845};
        // Doubles are compared exactly, so any change to the order of draws or to the arithmetic
        // changes this list.
        QCOMPARE(splash.landingPositions, expected);
        // One delta per hit cell, sorted by index, whose amount is the number of droplets landing
        // there; for example 0.4358 * 128 = 55.8 and 0.4331 * 128 = 55.4 both floor to cell 55,
        // giving {55, 2}.
        const std::vector<CellDensityDelta> deltas{{32, 1}, {33, 1}, {38, 1}, {55, 2}, {58, 1},
                                                   {62, 1}, {69, 1}, {70, 1}, {72, 1}};
        QVERIFY(splash.cellDeltas == deltas);
    }

    // Side splashes, near-impact droplets clamped at the left end and a weighted droplet
    // in the middle of the sequence, over uneven grass.
    void unevenGardenSplashNearTheLeftEdge()
    {
        // Densities cycle 0, 2, 4, 1, 3 along the strip, since (i * 7) % 5 gives those values for
        // i = 0..4.
        const auto cells = cellsWithDensities([](int i) { return uint16_t((i * 7) % 5); });
        const auto splash = gardenSplash(taskID, Date{1767225600.0}, cells, 0.05);
        QCOMPARE(splash.randomSeed, 9673912260347446509ULL);
        // Four droplets clamp to 0.0, and all of them land in cell 0, which yields the {0, 4}
        // delta; 0.0265 * 128 = 3.4 gives cell 3.
        const std::vector<double> expected{0.29735313896741294, 0.3803548155785222, 0.1510198819999905, 0.0,
                                           0.02654418159969178, 0.0, 0.7671209175167795, 0.0, 0.0,
                                           0.9787122504154459};
        QCOMPARE(splash.landingPositions, expected);
        const std::vector<CellDensityDelta> deltas{{0, 4}, {3, 1}, {19, 1}, {38, 1}, {48, 1}, {98, 1}, {125, 1}};
        QVERIFY(splash.cellDeltas == deltas);
    }

    // An impact outside [0, 1] must give the same splash as its clamped value; NaN and minus
    // infinity both clamp to 0.
    void impactIsClamped_data()
    {
        QTest::addColumn<double>("impact");
        QTest::addColumn<double>("clamped");
        QTest::newRow("left of the strip") << -0.3 << 0.0;
        QTest::newRow("right of the strip") << 1.7 << 1.0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.0;
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << 0.0;
    }
    void impactIsClamped()
    {
        QFETCH(double, impact);
        QFETCH(double, clamped);
        // Several times are used so that the equality does not hang on a single seed.
        for (double seconds : {1767225600.0, 1767225601.5, 1767225700.0}) {
            const auto splash = gardenSplash(taskID, Date{seconds}, bareCells(), impact);
            QVERIFY(splash == gardenSplash(taskID, Date{seconds}, bareCells(), clamped));
        }
    }

    // Over 400 splashes, impacts run from -0.05 to 0.95 in steps of 0.1 (k % 11 gives 0..10) and
    // times step by 0.37 s.
    void everySplashIsWellFormed()
    {
        const auto cells = cellsWithDensities([](int i) { return uint16_t(i % 3); });
        std::set<size_t> dropletCounts;
        for (int k = 0; k < 400; ++k) {
            const double impact = (k % 11) / 10.0 - 0.05;
            const auto splash = gardenSplash(taskID, Date{1767225600.0 + k * 0.37}, cells, impact);
            const auto &positions = splash.landingPositions;
            dropletCounts.insert(positions.size());
            // Each splash has between 6 and 10 droplets inclusive.
            QVERIFY(positions.size() >= 6 && positions.size() <= 10);
            std::map<int64_t, int> perCell;
            for (double p : positions) {
                QVERIFY(p >= 0.0 && p <= 1.0);
                // std::map keeps cell keys ascending, so walking it alongside the deltas checks
                // that they are sorted, unique and counted per cell.
                ++perCell[landingCellIndex(p)];
            }
            QCOMPARE(splash.cellDeltas.size(), perCell.size());
            int total = 0;
            auto expected = perCell.begin();
            for (const auto &delta : splash.cellDeltas) {
                QCOMPARE(delta.cellIndex, expected->first);
                QCOMPARE(int(delta.amount), expected->second);
                total += delta.amount;
                ++expected;
            }
            // The delta amounts add up to the number of droplets.
            QCOMPARE(size_t(total), positions.size());
        }
        // Each droplet count from 6 to 10 must actually occur.
        QCOMPARE(dropletCounts, (std::set<size_t>{6, 7, 8, 9, 10}));
    }

    void equalArgumentsGiveBitIdenticalSplashes()
    {
        const auto cells = cellsWithDensities([](int i) { return uint16_t(i % 4); });
        const auto first = gardenSplash(taskID, Date{1767225600.75}, cells, 0.3);
        const auto second = gardenSplash(taskID, Date{1767225600.75}, cells, 0.3);
        QVERIFY(first == second);
        // Moving the time by a quarter second must change the seed.
        QVERIFY(gardenSplash(taskID, Date{1767225600.5}, cells, 0.3).randomSeed != first.randomSeed);
    }

    // A position maps to floor(position * 128), except that the right end 1.0 maps to 127 instead
    // of 128.
    void landingCell_data()
    {
        QTest::addColumn<double>("position");
        QTest::addColumn<int>("cell");
        QTest::newRow("left end") << 0.0 << 0;
        QTest::newRow("just inside cell 0") << 1.0 / 128 - 1e-12 << 0;
        QTest::newRow("start of cell 1") << 1.0 / 128 << 1;
        QTest::newRow("middle") << 0.5 << 64;
        QTest::newRow("start of the last cell") << 127.0 / 128 << 127;
        QTest::newRow("right end belongs to the last cell") << 1.0 << 127;
    }
    void landingCell()
    {
        QFETCH(double, position);
        QFETCH(int, cell);
        QCOMPARE(landingCellIndex(position), cell);
    }

    // For any cell count other than 128, including zero, the weighted draw must reduce to exactly
    // one nextUnit call.
    void otherCellCountsMakeAPlainUnitDraw_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("none") << 0;
        QTest::newRow("127") << 127;
        QTest::newRow("129") << 129;
    }
    void otherCellCountsMakeAPlainUnitDraw()
    {
        QFETCH(int, count);
        const auto cells = cellsWithDensities([](int) { return uint16_t(0); }, count);
        SplitMix64 g(77), reference(77);
        QCOMPARE(densityWeightedLandingPosition(cells, g), reference.nextUnit());
        // Equal generators show that exactly one draw was consumed.
        QCOMPARE(g, reference);
    }

    // With 128 cells, each weighted draw advances the state by two increments, and the offset
    // within the chosen cell stays in [0.15, 0.85] up to rounding.
    void weightedPositionStaysInsideItsCell()
    {
        SplitMix64 g(5);
        const auto cells = bareCells();
        for (int k = 0; k < 2000; ++k) {
            const uint64_t before = g.state;
            const double p = densityWeightedLandingPosition(cells, g);
            QCOMPARE(g.state, before + 2 * SplitMix64::increment); // two draws
            const double inCell = p * 128 - std::floor(p * 128);
            QVERIFY(inCell >= 0.15 - 1e-9 && inCell <= 0.85 + 1e-9);
        }
    }

    // 25 600 draws over 128 bare cells average 200 per cell; the bounds 140..260 allow for
    // sampling noise.
    void bareCellsAreHitEvenly()
    {
        SplitMix64 g(11);
        const auto cells = bareCells();
        std::vector<int> hits(128, 0);
        for (int k = 0; k < 128 * 200; ++k)
            ++hits[static_cast<size_t>(landingCellIndex(densityWeightedLandingPosition(cells, g)))];
        for (int count : hits)
            QVERIFY2(count > 140 && count < 260, qPrintable(QString::number(count)));
    }

    // Weight 1 / (density + 1)^2: a bare cell is four times as likely as one of density 1.
    void sparseGrassIsPreferred()
    {
        // Bare cells have weight 1 and density-1 cells have weight 1/4, so the expected
        // bare-to-grown ratio is 4, checked to within 10 percent.
        SplitMix64 g(23);
        const auto cells = cellsWithDensities([](int i) { return uint16_t(i < 64 ? 0 : 1); });
        int bare = 0, grown = 0;
        for (int k = 0; k < 20000; ++k)
            (landingCellIndex(densityWeightedLandingPosition(cells, g)) < 64 ? bare : grown)++;
        const double ratio = double(bare) / grown;
        QVERIFY2(ratio > 3.6 && ratio < 4.4, qPrintable(QString::number(ratio)));
    }

    // A dense cell is nearly never chosen; its neighbours take the droplets.
    void denseCellIsAvoided()
    {
        // Only cell 0 is bare, and every other cell has weight 1 / 65536², so all 200 draws must
        // land in cell 0.
        SplitMix64 g(3);
        const auto cells = cellsWithDensities([](int i) { return uint16_t(i == 0 ? 0 : 65535); });
        for (int k = 0; k < 200; ++k)
            QCOMPARE(landingCellIndex(densityWeightedLandingPosition(cells, g)), 0);
    }
};

// Runs without a GUI; the moc include is needed because the Q_OBJECT class is defined in this
// .cpp.
QTEST_GUILESS_MAIN(TestCompletionSplash)
#include "tst_completionsplash.moc"
