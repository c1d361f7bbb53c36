/*
 * Drives AppEnvironment end to end through EnvironmentHarness, which supplies a temporary data
 * folder, a controllable clock, a recording stage, a scripted save panel, a log and switches that
 * make task or garden writes fail. Each test builds a harness, calls make() to get an environment
 * (optionally with command-line arguments), usually awaits start(), then issues commands. It then
 * checks three things together: the published AppState, the lines logged, and the calls the stage
 * recorded. Several tests call make() more than once on one harness to stand for later launches
 * over the same folder, so what one environment saved is what the next one starts from.
 * Data-driven cases pair a _data slot that adds columns and rows with the slot of the same name
 * that fetches them.
 */
#include "appenvironmentharness.h"

#include "base/uuidtext.h"
#include "support/tempdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTest>

#include <unistd.h>

using namespace quenmoss;
using namespace quenmoss::testing;

namespace {

// Formats a task's id as text in the same form the expected log lines embed, so each expected line
// can be built per task.
QString idOf(const TaskRecord &record) { return uuidQString(record.id); }

// Reads the raw bytes of tasks.json in the given folder, so a refused command can be shown to
// leave the file byte for byte unchanged.
QByteArray tasksFile(const QString &folder) { return readAll(QDir(folder).filePath("tasks.json")); }

} // namespace

// QTest runs each private slot as one test case; a slot ending in _data supplies the rows for the
// slot named without that suffix.
class TestAppEnvironment : public QObject {
    Q_OBJECT

private slots:
    // Four start-up cases: no tasks.json, a valid one, a corrupt one with a readable
    // tasks.previous.json to fall back to, and a corrupt one with nothing to fall back to. Only
    // the last row expects the stores not to be ready.
    void startUp_data()
    {
        QTest::addColumn<QByteArray>("current");
        QTest::addColumn<QByteArray>("previous");
        QTest::addColumn<QString>("expectedLog");
        QTest::addColumn<bool>("ready");
        // A minimal store file with schema version 1 and no tasks, used both as the current file
        // and as the fallback copy.
        const QByteArray valid = R"({"savedAt":"2025-06-15T00:00:00Z","schemaVersion":1,"tasks":[]})";
        QTest::newRow("no file") << QByteArray() << QByteArray() << "INFO store store_started outcome=empty" << true;
        QTest::newRow("file read") << valid << QByteArray() << "INFO store store_started outcome=loaded" << true;
        // The expected log is only a prefix because the corrupt copy's name continues after
        // tasks.corrupt-, which is why the check uses loggedStartingWith.
        QTest::newRow("corrupt with previous")
            << QByteArray("{broken") << valid << "ERROR store store_recovered corrupt_copy=tasks.corrupt-" << true;
        QTest::newRow("corrupt without previous")
            << QByteArray("{broken") << QByteArray() << "ERROR store store_start_failed error=" << false;
    }
    void startUp()
    {
        QFETCH(QByteArray, current);
        QFETCH(QByteArray, previous);
        QFETCH(QString, expectedLog);
        QFETCH(bool, ready);
        EnvironmentHarness h;
        // The folder must exist before writeAll can put files into it.
        QDir().mkpath(h.dataFolder());
        // isNull separates a file that is not written at all from one with content; every row that
        // writes passes non-empty bytes.
        if (!current.isNull())
            QVERIFY(writeAll(QDir(h.dataFolder()).filePath("tasks.json"), current));
        if (!previous.isNull())
            QVERIFY(writeAll(QDir(h.dataFolder()).filePath("tasks.previous.json"), previous));
        AppEnvironment &env = h.make();
        // The spy is attached before start() so it sees the readiness change whether start
        // succeeds or fails, and exactly one is expected.
        QSignalSpy readySpy(&env.state(), &AppState::taskStoreReadyChanged);
        await(env.start());
        // On failure the whole log is printed as the message, to show what was logged instead of
        // the expected line.
        QVERIFY2(h.loggedStartingWith(expectedLog), qPrintable(h.logLines().join('\n')));
        QCOMPARE(env.state().taskStoreReady(), ready);
        // Task store and garden service readiness are expected to match in every row.
        QCOMPARE(env.state().gardenServiceReady(), ready);
        QCOMPARE(readySpy.count(), 1);
        // An error message is published exactly in the row where start did not make the store
        // ready.
        QCOMPARE(env.state().taskErrorMessage().has_value(), !ready);
        // Only a started task service lets later activations catch up.
        await(env.reconcileAfterContextChange());
        // The reconcile is logged only in the ready rows; in the failing row the call completes
        // without starting one.
        QCOMPARE(h.logged("INFO time reconcile_started"), ready);
        // When ready, the reconcile must also have refreshed the garden panel on the stage.
        if (ready)
            QVERIFY(h.stage->calls.contains("refreshGardenPanel"));
    }

