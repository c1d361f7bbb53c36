#pragma once

#include "base/date.h"
#include "platform/hapticperformer.h"
#include "tasks/taskinputs.h"
#include "tasks/taskrecord.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <vector>

namespace quenmoss {

// What the task window reads and runs of the application: the published task lists, the
// task commands, the drop origin and row frames of the notch stage, haptics and the quick
// capture hot key. Every member runs on the main thread; commands throw errors whose
// what() is the Chinese sentence shown to the user.
class TaskWindowBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual const std::vector<TaskRecord> &activeTasks() const = 0;
    virtual const std::vector<TaskRecord> &completedTasks() const = 0;
    virtual const std::vector<TaskRecord> &ruinedTasks() const = 0;

    virtual QCoro::Task<void> updateTask(QUuid id, TaskChanges changes) = 0;
    virtual QCoro::Task<void> cancelTask(QUuid id) = 0;
    virtual QCoro::Task<void> clearCompletedTasks() = 0;
    virtual QCoro::Task<void> burnRuin(QUuid id) = 0;
    virtual QCoro::Task<void> recallRuin(QUuid id, Date deadline) = 0;
    // `sourcePoint` in stage coordinates.
    virtual QCoro::Task<void> completeTask(QUuid id, QPointF sourcePoint) = 0;

    // Where a completion started from the window begins its fall, in stage coordinates.
    virtual QPointF dropOrigin(const QUuid &id) const = 0;
    // A task row's frame in stage coordinates.
    virtual void setTaskRowFrame(const QUuid &id, const QRectF &stageFrame) = 0;

    virtual void performHaptic(HapticPattern pattern) = 0;
    // The quick capture combination as the user reads it ("Alt+T"); empty when none is set.
    // quickCaptureShortcutChanged follows every change of it.
    virtual QString quickCaptureShortcutText() const = 0;

signals:
    void activeTasksChanged();
    void completedTasksChanged();
    void ruinedTasksChanged();
    void quickCaptureShortcutChanged();
};

} // namespace quenmoss
