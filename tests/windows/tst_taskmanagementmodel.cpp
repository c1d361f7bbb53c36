/*
 * Tests TaskManagementModel against a FakeTaskWindowBackend and a VirtualTime clock, so every
 * command outcome, tap gap and deadline is set by the test itself. Each case builds a fresh
 * backend, fills its task lists and sets hold and failWith, then drives the model's tap, request,
 * confirm and dismiss calls. It then reads back the model's state and the calls and haptics the
 * backend recorded. Holding the backend keeps a command in flight so the one-command guard can be
 * observed. release lets that command finish, and QTRY_VERIFY waits for isMutating to drop.
 */
#include "base/virtualtime.h"
#include "windows/faketaskwindowbackend.h"
#include "windows/taskmanagementmodel.h"

#include <QTest>

using namespace quenmoss;
using namespace quenmoss::testing;

// Registered so that QTest data columns can carry a TaskTagFilter, as filterNarrowsTheList_data
// does.
Q_DECLARE_METATYPE(quenmoss::TaskTagFilter)

namespace {
// The one starting time for every VirtualTime here; deadlines and creation times are written as
// offsets from it so comparisons stay exact.
constexpr double t0 = 1'750'000'000;
}

class TaskManagementModelTest : public QObject {
    Q_OBJECT

private slots:
    void startsFromTheDefaults();
    void guardRunsOneCommandAtATime();
    void twoTapCancel();
    void filterNarrowsTheList_data();
    void filterNarrowsTheList();
    void completionStartsAtTheRowOrTheFallback();
    void recallTaps_data();
    void recallTaps();
    void tapOnAnotherRuinMovesTheSession();
    void confirmRecallResetsBeforeTheCommand();
    void cancelRecallKeepsTheDeadline();
    void burnAndClearNeedConfirmation();
    void switchingSectionsKeepsTheViewState();
};

void TaskManagementModelTest::startsFromTheDefaults()
{
    FakeTaskWindowBackend backend;
    VirtualTime time(Date{t0});
    TaskManagementModel model(backend, time);
    QCOMPARE(model.section(), TaskListSection::active);
    QCOMPARE(model.tagFilter(), TaskTagFilter::all);
    // The default recall deadline is 1800 seconds after the clock's time at construction; later
    // cases compare against this starting value.
    QCOMPARE(model.recallDeadline(), Date{t0 + 1800});
    QCOMPARE(model.recallSession(), RecallTapSession{});
    QVERIFY(!model.isMutating());
    QVERIFY(!model.actionError());
}

void TaskManagementModelTest::guardRunsOneCommandAtATime()
{
    FakeTaskWindowBackend backend;
    backend.active = {makeTask(1, TaskStatus::active, t0 + 600), makeTask(2, TaskStatus::active, t0 + 900)};
    VirtualTime time(Date{t0});
    TaskManagementModel model(backend, time);

    // A failed command leaves its description.
    backend.failWith = "任务服务尚未完成启动。";
    // The command finishes through the backend, not inside this call, so the case waits with
    // QTRY_VERIFY before reading the error.
    model.complete(backend.active[0]);
    QTRY_VERIFY(!model.isMutating());
    QCOMPARE(model.actionError(), std::optional<QString>(QStringLiteral("任务服务尚未完成启动。")));

    // The next command clears it before it runs, and holds the guard while it waits.
    backend.failWith.clear();
    // With hold set, the backend keeps the call open until release, so the model stays mutating in
    // between.
    backend.hold = true;
    model.complete(backend.active[0]);
    QVERIFY(model.isMutating());
    QVERIFY(!model.actionError());
    QCOMPARE(backend.heldCount(), size_t(1));

    // A second command meanwhile never starts.
    backend.failWith = "second";
    // Two cancel taps on one task would confirm a cancel, and request plus confirm would clear the
    // completed list; with the guard held, none of these reaches the backend.
    model.cancelTapped(backend.active[1]);
    model.cancelTapped(backend.active[1]);
    model.requestClearCompleted();
    model.confirmClearCompleted();
    // The two recorded calls are the failed completion and the held one; nothing from the refused
    // commands is recorded.
    QCOMPARE(backend.calls.size(), size_t(2));
    QCOMPARE(backend.heldCount(), size_t(1));

    // The first command alone decides the outcome.
    backend.failWith.clear();
    backend.release();
    QTRY_VERIFY(!model.isMutating());
    QVERIFY(!model.actionError());
    // Only the held completion ran, so the two active tasks become one.
    QCOMPARE(backend.active.size(), size_t(1));
}

