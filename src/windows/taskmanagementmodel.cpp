/*
 * Holds the task window's view state and turns user actions into backend commands. Setters emit
 * stateChanged only when a value really changes. Every command goes through perform, which refuses
 * to start while one runs, clears the last error and hands the operation to the run coroutine; run
 * records a thrown message as actionError and releases the guard. Cancel, clear and burn first
 * hold a pending state that a second call confirms, while recall confirms the running tap session.
 * The commands capture the backend pointer and copied values rather than the model or the caller's
 * record.
 */
#include "windows/taskmanagementmodel.h"

#include "tasks/activetasks.h"
#include "windows/taskwindowbackend.h"

#include <exception>

namespace quenmoss {

namespace {
// The proposed recall deadline, 30 minutes from now.
constexpr double proposedRecallSeconds = 1800;
}

TaskManagementModel::TaskManagementModel(TaskWindowBackend &backend, const Clock &clock, QObject *parent)
    : QObject(parent), m_backend(backend), m_clock(clock),
      m_recallDeadline(clock.now().adding(proposedRecallSeconds))
{
}

void TaskManagementModel::setSection(TaskListSection section)
{
    if (m_section == section)
        return;
    m_section = section;
    emit stateChanged();
}

void TaskManagementModel::setTagFilter(TaskTagFilter filter)
{
    if (m_tagFilter == filter)
        return;
    m_tagFilter = filter;
    emit stateChanged();
}

void TaskManagementModel::perform(Operation operation)
{
    // A command arriving while another runs is dropped, not queued.
    if (m_isMutating)
        return;
    setActionError(std::nullopt);
    setMutating(true);
    // The task returned by run is not awaited here; the guard stays set until run reaches its end.
    run(std::move(operation));
}

QCoro::Task<void> TaskManagementModel::run(Operation operation)
{
    // The model can be destroyed while the operation is suspended; the guard pointer then turns
    // null and nothing is touched.
    QPointer<TaskManagementModel> self(this);
    std::optional<QString> failure;
    try {
        co_await operation();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        // Anything not derived from std::exception gets a generic message instead of its own text.
        failure = QStringLiteral("操作失败。");
    }
    if (!self)
        co_return;
    if (failure)
        setActionError(failure);
    // The guard is released after the error is set, so mutatingChanged(false) listeners already
    // see the error.
    setMutating(false);
}

void TaskManagementModel::setMutating(bool mutating)
{
    if (m_isMutating == mutating)
        return;
    m_isMutating = mutating;
    // mutatingChanged comes before the general stateChanged.
    emit mutatingChanged(mutating);
    emit stateChanged();
}

void TaskManagementModel::setActionError(std::optional<QString> error)
{
    if (m_actionError == error)
        return;
    m_actionError = std::move(error);
    emit stateChanged();
}

std::vector<TaskRecord> TaskManagementModel::filteredActiveTasks() const
{
    // The backend's active list, narrowed to the tag the current filter picks.
    return activeTasks(m_backend.activeTasks(), filteredTag(m_tagFilter));
}

void TaskManagementModel::startEditing(const TaskRecord &task)
{
    // Replaces any task already being edited, and emits even when it is the same task.
    m_editingTask = task;
    emit editingTaskChanged();
    emit stateChanged();
}

void TaskManagementModel::endEditing()
{
    if (!m_editingTask)
        return;
    m_editingTask.reset();
    emit editingTaskChanged();
    emit stateChanged();
}

void TaskManagementModel::complete(const TaskRecord &task)
{
    TaskWindowBackend *backend = &m_backend;
    const QUuid id = task.id;
    // The lambda holds only the backend pointer and the id, so it does not depend on the caller's
    // record.
    perform([backend, id] {
        // The start point is read on the main thread before the command suspends.
        const QPointF origin = backend->dropOrigin(id);
        return backend->completeTask(id, origin);
    });
}

void TaskManagementModel::keepTask()
{
    if (!m_pendingCancelTaskID)
        return;
    m_pendingCancelTaskID.reset();
    emit stateChanged();
}

void TaskManagementModel::cancelTapped(const TaskRecord &task)
{
    // A second tap on the same task confirms the cancel; a tap on another task moves the pending
    // mark to it instead.
    if (m_pendingCancelTaskID == task.id) {
        m_pendingCancelTaskID.reset();
        emit stateChanged();
        TaskWindowBackend *backend = &m_backend;
        const QUuid id = task.id;
        perform([backend, id] { return backend->cancelTask(id); });
        return;
    }
    m_pendingCancelTaskID = task.id;
    emit stateChanged();
}

void TaskManagementModel::recordRowFrame(const QRectF &stageFrame, const TaskRecord &task)
{
    m_backend.setTaskRowFrame(task.id, stageFrame);
}

void TaskManagementModel::requestClearCompleted()
{
    if (m_showsClearCompletedConfirmation)
        return;
    m_showsClearCompletedConfirmation = true;
    emit clearCompletedConfirmationChanged(true);
    emit stateChanged();
}

void TaskManagementModel::dismissClearCompleted()
{
    if (!m_showsClearCompletedConfirmation)
        return;
    m_showsClearCompletedConfirmation = false;
    emit clearCompletedConfirmationChanged(false);
    emit stateChanged();
}

void TaskManagementModel::confirmClearCompleted()
{
    // The flag is cleared first so the alert closes before the command starts.
    dismissClearCompleted();
    TaskWindowBackend *backend = &m_backend;
    perform([backend] { return backend->clearCompletedTasks(); });
}

int64_t TaskManagementModel::recallCount(const QUuid &ruinID) const
{
    // Only the ruin of the running tap session has a count; every other ruin reads 0.
    return m_recallSession.taskID == ruinID ? m_recallSession.clickCount : 0;
}

void TaskManagementModel::registerRecallTap(const QUuid &ruinID)
{
    const int64_t count = m_recallSession.registerTap(ruinID, m_clock.now());
    // Exactly the tenth tap gets the stronger haptic and resets the deadline to 30 minutes from
    // that moment.
    m_backend.performHaptic(count == 10 ? HapticPattern::levelChange : HapticPattern::alignment);
    if (count == 10)
        m_recallDeadline = m_clock.now().adding(proposedRecallSeconds);
    emit stateChanged();
}

void TaskManagementModel::setRecallDeadline(Date deadline)
{
    if (m_recallDeadline == deadline)
        return;
    m_recallDeadline = deadline;
    emit stateChanged();
}

void TaskManagementModel::setRecallDeadline(double secondsFromNow)
{
    setRecallDeadline(m_clock.now().adding(secondsFromNow));
}

void TaskManagementModel::cancelRecall()
{
    m_recallSession = RecallTapSession{};
    emit stateChanged();
}

void TaskManagementModel::confirmRecall(const TaskRecord &ruin)
{
    // The deadline is copied before the session is reset and passed by value into the command.
    const Date deadline = m_recallDeadline;
    m_recallSession = RecallTapSession{};
    emit stateChanged();
    TaskWindowBackend *backend = &m_backend;
    const QUuid id = ruin.id;
    perform([backend, id, deadline] { return backend->recallRuin(id, deadline); });
}

void TaskManagementModel::requestBurn(const TaskRecord &ruin)
{
    m_pendingBurnTask = ruin;
    emit pendingBurnTaskChanged();
    emit stateChanged();
}

void TaskManagementModel::dismissBurn()
{
    if (!m_pendingBurnTask)
        return;
    m_pendingBurnTask.reset();
    emit pendingBurnTaskChanged();
    emit stateChanged();
}

void TaskManagementModel::confirmBurn()
{
    if (!m_pendingBurnTask)
        return;
    // The id is copied out before dismissBurn empties the pending task.
    const QUuid id = m_pendingBurnTask->id;
    dismissBurn();
    TaskWindowBackend *backend = &m_backend;
    perform([backend, id] { return backend->burnRuin(id); });
}

} // namespace quenmoss
