/*
 * Qt Test cases for the stored garden state and its read-only snapshot. GardenState::empty builds
 * a 128-cell starting garden, and encoded and decoded convert state to pretty-printed JSON and
 * back; the tests fix the key set, number forms and refusal of malformed input. GardenSnapshot::of
 * copies the visible parts of a state, and coverage and flowersForCanvas compute from the
 * snapshot's cells and flowers. fullGarden provides one state holding every optional and extreme
 * value. malformedValuesAreRefused edits its encoded JSON through JSON pointers, so each refused
 * file differs from a valid one in one place.
 */
#include "base/checkedjson.h"
#include "base/uuidtext.h"
#include "garden/gardensnapshot.h"
#include "garden/gardenstate.h"

#include <QTest>

#include <limits>
#include <set>

using namespace quenmoss;

namespace {

// Largest 64-bit seed. It cannot be held exactly in a double, so it shows whether seeds keep all
// their digits through encoding.
constexpr uint64_t maxSeed = std::numeric_limits<uint64_t>::max();

// Builds distinct UUIDs from a number by zero-padding it to 12 digits in the last group; for
// example, 7 gives 00000000-0000-4000-8000-000000000007. The parse result is dereferenced, so the
// text must parse.
QUuid uuid(int n)
{
    return *parseUuidText(QString("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar('0')).toStdString());
}

// The cell index is n modulo 128, so any n gives a cell inside a 128-cell garden, and the
// appearance seed is n itself.
FlowerSpecimen flower(int n, const char *species, FlowerRarity rarity, double seconds)
{
    return FlowerSpecimen{.id = uuid(n),
                          .speciesID = species,
                          .rarity = rarity,
                          .cellIndex = n % 128,
                          .anchorInCell = 0.5,
                          .appearanceSeed = uint64_t(n),
                          .obtainedAt = Date{seconds},
                          .catalogVersion = 1};
}

// Every kind of value the file holds, with whole-second times so that a read gives back
// the same state.
GardenState fullGarden()
{
    GardenState state = GardenState::empty(Date{1767225600});
    state.totalCompletions = 42;
    // 65535 is the largest value a 16-bit density holds; one more is refused in the malformed
    // cases.
    state.cells[0].density = 65535;
    state.cells[0].lastWateredAt = Date{1767225000};
    // One seed at the maximum and one with only the top and bottom bits set cover both ends of the
    // unsigned range.
    state.cells[1].styleSeed = maxSeed;
    state.cells[2].styleSeed = 0x8000000000000001ULL;
    state.cells[127].density = 3;
    // A time far below zero; keysAreExactlyTheFieldNames checks its written form.
    state.cells[127].lastWateredAt = Date{-62135596800.0};
    state.flowers.push_back(flower(1, "five_petal", FlowerRarity::common, 1767220000));
    // One third has no exact binary form, so reading it back equal shows doubles are written with
    // full precision.
    state.flowers.push_back(FlowerSpecimen{.id = uuid(2),
                                           .speciesID = "retired_species",
                                           .rarity = FlowerRarity::mythic,
                                           .cellIndex = 127,
                                           .anchorInCell = 1.0 / 3.0,
                                           .appearanceSeed = maxSeed,
                                           .obtainedAt = Date{1767221111},
                                           .catalogVersion = 1});
    // The mythic counter sits at the largest int64, the edge that malformedValuesAreRefused probes
    // from above.
    state.pityState = FlowerPityState{0, 12, 99, std::numeric_limits<int64_t>::max()};

    // The positions include 0, 1, 0.30000000000000004 (which needs 17 significant digits) and
    // 5e-324, the smallest positive subnormal double. The cell deltas touch both end cells, 0 and
    // 127.
    PendingGardenEvent withFlower{.taskID = uuid(10),
                                  .completedAt = Date{1767225500},
                                  .impactNormalizedX = 0.1,
                                  .randomSeed = 0xFEDCBA9876543210ULL,
                                  .landingPositions = {0.0, 1.0, 0.30000000000000004, 5e-324},
                                  .cellDeltas = {{0, 2}, {38, 1}, {127, 1}},
                                  .preparedFlowerDrop = PreparedFlowerDrop{
                                      .specimen = flower(3, "iris", FlowerRarity::rare, 1767225500),
                                      .wasFlowerPity = true,
                                      .rarityPity = FlowerRarity::rare,
                                      .nextPityState = FlowerPityState{0, 0, 100, 300}},
                                  .nextPityState = FlowerPityState{0, 0, 100, 300},
                                  .flowerCatalogVersion = 1,
                                  .preparedAt = Date{1767225501}};
    // Same event without rarity pity, which should drop the rarityPity key. The specimen gets
    // uuid(4) so no two flower ids repeat.
    PendingGardenEvent withoutRarityPity = withFlower;
    withoutRarityPity.taskID = uuid(11);
    withoutRarityPity.randomSeed = 1;
    withoutRarityPity.preparedFlowerDrop->rarityPity.reset();
    withoutRarityPity.preparedFlowerDrop->specimen.id = uuid(4);
    // Same event with no prepared drop, which should drop the preparedFlowerDrop key, and with the
    // seed and impact at their maximum values.
    PendingGardenEvent withoutFlower = withFlower;
    withoutFlower.taskID = uuid(12);
    withoutFlower.randomSeed = maxSeed;
    withoutFlower.impactNormalizedX = 1.0;
    withoutFlower.preparedFlowerDrop.reset();
    state.pendingEvents = {withFlower, withoutRarityPity, withoutFlower};
    return state;
}

// Collects an object's top-level keys into a set, so comparisons ignore key order.
std::set<std::string> keysOf(const json::Json &object)
{
    std::set<std::string> keys;
    for (const auto &[key, value] : object.items())
        keys.insert(key);
    return keys;
}

} // namespace

class TestGardenModel : public QObject {
    Q_OBJECT
private slots:
    // A new garden has schema version 2, 128 bare and never-watered cells, no flowers or events,
    // zeroed counters and 128 different style seeds.
    void emptyGarden()
    {
        const auto state = GardenState::empty(Date{1767225600});
        QCOMPARE(state.schemaVersion, int64_t(2));
        QCOMPARE(state.totalCompletions, int64_t(0));
        QCOMPARE(state.cells.size(), size_t(128));
        QVERIFY(state.flowers.empty());
        QVERIFY(state.pendingEvents.empty());
        QCOMPARE(state.pityState, FlowerPityState{});
        QCOMPARE(state.savedAt, Date{1767225600});
        std::set<uint64_t> seeds;
        for (const auto &cell : state.cells) {
            QCOMPARE(cell.density, uint16_t(0));
            QVERIFY(!cell.lastWateredAt);
            seeds.insert(cell.styleSeed);
        }
        QCOMPARE(seeds.size(), size_t(128));
        // mix(0x3C6EF372FE94F82A + i): the first equals the second output of a generator seeded 0.
        QCOMPARE(state.cells[0].styleSeed, 0x6E789E6AA1B965F4ULL);
        QCOMPARE(state.cells[127].styleSeed, 0x88A32F63162D1170ULL);
        // The same in every new garden, whatever its save time.
        QCOMPARE(GardenState::empty(Date::distantPast()).cells, state.cells);
        state.validate();
    }

    // empty() returns the same object on every call (equal addresses), and that object equals a
    // snapshot of an empty state.
    void sharedEmptySnapshot()
    {
        const auto &empty = GardenSnapshot::empty();
        QCOMPARE(&empty, &GardenSnapshot::empty());
        QVERIFY(empty == GardenSnapshot::of(GardenState::empty(Date::distantPast())));
        QCOMPARE(empty.coverage(), 0.0);
        QVERIFY(empty.discoveries().empty());
        QVERIFY(empty.flowersForCanvas(stripFlowerLimit).empty());
    }

    void snapshotCopiesTheVisibleParts()
    {
        const auto state = fullGarden();
        const auto snapshot = GardenSnapshot::of(state);
        QCOMPARE(snapshot.totalCompletions, state.totalCompletions);
        QCOMPARE(snapshot.cells, state.cells);
        QCOMPARE(snapshot.flowers, state.flowers);
        QCOMPARE(snapshot.pityState, state.pityState);
    }

    // Coverage is watered cells divided by all cells. Zero cells give 0 rather than a division by
    // zero, and 5 of 10 give 0.5.
    void coverage_data()
    {
        QTest::addColumn<int>("cells");
        QTest::addColumn<int>("watered");
        QTest::addColumn<double>("coverage");
        QTest::newRow("no cells") << 0 << 0 << 0.0;
        QTest::newRow("bare") << 128 << 0 << 0.0;
        QTest::newRow("one cell") << 128 << 1 << 1.0 / 128;
        QTest::newRow("a quarter") << 128 << 32 << 0.25;
        QTest::newRow("all") << 128 << 128 << 1.0;
        QTest::newRow("other cell count") << 10 << 5 << 0.5;
    }
    void coverage()
    {
        QFETCH(int, cells);
        QFETCH(int, watered);
        QFETCH(double, coverage);
        GardenSnapshot snapshot;
        // 37 shares no factor with 128 or 10, so (i * 37) % cells hits a different cell for each i
        // below the count, and densities of 1 + i are never zero. With 0 cells the loop never
        // runs, so the modulo by zero is never reached.
        snapshot.cells.resize(static_cast<size_t>(cells));
        // Spread the watered cells so that neither end alone decides the count.
        for (int i = 0; i < watered; ++i)
            snapshot.cells[static_cast<size_t>((i * 37) % cells)].density = uint16_t(1 + i);
        QCOMPARE(snapshot.coverage(), coverage);
    }

    // Byte-for-byte means decoding gives an equal state and re-encoding that state gives the very
    // same text.
    void fullGardenRoundTripsByteForByte()
    {
        const auto state = fullGarden();
        state.validate();
        const std::string bytes = state.encoded();
        const auto readBack = GardenState::decoded(bytes);
        QVERIFY(readBack == state);
        QCOMPARE(readBack.encoded(), bytes);
        QCOMPARE(readBack.cells[1].styleSeed, maxSeed);
        QCOMPARE(readBack.cells[2].styleSeed, 0x8000000000000001ULL);
        QCOMPARE(readBack.flowers[1].anchorInCell, 1.0 / 3.0);
        QCOMPARE(readBack.pendingEvents[0].landingPositions[3], 5e-324);
        // Seeds are written with all their digits, never through a double.
        QVERIFY(bytes.find("\"styleSeed\": 18446744073709551615") != std::string::npos);
        QVERIFY(bytes.find("\"randomSeed\": 18446744073709551615") != std::string::npos);
        QVERIFY(bytes.find("\"appearanceSeed\": 18446744073709551615") != std::string::npos);
        // Pretty-printed with sorted keys: "cells" is the first key of the garden.
        QVERIFY(bytes.rfind("{\n  \"cells\": [\n    {\n      \"density\": 65535,", 0) == 0);
    }

    // Optional fields are written only when present: cell 1 has no lastWateredAt, event 1 has no
    // rarityPity, and event 2 has no preparedFlowerDrop. No extra keys appear anywhere.
    void keysAreExactlyTheFieldNames()
    {
        const auto object = json::parse(fullGarden().encoded());
        QCOMPARE(keysOf(object), (std::set<std::string>{"schemaVersion", "totalCompletions", "cells", "flowers",
                                                        "pityState", "pendingEvents", "savedAt"}));
        QCOMPARE(keysOf(object["cells"][0]), (std::set<std::string>{"density", "styleSeed", "lastWateredAt"}));
        QCOMPARE(keysOf(object["cells"][1]), (std::set<std::string>{"density", "styleSeed"}));
        QCOMPARE(keysOf(object["pityState"]),
                 (std::set<std::string>{"completionsWithoutFlower", "completionsWithoutRareOrBetter",
                                        "completionsWithoutEpicOrBetter", "completionsWithoutMythic"}));
        QCOMPARE(keysOf(object["flowers"][0]),
                 (std::set<std::string>{"id", "speciesID", "rarity", "cellIndex", "anchorInCell", "appearanceSeed",
                                        "obtainedAt", "catalogVersion"}));
        const std::set<std::string> eventKeys{"taskID", "completedAt", "impactNormalizedX", "randomSeed",
                                              "landingPositions", "cellDeltas", "preparedFlowerDrop",
                                              "nextPityState", "flowerCatalogVersion", "preparedAt"};
        const auto &events = object["pendingEvents"];
        QCOMPARE(keysOf(events[0]), eventKeys);
        QCOMPARE(keysOf(events[0]["cellDeltas"][0]), (std::set<std::string>{"cellIndex", "amount"}));
        QCOMPARE(keysOf(events[0]["preparedFlowerDrop"]),
                 (std::set<std::string>{"specimen", "wasFlowerPity", "rarityPity", "nextPityState"}));
        QCOMPARE(keysOf(events[1]["preparedFlowerDrop"]),
                 (std::set<std::string>{"specimen", "wasFlowerPity", "nextPityState"}));
        auto withoutDrop = eventKeys;
        withoutDrop.erase("preparedFlowerDrop");
        QCOMPARE(keysOf(events[2]), withoutDrop);
        // Values in their stored forms.
        QCOMPARE(object["flowers"][0]["rarity"].get<std::string>(), std::string("common"));
        QCOMPARE(object["flowers"][0]["id"].get<std::string>(), std::string("00000000-0000-4000-8000-000000000001"));
        QCOMPARE(events[0]["preparedFlowerDrop"]["rarityPity"].get<std::string>(), std::string("rare"));
        QCOMPARE(object["cells"][127]["lastWateredAt"].get<std::string>(), std::string("0001-01-01T00:00:00Z"));
        QCOMPARE(object["savedAt"].get<std::string>(), std::string("2026-01-01T00:00:00Z"));
    }

    // The fraction is dropped, not rounded: .9 still reads back as the lower whole second, and .25
    // likewise.
    void timesAreWrittenInWholeSeconds()
    {
        auto state = GardenState::empty(Date{1767225600.9});
        state.cells[5].lastWateredAt = Date{1767225601.25};
        const auto readBack = GardenState::decoded(state.encoded());
        QCOMPARE(readBack.savedAt, Date{1767225600});
        QCOMPARE(readBack.cells[5].lastWateredAt, std::optional(Date{1767225601}));
    }

    // Missing optional keys read back as absent, and unknown keys are ignored both at the top
    // level and inside an event. An integer 1 is accepted where a double is expected.
    void absentOptionalKeysReadAsAbsent()
    {
        const std::string text = R"({
          "schemaVersion": 2, "totalCompletions": 1, "savedAt": "2026-01-01T00:00:00Z",
          "cells": [{"density": 1, "styleSeed": 7}],
          "flowers": [],
          "pityState": {"completionsWithoutFlower": 1, "completionsWithoutRareOrBetter": 1,
                        "completionsWithoutEpicOrBetter": 1, "completionsWithoutMythic": 1},
          "pendingEvents": [{"taskID": "00000000-0000-4000-8000-000000000010",
                             "completedAt": "2026-01-01T00:00:00Z", "impactNormalizedX": 1,
                             "randomSeed": 9, "landingPositions": [0.5], "cellDeltas": [{"cellIndex": 64, "amount": 1}],
                             "nextPityState": {"completionsWithoutFlower": 2, "completionsWithoutRareOrBetter": 2,
                                               "completionsWithoutEpicOrBetter": 2, "completionsWithoutMythic": 2},
                             "flowerCatalogVersion": 1, "preparedAt": "2026-01-01T00:00:01Z",
                             "someFutureKey": true}],
          "someFutureKey": [1, 2]
        })";
        const auto state = GardenState::decoded(text);
        QCOMPARE(state.cells.size(), size_t(1));
        QVERIFY(!state.cells[0].lastWateredAt);
        QCOMPARE(state.cells[0].styleSeed, uint64_t(7));
        QCOMPARE(state.pendingEvents.size(), size_t(1));
        QVERIFY(!state.pendingEvents[0].preparedFlowerDrop);
        QCOMPARE(state.pendingEvents[0].impactNormalizedX, 1.0);
        QVERIFY(state.pendingEvents[0].cellDeltas == (std::vector<CellDensityDelta>{{64, 1}}));
    }

