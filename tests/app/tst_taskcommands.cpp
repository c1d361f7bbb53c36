/*
 * Checks that a task command refused by a failing store passes the error back to the caller and
 * republishes no task list. For each command row, an EnvironmentHarness starts the app with a
 * seeded ruin, adds one completed task and one active task, and only then makes task writes fail.
 * The test compares the command's ERROR log lines and the shown task error with what the row's
 * FailureText expects. Creating a task is the one row whose failure is only thrown on: nothing is
 * shown and nothing is logged by the command.
 */
#include "appenvironmentharness.h"

#include "base/uuidtext.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace quenmoss;
using namespace quenmoss::testing;

namespace {

// One task of each kind, made before the task file turns unwritable.
struct Targets {
    TaskRecord active;
    TaskRecord completed;
    TaskRecord ruin;
    // The deadline given to create and recall, one hour after the harness clock.
    Date inAnHour;
};

using Attempt = std::function<std::optional<std::string>(TaskCommands &, const Targets &)>;
// The failure's log text before " error="; none: the failure is only thrown on.
using FailureText = std::function<std::optional<QString>(const Targets &)>;

// The id as text, the form that appears in the commands' log lines.
QString idOf(const TaskRecord &record) { return uuidQString(record.id); }

} // namespace

// Both lambda types must be registered as metatypes to serve as QTest data columns.
Q_DECLARE_METATYPE(Attempt)
Q_DECLARE_METATYPE(FailureText)

class TestTaskCommands : public QObject {
    Q_OBJECT

private slots:
    // A refused command throws the service's error on, shows its description, logs it
    // once under the command's failure text, and republishes nothing.
    void failureIsShownLoggedAndThrownOn_data()
    {
        QTest::addColumn<Attempt>("attempt");
        QTest::addColumn<FailureText>("failureText");
        // Create has no failure text: its error reaches the caller, but the state shows no message
        // and the command logs nothing.
        QTest::newRow("create") << Attempt([](TaskCommands &c, const Targets &t) {
            return awaitError(c.createTask(CreateTaskInput(std::string("新的"), t.inAnHour, std::nullopt, Urgency::low)));
        }) << FailureText([](const Targets &) { return std::optional<QString>(); });
        QTest::newRow("update") << Attempt([](TaskCommands &c, const Targets &t) {
            const TaskChanges rename(std::string("改名"), std::nullopt, TaskTagChange::unchanged(), std::nullopt);
            return awaitError(c.updateTask(t.active.id, rename));
        }) << FailureText([](const Targets &t) { return std::optional("task_update_failed id=" + idOf(t.active)); });
        QTest::newRow("cancel") << Attempt([](TaskCommands &c, const Targets &t) {
            return awaitError(c.cancelTask(t.active.id));
        }) << FailureText([](const Targets &t) { return std::optional("task_cancel_failed id=" + idOf(t.active)); });
        QTest::newRow("clear history") << Attempt([](TaskCommands &c, const Targets &) {
            return awaitError(c.clearCompletedTasks());
        }) << FailureText([](const Targets &) { return std::optional<QString>("completed_clear_failed"); });
        QTest::newRow("clear all") << Attempt([](TaskCommands &c, const Targets &) {
            return awaitError(c.clearAllData());
        }) << FailureText([](const Targets &) { return std::optional<QString>("all_tasks_clear_failed"); });
        QTest::newRow("recall") << Attempt([](TaskCommands &c, const Targets &t) {
            return awaitError(c.recallRuin(t.ruin.id, t.inAnHour));
        }) << FailureText([](const Targets &t) { return std::optional("task_recall_failed id=" + idOf(t.ruin)); });
        QTest::newRow("burn") << Attempt([](TaskCommands &c, const Targets &t) {
            return awaitError(c.burnRuin(t.ruin.id));
        }) << FailureText([](const Targets &t) { return std::optional("task_burn_failed id=" + idOf(t.ruin)); });
    }
    void failureIsShownLoggedAndThrownOn()
    {
        QFETCH(Attempt, attempt);
        QFETCH(FailureText, failureText);
        EnvironmentHarness h;
        AppEnvironment &env = h.make({"quenmoss", "--ui-testing-seed-ruin"});
        await(env.start());
        Targets targets;
        targets.ruin = env.state().ruinedTasks().front();
        targets.completed = h.addTask("完成的");
        await(env.commands().completeTask(targets.completed.id, QPointF(700, 950)));
        targets.active = h.addTask("进行中");
        // One hour after the harness clock, so the deadline lies in the future.
        targets.inAnHour = h.time.now().adding(3600);
        // No error is shown before the attempt, so any message afterwards comes from it.
        QVERIFY(!env.state().taskErrorMessage());

        *h.failTaskWrites = true;
        // A snapshot of the log taken now lets the test look only at lines the attempt adds, via
        // mid().
        const QStringList logBefore = h.logLines();
        QSignalSpy republished(&env.state(), &AppState::activeTasksChanged);
        const std::optional<std::string> error = attempt(env.commands(), targets);

        QVERIFY(error);
        const QString description = QString::fromStdString(*error);
        QVERIFY(!description.isEmpty());
        QCOMPARE(republished.count(), 0);
        // The store logs its own write failure; the rest is the command's.
        QStringList logged;
        for (const QString &line : h.logLines().mid(logBefore.size())) {
            // The store's own write-failure lines start with "ERROR store store_" and are skipped;
            // the other ERROR lines belong to the command.
            if (line.startsWith(QStringLiteral("ERROR")) && !line.startsWith(QStringLiteral("ERROR store store_")))
                logged << line;
        }
        if (const std::optional<QString> text = failureText(targets)) {
            QCOMPARE(env.state().taskErrorMessage(), std::optional<QString>(description));
            // Exactly one line is expected, such as "ERROR store task_cancel_failed id=<id>
            // error=<description>".
            QCOMPARE(logged, QStringList{"ERROR store " + *text + " error=" + description});
        } else {
            QVERIFY(!env.state().taskErrorMessage());
            QVERIFY2(logged.isEmpty(), qPrintable(logged.join('\n')));
        }
    }
};

QTEST_MAIN(TestTaskCommands)
#include "tst_taskcommands.moc"
