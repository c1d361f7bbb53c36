/*
 * Adapts AppEnvironment to ContentBackend. Reads go to the environment's AppState or UserSettings,
 * requests are forwarded to the environment, and eight AppState signals are all relayed as the
 * single changed signal. The environment is held through a QPointer. Every member that needs it
 * checks the pointer first and returns false, zero, empty or visible once the environment is gone.
 * The clock, scheduler and UI-testing flag are taken at construction and served without that
 * check.
 */
#include "windows/environmentcontentbackend.h"

#include "app/appenvironment.h"
#include "platform/settingskeys.h"
#include "platform/usersettings.h"
#include "windows/environmenttaskbackend.h"

namespace quenmoss {

EnvironmentContentBackend::EnvironmentContentBackend(AppEnvironment &environment, QObject *parent)
    : ContentBackend(parent), m_environment(&environment), m_clock(environment.clock()),
      m_scheduler(environment.scheduler()), m_taskBackend(new EnvironmentTaskBackend(environment, this)),
      m_uiTesting(environment.launchOptions().uiTesting)
{
    // The loop connects member-function pointers. Since all eight collapse into changed, a
    // listener must re-read every value it shows.
    for (const auto signal : {&AppState::taskStoreReadyChanged, &AppState::taskErrorMessageChanged,
                              &AppState::activeTasksChanged, &AppState::completedTasksChanged,
                              &AppState::ruinedTasksChanged, &AppState::gardenSnapshotChanged,
                              &AppState::visibilityReasonChanged, &AppState::geometrySummaryChanged})
        connect(&environment.state(), signal, this, &ContentBackend::changed);
}

bool EnvironmentContentBackend::welcomeConfirmed() const
{
    // A welcome setting that was never written counts as not confirmed.
    return m_environment && m_environment->settings().boolValue(SettingsKeys::welcomeConfirmed).value_or(false);
}

bool EnvironmentContentBackend::confirmWelcome()
{
    // False tells the caller that nothing was stored, which happens only when the environment is
    // gone.
    if (!m_environment)
        return false;
    UserSettings &settings = m_environment->settings();
    settings.setValue(SettingsKeys::welcomeConfirmed, true);
    // The value is synced straight after it is set, before success is reported.
    settings.sync();
    return true;
}

bool EnvironmentContentBackend::taskStoreReady() const { return m_environment && m_environment->state().taskStoreReady(); }

std::optional<QString> EnvironmentContentBackend::taskErrorMessage() const
{
    return m_environment ? m_environment->state().taskErrorMessage() : std::nullopt;
}

std::size_t EnvironmentContentBackend::activeTaskCount() const
{
    return m_environment ? m_environment->state().activeTasks().size() : 0;
}

std::size_t EnvironmentContentBackend::completedTaskCount() const
{
    return m_environment ? m_environment->state().completedTasks().size() : 0;
}

std::size_t EnvironmentContentBackend::ruinedTaskCount() const
{
    return m_environment ? m_environment->state().ruinedTasks().size() : 0;
}

std::size_t EnvironmentContentBackend::speciesCount() const
{
    return m_environment ? m_environment->state().gardenSnapshot().discoveries().size() : 0;
}

NotchVisibilityReason EnvironmentContentBackend::visibilityReason() const
{
    // With no environment left, this reports visible rather than any hiding reason.
    return m_environment ? m_environment->state().visibilityReason() : NotchVisibilityReason::visible;
}

QString EnvironmentContentBackend::geometrySummary() const
{
    return m_environment ? m_environment->state().geometrySummary() : QString();
}

void EnvironmentContentBackend::requestFlowerCollection()
{
    if (m_environment)
        m_environment->requestFlowerCollection();
}

void EnvironmentContentBackend::requestSettings()
{
    if (m_environment)
        m_environment->requestSettings();
}

void EnvironmentContentBackend::requestQuickCapture()
{
    if (m_environment)
        m_environment->requestQuickCapture();
}

void EnvironmentContentBackend::refreshTaskLists()
{
    // Never throws; a failure is published as the environment's error.
    if (m_environment)
        (void)m_environment->commands().refreshTaskLists();
}

} // namespace quenmoss
