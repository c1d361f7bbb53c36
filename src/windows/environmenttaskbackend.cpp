/*
 * Adapts the environment for the task window. Reads go to AppState's three task lists, and
 * commands to the environment's command coroutines. Row frames and drop origins go to the window
 * coordinator, and haptics to the shared HapticPerformer. The three list signals are relayed one
 * to one, and hotkey changes are filtered down to the quick capture combination.
 */
#include "windows/environmenttaskbackend.h"

#include "app/appenvironment.h"
#include "platform/hotkeyservice.h"

namespace quenmoss {

EnvironmentTaskBackend::EnvironmentTaskBackend(AppEnvironment &environment, QObject *parent)
    : TaskWindowBackend(parent), m_environment(environment)
{
    connect(&environment.state(), &AppState::activeTasksChanged, this, &TaskWindowBackend::activeTasksChanged);
    connect(&environment.state(), &AppState::completedTasksChanged, this, &TaskWindowBackend::completedTasksChanged);
    connect(&environment.state(), &AppState::ruinedTasksChanged, this, &TaskWindowBackend::ruinedTasksChanged);
    // combinationChanged carries the hotkey's name, and changes to any other hotkey are ignored.
    connect(&environment.hotKeys(), &HotKeyService::combinationChanged, this, [this](const QString &name) {
        if (name == HotKeyService::quickCapture)
            emit quickCaptureShortcutChanged();
    });
}

// These return AppState's own vectors by reference; no copy is made here.
const std::vector<TaskRecord> &EnvironmentTaskBackend::activeTasks() const { return m_environment.state().activeTasks(); }
const std::vector<TaskRecord> &EnvironmentTaskBackend::completedTasks() const { return m_environment.state().completedTasks(); }
const std::vector<TaskRecord> &EnvironmentTaskBackend::ruinedTasks() const { return m_environment.state().ruinedTasks(); }

// Each command keeps the environment alive only through the caller's own guard: the
// window that owns this backend is gone before the environment is.
QCoro::Task<void> EnvironmentTaskBackend::updateTask(QUuid id, TaskChanges changes)
{
    co_await m_environment.commands().updateTask(id, std::move(changes));
}

QCoro::Task<void> EnvironmentTaskBackend::cancelTask(QUuid id)
{
    co_await m_environment.commands().cancelTask(id);
}

QCoro::Task<void> EnvironmentTaskBackend::clearCompletedTasks()
{
    co_await m_environment.commands().clearCompletedTasks();
}

QCoro::Task<void> EnvironmentTaskBackend::burnRuin(QUuid id)
{
    co_await m_environment.commands().burnRuin(id);
}

QCoro::Task<void> EnvironmentTaskBackend::recallRuin(QUuid id, Date deadline)
{
    co_await m_environment.commands().recallRuin(id, deadline);
}

// The source point is passed through unchanged for the command to use.
QCoro::Task<void> EnvironmentTaskBackend::completeTask(QUuid id, QPointF sourcePoint)
{
    co_await m_environment.commands().completeTask(id, sourcePoint);
}

QPointF EnvironmentTaskBackend::dropOrigin(const QUuid &id) const
{
    // Drop origins and row frames both live in the window coordinator, keyed by task id; row
    // frames are given in stage coordinates.
    return m_environment.windowCoordinator().dropOrigin(id);
}

void EnvironmentTaskBackend::setTaskRowFrame(const QUuid &id, const QRectF &stageFrame)
{
    m_environment.windowCoordinator().setTaskRowFrame(id, stageFrame);
}

void EnvironmentTaskBackend::performHaptic(HapticPattern pattern)
{
    // Haptics bypass the environment and use the process-wide shared performer.
    HapticPerformer::shared().perform(pattern);
}

QString EnvironmentTaskBackend::quickCaptureShortcutText() const
{
    // The text is looked up on each call; quickCaptureShortcutChanged tells the window when to ask
    // again.
    return m_environment.hotKeys().displayText(HotKeyService::quickCapture);
}

} // namespace quenmoss