void TaskManagementModelTest::twoTapCancel()
{
    FakeTaskWindowBackend backend;
    const TaskRecord a = makeTask(1, TaskStatus::active, t0 + 600);
    const TaskRecord b = makeTask(2, TaskStatus::active, t0 + 900);
    backend.active = {a, b};
    VirtualTime time(Date{t0});
    TaskManagementModel model(backend, time);

    // A first tap only marks the task; a second tap on the same task is the confirmation.
    model.cancelTapped(a);
    QCOMPARE(model.pendingCancelTaskID(), std::optional<QUuid>(a.id));
    model.cancelTapped(b); // the mark moves
    QCOMPARE(model.pendingCancelTaskID(), std::optional<QUuid>(b.id));
    // keepTask drops the mark without calling the backend.
    model.keepTask();
    QVERIFY(!model.pendingCancelTaskID());
    QVERIFY(backend.calls.empty());

    // A failed confirmation still clears the mark, before the command runs.
    backend.hold = true;
    backend.failWith = "未找到任务";
    model.cancelTapped(b);
    model.cancelTapped(b);
    // The mark is gone while the cancel is still held in the backend, so it does not wait for the
    // outcome.
    QVERIFY(!model.pendingCancelTaskID());
    QCOMPARE(backend.calls.size(), size_t(1));
    QCOMPARE(backend.calls[0].name, std::string("cancel"));
    QCOMPARE(backend.calls[0].id, b.id);
    backend.release();
    QTRY_VERIFY(!model.isMutating());
    QCOMPARE(model.actionError(), std::optional<QString>(QStringLiteral("未找到任务")));
    // The failed cancel leaves both tasks in place.
    QCOMPARE(backend.active.size(), size_t(2));
}

void TaskManagementModelTest::filterNarrowsTheList_data()
{
    QTest::addColumn<TaskTagFilter>("filter");
    QTest::addColumn<QList<int>>("expected");
    // 1 work, 2 untagged, 3 life, 4 work with 1's deadline but created later, 5 a ruin.
    QTest::newRow("all") << TaskTagFilter::all << QList<int>{1, 4, 2, 3};
    QTest::newRow("work") << TaskTagFilter::work << QList<int>{1, 4};
    QTest::newRow("life") << TaskTagFilter::life << QList<int>{3};
    QTest::newRow("inspiration") << TaskTagFilter::inspiration << QList<int>{};
}

void TaskManagementModelTest::filterNarrowsTheList()
{
    QFETCH(TaskTagFilter, filter);
    QFETCH(QList<int>, expected);
    FakeTaskWindowBackend backend;
    // The backend holds the tasks out of order, so the expected order can only come from the
    // model's own sorting and filtering.
    backend.active = {makeTask(2, TaskStatus::active, t0 + 700), makeTask(3, TaskStatus::active, t0 + 800, TaskTag::life),
                      makeTask(4, TaskStatus::active, t0 + 600, TaskTag::work, Urgency::high, t0 - 10),
                      makeTask(1, TaskStatus::active, t0 + 600, TaskTag::work, Urgency::low, t0 - 20),
                      makeTask(5, TaskStatus::ruined, t0 - 5, TaskTag::work)};
    VirtualTime time(Date{t0});
    TaskManagementModel model(backend, time);
    model.setTagFilter(filter);
    QList<int> shown;
    for (const TaskRecord &task : model.filteredActiveTasks())
        shown << int(task.id.toString(QUuid::WithoutBraces).right(12).toInt());
    QCOMPARE(shown, expected);
}

void TaskManagementModelTest::completionStartsAtTheRowOrTheFallback()
{
    FakeTaskWindowBackend backend;
    const TaskRecord framed = makeTask(1, TaskStatus::active, t0 + 600);
    const TaskRecord unframed = makeTask(2, TaskStatus::active, t0 + 700);
    backend.active = {framed, unframed};
    VirtualTime time(Date{t0});
    TaskManagementModel model(backend, time);

    model.recordRowFrame(QRectF(100, 400, 600, 50), framed);
    model.complete(framed);
    QTRY_VERIFY(!model.isMutating());
    model.complete(unframed);
    QTRY_VERIFY(!model.isMutating());
    QCOMPARE(backend.calls.size(), size_t(2));
    // The row frame (100, 400, 600, 50) has its centre at 100 + 600/2 = 400 and 400 + 50/2 = 425.
    QCOMPARE(backend.calls[0].point, QPointF(400, 425));
    // A task with no recorded frame starts at the backend's fallback origin.
    QCOMPARE(backend.calls[1].point, backend.fallbackOrigin);
}

