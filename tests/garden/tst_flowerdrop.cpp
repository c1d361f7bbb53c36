/*
 * Qt Test cases that pin the flower drop rules: the standard policy constants, how pity counters
 * advance and saturate, the single weighted rarity draw, and the full result of
 * FlowerDropDecision::decide for a given seed, splash positions and counters. Most cases compare
 * against recorded species, ids, cells and anchors for fixed seeds. Any change to the order or
 * number of random draws inside decide therefore fails here. The helpers below hold the obtain
 * time and catalogue version constant, so only seed, positions, counters, catalogue and policy
 * vary between cases.
 */
#include "base/uuidtext.h"
#include "garden/flowerdroppolicy.h"

#include <QTest>

#include <limits>

using namespace quenmoss;

// These declarations let QTest data columns carry these types and let QFETCH read them back.
Q_DECLARE_METATYPE(quenmoss::FlowerPityState)
Q_DECLARE_METATYPE(std::optional<quenmoss::FlowerRarity>)
Q_DECLARE_METATYPE(quenmoss::FlowerRarity)

namespace {

// Largest counter value, used to show that advancing saturates at the top instead of wrapping to a
// negative number.
constexpr int64_t maxCount = std::numeric_limits<int64_t>::max();

// Landing positions of a real splash; 0 appears among them.
const std::vector<double> splashPositions{0.29735313896741294, 0.3803548155785222, 0.1510198819999905, 0.0,
                                          0.02654418159969178};

// Takes the counters in the order flower, rare, epic, mythic; the rarity counters default to 0, so
// pity(8) sets only the flower counter.
FlowerPityState pity(int64_t flower, int64_t rare = 0, int64_t epic = 0, int64_t mythic = 0)
{
    return FlowerPityState{flower, rare, epic, mythic};
}

// Holds the obtain time and catalogue version 1 fixed. The result therefore depends only on seed,
// positions, counters, catalogue and the optional policy, which is passed on as nullopt unless a
// case supplies one.
FlowerDropDecision decide(uint64_t seed, const std::vector<double> &positions, const FlowerPityState &counters,
                          const std::vector<FlowerSpeciesDefinition> &catalog = FlowerSpeciesDefinition::catalog(),
                          const std::optional<FlowerDropPolicy> &policy = std::nullopt)
{
    return FlowerDropDecision::decide(seed, positions, counters, Date{1767225600}, 1, catalog, policy);
}

} // namespace

class TestFlowerDrop : public QObject {
    Q_OBJECT
private slots:
    // The five standard weights sum to exactly 1.0 (0.40 + 0.32 + 0.20 + 0.07 + 0.01).
    void standardPolicy()
    {
        const auto &policy = FlowerDropPolicy::standard();
        QCOMPARE(policy.bloomProbability, 0.10);
        QCOMPARE(policy.flowerPityThreshold, int64_t(8));
        QCOMPARE(policy.rarePityThreshold, std::optional<int64_t>(30));
        QCOMPARE(policy.epicPityThreshold, std::optional<int64_t>(100));
        QCOMPARE(policy.mythicPityThreshold, std::optional<int64_t>(300));
        QCOMPARE(policy.rarityWeights.size(), size_t(5));
        QCOMPARE(policy.rarityWeights.at(FlowerRarity::common), 0.40);
        QCOMPARE(policy.rarityWeights.at(FlowerRarity::uncommon), 0.32);
        QCOMPARE(policy.rarityWeights.at(FlowerRarity::rare), 0.20);
        QCOMPARE(policy.rarityWeights.at(FlowerRarity::epic), 0.07);
        QCOMPARE(policy.rarityWeights.at(FlowerRarity::mythic), 0.01);
    }