    // A data folder that cannot be locked is shown where a failed start is, and stays
    // shown: a successful start or refresh clears only the failures after it.
    void dataFolderProblemStaysPublished()
    {
        EnvironmentHarness h;
        AppEnvironment &env = h.make();
        // The message embeds the data folder path through arg(), so the exact published and logged
        // text can be compared below.
        const QString problem = QStringLiteral("无法写入数据文件夹 %1：磁盘空间已满。").arg(h.dataFolder());
        // Reported before start(): the problem is published and logged at once, without waiting
        // for the stores.
        env.reportDataFolderProblem(problem);
        QCOMPARE(env.state().taskErrorMessage(), std::optional<QString>(problem));
        QVERIFY2(h.logged("ERROR store data_folder_unwritable error=" + problem), qPrintable(h.logLines().join('\n')));

        // The start succeeds and sets the store ready, yet the earlier problem must remain the
        // published error.
        await(env.start());
        QVERIFY(env.state().taskStoreReady());
        QCOMPARE(env.state().taskErrorMessage(), std::optional<QString>(problem));

        // A save that fails shows its own error, and the problem comes back after it.
        const TaskRecord task = h.addTask("保存");
        QCOMPARE(env.state().taskErrorMessage(), std::optional<QString>(problem));
        *h.failTaskWrites = true;
        // Only the title is given; the other three arguments are left empty or unchanged, so the
        // update is a pure rename.
        const TaskChanges rename(std::string("改名"), std::nullopt, TaskTagChange::unchanged(), std::nullopt);
        QCOMPARE(awaitError(env.commands().updateTask(task.id, rename)), std::optional<std::string>("无法写入任务文件。"));
        // The save failure's own text replaces the folder problem while it is the latest failure.
        QCOMPARE(env.state().taskErrorMessage(), std::optional<QString>("无法写入任务文件。"));
        // A refresh clears the save failure and the folder problem, reported before it, is shown
        // again.
        await(env.commands().refreshTaskLists());
        QCOMPARE(env.state().taskErrorMessage(), std::optional<QString>(problem));
    }

    void startUpTurnsOverdueTasksIntoRuinsSilently()
    {
        EnvironmentHarness h;
        {
            // The braces limit this reference to the first launch; the next make() on the same
            // harness acts as a second launch over the same folder.
            AppEnvironment &env = h.make();
            await(env.start());
            // The second argument is a deadline relative to the harness clock; after the clock is
            // advanced by 600 the task is long overdue when the second environment starts.
            h.addTask("稍后过期", 5);
        }
        h.time.advance(600);
        AppEnvironment &env = h.make();
        await(env.start());
        // Overdue tasks are converted during start: none stays active and the one task is now a
        // ruin.
        QCOMPARE(env.state().activeTasks().size(), size_t(0));
        QCOMPARE(env.state().ruinedTasks().size(), size_t(1));
        // The conversion plays no expiration animation, unlike the protection test below, where an
        // expiry while running does.
        QVERIFY(!h.stage->calls.join(',').contains("playExpirationAnimation"));
    }

    void commandsLogAndRepublish()
    {
        EnvironmentHarness h;
        AppEnvironment &env = h.make();
        await(env.start());
        // Attached after start so only the publishes caused by the commands below are counted.
        QSignalSpy activeSpy(&env.state(), &AppState::activeTasksChanged);

        const TaskRecord later = h.addTask("晚一点", 90);
        // Created second but with the earlier deadline (30 against 90), so it must head the active
        // list: the order follows deadlines, not creation.
        const TaskRecord sooner = h.addTask("早一点", 30);
        QVERIFY(h.logged("INFO store task_created id=" + idOf(later) + " status=active"));
        QCOMPARE(env.state().activeTasks().size(), size_t(2));
        QCOMPARE(env.state().activeTasks().front().id, sooner.id);
        QCOMPARE(h.stage->lastActiveTasks.size(), size_t(2));
        // At least two, not exactly two: each creation republishes the list, and extra publishes
        // are allowed.
        QVERIFY(activeSpy.count() >= 2);

        const TaskChanges rename(std::string("改名"), std::nullopt, TaskTagChange::unchanged(), std::nullopt);
        await(env.commands().updateTask(later.id, rename));
        QVERIFY(h.logged("INFO store task_updated id=" + idOf(later) + " status=active"));
        // The renamed task stays last, since its later deadline, not its new title, decides its
        // place.
        QCOMPARE(env.state().activeTasks().back().title, std::string("改名"));

        await(env.commands().cancelTask(sooner.id));
        // Cancelling logs status=deleted, and the active count drops from 2 to 1.
        QVERIFY(h.logged("INFO store task_cancelled id=" + idOf(sooner) + " status=deleted"));
        QCOMPARE(env.state().activeTasks().size(), size_t(1));

        // Complete the other one and clear the history: the count is what the window showed.
        await(env.commands().completeTask(later.id, QPointF(700, 950)));
        QCOMPARE(env.state().completedTasks().size(), size_t(1));
        await(env.commands().clearCompletedTasks());
        // The count logged is the number of completed tasks that were listed when clearing, here
        // 1.
        QVERIFY(h.logged("INFO store completed_cleared count=1"));
        QVERIFY(env.state().completedTasks().empty());
        // Clearing an already empty history still succeeds and logs count=0.
        await(env.commands().clearCompletedTasks());
        QVERIFY(h.logged("INFO store completed_cleared count=0"));
    }

