#pragma once

#include "base/date.h"
#include "garden/gardenstate.h"
#include "tasks/taskinputs.h"
#include "tasks/taskrecord.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QUuid>

#include <exception>
#include <functional>
#include <optional>

namespace quenmoss {

class AppState;
class Clock;
class GardenService;
class NotchStage;
class TaskService;
class TimeEngine;

// Every change the windows and the hover card make to the tasks. A command awaits the
// task service; on failure it publishes the error's description, logs "<failure>
// error=<description>" in "store" and throws the error on; on success it logs its
// event, republishes the three lists (handing the tasks in progress to the notch stage)
// and, for most commands, lets the time engine catch up silently. Main thread only.
class TaskCommands : public QObject {
    Q_OBJECT
public:
    struct Services {
        AppState &state;
        TaskService &tasks;
        GardenService &garden;
        NotchStage &stage;
        const Clock &clock;
        // The environment's time engine, made on first use.
        std::function<TimeEngine &()> timeEngine;
    };

    explicit TaskCommands(Services services, QObject *parent = nullptr);

    QCoro::Task<TaskRecord> createTask(CreateTaskInput input);
    QCoro::Task<void> updateTask(QUuid id, TaskChanges changes);
    QCoro::Task<void> cancelTask(QUuid id);
    QCoro::Task<void> clearCompletedTasks();
    // Also empties the garden once it has started.
    QCoro::Task<void> clearAllData();
    // The new task in progress.
    QCoro::Task<TaskRecord> recallRuin(QUuid id, Date deadline);
    QCoro::Task<void> burnRuin(QUuid id);
    // Republishes the three lists and hands the tasks in progress to the notch stage.
    // Nothing before the tasks have started; never throws: a failed query is published.
    QCoro::Task<void> refreshTaskLists();

    // Prepares the garden, completes the task, commits the garden and queues the fall
    // from `sourcePoint` (stage coordinates). A failed commit is logged and settled at
    // the next start; the completion still succeeds.
    QCoro::Task<CompletionSnapshot> completeTask(QUuid id, QPointF sourcePoint);
    // The hover card's entry: true when completed.
    QCoro::Task<bool> completeTaskFromNotch(QUuid id, QPointF sourcePoint);

    // The time engine's catch-up at the current time; `notifyExpirations` animates them.
    QCoro::Task<void> reconcileNow(bool notifyExpirations);

private:
    enum class Catch { up, none };

    // Awaits one service step. A failure is published and logged with `failureText`
    // (none: only thrown on) and thrown on.
    template <typename T> QCoro::Task<T> guard(QCoro::Task<T> step, std::optional<QString> failureText);
    // Publishes the failure, logs "<failureText> error=<description>" and rethrows.
    [[noreturn]] void fail(std::exception_ptr error, const QString &failureText);
    // After a change: the event's log line, the lists, then the catch-up where asked.
    QCoro::Task<void> settle(QString event, Catch catchUp);

    void refuseUnlessCompletable(QUuid id);
    QCoro::Task<CompletionSnapshot> completeInService(QUuid id, Date completedAt);
    QCoro::Task<void> commitGarden(QUuid id, Date completedAt, PendingGardenEvent event, QPointF sourcePoint);

    AppState &m_state;
    TaskService &m_tasks;
    GardenService &m_garden;
    NotchStage &m_stage;
    const Clock &m_clock;
    std::function<TimeEngine &()> m_timeEngine;
    // Tasks whose completion has not finished; a second completion of one fails.
    QSet<QUuid> m_completionsInFlight;
};

} // namespace quenmoss