    // Each row patches one place in the valid encoded garden. The rows cover out-of-range and
    // fractional numbers, wrong JSON types, rarity names in the wrong spelling or case, missing
    // required keys, and times that are not whole seconds in Z form.
    void malformedValuesAreRefused_data()
    {
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<QString>("replacement"); // empty: remove the key
        QTest::newRow("negative seed") << "/cells/0/styleSeed" << "-1";
        QTest::newRow("seed as a fraction") << "/cells/0/styleSeed" << "1.5";
        QTest::newRow("seed above 64 bits") << "/pendingEvents/0/randomSeed" << "18446744073709551616";
        QTest::newRow("seed as text") << "/flowers/0/appearanceSeed" << "\"12\"";
        QTest::newRow("density above 16 bits") << "/cells/0/density" << "65536";
        QTest::newRow("unknown rarity") << "/flowers/0/rarity" << "\"legendary\"";
        QTest::newRow("unknown rarity pity") << "/pendingEvents/0/preparedFlowerDrop/rarityPity" << "\"Rare\"";
        QTest::newRow("missing saved time") << "/savedAt" << "";
        QTest::newRow("missing cells") << "/cells" << "";
        QTest::newRow("missing pity counter") << "/pityState/completionsWithoutMythic" << "";
        QTest::newRow("missing specimen") << "/pendingEvents/0/preparedFlowerDrop/specimen" << "";
        QTest::newRow("time with a fraction") << "/savedAt" << "\"2026-01-01T00:00:00.5Z\"";
        QTest::newRow("time with an offset") << "/pendingEvents/0/preparedAt" << "\"2026-01-01T00:00:00+01:00\"";
        QTest::newRow("task id not a UUID") << "/pendingEvents/0/taskID" << "\"task-1\"";
        QTest::newRow("positions not a list") << "/pendingEvents/0/landingPositions" << "0.5";
        QTest::newRow("position as text") << "/pendingEvents/0/landingPositions/0" << "\"0.5\"";
        QTest::newRow("cells not a list") << "/cells" << "{}";
        QTest::newRow("counter above int64") << "/pityState/completionsWithoutFlower" << "9223372036854775808";
        QTest::newRow("flag as number") << "/pendingEvents/0/preparedFlowerDrop/wasFlowerPity" << "1";
    }
    void malformedValuesAreRefused()
    {
        QFETCH(QString, pointer);
        QFETCH(QString, replacement);
        auto object = json::parse(fullGarden().encoded());
        const json::Json::json_pointer path(pointer.toStdString());
        // An empty replacement erases the last pointer token from its parent object; anything else
        // is parsed as JSON and written at the pointer.
        if (replacement.isEmpty())
            object[path.parent_pointer()].erase(path.back());
        else
            object[path] = json::parse(replacement.toStdString());
        // Every refusal must surface as JsonFormatError specifically, not as any other exception
        // or as a partly read state.
        QVERIFY_THROWS_EXCEPTION(json::JsonFormatError, GardenState::decoded(json::dumpPretty(object)));
    }

