/*
 * Adapts the environment for the settings window. Plain reads go through AppState, six state
 * signals are relayed one to one, and export and clear commands are forwarded as coroutines. The
 * login item and the reduce-motion reader run as jobs on m_worker, and their results come back
 * through co_await. The environment is held by plain reference, unlike the checked pointers of the
 * other backends.
 */
#include "windows/environmentsettingsbackend.h"

#include "app/appenvironment.h"

namespace quenmoss {

EnvironmentSettingsBackend::EnvironmentSettingsBackend(AppEnvironment &environment, LoginItem loginItem,
                                                       std::function<bool()> readReduceMotion, QObject *parent)
    : SettingsBackend(parent), m_environment(environment), m_loginItem(std::move(loginItem)),
      m_readReduceMotion(std::move(readReduceMotion))
{
    // Each state signal maps to its own backend signal, so listeners refresh only the part that
    // changed.
    connect(&environment.state(), &AppState::visibilityReasonChanged, this, &SettingsBackend::visibilityReasonChanged);
    connect(&environment.state(), &AppState::hideInFullscreenChanged, this, &SettingsBackend::hideInFullscreenChanged);
    connect(&environment.state(), &AppState::gardenSnapshotChanged, this, &SettingsBackend::gardenSnapshotChanged);
    connect(&environment.state(), &AppState::activeTasksChanged, this, &SettingsBackend::activeTasksChanged);
    connect(&environment.state(), &AppState::completedTasksChanged, this, &SettingsBackend::completedTasksChanged);
    connect(&environment.state(), &AppState::ruinedTasksChanged, this, &SettingsBackend::ruinedTasksChanged);
}

EnvironmentSettingsBackend::~EnvironmentSettingsBackend() = default;

NotchVisibilityReason EnvironmentSettingsBackend::visibilityReason() const { return m_environment.state().visibilityReason(); }
bool EnvironmentSettingsBackend::hideInFullscreen() const { return m_environment.state().hideInFullscreen(); }
void EnvironmentSettingsBackend::setHideInFullscreen(bool hide) { m_environment.setHideInFullscreen(hide); }
// Display redetection goes to the window coordinator, not to the state.
void EnvironmentSettingsBackend::redetectDisplays() { m_environment.windowCoordinator().refreshDisplayState(); }

const GardenSnapshot &EnvironmentSettingsBackend::gardenSnapshot() const { return m_environment.state().gardenSnapshot(); }
int EnvironmentSettingsBackend::gardenCoveragePercent() const { return m_environment.state().gardenCoveragePercent(); }
std::size_t EnvironmentSettingsBackend::activeTaskCount() const { return m_environment.state().activeTasks().size(); }
std::size_t EnvironmentSettingsBackend::completedTaskCount() const { return m_environment.state().completedTasks().size(); }
std::size_t EnvironmentSettingsBackend::ruinedTaskCount() const { return m_environment.state().ruinedTasks().size(); }
void EnvironmentSettingsBackend::requestFlowerCollection() { m_environment.requestFlowerCollection(); }

// The commands touch nothing of this backend once they awaited: the window that owns it
// may be gone by then.
QCoro::Task<std::optional<QString>> EnvironmentSettingsBackend::exportTasks()
{
    co_return co_await m_environment.exports().exportTasks();
}

QCoro::Task<std::optional<QString>> EnvironmentSettingsBackend::exportDiagnostics()
{
    co_return co_await m_environment.exports().exportDiagnostics();
}

QCoro::Task<void> EnvironmentSettingsBackend::clearAllData()
{
    co_await m_environment.commands().clearAllData();
}

// Each job is named before it is awaited: g++ 12 destroys a closure built inside the
// co_await expression twice.
QCoro::Task<bool> EnvironmentSettingsBackend::readLaunchAtLogin()
{
    // The lambda captures its own LoginItem copy, so the worker job reads no member of this
    // backend.
    auto job = [item = m_loginItem] { return item.isEnabled(); };
    co_return co_await m_worker.run(std::move(job));
}

QCoro::Task<LoginItemChange> EnvironmentSettingsBackend::changeLaunchAtLogin(bool enabled)
{
    auto job = [item = m_loginItem, enabled] {
        LoginItemChange result;
        try {
            // enable or disable may throw LoginItemError. succeeded and enabledAfter are set only
            // when the call returns normally.
            enabled ? item.enable() : item.disable();
            result.succeeded = true;
            result.enabledAfter = enabled;
        } catch (const LoginItemError &error) {
            result.error = QString::fromUtf8(error.what());
            // After a failure, the login item's real state is read again. A failed enable on a
            // disabled item reports enabledAfter false.
            result.enabledAfter = item.isEnabled();
        }
        return result;
    };
    co_return co_await m_worker.run(std::move(job));
}

QCoro::Task<bool> EnvironmentSettingsBackend::readReduceMotion()
{
    // A copy of the reader goes to the worker, since the reader may block and must run off the
    // main thread.
    auto job = [read = m_readReduceMotion] { return read(); };
    co_return co_await m_worker.run(std::move(job));
}

} // namespace quenmoss
