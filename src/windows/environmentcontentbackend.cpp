#include "windows/environmentcontentbackend.h"

#include "app/appenvironment.h"
#include "platform/usersettings.h"
#include "windows/environmenttaskbackend.h"

namespace quenmoss {

const QString EnvironmentContentBackend::welcomePreferenceKey = QStringLiteral("hasCompletedM1Welcome");

EnvironmentContentBackend::EnvironmentContentBackend(AppEnvironment &environment, QObject *parent)
    : ContentBackend(parent), m_environment(&environment), m_clock(environment.clock()),
      m_scheduler(environment.scheduler()), m_taskBackend(new EnvironmentTaskBackend(environment, this)),
      m_uiTesting(environment.arguments().contains(QStringLiteral("--ui-testing")))
{
    for (const auto signal : {&AppEnvironment::taskStoreReadyChanged, &AppEnvironment::taskErrorMessageChanged,
                              &AppEnvironment::activeTasksChanged, &AppEnvironment::completedTasksChanged,
                              &AppEnvironment::ruinedTasksChanged, &AppEnvironment::gardenSnapshotChanged,
                              &AppEnvironment::visibilityReasonChanged, &AppEnvironment::geometrySummaryChanged})
        connect(&environment, signal, this, &ContentBackend::changed);
}

bool EnvironmentContentBackend::welcomeConfirmed() const
{
    return m_environment && m_environment->settings().boolValue(welcomePreferenceKey).value_or(false);
}

bool EnvironmentContentBackend::confirmWelcome()
{
    if (!m_environment)
        return false;
    UserSettings &settings = m_environment->settings();
    settings.setValue(welcomePreferenceKey, true);
    settings.sync();
    return true;
}

bool EnvironmentContentBackend::taskStoreReady() const { return m_environment && m_environment->taskStoreReady(); }

std::optional<QString> EnvironmentContentBackend::taskErrorMessage() const
{
    return m_environment ? m_environment->taskErrorMessage() : std::nullopt;
}

std::size_t EnvironmentContentBackend::activeTaskCount() const
{
    return m_environment ? m_environment->activeTasks().size() : 0;
}

std::size_t EnvironmentContentBackend::completedTaskCount() const
{
    return m_environment ? m_environment->completedTasks().size() : 0;
}

std::size_t EnvironmentContentBackend::ruinedTaskCount() const
{
    return m_environment ? m_environment->ruinedTasks().size() : 0;
}

std::size_t EnvironmentContentBackend::speciesCount() const
{
    return m_environment ? m_environment->gardenSnapshot().discoveries().size() : 0;
}

NotchVisibilityReason EnvironmentContentBackend::visibilityReason() const
{
    return m_environment ? m_environment->visibilityReason() : NotchVisibilityReason::visible;
}

QString EnvironmentContentBackend::geometrySummary() const
{
    return m_environment ? m_environment->geometrySummary() : QString();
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
        (void)m_environment->refreshTaskLists();
}

} // namespace quenmoss
