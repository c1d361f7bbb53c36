/*
 * Checks that garden states are validated, and that validation errors read and compare as
 * expected. The fixtures build one garden that passes validation. Each data row holds a Change
 * lambda that edits a fresh copy of that garden. The row then expects validate to return normally,
 * or to throw an error whose what() text equals a given error's text. Rows that break two things
 * at once pin the order of the checks: schema, cell count, event count, flowers, then each event
 * in turn. Within an event, its own fields come first, then its deltas, then its prepared flower.
 */
#include "base/uuidtext.h"
#include "garden/gardenstate.h"
#include "garden/gardenstatevalidationerror.h"

#include <QTest>

#include <functional>
#include <limits>

using namespace quenmoss;

namespace {

using Error = GardenStateValidationError;

// Builds a distinct UUID from n by placing n, zero-padded to 12 decimal digits, in the last group.
// For example, 7 becomes 00000000-0000-4000-8000-000000000007. The result is dereferenced
// directly, so the text must parse; the tests only pass small non-negative n.
QUuid uuid(int n)
{
    return *parseUuidText(QString("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar('0')).toStdString());
}

// Makes a flower that every flower check below accepts: cell 10 lies within 0..127, the anchor of
// 0.5 lies within [0, 1], the species is non-empty and the catalogue version is not 0. Only the id
// depends on n.
FlowerSpecimen soundFlower(int n)
{
    return FlowerSpecimen{.id = uuid(n), .speciesID = "daisy", .rarity = FlowerRarity::common, .cellIndex = 10,
                          .anchorInCell = 0.5, .appearanceSeed = 1, .obtainedAt = Date{1767225600}, .catalogVersion = 1};
}

// Makes an event that every event check accepts: impact and landing position inside [0, 1], one
// delta of amount 1 at cell 64, catalogue version 1, and no prepared flower. Only the task id
// depends on n.
PendingGardenEvent soundEvent(int n)
{
    return PendingGardenEvent{.taskID = uuid(n),
                              .completedAt = Date{1767225600},
                              .impactNormalizedX = 0.5,
                              .randomSeed = 3,
                              .landingPositions = {0.5},
                              .cellDeltas = {{64, 1}},
                              .preparedFlowerDrop = std::nullopt,
                              .nextPityState = {},
                              .flowerCatalogVersion = 1,
                              .preparedAt = Date{1767225600}};
}

// A sound garden with two flowers and two pending events, one of them with a flower.
GardenState soundGarden()
{
    // The error rows expect 127 cells after one pop_back and 129 after one push_back, so this
    // empty state holds 128 cells and a supported schema.
    auto state = GardenState::empty(Date{1767225600});
    state.flowers = {soundFlower(1), soundFlower(2)};
    // Events use ids 20 and 21, and the prepared flower uses id 3, apart from flower ids 1 and 2,
    // so each expected error names exactly which item failed.
    auto withFlower = soundEvent(21);
    withFlower.preparedFlowerDrop = PreparedFlowerDrop{
        .specimen = soundFlower(3), .wasFlowerPity = false, .rarityPity = std::nullopt, .nextPityState = {}};
    state.pendingEvents = {soundEvent(20), withFlower};
    return state;
}

using Change = std::function<void(GardenState &)>;

} // namespace

// Registers the std::function type so QTest data columns can carry Change values.
Q_DECLARE_METATYPE(Change)

class TestGardenValidation : public QObject {
    Q_OBJECT
private slots:
    // Each row reads the error's what() text at data time. Negative values and the largest int64
    // show that numbers are printed in full decimal. The event row shows that UUIDs are printed in
    // upper case without braces.
    void descriptions_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("expected");
        const auto row = [](const char *name, const Error &error, const char *text) {
            QTest::newRow(name) << QString::fromUtf8(error.what()) << QString::fromUtf8(text);
        };
        row("schema", Error::unsupportedSchema(1), "不支持花园数据版本 1。");
        row("negative schema", Error::unsupportedSchema(-3), "不支持花园数据版本 -3。");
        row("cells", Error::invalidCellCount(127), "花园密度单元数量无效：127。");
        row("events", Error::tooManyPendingEvents(17), "花园待提交事件过多：17。");
        row("event", Error::invalidPendingEvent(*parseUuidText("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d")),
            "花园待提交事件无效：0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D。");
        row("delta", Error::invalidCellDelta(-1), "花园密度单元索引无效：-1。");
        row("duplicate", Error::duplicateFlower(uuid(7)), "花朵实例重复：00000000-0000-4000-8000-000000000007。");
        row("flower", Error::invalidFlower(uuid(8)), "花朵实例无效：00000000-0000-4000-8000-000000000008。");
        row("largest", Error::invalidCellDelta(std::numeric_limits<int64_t>::max()),
            "花园密度单元索引无效：9223372036854775807。");
    }
    void descriptions()
    {
        QFETCH(QString, description);
        QFETCH(QString, expected);
        QCOMPARE(description, expected);
    }

    // Equality needs both the same case and the same carried value. Equal numbers or ids under
    // different cases, such as invalidCellCount(5) and tooManyPendingEvents(5), are unequal.
    void errorsCompareByCaseAndValue()
    {
        QVERIFY(Error::invalidCellCount(5) == Error::invalidCellCount(5));
        QVERIFY(!(Error::invalidCellCount(5) == Error::invalidCellCount(6)));
        QVERIFY(!(Error::invalidCellCount(5) == Error::tooManyPendingEvents(5)));
        QVERIFY(Error::invalidFlower(uuid(1)) == Error::invalidFlower(uuid(1)));
        QVERIFY(!(Error::invalidFlower(uuid(1)) == Error::duplicateFlower(uuid(1))));
    }

    // Each row sits at or past a limit that must still pass. Sixteen events is the most allowed.
    // Anchors 0 and 1 and cells 0 and 127 are inclusive ends. Delta cells may repeat, and an
    // amount of 65535 is accepted. Species and rarity are not checked against any catalogue.
    // Totals, pity counts, densities and savedAt go unexamined. A prepared flower may share an id
    // with a stored flower, because duplicates are only sought within the flowers list.
    void soundStatesPass_data()
    {
        QTest::addColumn<Change>("change");
        QTest::newRow("as built") << Change([](GardenState &) {});
        QTest::newRow("empty garden") << Change([](GardenState &s) { s = GardenState::empty(Date::distantPast()); });
        QTest::newRow("16 events") << Change([](GardenState &s) {
            s.pendingEvents.clear();
            for (int i = 0; i < 16; ++i)
                s.pendingEvents.push_back(soundEvent(100 + i));
        });
        QTest::newRow("anchor 0") << Change([](GardenState &s) { s.flowers[0].anchorInCell = 0.0; });
        QTest::newRow("anchor 1") << Change([](GardenState &s) { s.flowers[0].anchorInCell = 1.0; });
        QTest::newRow("cells 0 and 127") << Change([](GardenState &s) {
            s.flowers[0].cellIndex = 0;
            s.flowers[1].cellIndex = 127;
        });
        QTest::newRow("unknown species") << Change([](GardenState &s) { s.flowers[0].speciesID = "retired"; });
        QTest::newRow("rarity unlike its species") << Change([](GardenState &s) { s.flowers[0].rarity = FlowerRarity::mythic; });
        QTest::newRow("impact and positions at the ends") << Change([](GardenState &s) {
            s.pendingEvents[0].impactNormalizedX = 1.0;
            s.pendingEvents[0].landingPositions = {0.0, 1.0};
        });
        QTest::newRow("deltas 0 and 127, repeated") << Change([](GardenState &s) {
            s.pendingEvents[0].cellDeltas = {{0, 1}, {127, 65535}, {127, 1}};
        });
        QTest::newRow("no deltas") << Change([](GardenState &s) { s.pendingEvents[0].cellDeltas.clear(); });
        QTest::newRow("unexamined fields") << Change([](GardenState &s) {
            s.totalCompletions = -5;
            s.pityState.completionsWithoutFlower = -1;
            s.cells[0].density = 65535;
            s.savedAt = Date{-1e12};
        });
        QTest::newRow("prepared flower already among the flowers") << Change([](GardenState &s) {
            s.pendingEvents[1].preparedFlowerDrop->specimen.id = s.flowers[0].id;
        });
    }
    void soundStatesPass()
    {
        // The row succeeds only if validate returns without throwing; there is no other assertion.
        QFETCH(Change, change);
        auto state = soundGarden();
        change(state);
        state.validate();
    }

    // The expected text comes from constructing the intended error and taking its what(). This
    // keeps the rows independent of the wording checked in descriptions.
    void firstFailingCheckIsReported_data()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("description");
        const auto row = [](const char *name, Change change, const Error &error) {
            QTest::newRow(name) << change << QString::fromUtf8(error.what());
        };
        row("schema 1", [](GardenState &s) { s.schemaVersion = 1; }, Error::unsupportedSchema(1));
        // One cell is also removed, but the schema error wins, so the schema is checked before the
        // cell count.
        row("schema before cells", [](GardenState &s) {
            s.schemaVersion = 3;
            s.cells.pop_back();
        }, Error::unsupportedSchema(3));
        // The garden starts with 2 events, so adding 15 makes 17, one over the limit. The
        // cell-count error is still the one reported.
        row("127 cells before 17 events", [](GardenState &s) {
            s.cells.pop_back();
            for (int i = 0; i < 15; ++i)
                s.pendingEvents.push_back(soundEvent(100 + i));
        }, Error::invalidCellCount(127));
        row("no cells", [](GardenState &s) { s.cells.clear(); }, Error::invalidCellCount(0));
        row("129 cells", [](GardenState &s) { s.cells.push_back({}); }, Error::invalidCellCount(129));
        // Flower 1's cell of -1 would fail too, yet the count of 17 events is reported, so the
        // event count is checked before any flower.
        row("17 events before a bad flower", [](GardenState &s) {
            s.flowers[0].cellIndex = -1;
            for (int i = 0; i < 15; ++i)
                s.pendingEvents.push_back(soundEvent(100 + i));
        }, Error::tooManyPendingEvents(17));
        row("flower cell 128", [](GardenState &s) { s.flowers[1].cellIndex = 128; }, Error::invalidFlower(uuid(2)));
        row("flower cell -1", [](GardenState &s) { s.flowers[0].cellIndex = -1; }, Error::invalidFlower(uuid(1)));
        // 1.0000001 lies just above the inclusive upper end and is rejected, as is NaN in the row
        // after next.
        row("anchor above 1", [](GardenState &s) { s.flowers[0].anchorInCell = 1.0000001; }, Error::invalidFlower(uuid(1)));
        row("anchor below 0", [](GardenState &s) { s.flowers[0].anchorInCell = -0.1; }, Error::invalidFlower(uuid(1)));
        row("anchor not a number", [nan](GardenState &s) { s.flowers[0].anchorInCell = nan; }, Error::invalidFlower(uuid(1)));
        row("empty species", [](GardenState &s) { s.flowers[1].speciesID = ""; }, Error::invalidFlower(uuid(2)));
        row("catalogue version 0", [](GardenState &s) { s.flowers[1].catalogVersion = 0; }, Error::invalidFlower(uuid(2)));
        // Both flowers now carry uuid(1). The error is duplicateFlower(uuid(1)) and not
        // invalidFlower for cell 500, so the duplicate search runs before the second flower's own
        // checks.
        row("duplicate before its own checks", [](GardenState &s) {
            s.flowers[1].id = s.flowers[0].id;
            s.flowers[1].cellIndex = 500;
        }, Error::duplicateFlower(uuid(1)));
        row("flowers before events", [](GardenState &s) {
            s.flowers[0].catalogVersion = 0;
            s.pendingEvents[0].landingPositions.clear();
        }, Error::invalidFlower(uuid(1)));
        // A repeated task id is reported as an invalid pending event carrying the shared id,
        // uuid(20), and not as a duplicate error.
        row("duplicate task", [](GardenState &s) {
            s.pendingEvents[1].taskID = s.pendingEvents[0].taskID;
        }, Error::invalidPendingEvent(uuid(20)));
        row("no landing positions", [](GardenState &s) { s.pendingEvents[1].landingPositions.clear(); },
            Error::invalidPendingEvent(uuid(21)));
        row("landing position below 0", [](GardenState &s) { s.pendingEvents[0].landingPositions = {0.5, -0.01}; },
            Error::invalidPendingEvent(uuid(20)));
        row("landing position not a number", [nan](GardenState &s) { s.pendingEvents[0].landingPositions = {nan}; },
            Error::invalidPendingEvent(uuid(20)));
        row("impact above 1", [](GardenState &s) { s.pendingEvents[0].impactNormalizedX = 1.5; },
            Error::invalidPendingEvent(uuid(20)));
        row("impact not a number", [nan](GardenState &s) { s.pendingEvents[0].impactNormalizedX = nan; },
            Error::invalidPendingEvent(uuid(20)));
        row("event catalogue version 0", [](GardenState &s) { s.pendingEvents[0].flowerCatalogVersion = 0; },
            Error::invalidPendingEvent(uuid(20)));
        // A catalogue version of 0 and a bad delta occur together; the event-level error is
        // reported, so an event's fields are checked before its deltas.
        row("event fields before its deltas", [](GardenState &s) {
            s.pendingEvents[0].flowerCatalogVersion = 0;
            s.pendingEvents[0].cellDeltas = {{-1, 1}};
        }, Error::invalidPendingEvent(uuid(20)));
        // Delta failures carry the cell index and not the event id. With amount 0 at cell 5, the
        // error is invalidCellDelta(5).
        row("delta -1", [](GardenState &s) { s.pendingEvents[0].cellDeltas = {{-1, 1}}; }, Error::invalidCellDelta(-1));
        row("delta 128", [](GardenState &s) { s.pendingEvents[0].cellDeltas = {{3, 1}, {128, 1}}; },
            Error::invalidCellDelta(128));
        row("delta amount 0", [](GardenState &s) { s.pendingEvents[0].cellDeltas = {{5, 0}}; }, Error::invalidCellDelta(5));
        // The zero-amount delta is reported before the prepared flower's bad version, so deltas
        // come before the prepared flower.
        row("deltas before the prepared flower", [](GardenState &s) {
            s.pendingEvents[1].cellDeltas = {{7, 0}};
            s.pendingEvents[1].preparedFlowerDrop->specimen.catalogVersion = 0;
        }, Error::invalidCellDelta(7));
        // A bad prepared flower is reported as invalidFlower with the specimen's own id, uuid(3),
        // and not as an event error.
        row("prepared flower version 0", [](GardenState &s) {
            s.pendingEvents[1].preparedFlowerDrop->specimen.catalogVersion = 0;
        }, Error::invalidFlower(uuid(3)));
        // Event 0's delta at cell 200 is reported even though event 1 also fails. Events are taken
        // in order, each checked fully before the next.
        row("earlier event first", [](GardenState &s) {
            s.pendingEvents[0].cellDeltas = {{200, 1}};
            s.pendingEvents[1].landingPositions.clear();
        }, Error::invalidCellDelta(200));
    }
    void firstFailingCheckIsReported()
    {
        QFETCH(Change, change);
        QFETCH(QString, description);
        auto state = soundGarden();
        change(state);
        // QFAIL marks a row where validate did not throw. Only GardenStateValidationError is
        // caught here.
        try {
            state.validate();
            QFAIL("the state passed");
        } catch (const GardenStateValidationError &error) {
            QCOMPARE(QString::fromUtf8(error.what()), description);
        }
    }

    // FlowerSpecimen::validate works on its own, without a garden. A flower that passes is then
    // moved to anchor 2 and must throw the same error type, with kind invalidFlower and its own
    // id.
    void flowerCheckAlone()
    {
        auto specimen = soundFlower(9);
        specimen.validate();
        specimen.anchorInCell = 2;
        try {
            specimen.validate();
            QFAIL("the flower passed");
        } catch (const GardenStateValidationError &error) {
            QVERIFY(error == Error::invalidFlower(uuid(9)));
            QCOMPARE(error.kind(), Error::Kind::invalidFlower);
        }
    }
};

// Runs the tests without a GUI application. The moc include is needed because the Q_OBJECT class
// is declared in this source file.
QTEST_GUILESS_MAIN(TestGardenValidation)
#include "tst_gardenvalidation.moc"
