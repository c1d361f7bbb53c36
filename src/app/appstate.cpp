/*
 * Stores the published values and, for each setter, emits that property's own signal and then
 * changed(). Clearing the data-folder problem brings back the garden start failure, but only when
 * the problem was the message on show.
 */
#include "app/appstate.h"

#include "app/displaysummary.h"

#include <cmath>
#include <utility>

namespace quenmoss {

AppState::AppState(bool hideInFullscreen, QObject *parent)
    : QObject(parent),
      m_geometrySummary(initialGeometrySummary()),
      m_transitionSummary(initialTransitionSummary()),
      m_gardenSnapshot(GardenSnapshot::empty()),
      m_hideInFullscreen(hideInFullscreen)
{
}

// The one place that publishes: the value first, then its own signal, then changed().
template <typename T, typename V> void AppState::publish(T &field, V &&value, void (AppState::*notify)())
{
    // The field is stored before either signal, so a slot that reads the getter sees the new
    // value. There is no equality check, so setting the same value again still emits both signals.
    field = std::forward<V>(value);
    emit(this->*notify)();
    emit changed();
}

void AppState::setVisibilityReason(NotchVisibilityReason reason)
{
    publish(m_visibilityReason, reason, &AppState::visibilityReasonChanged);
}

void AppState::setGeometrySummary(const QString &text)
{
    publish(m_geometrySummary, text, &AppState::geometrySummaryChanged);
}

void AppState::setTransitionSummary(const QString &text)
{
    publish(m_transitionSummary, text, &AppState::transitionSummaryChanged);
}

void AppState::setActiveTasks(std::vector<TaskRecord> tasks)
{
    publish(m_activeTasks, std::move(tasks), &AppState::activeTasksChanged);
}

void AppState::setCompletedTasks(std::vector<TaskRecord> tasks)
{
    publish(m_completedTasks, std::move(tasks), &AppState::completedTasksChanged);
}

void AppState::setRuinedTasks(std::vector<TaskRecord> tasks)
{
    publish(m_ruinedTasks, std::move(tasks), &AppState::ruinedTasksChanged);
}

void AppState::setGardenSnapshot(GardenSnapshot snapshot)
{
    publish(m_gardenSnapshot, std::move(snapshot), &AppState::gardenSnapshotChanged);
}

void AppState::setTaskStoreReady(bool ready) { publish(m_taskStoreReady, ready, &AppState::taskStoreReadyChanged); }

void AppState::setTaskErrorMessage(std::optional<QString> message)
{
    // Example: if the data-folder problem is "P", then setTaskErrorMessage(std::nullopt) publishes
    // "P". With no problem stored, it publishes no message. A given message always wins.
    publish(m_taskErrorMessage, message ? std::move(message) : m_dataFolderProblem, &AppState::taskErrorMessageChanged);
}

void AppState::setHideInFullscreen(bool hide) { publish(m_hideInFullscreen, hide, &AppState::hideInFullscreenChanged); }

void AppState::setDataFolderProblem(const QString &description)
{
    // The problem is stored first so that later calls with no message keep publishing it. The call
    // below always publishes the description itself.
    m_dataFolderProblem = description;
    setTaskErrorMessage(description);
}

void AppState::clearDataFolderProblem()
{
    // The problem is removed before republishing, so the fallback in setTaskErrorMessage cannot
    // reinstate it. A newer failure on show is left alone. Otherwise the garden start failure, or
    // no message if there is none, replaces the problem.
    const std::optional<QString> problem = std::exchange(m_dataFolderProblem, std::nullopt);
    if (problem && m_taskErrorMessage == problem)
        setTaskErrorMessage(m_gardenStartFailure);
}

// The coverage fraction is scaled to percent and rounded with lround, so a coverage of 0.125 gives
// 12.5, which becomes 13.
int AppState::gardenCoveragePercent() const { return int(std::lround(m_gardenSnapshot.coverage() * 100.0)); }

} // namespace quenmoss