    // Every row starts from pity(3, 20, 50, 200). Opening a flower resets the flower counter and
    // each rarity counter whose tier the opened rarity reaches, and adds one to the others. For
    // example, rare resets the rare-or-better counter but takes epic from 50 to 51. Common and
    // uncommon reset only the flower counter, and no flower adds one everywhere.
    void pityAdvance_data()
    {
        QTest::addColumn<FlowerPityState>("before");
        QTest::addColumn<std::optional<FlowerRarity>>("opened");
        QTest::addColumn<FlowerPityState>("after");
        const auto start = pity(3, 20, 50, 200);
        QTest::newRow("none") << start << std::optional<FlowerRarity>() << pity(4, 21, 51, 201);
        QTest::newRow("common") << start << std::optional(FlowerRarity::common) << pity(0, 21, 51, 201);
        QTest::newRow("uncommon") << start << std::optional(FlowerRarity::uncommon) << pity(0, 21, 51, 201);
        QTest::newRow("rare") << start << std::optional(FlowerRarity::rare) << pity(0, 0, 51, 201);
        QTest::newRow("epic") << start << std::optional(FlowerRarity::epic) << pity(0, 0, 0, 201);
        QTest::newRow("mythic") << start << std::optional(FlowerRarity::mythic) << pity(0, 0, 0, 0);
        // Near the top: maxCount stays maxCount, maxCount - 1 reaches maxCount and stops, and 0
        // still becomes 1.
        QTest::newRow("none saturates") << pity(maxCount, maxCount - 1, maxCount, 0) << std::optional<FlowerRarity>()
                                        << pity(maxCount, maxCount, maxCount, 1);
        // Common resets only the flower counter; the other counters sit at maxCount and stay there
        // instead of overflowing.
        QTest::newRow("common saturates the rest") << pity(maxCount, maxCount, maxCount, maxCount)
                                                   << std::optional(FlowerRarity::common)
                                                   << pity(0, maxCount, maxCount, maxCount);
    }
    void pityAdvance()
    {
        QFETCH(FlowerPityState, before);
        QFETCH(std::optional<FlowerRarity>, opened);
        QFETCH(FlowerPityState, after);
        QCOMPARE(before.advanced(opened), after);
    }

    // First unit draws: seed 0 about 0.8833, 1 about 0.5666, 3 about 0.1135, 44 about 0.9815,
    // 191 about 0.99035.
    void weightedRoll_data()
    {
        using Weights = std::map<FlowerRarity, double>;
        QTest::addColumn<quint64>("seed");
        QTest::addColumn<Weights>("weights");
        QTest::addColumn<FlowerRarity>("rarity");
        const Weights standard = FlowerDropPolicy::standard().rarityWeights;
        QTest::newRow("standard, high draw") << quint64(0) << standard << FlowerRarity::rare;
        QTest::newRow("standard, low draw") << quint64(3) << standard << FlowerRarity::common;
        QTest::newRow("standard, uncommon") << quint64(1) << standard << FlowerRarity::uncommon;
        QTest::newRow("standard, epic") << quint64(44) << standard << FlowerRarity::epic;
        QTest::newRow("standard, mythic") << quint64(191) << standard << FlowerRarity::mythic;
        // With no weights at all the roll still answers common.
        QTest::newRow("empty map") << quint64(0) << Weights{} << FlowerRarity::common;
        // These weights add up to only 0.3, so 0.8833 is never covered. Rare is both the last key
        // and the largest weight here.
        QTest::newRow("weights too small: highest weighted") << quint64(0)
                                                             << Weights{{FlowerRarity::uncommon, 0.1}, {FlowerRarity::rare, 0.2}}
                                                             << FlowerRarity::rare;
        // The draw 0.8833 is at most the single weight 0.9, so the only weighted rarity is
        // returned.
        QTest::newRow("unweighted rarity reached at or below 0")
            << quint64(0) << Weights{{FlowerRarity::common, 0.9}} << FlowerRarity::common;
        // Common alone reaches 0.5, which is below 0.8833; adding epic's 0.5 reaches 1.0, so epic
        // is chosen and the absent uncommon and rare are passed over.
        QTest::newRow("skips to the first weighted rarity that covers the draw")
            << quint64(0) << Weights{{FlowerRarity::common, 0.5}, {FlowerRarity::epic, 0.5}} << FlowerRarity::epic;
    }
    void weightedRoll()
    {
        using Weights = std::map<FlowerRarity, double>;
        QFETCH(quint64, seed);
        QFETCH(Weights, weights);
        QFETCH(FlowerRarity, rarity);
        SplitMix64 g(seed);
        QCOMPARE(rollRarity(weights, g), rarity);
        // The state moved by exactly one increment for every row, including the empty map, so
        // rollRarity consumes one draw whatever the weights.
        QCOMPARE(g.state, seed + SplitMix64::increment); // exactly one draw
    }