    void recallAndBurn()
    {
        EnvironmentHarness h;
        // The --ui-testing-seed-ruin argument makes start() seed exactly one ruined task with a
        // fixed title.
        AppEnvironment &env = h.make({"quenmoss", "--ui-testing-seed-ruin"});
        await(env.start());
        QCOMPARE(env.state().ruinedTasks().size(), size_t(1));
        const TaskRecord ruin = env.state().ruinedTasks().front();
        QCOMPARE(ruin.title, std::string("稳定性测试废墟"));
        // The seeded ruin's ruinedAt is one unit after its deadline.
        QCOMPARE(*ruin.ruinedAt, ruin.deadline.adding(1));

        // Too soon: refused before the ruin is looked up; the ruin stays.
        QVERIFY(awaitError(env.commands().recallRuin(ruin.id, h.time.now().adding(30))));
        // A new deadline only 30 ahead is below the one-minute minimum the message states, so the
        // recall is refused, logged with the ruin's id, and its message published.
        QVERIFY(h.logged("ERROR store task_recall_failed id=" + idOf(ruin) + " error=截止时间至少需要晚于当前时间 1 分钟。"));
        QCOMPARE(*env.state().taskErrorMessage(), QString("截止时间至少需要晚于当前时间 1 分钟。"));
        QCOMPARE(env.state().ruinedTasks().size(), size_t(1));

        // 3600 ahead clears the minimum; recall returns a new record with a new id, and the log
        // pairs old_id with new_id.
        const TaskRecord recalled = await(env.commands().recallRuin(ruin.id, h.time.now().adding(3600)));
        QVERIFY(h.logged("INFO store task_recalled old_id=" + idOf(ruin) + " new_id=" + idOf(recalled)));
        // The successful recall clears the error published by the refused one.
        QVERIFY(!env.state().taskErrorMessage());
        QCOMPARE(env.state().activeTasks().size(), size_t(1));
        QVERIFY(env.state().ruinedTasks().empty());

        // Burning by the old id fails because the recall has already taken that ruin out of the
        // ruined list.
        QVERIFY(awaitError(env.commands().burnRuin(ruin.id)));
        QVERIFY(h.loggedStartingWith("ERROR store task_burn_failed id=" + idOf(ruin) + " error="));
    }

    void failedCreationIsOnlyThrown()
    {
        EnvironmentHarness h;
        AppEnvironment &env = h.make();
        await(env.start());
        const TaskRecord task = h.addTask("有效");
        // A title of only spaces counts as empty, so the update is refused and its message
        // published.
        const TaskChanges empty(std::string("   "), std::nullopt, TaskTagChange::unchanged(), std::nullopt);
        QCOMPARE(awaitError(env.commands().updateTask(task.id, empty)), std::optional<std::string>("任务名称不能为空。"));
        QCOMPARE(*env.state().taskErrorMessage(), QString("任务名称不能为空。"));

        // An empty title with a valid deadline one hour ahead; only the title makes it invalid.
        const CreateTaskInput blank(std::string(""), h.time.now().adding(3600), std::nullopt, Urgency::low);
        QCOMPARE(awaitError(env.commands().createTask(blank)), std::optional<std::string>("任务名称不能为空。"));
        // Only the first task's creation was logged; the failed create adds no task_created line.
        QCOMPARE(h.logLines().filter("task_created").size(), 1);
        // Nor is any error logged for it: a failed creation is only thrown to the caller, unlike
        // the failed update above.
        QVERIFY(!h.loggedStartingWith("ERROR store task_create"));
        // The earlier failure is still shown; a successful command clears it.
        QCOMPARE(*env.state().taskErrorMessage(), QString("任务名称不能为空。"));
        // A successful creation through the harness clears the message left by the failed update.
        h.addTask("再来一个");
        QVERIFY(!env.state().taskErrorMessage());
    }

    void clearAllDataResetsTheGarden()
    {
        EnvironmentHarness h;
        AppEnvironment &env = h.make();
        await(env.start());
        const TaskRecord task = h.addTask("浇水");
        // Completing waters the garden, so coverage rises above zero before the clear.
        await(env.commands().completeTask(task.id, QPointF(700, 950)));
        QVERIFY(env.state().gardenCoveragePercent() > 0);
        // Emptied so the check below sees only calls made by clearAllData.
        h.stage->calls.clear();
        await(env.commands().clearAllData());
        QVERIFY(h.logged("INFO store all_tasks_cleared"));
        QCOMPARE(env.state().gardenCoveragePercent(), 0);
        // The stage receives the snapshot of an empty garden stamped with the current harness
        // time.
        QCOMPARE(h.stage->garden, GardenSnapshot::of(GardenState::empty(h.time.now())));
        QVERIFY(h.stage->calls.contains("refreshGardenPanel"));
        QVERIFY(env.state().completedTasks().empty());
    }

    void clearAllDataWhoseGardenResetFailsStillRepublishes()
    {
        EnvironmentHarness h;
        AppEnvironment &env = h.make();
        await(env.start());
        h.addTask("会被清空");
        *h.failGardenWrites = true;
        QVERIFY(awaitError(env.commands().clearAllData()));
        // The whole command is reported as failed, with the garden file's write error in the log
        // line.
        QVERIFY(h.logged("ERROR store all_tasks_clear_failed error=无法写入花园文件。"));
        // The tasks are gone on disk; no window may keep listing them.
        QVERIFY(env.state().activeTasks().empty());
        QCOMPARE(h.stage->lastActiveTasks.size(), size_t(0));
        // The garden write error is also the published message.
        QCOMPARE(*env.state().taskErrorMessage(), QString("无法写入花园文件。"));
    }