void TaskManagementModelTest::recallTaps_data()
{
    QTest::addColumn<QList<double>>("gaps"); // seconds before each tap after the first
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("levelChanges");

    // Nine gaps of 0.3 s make ten taps, each within a second of the last, so the count reaches 10
    // and the tenth tap alone gives a level-change haptic.
    QList<double> quick(9, 0.3);
    QTest::newRow("ten quick taps arm the recall") << quick << 10 << 1;
    // A gap of exactly 1.0 s still continues the session, giving a count of 2; the next row's 1.01
    // s restarts it at 1.
    QTest::newRow("exactly one second still counts") << QList<double>{1.0} << 2 << 0;
    QTest::newRow("a hundredth more starts again") << QList<double>{1.01} << 1 << 0;
    // Eight quick gaps then a 30 s pause: the tenth tap starts a new session at 1 instead of
    // arming the recall.
    QList<double> paused(8, 0.5);
    paused << 30.0;
    QTest::newRow("a pause after nine starts again") << paused << 1 << 0;
    // Eleven gaps make twelve taps. The count stays at 10, and taps ten, eleven and twelve each
    // give a level change, which makes 3.
    QList<double> beyond(11, 0.2);
    QTest::newRow("taps beyond ten stay at ten") << beyond << 10 << 3;
}

void TaskManagementModelTest::recallTaps()
{
    QFETCH(QList<double>, gaps);
    QFETCH(int, count);
    QFETCH(int, levelChanges);
    FakeTaskWindowBackend backend;
    const TaskRecord ruin = makeTask(1, TaskStatus::ruined, t0 - 3600);
    backend.ruined = {ruin};
    VirtualTime time(Date{t0});
    TaskManagementModel model(backend, time);

    model.registerRecallTap(ruin.id);
    for (double gap : gaps) {
        time.advance(gap);
        model.registerRecallTap(ruin.id);
    }
    QCOMPARE(model.recallCount(ruin.id), int64_t(count));
    // Every tap gives exactly one haptic, whether it counts on, restarts or is past the cap.
    QCOMPARE(backend.haptics.size(), size_t(gaps.size() + 1));
    QCOMPARE(int(std::count(backend.haptics.begin(), backend.haptics.end(), HapticPattern::levelChange)),
             levelChanges);
    // Once armed, the deadline is set from the latest tap's time plus 1800 s. Below ten taps it
    // keeps its value from construction.
    if (count == 10)
        QCOMPARE(model.recallDeadline(), time.now().adding(1800));
    else
        QCOMPARE(model.recallDeadline(), Date{t0 + 1800});

    // Nothing changes with time alone.
    time.advance(3600);
    QCOMPARE(model.recallCount(ruin.id), int64_t(count));
}

void TaskManagementModelTest::tapOnAnotherRuinMovesTheSession()
{
    FakeTaskWindowBackend backend;
    const TaskRecord a = makeTask(1, TaskStatus::ruined, t0 - 3600);
    const TaskRecord b = makeTask(2, TaskStatus::ruined, t0 - 7200);
    backend.ruined = {a, b};
    VirtualTime time(Date{t0});
    TaskManagementModel model(backend, time);
    // Only one ruin holds a session. Five taps on a followed by one tap on b leave a at 0 and b at
    // 1.
    for (int i = 0; i < 5; ++i) {
        model.registerRecallTap(a.id);
        time.advance(0.2);
    }
    model.registerRecallTap(b.id);
    QCOMPARE(model.recallCount(a.id), int64_t(0));
    QCOMPARE(model.recallCount(b.id), int64_t(1));
}

void TaskManagementModelTest::confirmRecallResetsBeforeTheCommand()
{
    FakeTaskWindowBackend backend;
    const TaskRecord ruin = makeTask(1, TaskStatus::ruined, t0 - 3600);
    backend.ruined = {ruin, makeTask(2, TaskStatus::ruined, t0 - 7200)};
    VirtualTime time(Date{t0});
    TaskManagementModel model(backend, time);
    for (int i = 0; i < 10; ++i)
        model.registerRecallTap(ruin.id);
    time.advance(5);
    // The double overload sets the deadline that many seconds after the current time. Calls 5 s
    // and 10 s in end at t0 + 10 + 1800.
    model.setRecallDeadline(3600.0);
    time.advance(5);
    model.setRecallDeadline(1800.0);
    const Date chosen = time.now().adding(1800);
    QCOMPARE(model.recallDeadline(), chosen);

    backend.hold = true;
    backend.failWith = "截止时间至少需要晚于当前时间 1 分钟。";
    // confirmRecall resets the count at once, before the held command has any outcome.
    model.confirmRecall(ruin);
    QCOMPARE(model.recallCount(ruin.id), int64_t(0));
    QVERIFY(model.isMutating());
    // Every command control is refused meanwhile.
    model.requestBurn(backend.ruined[1]);
    model.confirmBurn();
    QCOMPARE(backend.calls.size(), size_t(1));
    // The backend received the deadline chosen last, not the first one.
    QCOMPARE(backend.calls[0].deadline, chosen);
    backend.release();
    QTRY_VERIFY(!model.isMutating());
    QCOMPARE(model.actionError(), std::optional<QString>(QStringLiteral("截止时间至少需要晚于当前时间 1 分钟。")));
    QCOMPARE(backend.ruined.size(), size_t(2));
    // A failed recall does not bring the taps back.
    QCOMPARE(model.recallCount(ruin.id), int64_t(0));
}