    // Seven is one below the standard flower threshold of 8, so only the bloom draw could open a
    // flower. With no drop, every counter rises by one, as in the none row of pityAdvance.
    void noBloomRaisesEveryCounter()
    {
        // Seed 0 with 7 completions without a flower: the bloom draw (about 0.53) fails.
        const auto decision = decide(0, splashPositions, pity(7, 8, 9, 10));
        QVERIFY(!decision.preparedDrop);
        QCOMPARE(decision.nextPityState, pity(8, 9, 10, 11));
    }

    // Seed 12 passes the bloom draw while the flower counter is still 7, so this drop is not
    // flower pity. With all rarity counters at 0, no rarity pity applies either.
    void bloomDrawOpensWithoutFlowerPity()
    {
        const auto decision = decide(12, splashPositions, pity(7));
        QVERIFY(decision.preparedDrop);
        const auto &drop = *decision.preparedDrop;
        QVERIFY(!drop.wasFlowerPity);
        QVERIFY(!drop.rarityPity);
        QCOMPARE(drop.specimen.speciesID, FlowerSpeciesID("marigold"));
        QCOMPARE(drop.specimen.rarity, FlowerRarity::uncommon);
        // Id, cell, anchor and appearance seed are recorded outputs for seed 12; they move if any
        // draw before them is added, removed or reordered.
        QCOMPARE(uuidText(drop.specimen.id), std::string("57CED5AD-1C0B-0842-539C-C323DB3C718F"));
        QCOMPARE(drop.specimen.cellIndex, int64_t(38));
        QCOMPARE(drop.specimen.anchorInCell, 0.08);
        QCOMPARE(drop.specimen.appearanceSeed, 18042810878181504121ULL);
        // Uncommon resets only the flower counter, so pity(7, 0, 0, 0) becomes pity(0, 1, 1, 1),
        // and the decision carries the drop's counters unchanged.
        QCOMPARE(drop.nextPityState, pity(0, 1, 1, 1));
        QCOMPARE(decision.nextPityState, drop.nextPityState);
    }

