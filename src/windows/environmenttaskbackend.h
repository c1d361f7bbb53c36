#pragma once

#include "windows/taskwindowbackend.h"

#include <QPointer>

namespace quenmoss {

class AppEnvironment;

// The task window's view of the application environment: its published lists and
// commands, the notch stage's drop origin and row frames, and the quick capture
// combination of the environment's hot keys.
class EnvironmentTaskBackend : public TaskWindowBackend {
    Q_OBJECT
public:
    explicit EnvironmentTaskBackend(AppEnvironment &environment, QObject *parent = nullptr);

    const std::vector<TaskRecord> &activeTasks() const override;
    const std::vector<TaskRecord> &completedTasks() const override;
    const std::vector<TaskRecord> &ruinedTasks() const override;

    QCoro::Task<void> updateTask(QUuid id, TaskChanges changes) override;
    QCoro::Task<void> cancelTask(QUuid id) override;
    QCoro::Task<void> clearCompletedTasks() override;
    QCoro::Task<void> burnRuin(QUuid id) override;
    QCoro::Task<void> recallRuin(QUuid id, Date deadline) override;
    QCoro::Task<void> completeTask(QUuid id, QPointF sourcePoint) override;

    QPointF dropOrigin(const QUuid &id) const override;
    void setTaskRowFrame(const QUuid &id, const QRectF &stageFrame) override;

    void performHaptic(HapticPattern pattern) override;
    QString quickCaptureShortcutText() const override;

private:
    AppEnvironment &m_environment;
};

} // namespace quenmoss
