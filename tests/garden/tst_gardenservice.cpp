/*
 * Exercises the garden service over a real garden store in a temporary folder, with time held by a
 * virtual clock and every disk write routed through a writer that counts attempts and can be made
 * to fail. Each test builds a Fixture, starts the service with a map of task statuses, then drives
 * prepare, commit, discard and reset and checks that the in-memory state, the file on disk and the
 * write count agree. Prepare computes and saves a pending event (splash deltas, landing positions,
 * optional flower drop, next pity state), commit applies it, and start settles events left by an
 * earlier service. Prepare, commit, discard and reset all fail before a start, and a failed save
 * must leave memory and file as they were.
 */
#include "base/virtualtime.h"
#include "garden/completionsplash.h"
#include "garden/flowercatalog.h"
#include "garden/flowerdroppolicy.h"
#include "garden/gardenservice.h"
#include "garden/gardenstore.h"
#include "support/coroutinetest.h"
#include "support/fakefolderclaim.h"
#include "support/tempdir.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>

using namespace quenmoss;
using quenmoss::testing::await;
using quenmoss::testing::awaitError;
using quenmoss::testing::readAll;
using quenmoss::testing::writeAll;

namespace {

// Base time for every event: the prepare helper completes task n at startTime.adding(n) and
// prepares it at startTime.adding(n + 1), so task 3 completes at adding(3) and is prepared at
// adding(4).
const Date startTime{1'760'000'000.0};
// The text the failing writer throws; tests compare a caught error with it to tell a disk failure
// apart from the service's own refusals.
const std::string diskFull = "磁盘已满";

// Shared between the fixture and every writer lambda it builds, so the count and the failure point
// carry over when the service is rebuilt to simulate a restart.
struct Writer {
    // Counts attempts, failed ones included, because the lambda increments it before it checks
    // failFrom.
    std::atomic<int> writes{0};
    // Writes at or after this count fail; negative never fails.
    std::atomic<int> failFrom{-1};
};

// Encodes a state with GardenState::encoded, so a file written from it decodes back to the same
// state when the service starts.
QByteArray bytesOf(const GardenState &state)
{
    const std::string text = state.encoded();
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Deterministic task id: n fills the first field and the rest is constant, so ids differ only by n
// and splashes seeded from them repeat on every run.
QUuid taskNumber(int n)
{
    return QUuid(static_cast<uint>(n), 0x1111, 0x2222, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA);
}

// A service over a temporary folder whose writer counts and can be made to fail.
struct Fixture {
    // Each fixture has its own folder, removed when the QTemporaryDir is destroyed.
    QTemporaryDir dir;
    // One clock shared by the store and the service; tests move it with setNow before rebuilding
    // the service.
    VirtualTime time{startTime};
    std::shared_ptr<Writer> writer = std::make_shared<Writer>();
    // Handed to the store through the IO by address, so the fixture must outlive every service it
    // makes; tests flip refusing to simulate another owner.
    testing::FakeFolderClaim claim;
    // Replaced through makeService and destroyed with reset() to simulate a restart over the same
    // folder, writer and clock.
    std::unique_ptr<GardenService> service;

    // The optional state is written to garden.json before the service is built, so the later start
    // loads it instead of an empty folder.
    explicit Fixture(std::optional<GardenState> file = std::nullopt)
    {
        if (file)
            writeAll(primaryPath(), bytesOf(*file));
        service = makeService();
    }

    QString primaryPath() const { return dir.filePath(QStringLiteral("garden.json")); }

    // Builds a fresh store and service over the same folder, writer, claim and clock. The writer
    // lambda numbers each attempt, throws diskFull once the number reaches failFrom, and otherwise
    // writes atomically; the throw happens before anything reaches the disk, so a failed write
    // leaves the file untouched.
    std::unique_ptr<GardenService> makeService()
    {
        // A shared_ptr copy, so the lambda keeps the Writer alive even if the IO outlives this
        // call.
        auto recorder = writer;
        GardenStoreIO io{[recorder](const QByteArray &bytes, const QString &path) {
            // Post-increment makes number the zero-based index of this attempt: with failFrom at
            // 1, attempt 0 succeeds and attempt 1 throws.
            const int number = recorder->writes++;
            if (recorder->failFrom >= 0 && number >= recorder->failFrom)
                throw FileWriteError(diskFull);
            writeDataAtomically(bytes, path);
        }};
        io.folderClaim = &claim;
        return std::make_unique<GardenService>(std::make_unique<GardenStore>(dir.path(), io, time), time);
    }

    // Sets the failure point to the current count, so the very next attempt fails: with writes at
    // 3, failFrom becomes 3 and attempt number 3 throws.
    void failWritesFromNowOn() { writer->failFrom = writer->writes.load(); }

    // Reads garden.json directly and decodes it, bypassing the store, so tests can compare the
    // disk with the service's memory.
    GardenState stateOnDisk() const { return GardenState::decoded(readAll(primaryPath()).toStdString()); }

    // Prepares task n with completedAt = startTime + n, preparedAt = startTime + n + 1 and a
    // default impact of 0.5, then waits for the result.
    PendingGardenEvent prepare(int task, double impact = 0.5)
    {
        return await(service->prepare(taskNumber(task), startTime.adding(task), impact, startTime.adding(task + 1)));
    }
};

// The garden of a completion that always blooms, so that its flower is known in advance.
GardenState bloomingGarden()
{
    GardenState state = GardenState::empty(Date{1'750'000'000.0});
    // Eight flowerless completions: as pityChainsFromTheLastPendingEvent shows, a count of eight
    // forces the next completion to bloom by pity.
    state.pityState.completionsWithoutFlower = 8;
    return state;
}

// Recomputes what prepare would decide for the task: the same splash inputs (task id, completedAt
// = startTime + task, the garden's cells, impact 0.5) and the same pity state; value() throws if
// the decision holds no drop, so it only suits gardens whose next completion must bloom.
FlowerSpecimen flowerOfTask(int task, const GardenState &garden)
{
    const Date completedAt = startTime.adding(task);
    const GardenSplash splash = gardenSplash(taskNumber(task), completedAt, garden.cells, 0.5);
    const auto decision = FlowerDropDecision::decide(splash.randomSeed, splash.landingPositions, garden.pityState,
                                                     completedAt, 1, FlowerSpeciesDefinition::catalog());
    return decision.preparedDrop.value().specimen;
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data supplies the rows for the slot
// of the same name without that suffix.
class TestGardenService : public QObject {
    Q_OBJECT

private slots:
    void everyOperationNeedsAStart_data();
    void everyOperationNeedsAStart();
    void preparingTwiceReturnsTheSavedEvent();
    void impactIsStoredWithinTheStrip_data();
    void impactIsStoredWithinTheStrip();
    void seventeenthEventIsRefused();
    void pityChainsFromTheLastPendingEvent();
    void concurrentPreparesKeepBothEvents();
    void commitAppliesTheEvent();
    void commitCapsDensity();
    void commitSaturatesTotalCompletions();
    void commitReportsTheFlower_data();
    void commitReportsTheFlower();
    void commitWithoutEventChangesNothing();
    void discardRemovesOnlyThatTask();
    void startSettlesPendingEvents();
    void startStopsAtTheFirstFailedSettlement();
    void failedSaveLeavesTheGardenUnchanged_data();
    void failedSaveLeavesTheGardenUnchanged();
    void resetEmptiesTheGarden();
    void serviceDestroyedWhileWaitingForTheStore_data();
    void serviceDestroyedWhileWaitingForTheStore();
    void aLateClaimBuildsOnWhatAnotherCopySaved();
};

using Operation = std::function<QCoro::Task<void>(GardenService &)>;
// Registers the function type with Qt's meta-type system so that a QTest data column can hold it.
Q_DECLARE_METATYPE(Operation)

namespace {
// Turns an operation returning Task<T> into one returning Task<void>, so rows with different
// result types share one column; the co_await rethrows any error, so awaitError still sees the
// failure of the wrapped call.
template <typename T> Operation ignoringResult(std::function<QCoro::Task<T>(GardenService &)> call)
{
    return [call](GardenService &service) -> QCoro::Task<void> { co_await call(service); };
}
} // namespace

// One row for each operation other than start, all aimed at task 1.
void TestGardenService::everyOperationNeedsAStart_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::newRow("prepare") << ignoringResult<PendingGardenEvent>([](GardenService &service) {
        return service.prepare(taskNumber(1), startTime, 0.5, startTime);
    });
    QTest::newRow("commit") << ignoringResult<GardenCommitResult>(
        [](GardenService &service) { return service.commit(taskNumber(1), startTime); });
    QTest::newRow("discard") << ignoringResult<void>(
        [](GardenService &service) { return service.discard(taskNumber(1), startTime); });
    QTest::newRow("reset") << ignoringResult<GardenSnapshot>(
        [](GardenService &service) { return service.reset(startTime); });
}

// The fixture never starts its service, so each row must fail with the not-started message, write
// nothing, create no file and leave the state at the empty garden dated distantPast, which is what
// an unstarted service reports.
void TestGardenService::everyOperationNeedsAStart()
{
    QFETCH(Operation, operation);
    Fixture fixture;
    QVERIFY(!fixture.service->isStarted());
    QCOMPARE(awaitError(operation(*fixture.service)), std::optional<std::string>("花园服务尚未启动。"));
    QCOMPARE(fixture.writer->writes.load(), 0);
    QVERIFY(!QFileInfo::exists(fixture.primaryPath()));
    QCOMPARE(fixture.service->state(), GardenState::empty(Date::distantPast()));
}

void TestGardenService::preparingTwiceReturnsTheSavedEvent()
{
    Fixture fixture;
    // Starting over an empty folder with no task statuses yields the empty snapshot and writes
    // nothing: the prepare below is the first write.
    QCOMPARE(await(fixture.service->start({})), GardenSnapshot::empty());

    const PendingGardenEvent first = fixture.prepare(1);
    // One prepare costs one save, and the saved event is exactly the returned one.
    QCOMPARE(fixture.writer->writes.load(), 1);
    QCOMPARE(fixture.stateOnDisk().pendingEvents, std::vector<PendingGardenEvent>{first});
    QCOMPARE(first.taskID, taskNumber(1));
    QCOMPARE(first.completedAt, startTime.adding(1));
    QCOMPARE(first.preparedAt, startTime.adding(2));
    // The save stamps the state with the prepare time, startTime + 2, not the completion time.
    QCOMPARE(fixture.service->state().savedAt, startTime.adding(2));

    // Other arguments do not matter once an event is pending.
    const PendingGardenEvent second =
        await(fixture.service->prepare(taskNumber(1), startTime.adding(50), 0.9, startTime.adding(60)));
    QCOMPARE(second, first);
    // The repeat call returns the saved event without saving again, so the count stays at one.
    QCOMPARE(fixture.writer->writes.load(), 1);
    QCOMPARE(fixture.service->state().pendingEvents, std::vector<PendingGardenEvent>{first});
}

void TestGardenService::impactIsStoredWithinTheStrip_data()
{
    // Impact rows: values inside [0, 1] are stored as given, values outside clamp to the nearest
    // end, and NaN is stored as 0.
    QTest::addColumn<double>("impact");
    QTest::addColumn<double>("stored");
    QTest::newRow("inside") << 0.25 << 0.25;
    QTest::newRow("right of the strip") << 1.7 << 1.0;
    QTest::newRow("left of the strip") << -0.3 << 0.0;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.0;
}

void TestGardenService::impactIsStoredWithinTheStrip()
{
    QFETCH(double, impact);
    QFETCH(double, stored);
    Fixture fixture;
    await(fixture.service->start({}));
    // Only the stored impactNormalizedX is compared with the clamped value; the splash fields
    // below are compared with gardenSplash fed the raw impact, NaN included.
    const PendingGardenEvent event = fixture.prepare(1, impact);
    QCOMPARE(event.impactNormalizedX, stored);
    const GardenSplash splash = gardenSplash(taskNumber(1), startTime.adding(1), GardenState::empty({}).cells, impact);
    QCOMPARE(event.landingPositions, splash.landingPositions);
    QCOMPARE(event.cellDeltas, splash.cellDeltas);
    QCOMPARE(event.randomSeed, splash.randomSeed);
}

void TestGardenService::seventeenthEventIsRefused()
{
    Fixture fixture;
    await(fixture.service->start({}));
    // Sixteen pending events, one save each, fill the queue to its limit.
    for (int task = 1; task <= 16; ++task)
        fixture.prepare(task);
    QCOMPARE(fixture.writer->writes.load(), 16);

    // The seventeenth distinct task is refused with the queue-full message before any save, so the
    // count stays at 16 and the queue at 16.
    QCOMPARE(awaitError(fixture.service->prepare(taskNumber(17), startTime, 0.5, startTime)),
             std::optional<std::string>("待处理的完成动画过多，请稍后重试。"));
    QCOMPARE(fixture.writer->writes.load(), 16);
    QCOMPARE(fixture.service->state().pendingEvents.size(), size_t(16));

    // A task whose event is already pending still gets it back.
    const PendingGardenEvent again = fixture.prepare(16);
    QCOMPARE(again.taskID, taskNumber(16));
    QCOMPARE(fixture.service->state().pendingEvents.back(), again);
    QCOMPARE(fixture.stateOnDisk().pendingEvents.back(), again);

    // Committing one makes room again.
    await(fixture.service->commit(taskNumber(1), startTime.adding(100)));
    QCOMPARE(fixture.prepare(17).taskID, taskNumber(17));
}

void TestGardenService::pityChainsFromTheLastPendingEvent()
{
    // Seven completions without a flower: the next may or may not bloom, the one after
    // that must bloom unless the first did.
    GardenState garden = GardenState::empty(Date{1'750'000'000.0});
    garden.pityState.completionsWithoutFlower = 7;
    Fixture fixture(garden);
    await(fixture.service->start({}));

    // The first completion may bloom at a count of seven; any event that did is discarded and the
    // next task tried, since discard leaves the pity state alone. The loop ends with the first
    // event that did not bloom.
    int task = 1;
    PendingGardenEvent first = fixture.prepare(task);
    while (first.preparedFlowerDrop) {
        await(fixture.service->discard(taskNumber(task), startTime));
        first = fixture.prepare(++task);
    }
    // The event carries a count of eight, but the garden still holds seven: prepare stores the
    // next pity state only in the event, and only a commit applies it.
    QCOMPARE(first.nextPityState.completionsWithoutFlower, int64_t(8));
    QCOMPARE(fixture.service->state().pityState.completionsWithoutFlower, int64_t(7));

    // The second prepare chains from the first pending event's count of eight rather than the
    // garden's seven, so it must bloom by pity, resets the flower counter to 0 and continues the
    // mythic counter one past the first event's.
    const PendingGardenEvent second = fixture.prepare(task + 1);
    QVERIFY(second.preparedFlowerDrop.has_value());
    QVERIFY(second.preparedFlowerDrop->wasFlowerPity);
    QCOMPARE(second.nextPityState.completionsWithoutFlower, int64_t(0));
    QCOMPARE(second.nextPityState.completionsWithoutMythic, first.nextPityState.completionsWithoutMythic + 1);
}

void TestGardenService::concurrentPreparesKeepBothEvents()
{
    Fixture fixture;
    await(fixture.service->start({}));
    // All three operations are created before any is awaited; the results show they ran in call
    // order: the commit found task 1's event, and task 2's event survived the commit's save.
    auto first = fixture.service->prepare(taskNumber(1), startTime, 0.2, startTime);
    auto second = fixture.service->prepare(taskNumber(2), startTime, 0.8, startTime);
    auto commit = fixture.service->commit(taskNumber(1), startTime.adding(5));
    await(std::move(first));
    await(std::move(second));
    const GardenCommitResult result = await(std::move(commit));

    QCOMPARE(result.snapshot.totalCompletions, int64_t(1));
    QCOMPARE(fixture.service->state().pendingEvents.size(), size_t(1));
    QCOMPARE(fixture.service->state().pendingEvents.front().taskID, taskNumber(2));
    // After the interleaved saves, the file holds exactly the state the service keeps in memory.
    QCOMPARE(fixture.stateOnDisk(), fixture.service->state());
}

void TestGardenService::commitAppliesTheEvent()
{
    Fixture fixture;
    await(fixture.service->start({}));
    const PendingGardenEvent event = fixture.prepare(1);
    const Date wateredAt = startTime.adding(30);

    // Commits at startTime + 30, later than the prepare, to show the watering date comes from the
    // commit.
    const GardenCommitResult result = await(fixture.service->commit(taskNumber(1), wateredAt));

    const GardenState &state = fixture.service->state();
    QVERIFY(state.pendingEvents.empty());
    QCOMPARE(state.totalCompletions, int64_t(1));
    // The pity state becomes the one computed at prepare time, and savedAt the commit time.
    QCOMPARE(state.pityState, event.nextPityState);
    QCOMPARE(state.savedAt, wateredAt);
    std::set<int64_t> watered;
    for (const CellDensityDelta &delta : event.cellDeltas) {
        watered.insert(delta.cellIndex);
        // Starting from an empty garden, each watered cell's density equals its delta amount and
        // carries the commit time.
        QCOMPARE(state.cells[size_t(delta.cellIndex)].density, delta.amount);
        QCOMPARE(state.cells[size_t(delta.cellIndex)].lastWateredAt, std::optional<Date>(wateredAt));
    }
    // Cells outside the deltas must match the empty garden's cells exactly.
    for (size_t i = 0; i < state.cells.size(); ++i) {
        if (!watered.count(int64_t(i)))
            QCOMPARE(state.cells[i], GardenState::empty({}).cells[i]);
    }
    QCOMPARE(result.changedCellIndices, watered);
    QCOMPARE(result.landingPositions, event.landingPositions);
    QCOMPARE(result.snapshot, GardenSnapshot::of(state));
    QCOMPARE(fixture.stateOnDisk(), state);
    // Two writes: one for the prepare and one for the commit.
    QCOMPARE(fixture.writer->writes.load(), 2);
}

void TestGardenService::commitCapsDensity()
{
    // Every cell at the cap: any droplet would wrap a 16-bit sum.
    GardenState garden = GardenState::empty(Date{1'750'000'000.0});
    for (GardenCell &cell : garden.cells)
        cell.density = 65535;
    Fixture fixture(garden);
    await(fixture.service->start({}));
    const PendingGardenEvent event = fixture.prepare(1);
    QVERIFY(!event.cellDeltas.empty());
    await(fixture.service->commit(taskNumber(1), startTime.adding(7)));

    for (const CellDensityDelta &delta : event.cellDeltas) {
        const GardenCell &cell = fixture.service->state().cells[size_t(delta.cellIndex)];
        // Density stays at 65535 rather than wrapping, yet the watering date is still updated.
        QCOMPARE(cell.density, uint16_t(65535));
        QCOMPARE(cell.lastWateredAt, std::optional<Date>(startTime.adding(7)));
    }
}

void TestGardenService::commitSaturatesTotalCompletions()
{
    GardenState garden = GardenState::empty(Date{1'750'000'000.0});
    // The largest int64_t, so adding one completion would overflow.
    garden.totalCompletions = std::numeric_limits<int64_t>::max();
    Fixture fixture(garden);
    await(fixture.service->start({}));
    fixture.prepare(1);
    await(fixture.service->commit(taskNumber(1), startTime.adding(7)));
    // The commit leaves the count at the maximum, in memory and on disk alike.
    QCOMPARE(fixture.service->state().totalCompletions, std::numeric_limits<int64_t>::max());
    QCOMPARE(fixture.stateOnDisk().totalCompletions, std::numeric_limits<int64_t>::max());
}

void TestGardenService::commitReportsTheFlower_data()
{
    // Rows: a fresh species adds the flower and counts as a first discovery; the same species
    // under another id adds it without a discovery; the same flower (same id) adds nothing.
    QTest::addColumn<int>("earlierFlower"); // 0 none, 1 same species other id, 2 the same flower
    QTest::addColumn<bool>("firstDiscovery");
    QTest::addColumn<int>("flowersAdded");
    QTest::newRow("first of its species") << 0 << true << 1;
    QTest::newRow("species already found") << 1 << false << 1;
    QTest::newRow("the same flower already there") << 2 << false << 0;
}

void TestGardenService::commitReportsTheFlower()
{
    QFETCH(int, earlierFlower);
    QFETCH(bool, firstDiscovery);
    QFETCH(int, flowersAdded);

    GardenState garden = bloomingGarden();
    // Predicted before the fixture starts, from the same garden the service will load.
    const FlowerSpecimen expected = flowerOfTask(1, garden);
    if (earlierFlower > 0) {
        FlowerSpecimen earlier = expected;
        if (earlierFlower == 1)
            earlier.id = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-0000000000AB"));
        // The earlier flower differs from the expected one at least in obtainedAt, so the
        // same-flower row matches by id rather than by every field.
        earlier.obtainedAt = Date{1'740'000'000.0};
        garden.flowers.push_back(earlier);
    }
    Fixture fixture(garden);
    await(fixture.service->start({}));
    const PendingGardenEvent event = fixture.prepare(1);
    QCOMPARE(event.preparedFlowerDrop.value().specimen, expected);

    const GardenCommitResult result = await(fixture.service->commit(taskNumber(1), startTime.adding(9)));
    // newFlower is reported in every row, even when the garden already has that flower and nothing
    // is added.
    QCOMPARE(result.newFlower, std::optional<FlowerSpecimen>(expected));
    QCOMPARE(result.isFirstDiscovery, firstDiscovery);
    QCOMPARE(result.snapshot.flowers.size(), garden.flowers.size() + size_t(flowersAdded));
    if (flowersAdded)
        QCOMPARE(result.snapshot.flowers.back(), expected);
    else
        QCOMPARE(result.snapshot.flowers, garden.flowers);
    QCOMPARE(result.snapshot.totalCompletions, int64_t(1));
    // The pity counter returns to 0 after the bloom in every row.
    QCOMPARE(result.snapshot.pityState.completionsWithoutFlower, int64_t(0));
}

void TestGardenService::commitWithoutEventChangesNothing()
{
    GardenState garden = GardenState::empty(Date{1'750'000'000.0});
    garden.totalCompletions = 4;
    garden.cells[10].density = 3;
    Fixture fixture(garden);
    await(fixture.service->start({}));
    // Task 2 has a pending event, task 1 has none.
    fixture.prepare(2);
    const GardenState before = fixture.service->state();
    const int writes = fixture.writer->writes.load();

    // Committing a task without a pending event returns a default result holding only a snapshot
    // of the unchanged garden, and saves nothing.
    const GardenCommitResult result = await(fixture.service->commit(taskNumber(1), startTime.adding(9)));
    GardenCommitResult expected;
    expected.snapshot = GardenSnapshot::of(before);
    QCOMPARE(result, expected);
    QCOMPARE(fixture.service->state(), before);
    QCOMPARE(fixture.writer->writes.load(), writes);
}

void TestGardenService::discardRemovesOnlyThatTask()
{
    Fixture fixture;
    await(fixture.service->start({}));
    const PendingGardenEvent one = fixture.prepare(1);
    fixture.prepare(2);
    const PendingGardenEvent three = fixture.prepare(3);

    // Discarding a task with no pending event saves nothing, so the count stays at the three
    // prepares.
    await(fixture.service->discard(taskNumber(9), startTime.adding(20)));
    QCOMPARE(fixture.writer->writes.load(), 3);

    // Discarding task 2 saves once: the other events keep their order, savedAt becomes the discard
    // time, and no completion is counted.
    await(fixture.service->discard(taskNumber(2), startTime.adding(20)));
    const std::vector<PendingGardenEvent> remaining{one, three};
    QCOMPARE(fixture.service->state().pendingEvents, remaining);
    QCOMPARE(fixture.service->state().savedAt, startTime.adding(20));
    QCOMPARE(fixture.service->state().totalCompletions, int64_t(0));
    QCOMPARE(fixture.stateOnDisk(), fixture.service->state());
}

void TestGardenService::startSettlesPendingEvents()
{
    Fixture fixture;
    await(fixture.service->start({}));
    const PendingGardenEvent completed = fixture.prepare(1);
    fixture.prepare(2);
    fixture.prepare(3);
    fixture.prepare(4);
    // Destroys the service with four pending events saved, as a quit before the splashes were
    // committed would leave them.
    fixture.service.reset();

    // The next start: task 1 completed, 2 still active, 3 gone, 4 a ruin.
    fixture.writer->writes = 0;
    fixture.time.setNow(startTime.adding(1000));
    // A new service over the same folder, clock and writer, started 1000 after startTime.
    fixture.service = fixture.makeService();
    const GardenSnapshot snapshot = await(fixture.service->start({
        {taskNumber(1), TaskStatus::completed},
        {taskNumber(2), TaskStatus::active},
        {taskNumber(4), TaskStatus::ruined},
    }));

    QVERIFY(fixture.service->isStarted());
    // One save per settled event, four in all; every event leaves the queue, but only the
    // completed task's is applied, so one completion is counted and the active, missing and ruined
    // tasks' events are dropped.
    QCOMPARE(fixture.writer->writes.load(), 4);
    QVERIFY(fixture.service->state().pendingEvents.empty());
    QCOMPARE(snapshot.totalCompletions, int64_t(1));
    QCOMPARE(snapshot.pityState, completed.nextPityState);
    for (const CellDensityDelta &delta : completed.cellDeltas) {
        QCOMPARE(snapshot.cells[size_t(delta.cellIndex)].density, delta.amount);
        // Settlement waters at the time of the start, not at the original completion or prepare
        // time.
        QCOMPARE(snapshot.cells[size_t(delta.cellIndex)].lastWateredAt,
                 std::optional<Date>(startTime.adding(1000)));
    }
    int wateredCells = 0;
    for (const GardenCell &cell : snapshot.cells)
        wateredCells += cell.density > 0;
    // Counting cells with any density shows no cell beyond the completed event's deltas was
    // touched.
    QCOMPARE(size_t(wateredCells), completed.cellDeltas.size());
    QCOMPARE(snapshot, GardenSnapshot::of(fixture.stateOnDisk()));
}

void TestGardenService::startStopsAtTheFirstFailedSettlement()
{
    Fixture fixture;
    await(fixture.service->start({}));
    fixture.prepare(1);
    const PendingGardenEvent two = fixture.prepare(2);
    const PendingGardenEvent three = fixture.prepare(3);
    fixture.service.reset();

    fixture.writer->writes = 0;
    // Settlement attempt 0 (task 1 committed) succeeds and attempt 1 (task 2 dropped) throws, so
    // start stops there.
    fixture.writer->failFrom = 1; // the first settlement saves, the second fails
    fixture.service = fixture.makeService();
    const auto error = awaitError(fixture.service->start({{taskNumber(1), TaskStatus::completed}}));
    QCOMPARE(error, std::optional<std::string>(diskFull));

    // The service counts as started even though start failed, and the file matches memory: task 1
    // applied, tasks 2 and 3 still pending.
    QVERIFY(fixture.service->isStarted());
    QCOMPARE(fixture.service->state().totalCompletions, int64_t(1));
    const std::vector<PendingGardenEvent> remaining{two, three};
    QCOMPARE(fixture.service->state().pendingEvents, remaining);
    QCOMPARE(fixture.stateOnDisk(), fixture.service->state());

    // The service works on: the next prepare fails too, but only because of the disk.
    QCOMPARE(awaitError(fixture.service->prepare(taskNumber(4), startTime, 0.5, startTime)),
             std::optional<std::string>(diskFull));
}

void TestGardenService::failedSaveLeavesTheGardenUnchanged_data()
{
    // The same four operations as everyOperationNeedsAStart, each of them needing a save after
    // task 1's event is pending.
    QTest::addColumn<Operation>("operation");
    QTest::newRow("prepare") << ignoringResult<PendingGardenEvent>([](GardenService &service) {
        return service.prepare(taskNumber(2), startTime.adding(40), 0.5, startTime.adding(41));
    });
    QTest::newRow("commit") << ignoringResult<GardenCommitResult>(
        [](GardenService &service) { return service.commit(taskNumber(1), startTime.adding(40)); });
    QTest::newRow("discard") << ignoringResult<void>(
        [](GardenService &service) { return service.discard(taskNumber(1), startTime.adding(40)); });
    QTest::newRow("reset") << ignoringResult<GardenSnapshot>(
        [](GardenService &service) { return service.reset(startTime.adding(40)); });
}

void TestGardenService::failedSaveLeavesTheGardenUnchanged()
{
    QFETCH(Operation, operation);
    Fixture fixture;
    await(fixture.service->start({}));
    fixture.prepare(1);
    const GardenState before = fixture.service->state();
    const QByteArray fileBefore = readAll(fixture.primaryPath());

    // From here on every write throws, so each row fails at its save.
    fixture.failWritesFromNowOn();
    QCOMPARE(awaitError(operation(*fixture.service)), std::optional<std::string>(diskFull));
    QCOMPARE(fixture.service->state(), before);
    QCOMPARE(readAll(fixture.primaryPath()), fileBefore);
    // The store's own state is also the old one, not only the service's copy.
    QCOMPARE(await(fixture.service->store().currentState()), before);

    // Once the disk recovers, the pending event is still there to commit.
    fixture.writer->failFrom = -1;
    // Task 1's event survived the failed row, discard included, so it can still be committed.
    const GardenCommitResult result = await(fixture.service->commit(taskNumber(1), startTime.adding(50)));
    QCOMPARE(result.snapshot.totalCompletions, int64_t(1));
}

void TestGardenService::resetEmptiesTheGarden()
{
    GardenState garden = bloomingGarden();
    Fixture fixture(garden);
    await(fixture.service->start({}));
    fixture.prepare(1);
    await(fixture.service->commit(taskNumber(1), startTime.adding(3)));
    fixture.prepare(2);
    // After the load, the commit and the second prepare, a save has rotated garden.json into the
    // previous generation, so that file exists.
    const QString previous = fixture.service->store().previousPath();
    QVERIFY(QFileInfo::exists(previous));

    const GardenSnapshot snapshot = await(fixture.service->reset(startTime.adding(60)));
    QCOMPARE(snapshot, GardenSnapshot::empty());
    QCOMPARE(snapshot.coverage(), 0.0);
    // The reset garden is empty and dated at the reset time, both in memory and on disk, and the
    // previous file is deleted.
    QCOMPARE(fixture.service->state(), GardenState::empty(startTime.adding(60)));
    QCOMPARE(fixture.stateOnDisk(), GardenState::empty(startTime.adding(60)));
    QVERIFY(!QFileInfo::exists(previous));
}

void TestGardenService::serviceDestroyedWhileWaitingForTheStore_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<bool>("started");
    // Start is the only row run unstarted; the other rows start first so their operation gets past
    // the start check.
    QTest::newRow("start") << ignoringResult<GardenSnapshot>([](GardenService &service) {
        return service.start({{taskNumber(1), TaskStatus::completed}});
    }) << false;
    QTest::newRow("prepare") << ignoringResult<PendingGardenEvent>([](GardenService &service) {
        return service.prepare(taskNumber(2), startTime, 0.5, startTime);
    }) << true;
    QTest::newRow("commit") << ignoringResult<GardenCommitResult>(
        [](GardenService &service) { return service.commit(taskNumber(1), startTime); }) << true;
    QTest::newRow("discard") << ignoringResult<void>(
        [](GardenService &service) { return service.discard(taskNumber(1), startTime); }) << true;
    QTest::newRow("reset") << ignoringResult<GardenSnapshot>(
        [](GardenService &service) { return service.reset(startTime); }) << true;
}

// The owner may go away while an operation waits for the store; when the store's
// answer arrives the operation and the one queued behind it must fail cleanly instead
// of writing into the freed service.
void TestGardenService::serviceDestroyedWhileWaitingForTheStore()
{
    QFETCH(Operation, operation);
    QFETCH(bool, started);
    Fixture fixture;
    if (started) {
        await(fixture.service->start({}));
        fixture.prepare(1);
    } else {
        // A pending event, so that the start also settles it.
        Fixture other;
        await(other.service->start({}));
        other.prepare(1);
        writeAll(fixture.primaryPath(), readAll(other.primaryPath()));
    }

    // Two operations are started, one behind the other, before the service is destroyed.
    QCoro::Task<void> running = operation(*fixture.service);
    QCoro::Task<void> queued = operation(*fixture.service);
    fixture.service.reset();

    const std::optional<std::string> notStarted("花园服务尚未启动。");
    // Both finish with the not-started message once the store answers, rather than touching the
    // destroyed service.
    QCOMPARE(awaitError(std::move(running)), notStarted);
    QCOMPARE(awaitError(std::move(queued)), notStarted);
}

// This copy loaded the garden while another owned the folder; the other completed a task
// and got its flower, then let the folder go. This copy's completion keeps that flower
// and grows the garden the other left, and the garden it holds is the file's.
void TestGardenService::aLateClaimBuildsOnWhatAnotherCopySaved()
{
    Fixture fixture(bloomingGarden());
    // Refused while starting, so this service loads the garden without owning the folder.
    fixture.claim.refusing = true;
    await(fixture.service->start({}));
    {
        // A second service with default IO and no claim completes task 1 in the same folder and
        // gets its flower, then goes out of scope.
        GardenService other(std::make_unique<GardenStore>(fixture.dir.path(), GardenStoreIO{}, fixture.time),
                            fixture.time);
        await(other.start({}));
        await(other.prepare(taskNumber(1), startTime.adding(1), 0.5, startTime.adding(2)));
        await(other.commit(taskNumber(1), startTime.adding(3)));
    }
    // The file now holds the other copy's garden with its one flower.
    const GardenState left = fixture.stateOnDisk();
    QCOMPARE(left.flowers.size(), size_t(1));
    fixture.claim.refusing = false;
    // Ownership is regained after the load; the spy counts how often the service rereads the file.
    fixture.claim.takeAgain();
    QSignalSpy reread(fixture.service.get(), &GardenService::stateReread);

    // The first prepare after regaining the folder rereads the file once and builds on it.
    const PendingGardenEvent event = fixture.prepare(2);
    await(fixture.service->commit(taskNumber(2), startTime.adding(30)));

    const GardenState stored = fixture.stateOnDisk();
    QCOMPARE(stored, fixture.service->state());
    QCOMPARE(stored.totalCompletions, int64_t(2));
    QCOMPARE(stored.flowers.front(), left.flowers.front());
    // Built on the garden the other copy left: its cells and counters, not the ones loaded.
    const GardenSplash splash = gardenSplash(taskNumber(2), startTime.adding(2), left.cells, 0.5);
    const auto decision = FlowerDropDecision::decide(splash.randomSeed, splash.landingPositions, left.pityState,
                                                     startTime.adding(2), FlowerSpeciesDefinition::catalogVersion,
                                                     FlowerSpeciesDefinition::catalog());
    QCOMPARE(event.cellDeltas, splash.cellDeltas);
    QCOMPARE(event.nextPityState, decision.nextPityState);
    QCOMPARE(stored.pityState, event.nextPityState);
    // Exactly one reread: the commit builds on the state the prepare already reread.
    QCOMPARE(reread.count(), 1);
}

// Runs the tests with a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestGardenService)
#include "tst_gardenservice.moc"
