/*
 * Carries out task commands as coroutines over the task service, the garden service, the app state
 * and the notch stage. A command awaits its service step through guard, which on failure
 * optionally publishes and logs the error and always rethrows it. On success, settle logs the
 * event, republishes the lists and, where asked, runs the silent time-engine catch-up. Completion
 * runs in two phases: it prepares a garden event, completes the task and then commits the garden.
 * A refused completion discards the prepared event, while a failed commit is only logged.
 * m_completionsInFlight stops two overlapping completions of one task.
 */
#include "app/taskcommands.h"

#include "app/appstate.h"
#include "app/completioninprogresserror.h"
#include "app/errordescription.h"
#include "app/gardenstartfailederror.h"
#include "notch/notchstage.h"
#include "base/clock.h"
#include "base/uuidtext.h"
#include "diagnostics/applog.h"
#include "garden/gardenservice.h"
#include "garden/gardenserviceerror.h"
#include "tasks/taskservice.h"
#include "tasks/timeengine.h"

#include <QPointer>

#include <stdexcept>

namespace quenmoss {

namespace {

QString idText(const QUuid &id) { return uuidQString(id); }

void logStored(const QString &event) { AppLog::info(AppLogCategory::store, event); }

} // namespace

TaskCommands::TaskCommands(Services services, QObject *parent)
    : QObject(parent), m_state(services.state), m_tasks(services.tasks), m_garden(services.garden),
      m_stage(services.stage), m_clock(services.clock), m_timeEngine(std::move(services.timeEngine))
{
}

// --- The common shape of a command ---

template <typename T>
QCoro::Task<T> TaskCommands::guard(QCoro::Task<T> step, std::optional<QString> failureText)
{
    // The failure is captured so that it can be handled after the try block, where the QPointer
    // tells whether this object still exists.
    QPointer<TaskCommands> self(this);
    std::exception_ptr failure;
    try {
        co_return co_await std::move(step);
    } catch (...) {
        failure = std::current_exception();
    }
    // Once the environment is gone nobody shows the failure; the caller still learns it.
    if (!self || !failureText)
        std::rethrow_exception(failure);
    fail(failure, *failureText);
}

void TaskCommands::fail(std::exception_ptr error, const QString &failureText)
{
    // The description is published before logging, then the rethrow keeps the caller's await
    // failing.
    const QString description = describeError(error);
    m_state.setTaskErrorMessage(description);
    AppLog::error(AppLogCategory::store, failureText + QStringLiteral(" error=") + description);
    std::rethrow_exception(error);
}

QCoro::Task<void> TaskCommands::settle(QString event, Catch catchUp)
{
    QPointer<TaskCommands> self(this);
    logStored(event);
    co_await refreshTaskLists();
    // Catch::none skips the catch-up for clearing completed tasks and for burning.
    if (!self || catchUp == Catch::none)
        co_return;
    co_await reconcileNow(false);
}

QCoro::Task<void> TaskCommands::reconcileNow(bool notifyExpirations)
{
    const Date now = m_clock.now();
    // The engine is fetched through the function on each call, so it is only made when a catch-up
    // first runs; the time is read now, not when the command began.
    co_await m_timeEngine().reconcile(now, notifyExpirations);
}

QCoro::Task<void> TaskCommands::refreshTaskLists()
{
    // Before the tasks have started, nothing is queried or published.
    if (!m_state.hasStartedTasks())
        co_return;
    QPointer<TaskCommands> self(this);
    // The queries run in this order, and a failure stops the loop: if the completed query fails,
    // the tasks in progress are already published, the ruins stay as they were, the error is shown
    // and the final reset is skipped.
    const TaskStatus order[] = {TaskStatus::active, TaskStatus::completed, TaskStatus::ruined};
    for (const TaskStatus status : order) {
        std::exception_ptr failure;
        std::vector<TaskRecord> tasks;
        try {
            const std::optional<TaskStatus> only = status;
            tasks = co_await m_tasks.tasks(only);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            m_state.setTaskErrorMessage(describeError(failure));
            co_return;
        }
        switch (status) {
        case TaskStatus::active:
            m_state.setActiveTasks(std::move(tasks));
            m_stage.update(m_state.activeTasks());
            break;
        case TaskStatus::completed:
            m_state.setCompletedTasks(std::move(tasks));
            break;
        // The default branch is the ruined status, the only one left in the order.
        default:
            m_state.setRuinedTasks(std::move(tasks));
            break;
        }
    }
    // Good lists do not make a garden that failed to start work again.
    m_state.setTaskErrorMessage(m_state.gardenStartFailure());
}

// --- Commands ---

QCoro::Task<TaskRecord> TaskCommands::createTask(CreateTaskInput input)
{
    QPointer<TaskCommands> self(this);
    // A refused creation is only thrown on: the form shows it in place.
    const TaskRecord created = co_await guard(m_tasks.create(std::move(input)), std::nullopt);
    if (!self)
        co_return created;
    co_await settle(QStringLiteral("task_created id=") + idText(created.id) + QStringLiteral(" status=active"), Catch::up);
    co_return created;
}

QCoro::Task<void> TaskCommands::updateTask(QUuid id, TaskChanges changes)
{
    QPointer<TaskCommands> self(this);
    co_await guard(m_tasks.update(id, std::move(changes)), QStringLiteral("task_update_failed id=") + idText(id));
    if (!self)
        co_return;
    co_await settle(QStringLiteral("task_updated id=") + idText(id) + QStringLiteral(" status=active"), Catch::up);
}

QCoro::Task<void> TaskCommands::cancelTask(QUuid id)
{
    QPointer<TaskCommands> self(this);
    co_await guard(m_tasks.cancel(id), QStringLiteral("task_cancel_failed id=") + idText(id));
    if (!self)
        co_return;
    co_await settle(QStringLiteral("task_cancelled id=") + idText(id) + QStringLiteral(" status=deleted"), Catch::up);
}

QCoro::Task<void> TaskCommands::clearCompletedTasks()
{
    QPointer<TaskCommands> self(this);
    // The count the window showed, not what the service finds.
    const size_t shown = m_state.completedTasks().size();
    co_await guard(m_tasks.clearCompleted(), QStringLiteral("completed_clear_failed"));
    if (!self)
        co_return;
    co_await settle(QStringLiteral("completed_cleared count=") + QString::number(shown), Catch::none);
}

QCoro::Task<void> TaskCommands::clearAllData()
{
    QPointer<TaskCommands> self(this);
    const QString failureText = QStringLiteral("all_tasks_clear_failed");
    co_await guard(m_tasks.clearAll(), failureText);
    if (!self)
        co_return;
    // The garden is reset only once its service is ready; otherwise only the tasks are cleared.
    if (m_state.gardenServiceReady()) {
        std::exception_ptr failure;
        std::optional<GardenSnapshot> empty;
        try {
            empty = co_await m_garden.reset(m_clock.now());
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        // A reset failure leaves the garden snapshot untouched and still ends in fail, which
        // throws.
        if (failure) {
            // The tasks are gone already: republish first, so no window keeps showing them.
            co_await refreshTaskLists();
            if (!self)
                co_return;
            fail(failure, failureText);
        }
        // empty is engaged here, because the failure path always leaves through fail.
        m_state.setGardenSnapshot(std::move(*empty));
        m_stage.setGardenSnapshot(m_state.gardenSnapshot());
        m_stage.refreshGardenPanel();
    }
    co_await settle(QStringLiteral("all_tasks_cleared"), Catch::up);
}

QCoro::Task<TaskRecord> TaskCommands::recallRuin(QUuid id, Date deadline)
{
    QPointer<TaskCommands> self(this);
    // The recall also takes the current time; the returned record is a new task with its own id,
    // logged next to the old one.
    const TaskRecord created = co_await guard(m_tasks.recall(id, deadline, m_clock.now()),
                                              QStringLiteral("task_recall_failed id=") + idText(id));
    if (!self)
        co_return created;
    co_await settle(QStringLiteral("task_recalled old_id=") + idText(id) + QStringLiteral(" new_id=") + idText(created.id),
                    Catch::up);
    co_return created;
}

QCoro::Task<void> TaskCommands::burnRuin(QUuid id)
{
    QPointer<TaskCommands> self(this);
    co_await guard(m_tasks.burn(id), QStringLiteral("task_burn_failed id=") + idText(id));
    if (!self)
        co_return;
    co_await settle(QStringLiteral("task_burned id=") + idText(id), Catch::none);
}

// --- Completion ---

void TaskCommands::refuseUnlessCompletable(QUuid id)
{
    // refuse publishes and logs the description, then throws a copy of the error with its own
    // type, so callers can catch GardenStartFailedError or CompletionInProgressError separately.
    const auto refuse = [&](const auto &error, const char *event) {
        const QString description = QString::fromUtf8(error.what());
        m_state.setTaskErrorMessage(description);
        AppLog::error(AppLogCategory::store,
                      QLatin1String(event) + idText(id) + QStringLiteral(" error=") + description);
        throw error;
    };
    // A recorded start failure gives GardenStartFailedError; without one the error is notStarted.
    // refuse throws, so only one of them is raised.
    if (!m_state.gardenServiceReady()) {
        if (const std::optional<QString> &failure = m_state.gardenStartFailure())
            refuse(GardenStartFailedError(*failure), "garden_prepare_failed id=");
        refuse(GardenServiceError(GardenServiceError::Kind::notStarted), "garden_prepare_failed id=");
    }
    // A second caller's discard would remove the first caller's pending event.
    if (m_completionsInFlight.contains(id))
        refuse(CompletionInProgressError(), "task_complete_failed id=");
}

QCoro::Task<CompletionSnapshot> TaskCommands::completeTask(QUuid id, QPointF sourcePoint)
{
    // One timestamp is used for prepare, complete and commit, so all three phases agree on when
    // the task was completed.
    const Date completedAt = m_clock.now();
    refuseUnlessCompletable(id);
    // Inserted only after the checks pass, so a refused call does not mark the task.
    m_completionsInFlight.insert(id);
    QPointer<TaskCommands> self(this);
    // The destructor removes the id on every exit, including throws and destruction of the
    // coroutine. The QPointer keeps it from touching a destroyed commands object.
    struct InFlight {
        QPointer<TaskCommands> commands;
        QUuid id;
        ~InFlight()
        {
            if (commands)
                commands->m_completionsInFlight.remove(id);
        }
    } inFlight{self, id};

    const double impact = m_stage.normalizedImpactX(sourcePoint);
    const PendingGardenEvent event = co_await guard(m_garden.prepare(id, completedAt, impact, m_clock.now()),
                                                    QStringLiteral("garden_prepare_failed id=") + idText(id));
    // If the commands object is gone after prepare, the task is not completed at all.
    if (!self)
        throw std::runtime_error("应用已退出。");
    const CompletionSnapshot snapshot = co_await completeInService(id, completedAt);
    if (!self)
        co_return snapshot;
    logStored(QStringLiteral("task_completed id=") + idText(id) + QStringLiteral(" status=completed"));
    // commitGarden swallows its own failures, so past this point the completion counts as a
    // success.
    co_await commitGarden(id, completedAt, event, sourcePoint);
    if (!self)
        co_return snapshot;
    co_await refreshTaskLists();
    if (!self)
        co_return snapshot;
    co_await reconcileNow(false);
    co_return snapshot;
}

// The task change between the two garden phases; a refused one discards the prepared event.
QCoro::Task<CompletionSnapshot> TaskCommands::completeInService(QUuid id, Date completedAt)
{
    // If the task service refuses, the prepared event is discarded, but only while this object
    // exists. A failed discard is ignored, and the failure is then rethrown or published.
    QPointer<TaskCommands> self(this);
    std::exception_ptr failure;
    try {
        co_return co_await m_tasks.complete(id, completedAt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        try {
            co_await m_garden.discard(id, m_clock.now());
        } catch (...) {
            // The next start discards it.
        }
    }
    if (!self)
        std::rethrow_exception(failure);
    fail(failure, QStringLiteral("task_complete_failed id=") + idText(id));
}

QCoro::Task<void> TaskCommands::commitGarden(QUuid id, Date completedAt, PendingGardenEvent event, QPointF sourcePoint)
{
    QPointer<TaskCommands> self(this);
    std::exception_ptr failure;
    std::optional<GardenCommitResult> result;
    try {
        // The commit finds the pending event by id and time; event itself is kept only for the
        // animation.
        result = co_await m_garden.commit(id, completedAt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // The task is saved as completed; the next start commits the pending event.
        AppLog::error(AppLogCategory::store, QStringLiteral("garden_commit_deferred id=") + idText(id) +
                                                 QStringLiteral(" error=") + describeError(failure));
        co_return;
    }
    // The state gets the new snapshot; the stage receives the event and the full result through
    // the animation queue.
    m_state.setGardenSnapshot(result->snapshot);
    m_stage.enqueueCompletionGardenAnimation(event, *result, sourcePoint);
}

QCoro::Task<bool> TaskCommands::completeTaskFromNotch(QUuid id, QPointF sourcePoint)
{
    try {
        co_await completeTask(id, sourcePoint);
    } catch (...) {
        co_return false;
    }
    co_return true;
}

} // namespace quenmoss