    // Each pity that is reached skips a draw, so the later draws (species, place) shift.
    void pityPathsDecideTheDraws_data()
    {
        QTest::addColumn<FlowerPityState>("counters");
        QTest::addColumn<std::vector<double>>("positions");
        QTest::addColumn<QString>("species");
        QTest::addColumn<std::optional<FlowerRarity>>("rarityPity");
        QTest::addColumn<qint64>("cellIndex");
        QTest::addColumn<double>("anchor");
        // A flower counter of 8 is enough, so the threshold is reached at equality; 9 in the next
        // row behaves the same.
        QTest::newRow("flower pity, rarity rolled")
            << pity(8) << splashPositions << "clover_bloom" << std::optional<FlowerRarity>() << qint64(0) << 0.08;
        QTest::newRow("flower pity above the threshold")
            << pity(9) << splashPositions << "clover_bloom" << std::optional<FlowerRarity>() << qint64(0) << 0.08;
        // Rare (30) and mythic (300) are both at their thresholds, and the highest rarity reached
        // is the one forced.
        QTest::newRow("mythic wins over rare") << pity(8, 30, 0, 300) << splashPositions << "starlight_epiphyllum"
                                               << std::optional(FlowerRarity::mythic) << qint64(38) << 0.08;
        // Rare and epic are both reached, and epic is forced.
        QTest::newRow("epic pity") << pity(8, 30, 100, 0) << splashPositions << "moonflower"
                                   << std::optional(FlowerRarity::epic) << qint64(38) << 0.08;
        // Each rarity counter is one short, so the rarity is rolled and the result matches plain
        // pity(8).
        QTest::newRow("one below every threshold")
            << pity(8, 29, 99, 299) << splashPositions << "clover_bloom" << std::optional<FlowerRarity>() << qint64(0)
            << 0.08;
        // With an empty list the place comes from a draw. The recorded unit value maps to cell 55
        // with the anchor 0.8684… kept as is.
        QTest::newRow("no positions: place from the draw's unit value")
            << pity(8) << std::vector<double>{} << "clover_bloom" << std::optional<FlowerRarity>() << qint64(55)
            << 0.8684065774216378;
        // A landing at 0 gives cell 0 with anchor 0.08, and a landing at 1 gives the last cell 127
        // with anchor 0.92 rather than a cell past the end.
        QTest::newRow("position 0") << pity(8) << std::vector<double>{0.0} << "clover_bloom"
                                    << std::optional<FlowerRarity>() << qint64(0) << 0.08;
        QTest::newRow("position 1") << pity(8) << std::vector<double>{1.0} << "clover_bloom"
                                    << std::optional<FlowerRarity>() << qint64(127) << 0.92;
    }
    void pityPathsDecideTheDraws()
    {
        QFETCH(FlowerPityState, counters);
        QFETCH(std::vector<double>, positions);
        QFETCH(QString, species);
        QFETCH(std::optional<FlowerRarity>, rarityPity);
        QFETCH(qint64, cellIndex);
        QFETCH(double, anchor);
        // Every row uses seed 0, so differences in species and place come only from which pity
        // paths skip draws.
        const auto decision = decide(0, positions, counters);
        QVERIFY(decision.preparedDrop);
        const auto &drop = *decision.preparedDrop;
        QVERIFY(drop.wasFlowerPity);
        QCOMPARE(drop.rarityPity, rarityPity);
        QCOMPARE(QString::fromStdString(drop.specimen.speciesID.rawValue), species);
        QCOMPARE(drop.specimen.cellIndex, cellIndex);
        QCOMPARE(drop.specimen.anchorInCell, anchor);
        // Identity and look come from the drop seed alone.
        QCOMPARE(uuidText(drop.specimen.id), std::string("1B6AA67C-3D65-E60D-0230-6F463088C108"));
        QCOMPARE(drop.specimen.appearanceSeed, 4712333424575361105ULL);
        QCOMPARE(drop.specimen.obtainedAt, Date{1767225600});
        QCOMPARE(drop.specimen.catalogVersion, int64_t(1));
        // The drop's counters equal advancing the input by the rarity the specimen actually
        // received.
        QCOMPARE(drop.nextPityState, counters.advanced(drop.specimen.rarity));
        QCOMPARE(decision.nextPityState, drop.nextPityState);
    }

    // Seed 1 with no positions rolls rare: pity(8) advanced by rare gives pity(0, 0, 1, 1),
    // because the rare counter resets while epic and mythic go up.
    void anotherSeedGivesAnotherFlower()
    {
        const auto decision = decide(1, {}, pity(8));
        QVERIFY(decision.preparedDrop);
        QCOMPARE(decision.preparedDrop->specimen.speciesID, FlowerSpeciesID("iris"));
        QCOMPARE(uuidText(decision.preparedDrop->specimen.id), std::string("EC64C25F-19E0-B76D-9DCA-F65D3F807683"));
        QCOMPARE(decision.preparedDrop->specimen.cellIndex, int64_t(45));
        QCOMPARE(decision.preparedDrop->specimen.anchorInCell, 0.2242251736958707);
        QCOMPARE(decision.nextPityState, pity(0, 0, 1, 1));
    }