void TaskManagementModelTest::cancelRecallKeepsTheDeadline()
{
    FakeTaskWindowBackend backend;
    const TaskRecord ruin = makeTask(1, TaskStatus::ruined, t0 - 3600);
    backend.ruined = {ruin};
    VirtualTime time(Date{t0});
    TaskManagementModel model(backend, time);
    for (int i = 0; i < 10; ++i)
        model.registerRecallTap(ruin.id);
    // No time has passed, so 7200 s means t0 + 7200, and cancelRecall clears the session but keeps
    // this deadline.
    model.setRecallDeadline(7200.0);
    model.cancelRecall();
    QCOMPARE(model.recallSession(), RecallTapSession{});
    QCOMPARE(model.recallDeadline(), Date{t0 + 7200});
    QVERIFY(backend.calls.empty());
}

void TaskManagementModelTest::burnAndClearNeedConfirmation()
{
    FakeTaskWindowBackend backend;
    const TaskRecord ruin = makeTask(1, TaskStatus::ruined, t0 - 3600);
    backend.ruined = {ruin};
    backend.completed = {makeTask(2, TaskStatus::completed, t0 - 100)};
    VirtualTime time(Date{t0});
    TaskManagementModel model(backend, time);

    model.requestBurn(ruin);
    QCOMPARE(model.pendingBurnTask()->id, ruin.id);
    model.dismissBurn();
    QVERIFY(!model.pendingBurnTask());
    // Nothing is pending, so nothing is recorded.
    model.confirmBurn(); // nothing pending: nothing happens
    model.requestClearCompleted();
    QVERIFY(model.showsClearCompletedConfirmation());
    model.dismissClearCompleted();
    QVERIFY(!model.showsClearCompletedConfirmation());
    QVERIFY(backend.calls.empty());

    model.requestBurn(ruin);
    model.confirmBurn();
    QVERIFY(!model.pendingBurnTask());
    // This wait matters: while the burn is still in flight, the guard would refuse the
    // clear-completed command that follows.
    QTRY_VERIFY(!model.isMutating());
    model.requestClearCompleted();
    model.confirmClearCompleted();
    QVERIFY(!model.showsClearCompletedConfirmation());
    QTRY_VERIFY(!model.isMutating());
    QCOMPARE(backend.calls.size(), size_t(2));
    QCOMPARE(backend.calls[0].name, std::string("burn"));
    QCOMPARE(backend.calls[0].id, ruin.id);
    QCOMPARE(backend.calls[1].name, std::string("clearCompleted"));
    QVERIFY(backend.ruined.empty());
    QVERIFY(backend.completed.empty());
}

// The filter, the cancel mark and the recall count all belong to the model rather than to a
// section, so they survive switching through every section.
void TaskManagementModelTest::switchingSectionsKeepsTheViewState()
{
    FakeTaskWindowBackend backend;
    const TaskRecord task = makeTask(1, TaskStatus::active, t0 + 600, TaskTag::work);
    const TaskRecord ruin = makeTask(2, TaskStatus::ruined, t0 - 600);
    backend.active = {task};
    backend.ruined = {ruin};
    VirtualTime time(Date{t0});
    TaskManagementModel model(backend, time);
    model.setTagFilter(TaskTagFilter::work);
    model.cancelTapped(task);
    model.registerRecallTap(ruin.id);
    model.registerRecallTap(ruin.id);
    for (TaskListSection section : {TaskListSection::completed, TaskListSection::ruined, TaskListSection::active})
        model.setSection(section);
    QCOMPARE(model.tagFilter(), TaskTagFilter::work);
    QCOMPARE(model.pendingCancelTaskID(), std::optional<QUuid>(task.id));
    QCOMPARE(model.recallCount(ruin.id), int64_t(2));
}

QTEST_MAIN(TaskManagementModelTest)
#include "tst_taskmanagementmodel.moc"
