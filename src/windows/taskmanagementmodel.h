#pragma once

#include "base/clock.h"
#include "base/date.h"
#include "tasks/recalltapsession.h"
#include "tasks/taskrecord.h"
#include "windows/tasklistsection.h"
#include "windows/tasktagfilter.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace quenmoss {

class TaskWindowBackend;

// The task window's state and actions, without widgets: the chosen section and filter, the
// edited task, the pending cancel and burn, the clear confirmation, the recall taps and
// deadline, the last command error, and the guard that runs one command at a time.
class TaskManagementModel : public QObject {
    Q_OBJECT
public:
    using Operation = std::function<QCoro::Task<void>()>;

    TaskManagementModel(TaskWindowBackend &backend, const Clock &clock, QObject *parent = nullptr);

    TaskWindowBackend &backend() const { return m_backend; }
    const Clock &clock() const { return m_clock; }

    TaskListSection section() const { return m_section; }
    TaskTagFilter tagFilter() const { return m_tagFilter; }
    const std::optional<TaskRecord> &editingTask() const { return m_editingTask; }
    const std::optional<QUuid> &pendingCancelTaskID() const { return m_pendingCancelTaskID; }
    bool showsClearCompletedConfirmation() const { return m_showsClearCompletedConfirmation; }
    const RecallTapSession &recallSession() const { return m_recallSession; }
    Date recallDeadline() const { return m_recallDeadline; }
    const std::optional<TaskRecord> &pendingBurnTask() const { return m_pendingBurnTask; }
    const std::optional<QString> &actionError() const { return m_actionError; }
    bool isMutating() const { return m_isMutating; }

    void setSection(TaskListSection section);
    void setTagFilter(TaskTagFilter filter);

    // Runs one task command at a time; a call while one runs is dropped.
    void perform(Operation operation);

    // In progress.
    std::vector<TaskRecord> filteredActiveTasks() const;
    void startEditing(const TaskRecord &task);
    void endEditing();
    void complete(const TaskRecord &task);
    void keepTask();
    void cancelTapped(const TaskRecord &task);
    void recordRowFrame(const QRectF &stageFrame, const TaskRecord &task);

    // Completed.
    void requestClearCompleted();
    // Closing the alert by any way clears the flag; only the confirming button clears.
    void dismissClearCompleted();
    void confirmClearCompleted();

    // Ruins.
    int64_t recallCount(const QUuid &ruinID) const;
    void registerRecallTap(const QUuid &ruinID);
    void setRecallDeadline(Date deadline);
    void setRecallDeadline(double secondsFromNow);
    void cancelRecall();
    void confirmRecall(const TaskRecord &ruin);
    void requestBurn(const TaskRecord &ruin);
    void dismissBurn();
    void confirmBurn();

signals:
    // Any field of the view state changed.
    void stateChanged();
    void mutatingChanged(bool mutating);
    void editingTaskChanged();
    void clearCompletedConfirmationChanged(bool shown);
    void pendingBurnTaskChanged();

private:
    QCoro::Task<void> run(Operation operation);
    void setMutating(bool mutating);
    void setActionError(std::optional<QString> error);

    TaskWindowBackend &m_backend;
    const Clock &m_clock;

    TaskListSection m_section = TaskListSection::active;
    TaskTagFilter m_tagFilter = TaskTagFilter::all;
    std::optional<TaskRecord> m_editingTask;
    std::optional<QUuid> m_pendingCancelTaskID;
    bool m_showsClearCompletedConfirmation = false;
    RecallTapSession m_recallSession;
    Date m_recallDeadline;
    std::optional<TaskRecord> m_pendingBurnTask;
    std::optional<QString> m_actionError;
    bool m_isMutating = false;
};

} // namespace quenmoss