    // Seeds with the top bit set exercise the full unsigned range, and the second seed differs
    // from the first only in its lowest two bits.
    void equalArgumentsGiveEqualDecisions()
    {
        const auto first = decide(0x8000000000000001ULL, splashPositions, pity(8, 5, 5, 5));
        const auto second = decide(0x8000000000000001ULL, splashPositions, pity(8, 5, 5, 5));
        QVERIFY(first == second);
        const auto other = decide(0x8000000000000002ULL, splashPositions, pity(8, 5, 5, 5));
        QVERIFY(first.preparedDrop->specimen.id != other.preparedDrop->specimen.id);
        // The catalogue version is part of the drop seed.
        const auto otherVersion =
            FlowerDropDecision::decide(0x8000000000000001ULL, splashPositions, pity(8, 5, 5, 5), Date{1767225600}, 2,
                                       FlowerSpeciesDefinition::catalog());
        QVERIFY(first.preparedDrop->specimen.id != otherVersion.preparedDrop->specimen.id);
        QCOMPARE(otherVersion.preparedDrop->specimen.catalogVersion, int64_t(2));
    }

    // Every counter is past its threshold, yet with no catalogue rows nothing opens; the counters
    // then advance as for no flower, each one up by one.
    void emptyCatalogueOpensNothing()
    {
        const auto decision = decide(0, splashPositions, pity(8, 30, 100, 300), {});
        QVERIFY(!decision.preparedDrop);
        QCOMPARE(decision.nextPityState, pity(9, 31, 101, 301));
    }

    // With no row of the chosen rarity the species comes from all rows, and the flower
    // takes that row's rarity, also for the counters.
    void missingRarityFallsBackToWholeCatalogue()
    {
        // A one-row catalogue whose single entry the asserts show is starlight_epiphyllum, a
        // mythic species.
        const std::vector<FlowerSpeciesDefinition> catalog{FlowerSpeciesDefinition::catalog()[15]};
        // Rare pity at 30 forces rare. No rare row exists, so the species falls back to the mythic
        // row, and advancing by mythic resets all four counters.
        const auto decision = decide(0, splashPositions, pity(8, 30, 0, 0), catalog);
        QVERIFY(decision.preparedDrop);
        QCOMPARE(decision.preparedDrop->rarityPity, std::optional(FlowerRarity::rare));
        QCOMPARE(decision.preparedDrop->specimen.speciesID, FlowerSpeciesID("starlight_epiphyllum"));
        QCOMPARE(decision.preparedDrop->specimen.rarity, FlowerRarity::mythic);
        QCOMPARE(decision.nextPityState, pity(0, 0, 0, 0));
    }

    // A bloom probability of 1.0 opens a flower even with the flower counter at 0. Clearing the
    // thresholds stops counters of 1000 from forcing a rarity, and the only weight, epic, decides
    // the roll.
    void policyOverrideIsUsed()
    {
        FlowerDropPolicy always = FlowerDropPolicy::standard();
        always.bloomProbability = 1.0;
        always.rarePityThreshold.reset();
        always.epicPityThreshold.reset();
        always.mythicPityThreshold.reset();
        always.rarityWeights = {{FlowerRarity::epic, 1.0}};
        const auto decision = decide(0, splashPositions, pity(0, 1000, 1000, 1000), FlowerSpeciesDefinition::catalog(), always);
        QVERIFY(decision.preparedDrop);
        QVERIFY(!decision.preparedDrop->wasFlowerPity);
        QVERIFY(!decision.preparedDrop->rarityPity);
        QCOMPARE(decision.preparedDrop->specimen.rarity, FlowerRarity::epic);
    }

    // The id depends only on the seed: equal seeds give equal ids, and seeds 0 and 1 differ.
    void deterministicIdOfSeedZero()
    {
        QCOMPARE(uuidText(FlowerSpecimen::deterministicID(0)), std::string("B9104153-D1D0-C3A2-9A2B-92267E639799"));
        QCOMPARE(FlowerSpecimen::deterministicID(0), FlowerSpecimen::deterministicID(0));
        QVERIFY(FlowerSpecimen::deterministicID(0) != FlowerSpecimen::deterministicID(1));
    }
};

QTEST_GUILESS_MAIN(TestFlowerDrop)
#include "tst_flowerdrop.moc"