    void failedCommitIsSettledAtTheNextStart()
    {
        EnvironmentHarness h;
        QUuid taskID;
        {
            AppEnvironment &env = h.make();
            await(env.start());
            const TaskRecord task = h.addTask("提交失败");
            taskID = task.id;
            h.stage->calls.clear();
            // The prepare saves; the commit's save fails.
            *h.gardenWritesLeft = 1;
            // The caller still gets a completion snapshot: the task is completed even though the
            // garden event could not be committed.
            const CompletionSnapshot done = await(env.commands().completeTask(task.id, QPointF()));
            QCOMPARE(done.taskID, task.id);
            QVERIFY(h.logged("ERROR store garden_commit_deferred id=" + idOf(task) + " error=无法写入花园文件。"));
            QVERIFY(!env.state().taskErrorMessage());
            QCOMPARE(env.state().completedTasks().size(), size_t(1));
            // The garden still counts no completion, since the commit's save never happened.
            QCOMPARE(env.state().gardenSnapshot().totalCompletions, int64_t(0));
            // No fall was queued on the stage because nothing was committed.
            QVERIFY(!h.stage->calls.join(',').contains("enqueue"));
            // The event waits in the garden service's pending list for a later start to settle.
            QCOMPARE(env.gardenService().state().pendingEvents.size(), size_t(1));
        }

        // A start whose settling cannot save leaves the garden not ready: completing
        // then fails before anything is touched.
        *h.gardenWritesLeft = 0;
        {
            AppEnvironment &env = h.make();
            await(env.start());
            // The tasks did start, yet neither readiness flag is set, because settling the garden
            // failed.
            QVERIFY(env.state().hasStartedTasks());
            QVERIFY(!env.state().gardenServiceReady());
            QVERIFY(!env.state().taskStoreReady());
            QVERIFY(h.loggedStartingWith("ERROR store store_start_failed error="));
            const TaskRecord task = h.addTask("未就绪");
            // Both files are read before the completion so the refusal can be shown to leave them
            // untouched.
            const QByteArray tasksBefore = tasksFile(h.dataFolder());
            const QByteArray gardenBefore = readAll(QDir(h.dataFolder()).filePath("garden.json"));
            // The refusal names the start failure behind a fixed prefix, and the same text is
            // logged and published.
            QCOMPARE(awaitError(env.commands().completeTask(task.id, QPointF())),
                     std::optional<std::string>("花园服务未能启动：无法写入花园文件。"));
            QVERIFY(h.logged("ERROR store garden_prepare_failed id=" + idOf(task) + " error=花园服务未能启动：无法写入花园文件。"));
            QCOMPARE(*env.state().taskErrorMessage(), QString("花园服务未能启动：无法写入花园文件。"));
            QCOMPARE(tasksFile(h.dataFolder()), tasksBefore);
            QCOMPARE(readAll(QDir(h.dataFolder()).filePath("garden.json")), gardenBefore);
            // The notch entry sees the same refusal as false rather than as an error.
            QVERIFY(!await(env.commands().completeTaskFromNotch(task.id, QPointF())));
        }

        // With the disk back, the next start commits the pending event.
        *h.gardenWritesLeft = -1;
        AppEnvironment &env = h.make();
        // Writes are unlimited again, so this start commits the pending event: total completions
        // becomes 1 and the pending list empties.
        await(env.start());
        QVERIFY(env.state().taskStoreReady());
        QCOMPARE(env.state().gardenSnapshot().totalCompletions, int64_t(1));
        QVERIFY(env.state().gardenCoveragePercent() > 0);
        QVERIFY(env.gardenService().state().pendingEvents.empty());
        // The stage is handed the garden that now includes the committed completion.
        QVERIFY(h.stage->garden.totalCompletions == 1);
    }