    void notJsonIsRefused()
    {
        // Text that is not JSON, an array instead of an object, and empty input are refused with
        // the same error type.
        QVERIFY_THROWS_EXCEPTION(json::JsonFormatError, GardenState::decoded("garden"));
        QVERIFY_THROWS_EXCEPTION(json::JsonFormatError, GardenState::decoded("[]"));
        QVERIFY_THROWS_EXCEPTION(json::JsonFormatError, GardenState::decoded(""));
    }

    void canvasTakesAllFlowersUpToTheLimit_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("none") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("exactly the limit") << 192;
    }
    // At or below the limit, the result is the stored list unchanged, in stored order, even though
    // the list mixes rarities, species and times.
    void canvasTakesAllFlowersUpToTheLimit()
    {
        QFETCH(int, count);
        GardenSnapshot snapshot;
        // Stored order deliberately unlike any sorting: older and commoner flowers first and last.
        for (int i = 0; i < count; ++i)
            snapshot.flowers.push_back(flower(i, i % 2 ? "daisy" : "iris",
                                              allFlowerRarities[static_cast<size_t>(i % 5)], 1000.0 - (i % 7)));
        QCOMPARE(snapshot.flowersForCanvas(192), snapshot.flowers);
    }

    // 200 flowers of three species: each species keeps its latest flower, then the rarest
    // and newest of the others fill the room; the oldest common flowers drop out.
    void canvasOverTheLimitKeepsEverySpecies()
    {
        // Indices 0 to 39 are common and the rest rare. Times rise with the index, so a higher
        // index is newer.
        GardenSnapshot snapshot;
        const char *species[] = {"five_petal", "lavender", "moonflower"};
        for (int i = 0; i < 200; ++i)
            snapshot.flowers.push_back(flower(i, species[i % 3], i < 40 ? FlowerRarity::common : FlowerRarity::rare,
                                              1000.0 + i));
        const auto chosen = snapshot.flowersForCanvas(192);
        QCOMPARE(chosen.size(), size_t(192));
        std::set<QUuid> heads;
        for (int k = 0; k < 3; ++k)
            heads.insert(chosen[static_cast<size_t>(k)].id);
        // 197, 198 and 199 are the newest moonflower, five_petal and lavender (index modulo 3 is
        // 2, 0 and 1).
        QCOMPARE(heads, (std::set<QUuid>{uuid(197), uuid(198), uuid(199)}));
        std::vector<QUuid> rest;
        for (size_t k = 3; k < chosen.size(); ++k)
            rest.push_back(chosen[k].id);
        std::vector<QUuid> expected;
        // The 189 remaining places hold the 157 rare flowers from 196 down to 40, then the 32
        // commons from 39 down to 8; commons 0 to 7, the oldest, are left out.
        for (int i = 196; i >= 8; --i) // rare ones newest first, then the newest commons
            expected.push_back(uuid(i));
        QCOMPARE(rest, expected);
    }

    // With a limit of 4, the two species heads come first, then the rare irises in id order; the
    // common daisy 6 no longer fits.
    void canvasTiesAreBrokenByTimeThenId()
    {
        GardenSnapshot snapshot;
        // The latest daisy is the earliest stored among equal times.
        snapshot.flowers.push_back(flower(5, "daisy", FlowerRarity::common, 2000));
        snapshot.flowers.push_back(flower(6, "daisy", FlowerRarity::common, 2000));
        // Equal rarity and time: upper-case id text ascending.
        auto high = flower(9, "iris", FlowerRarity::rare, 1500);
        high.id = *parseUuidText("ffffffff-0000-4000-8000-000000000000");
        auto low = flower(8, "iris", FlowerRarity::rare, 1500);
        low.id = *parseUuidText("aaaaaaaa-0000-4000-8000-000000000000");
        auto newestIris = flower(7, "iris", FlowerRarity::rare, 1900);
        snapshot.flowers.push_back(high);
        snapshot.flowers.push_back(low);
        snapshot.flowers.push_back(newestIris);
        const auto chosen = snapshot.flowersForCanvas(4);
        QCOMPARE(chosen.size(), size_t(4));
        QCOMPARE((std::set<QUuid>{chosen[0].id, chosen[1].id}), (std::set<QUuid>{uuid(5), newestIris.id}));
        QCOMPARE(chosen[2].id, low.id);  // rare before the common daisy 6
        QCOMPARE(chosen[3].id, high.id);
    }

    // With three species but room for fewer, the result holds exactly as many flowers as the limit
    // allows; zero and negative limits give none.
    void canvasLimitBelowTheNumberOfSpecies_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("expected");
        QTest::newRow("two of three species") << 2 << 2;
        QTest::newRow("zero") << 0 << 0;
        QTest::newRow("negative") << -1 << 0;
    }
    void canvasLimitBelowTheNumberOfSpecies()
    {
        QFETCH(int, limit);
        QFETCH(int, expected);
        GardenSnapshot snapshot;
        snapshot.flowers = {flower(1, "daisy", FlowerRarity::common, 10), flower(2, "iris", FlowerRarity::rare, 20),
                            flower(3, "lavender", FlowerRarity::rare, 30), flower(4, "daisy", FlowerRarity::common, 5)};
        const auto chosen = snapshot.flowersForCanvas(limit);
        QCOMPARE(chosen.size(), size_t(expected));
        // Flower 4 is the older daisy, so it must never take a place while a species' latest
        // flower is still left out.
        for (const auto &specimen : chosen)
            QVERIFY(specimen.id != uuid(4)); // never an older flower of a species before the latest ones
    }
};

QTEST_GUILESS_MAIN(TestGardenModel)
#include "tst_gardenmodel.moc"