    // A garden that cannot start keeps saying why: list refreshes and successful commands
    // leave its reason shown, and a completion refused for it names it.
    void gardenThatFailsToStartStaysShown_data()
    {
        QTest::addColumn<QByteArray>("garden"); // null: a folder named garden.json
        QTest::addColumn<QString>("reasonStart"); // the rest is the system's own words
        QTest::newRow("newer schema version")
            << QByteArray(R"({"savedAt":"2025-06-15T00:00:00Z","schemaVersion":3})") << "不支持花园数据版本 3。";
        QTest::newRow("folder named garden.json") << QByteArray() << "无法读取 garden.json：";
    }
    void gardenThatFailsToStartStaysShown()
    {
        QFETCH(QByteArray, garden);
        QFETCH(QString, reasonStart);
        EnvironmentHarness h;
        const QString gardenPath = QDir(h.dataFolder()).filePath("garden.json");
        // mkpath on the file's own path creates a directory named garden.json, so reading it as a
        // file fails.
        if (garden.isNull())
            QVERIFY(QDir().mkpath(gardenPath));
        else
            QVERIFY(QDir().mkpath(h.dataFolder()) && writeAll(gardenPath, garden));
        AppEnvironment &env = h.make();
        await(env.start());
        // Start fails, and the failure reason is published as the error.
        QVERIFY(env.state().taskErrorMessage());
        const QString reason = *env.state().taskErrorMessage();
        QVERIFY2(reason.startsWith(reasonStart), qPrintable(reason));
        // The log line carries the full reason, not only the prefix compared above.
        QVERIFY2(h.logged("ERROR store store_start_failed error=" + reason), qPrintable(h.logLines().join('\n')));

        // The main window's first refresh, then a command that succeeds.
        await(env.commands().refreshTaskLists());
        QCOMPARE(env.state().taskErrorMessage(), std::optional<QString>(reason));
        const TaskRecord task = h.addTask("等花园");
        QCOMPARE(env.state().taskErrorMessage(), std::optional<QString>(reason));

        // A refused completion prefixes the reason, and this longer text replaces the shown error
        // until the next refresh.
        const QString refused = "花园服务未能启动：" + reason;
        QCOMPARE(awaitError(env.commands().completeTask(task.id, QPointF())), std::optional<std::string>(refused.toStdString()));
        QVERIFY(h.logged("ERROR store garden_prepare_failed id=" + idOf(task) + " error=" + refused));
        QCOMPARE(env.state().taskErrorMessage(), std::optional<QString>(refused));
        // The task stays active; the refused completion touched nothing.
        QCOMPARE(env.state().activeTasks().size(), size_t(1));
        await(env.commands().refreshTaskLists());
        // A refresh returns to the plain start reason rather than clearing it.
        QCOMPARE(env.state().taskErrorMessage(), std::optional<QString>(reason));
        if (!garden.isNull()) {
            QFile file(gardenPath);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), garden); // a newer program's garden is left alone
        }
    }

    void completionQueuesTheFallBeforeTheListsChange()
    {
        EnvironmentHarness h;
        AppEnvironment &env = h.make();
        await(env.start());
        const TaskRecord task = h.addTask("完成我");
        h.stage->calls.clear();
        // The stage is set to report 0.25, and the queued event is expected to carry exactly that
        // value.
        h.stage->impactX = 0.25;
        QSignalSpy gardenSpy(&env.state(), &AppState::gardenSnapshotChanged);
        const CompletionSnapshot done = await(env.commands().completeTask(task.id, QPointF(300, 900)));
        QCOMPARE(done.taskID, task.id);
        // The first two stage calls show the order: the fall for this task is enqueued before the
        // lists are updated.
        QCOMPARE(h.stage->calls.mid(0, 2), QStringList({"enqueue " + idOf(task), "update 0"}));
        QCOMPARE(h.stage->lastEvent->impactNormalizedX, 0.25);
        // The event's completion time matches the one returned to the caller.
        QCOMPARE(h.stage->lastEvent->completedAt, done.completedAt);
        QCOMPARE(h.stage->lastSourcePoint, QPointF(300, 900));
        // The garden snapshot is published exactly once for the completion.
        QCOMPARE(gardenSpy.count(), 1);
        QCOMPARE(env.state().gardenSnapshot().totalCompletions, int64_t(1));
        QVERIFY(h.logged("INFO store task_completed id=" + idOf(task) + " status=completed"));
        // The completed list stores the same completion time as the returned snapshot.
        QCOMPARE(*env.state().completedTasks().front().completedAt, done.completedAt);
    }

    void secondCompletionOfTheSameTaskFailsAtOnce()
    {
        EnvironmentHarness h;
        AppEnvironment &env = h.make();
        await(env.start());
        const TaskRecord task = h.addTask("双击");
        // Kept unawaited so this completion is still in flight when the second one starts.
        auto first = env.commands().completeTask(task.id, QPointF());
        // The first one waits for the garden file; the second must not touch it.
        QCOMPARE(awaitError(env.commands().completeTask(task.id, QPointF())), std::optional<std::string>("这项任务正在完成中。"));
        // The refusal is logged and published with the task's id, like other completion failures.
        QVERIFY(h.logged("ERROR store task_complete_failed id=" + idOf(task) + " error=这项任务正在完成中。"));
        QCOMPARE(*env.state().taskErrorMessage(), QString("这项任务正在完成中。"));
        // Awaiting the first completion lets it finish; it commits one completion and leaves
        // nothing pending.
        await(std::move(first));
        QCOMPARE(env.state().gardenSnapshot().totalCompletions, int64_t(1));
        QVERIFY(env.gardenService().state().pendingEvents.empty());
        // Once finished, the id is free again (and the task service refuses it).
        QVERIFY(awaitError(env.commands().completeTask(task.id, QPointF())));
        // Now the task service refuses it, so only the start of its message is compared.
        QVERIFY(h.loggedStartingWith("ERROR store task_complete_failed id=" + idOf(task) + " error=任务状态无效"));
    }

    void completionOfAMissingTaskDiscardsItsEvent()
    {
        EnvironmentHarness h;
        AppEnvironment &env = h.make();
        await(env.start());
        // A fresh random id that no stored task has.
        const QUuid missing = QUuid::createUuid();
        QVERIFY(awaitError(env.commands().completeTask(missing, QPointF())));
        QVERIFY(h.loggedStartingWith("ERROR store task_complete_failed id=" + uuidQString(missing) + " error=未找到任务"));
        // The failure discards the garden event: nothing stays pending and no event reached the
        // stage.
        QVERIFY(env.gardenService().state().pendingEvents.empty());
        QVERIFY(h.stage->lastEvent == std::nullopt);
    }

    void notchEntryReportsSuccessAsTrue()
    {
        EnvironmentHarness h;
        AppEnvironment &env = h.make();
        await(env.start());
        const TaskRecord task = h.addTask("悬停卡片");
        // The stage's completion callback resolves to true on success and false when the same task
        // is completed a second time.
        QVERIFY(await(h.stage->onCompleteTask(task.id, QPointF(10, 10))));
        QVERIFY(!await(h.stage->onCompleteTask(task.id, QPointF(10, 10))));
    }

    void benchmarkFixture_data()
    {
        // Rows accept 8 and a value with a leading plus or zero, and seed nothing for 9, 0, an
        // empty value, letters or a number too large for 64 bits.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("created");
        QTest::newRow("eight") << QStringList{"--m4-benchmark-tasks=8"} << 8;
        QTest::newRow("plus sign") << QStringList{"--m4-benchmark-tasks=+3"} << 3;
        QTest::newRow("leading zero") << QStringList{"--m4-benchmark-tasks=03"} << 3;
        QTest::newRow("nine") << QStringList{"--m4-benchmark-tasks=9"} << 0;
        QTest::newRow("zero") << QStringList{"--m4-benchmark-tasks=0"} << 0;
        QTest::newRow("empty") << QStringList{"--m4-benchmark-tasks="} << 0;
        QTest::newRow("letters") << QStringList{"--m4-benchmark-tasks=abc"} << 0;
        QTest::newRow("beyond 64 bits") << QStringList{"--m4-benchmark-tasks=99999999999999999999"} << 0;
        // When the flag repeats, the first value is the one used.
        QTest::newRow("only the first counts")
            << QStringList{"--m4-benchmark-tasks=2", "--m4-benchmark-tasks=5"} << 2;
        // With the ruin seed also given, no benchmark tasks are created.
        QTest::newRow("ruin first") << QStringList{"--m4-benchmark-tasks=4", "--ui-testing-seed-ruin"} << 0;
    }
    void benchmarkFixture()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, created);
        EnvironmentHarness h;
        AppEnvironment &env = h.make(QStringList{"quenmoss"} + arguments);
        // Captured before start so the seeded deadlines can be computed from it.
        const Date base = h.time.now();
        await(env.start());
        QVERIFY(env.state().taskStoreReady());
        QCOMPARE(int(env.state().activeTasks().size()), created);
        if (created == 0) {
            // With nothing seeded, nothing is written to standard output and no seeding line is
            // logged.
            QVERIFY(h.standardOutput.isEmpty());
            QVERIFY(!h.loggedStartingWith("INFO store benchmark_fixture_seeded"));
            return;
        }
        // One ready line with the count and a newline is written to standard output.
        QCOMPARE(h.standardOutput, "M4_BENCHMARK_READY count=" + QByteArray::number(created) + "\n");
        QVERIFY(h.logged("INFO store benchmark_fixture_seeded count=" + QString::number(created)));
        // Tasks are spaced 600 apart starting 3600 after base: for i=2 the deadline is base+4800,
        // the title number is 03, and tag and urgency both take index 2 of their lists, cycling
        // every three tasks.
        for (int i = 0; i < created; ++i) {
            const TaskRecord &task = env.state().activeTasks()[size_t(i)];
            QCOMPARE(task.title, QString::asprintf("M4 基准任务 %02d", i + 1).toStdString());
            QCOMPARE(task.deadline, base.adding(3600 + 600 * i));
            QCOMPARE(task.tag, std::optional<TaskTag>(allTaskTags[size_t(i % 3)]));
            QCOMPARE(task.urgency, allUrgencies[size_t(i % 3)]);
        }
        // A second launch on the same folder adds nothing.
        h.standardOutput.clear();
        // Same folder and arguments: the seeded tasks are already there, so nothing is added and
        // the ready line is not printed again.
        AppEnvironment &again = h.make(QStringList{"quenmoss"} + arguments);
        await(again.start());
        QCOMPARE(int(again.state().activeTasks().size()), created);
        QVERIFY(h.standardOutput.isEmpty());
    }

    void hideInFullscreenPreference_data()
    {
        // Only a stored boolean false turns the preference off: a missing value, the text false
        // and the number 0 all give the default true.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("expected");
        QTest::newRow("missing") << QVariant() << true;
        QTest::newRow("false") << QVariant(false) << false;
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("text") << QVariant(QString("false")) << true;
        QTest::newRow("number") << QVariant(0) << true;
    }
    void hideInFullscreenPreference()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, expected);
        EnvironmentHarness h;
        if (stored.isValid()) {
            // Through the file, as a later launch reads it.
            UserSettings writer(h.settings->filePath());
            // The raw QVariant is stored as given, so the text and number rows keep their own
            // types in the file.
            writer.setValue(SettingsKeys::hideInFullscreen, stored);
            QVERIFY(writer.sync());
            // A new UserSettings over the written file replaces the harness's, so make() reads the
            // stored value back from the file.
            h.settings = std::make_unique<UserSettings>(writer.filePath());
        }
        AppEnvironment &env = h.make();
        QCOMPARE(env.state().hideInFullscreen(), expected);
        // The stage is handed the same value the state publishes.
        QCOMPARE(h.stage->hide, expected);
    }

    void damagedSettingsAreLoggedOnce()
    {
        EnvironmentHarness h;
        const QString path = h.settings->filePath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        // A JSON array where an object is expected makes the settings file damaged.
        QVERIFY(testing::writeAll(path, R"([{"display.hideInFullscreen": false}])"));
        h.settings = std::make_unique<UserSettings>(path);
        AppEnvironment &env = h.make();
        // The damaged file yields the default true.
        QCOMPARE(env.state().hideInFullscreen(), true);
        // The damaged file is copied aside once, under a settings.corrupt- name.
        const QStringList copies = QFileInfo(path).dir().entryList({"settings.corrupt-*.json"}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        // The only settings line logged is the recovery, naming that exact copy.
        QCOMPARE(h.logLines().filter("settings_"),
                 QStringList{QStringLiteral("ERROR store settings_recovered corrupt_copy=") + copies.first()});
        // Another environment over the same settings does not report it again.
        h.make();
        QCOMPARE(h.logLines().filter("settings_").size(), 1);
    }

    void settingHideInFullscreen()
    {
        EnvironmentHarness h;
        AppEnvironment &env = h.make();
        // A full-screen window is reported shown, so an evaluation, had one run, would have
        // something to act on.
        h.stage->fullScreenShown = true;
        // Before observation: stored, published, handed on, nothing evaluated.
        env.setHideInFullscreen(false);
        QCOMPARE(env.state().hideInFullscreen(), false);
        QCOMPARE(h.stage->hide, false);
        // No refreshDisplayState call: the change is not evaluated before startObserving.
        QVERIFY(!h.stage->calls.contains("refreshDisplayState"));
        QVERIFY(h.settings->sync());
        // A separate UserSettings over the same file reads false, so the value reached the file
        // after sync.
        QCOMPARE(UserSettings(h.settings->filePath()).boolValue(SettingsKeys::hideInFullscreen), std::optional<bool>(false));

        // Once observing, turning the preference on with a full-screen window shown hides the
        // notch for that reason and publishes its summary.
        h.stage->startObserving();
        env.setHideInFullscreen(true);
        QCOMPARE(env.state().visibilityReason(), NotchVisibilityReason::hiddenByFullscreenPreference);
        QCOMPARE(env.state().geometrySummary(), QString("任务时间状态继续运行，只隐藏窗口。"));
    }

    void displayState_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<QString>("summary");
        // Only the visible row prints geometry; the other rows publish a fixed explanation for
        // their reason.
        QTest::newRow("visible") << int(NotchVisibilityReason::visible)
                                 << "screen=1 notch=(662.0, 950.0, 188.0, 32.0) render=(664.0, 925.0, 186.0, 58.0)";
        QTest::newRow("no notch") << int(NotchVisibilityReason::unsupportedNoNotch)
                                  << "未从 NSScreen auxiliary areas 获取到刘海几何。";
        QTest::newRow("several") << int(NotchVisibilityReason::multipleDisplays)
                                 << "MVP 阶段任意外接显示器都暂停刘海窗口。";
        QTest::newRow("mirrored") << int(NotchVisibilityReason::mirroredDisplay) << "MVP 阶段不在镜像环境显示刘海窗口。";
    }
    void displayState()
    {
        QFETCH(int, reason);
        QFETCH(QString, summary);
        EnvironmentHarness h;
        AppEnvironment &env = h.make();
        // Before any refresh the geometry summary is the not-yet-checked text.
        QCOMPARE(env.state().geometrySummary(), QString("尚未检测"));
        h.stage->reason = NotchVisibilityReason(reason);
        // The expected render numbers trace as: left 664.5 becomes 664.0, right 849.5 becomes 850,
        // giving width 186.0; bottom 982.5 becomes 983, giving height 58.0, while the notch rect
        // prints unchanged.
        h.stage->geometry = NotchGeometry{1, QRectF(662, 950, 188, 32), QRectF(664.5, 925, 185, 57.5)};
        h.stage->refreshDisplayState();
        QCOMPARE(int(env.state().visibilityReason()), reason);
        QCOMPARE(env.state().geometrySummary(), summary);
        // The transition text from the stage is published as it stands.
        h.stage->onTransitionStateChange("动画");
        QCOMPARE(env.state().transitionSummary(), QString("动画"));
    }

    void protectionBeforeStartIsOnlyStored()
    {
        EnvironmentHarness h;
        AppEnvironment &env = h.make();
        const QUuid id = QUuid::createUuid();
        // Protection given before start is only recorded on the time engine; nothing is scheduled,
        // so the clock has no pending work.
        h.stage->onProtectedTaskIDsChange({id});
        QCOMPARE(env.timeEngine().protectedTaskIDs(), QSet<QUuid>{id});
        QCOMPARE(h.time.pendingCount(), size_t(0));
    }

    void protectionEndingAfterTheDeadlineAnimatesTheExpiry()
    {
        EnvironmentHarness h;
        AppEnvironment &env = h.make();
        await(env.start());
        // A deadline 2 ahead on the harness clock, so it passes soon.
        const TaskRecord task = h.addTask("被保护", 2);
        h.stage->onProtectedTaskIDsChange({task.id});
        // runDue runs the clock's scheduled work; the QTRY_ macros then spin the event loop until
        // queued results arrive.
        h.time.runDue();
        QTRY_COMPARE(env.timeEngine().protectedTaskIDs(), QSet<QUuid>{task.id});
        // The clock is moved 5 past the deadline while the task is still protected.
        h.time.setNow(task.deadline.adding(5));
        // Lifting protection after the deadline lets the expiry run now, with the expiration
        // animation and the task moved to the ruins.
        h.stage->onProtectedTaskIDsChange({});
        h.stage->calls.clear();
        h.time.runDue();
        QTRY_VERIFY(h.stage->calls.contains("playExpirationAnimation 1"));
        QTRY_COMPARE(env.state().ruinedTasks().size(), size_t(1));
        QVERIFY(env.state().activeTasks().empty());
    }

    void coverage_data()
    {
        // The garden has 128 cells here; 1 watered is 0.78 percent yet shows as 1, and 64 shows as
        // 50, so the percentage is not truncated.
        QTest::addColumn<int>("watered");
        QTest::addColumn<int>("percent");
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("one of 128") << 1 << 1;
        QTest::newRow("half") << 64 << 50;
        QTest::newRow("all") << 128 << 100;
    }
    void coverage()
    {
        QFETCH(int, watered);
        QFETCH(int, percent);
        EnvironmentHarness h;
        {
            // A GardenStore is loaded, edited and saved before any environment exists, so the
            // environment starts from that garden.
            GardenStore store(h.dataFolder(), GardenStoreIO{}, h.time);
            await(store.load());
            GardenState state = await(store.currentState());
            for (int i = 0; i < watered; ++i)
                state.cells[size_t(i)].density = 10;
            await(store.save(state));
        }
        AppEnvironment &env = h.make();
        await(env.start());
        QCOMPARE(env.state().gardenCoveragePercent(), percent);
        // The stage receives the same snapshot the state publishes.
        QCOMPARE(h.stage->garden, env.state().gardenSnapshot());
    }

    void exports()
    {
        EnvironmentHarness h;
        AppEnvironment &env = h.make();
        await(env.start());
        h.addTask("导出");
        const QString target = h.dir.filePath("out/Quenmoss-tasks.json");
        QDir().mkpath(h.dir.filePath("out"));

        // No answer stands for the user cancelling the panel: the export returns empty and writes
        // nothing.
        h.savePanel->answer = std::nullopt;
        QCOMPARE(await(env.exports().exportTasks()), std::optional<QString>());
        QVERIFY(!QFile::exists(target));

        h.savePanel->answer = target;
        h.time.advance(30);
        // The panel's chosen path is returned and the envelope holds the one task with schema
        // version 1.
        QCOMPARE(await(env.exports().exportTasks()), std::optional<QString>(target));
        const QJsonObject envelope = QJsonDocument::fromJson(readAll(target)).object();
        QCOMPARE(envelope.value("schemaVersion").toInt(), 1);
        QCOMPARE(envelope.value("tasks").toArray().size(), 1);
        // savedAt is expected to show the harness clock after the advance of 30.
        QCOMPARE(envelope.value("savedAt").toString(), QString("2025-06-15T15:07:10Z"));
        // Both task exports suggested the same file name, including the cancelled one.
        QCOMPARE(h.savePanel->suggestedNames, QStringList({"Quenmoss-tasks.json", "Quenmoss-tasks.json"}));

        const QString logTarget = h.dir.filePath("out/Quenmoss-diagnostics-7days.json");
        h.savePanel->answer = logTarget;
        // Waits for the log to finish writing, so the diagnostics export has entries to include.
        h.log->waitForIdle();
        QCOMPARE(await(env.exports().exportDiagnostics()), std::optional<QString>(logTarget));
        const QJsonArray entries = QJsonDocument::fromJson(readAll(logTarget)).array();
        QVERIFY(!entries.isEmpty());
        QCOMPARE(h.savePanel->suggestedNames.last(), QString("Quenmoss-diagnostics-7days.json"));

        // An unwritable place throws and leaves the file there as it was.
        h.savePanel->answer = h.dir.filePath("missing-folder/x.json");
        // The parent folder does not exist, so the export fails and no file appears there.
        QVERIFY(awaitError(env.exports().exportTasks()));
        QVERIFY(!QFile::exists(h.dir.filePath("missing-folder/x.json")));
    }

    // The settings window shows the error's text as it stands, so it must be Chinese and
    // name the file, whatever Qt said.
    void exportFailureReadsInChinese_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<bool>("diagnostics");
        QTest::addColumn<QString>("message");
        // Each place is relative to the harness folder; the diagnostics column picks which export
        // runs.
        QTest::newRow("missing folder") << "missing/Quenmoss-tasks.json" << false
                                        << "无法写入导出文件 Quenmoss-tasks.json：文件夹不存在。";
        // plain.txt is an ordinary file, so a path through it reports a missing folder.
        QTest::newRow("a file where the folder should be") << "plain.txt/Quenmoss-diagnostics-7days.json" << true
                                                           << "无法写入导出文件 Quenmoss-diagnostics-7days.json：文件夹不存在。";
        // taken.json is created as a directory before the export, so writing a file by that name
        // fails.
        QTest::newRow("a folder by that name") << "taken.json" << false
                                               << "无法写入导出文件 taken.json：同名的是一个文件夹。";
        QTest::newRow("read-only folder") << "locked/Quenmoss-tasks.json" << false
                                          << "无法写入导出文件 Quenmoss-tasks.json：没有写入权限。";
        QTest::newRow("read-only file") << "readonly.json" << true << "无法写入导出文件 readonly.json：没有写入权限。";
    }
    void exportFailureReadsInChinese()
    {
        QFETCH(QString, place);
        QFETCH(bool, diagnostics);
        QFETCH(QString, message);
        EnvironmentHarness h;
        QDir().mkpath(h.dir.filePath("taken.json"));
        QDir().mkpath(h.dir.filePath("locked"));
        // Owner read and execute only, so nothing can be created inside.
        QFile::setPermissions(h.dir.filePath("locked"), QFile::ReadOwner | QFile::ExeOwner);
        // Write permission is restored when the test ends, so the temporary folder can be removed
        // afterwards.
        auto unlock = qScopeGuard([&] {
            QFile::setPermissions(h.dir.filePath("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        {
            // Scoped so both files close before permissions change; readonly.json keeps the bytes
            // earlier, checked below to prove it is never overwritten.
            QFile plain(h.dir.filePath("plain.txt"));
            QVERIFY(plain.open(QIODevice::WriteOnly));
            QFile readOnly(h.dir.filePath("readonly.json"));
            QVERIFY(readOnly.open(QIODevice::WriteOnly));
            readOnly.write("earlier");
        }
        QFile::setPermissions(h.dir.filePath("readonly.json"), QFile::ReadOwner);
        // An effective user id of 0 is the superuser, who writes despite these permissions, so
        // those rows are skipped.
        if (::geteuid() == 0 && (place.startsWith("locked") || place == "readonly.json"))
            QSKIP("file permissions do not stop the superuser");

        AppEnvironment &env = h.make();
        await(env.start());
        h.addTask("导出");
        h.savePanel->answer = h.dir.filePath(place);
        // The row's flag picks which export runs; both are expected to throw.
        const std::optional<std::string> error = diagnostics ? awaitError(env.exports().exportDiagnostics())
                                                             : awaitError(env.exports().exportTasks());
        QVERIFY(error);
        // The thrown text is compared whole, naming the file and the cause.
        QCOMPARE(QString::fromStdString(*error), message);
        // No row may change the read-only file or replace the directory named taken.json.
        QCOMPARE(readAll(h.dir.filePath("readonly.json")), QByteArray("earlier"));
        QVERIFY(QFileInfo(h.dir.filePath("taken.json")).isDir());
    }
};

// Generates main, which creates the application object and runs every test slot of
// TestAppEnvironment.
QTEST_MAIN(TestAppEnvironment)
#include "tst_appenvironment.moc"
