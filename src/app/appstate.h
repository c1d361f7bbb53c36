#pragma once

#include "garden/gardensnapshot.h"
#include "notch/notchvisibilityreason.h"
#include "tasks/taskrecord.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace quenmoss {

// What the application publishes to its windows. Each property has its own change
// signal, emitted after the value is stored, and `changed()` follows every one of them.
// Besides the properties it keeps the start-up flags, which only ever turn from false to
// true, and the failures that stay published until they are mended. Main thread only.
class AppState : public QObject {
    Q_OBJECT
    Q_PROPERTY(quenmoss::NotchVisibilityReason visibilityReason READ visibilityReason NOTIFY visibilityReasonChanged)
    Q_PROPERTY(QString geometrySummary READ geometrySummary NOTIFY geometrySummaryChanged)
    Q_PROPERTY(QString transitionSummary READ transitionSummary NOTIFY transitionSummaryChanged)
    Q_PROPERTY(std::vector<quenmoss::TaskRecord> activeTasks READ activeTasks NOTIFY activeTasksChanged)
    Q_PROPERTY(std::vector<quenmoss::TaskRecord> completedTasks READ completedTasks NOTIFY completedTasksChanged)
    Q_PROPERTY(std::vector<quenmoss::TaskRecord> ruinedTasks READ ruinedTasks NOTIFY ruinedTasksChanged)
    Q_PROPERTY(quenmoss::GardenSnapshot gardenSnapshot READ gardenSnapshot NOTIFY gardenSnapshotChanged)
    Q_PROPERTY(bool taskStoreReady READ taskStoreReady NOTIFY taskStoreReadyChanged)
    Q_PROPERTY(std::optional<QString> taskErrorMessage READ taskErrorMessage NOTIFY taskErrorMessageChanged)
    Q_PROPERTY(bool hideInFullscreen READ hideInFullscreen NOTIFY hideInFullscreenChanged)

public:
    explicit AppState(bool hideInFullscreen = true, QObject *parent = nullptr);

    NotchVisibilityReason visibilityReason() const { return m_visibilityReason; }
    const QString &geometrySummary() const { return m_geometrySummary; }
    const QString &transitionSummary() const { return m_transitionSummary; }
    // In progress by deadline ascending; the first is the nearest deadline.
    const std::vector<TaskRecord> &activeTasks() const { return m_activeTasks; }
    // By completion time descending.
    const std::vector<TaskRecord> &completedTasks() const { return m_completedTasks; }
    // By deadline descending.
    const std::vector<TaskRecord> &ruinedTasks() const { return m_ruinedTasks; }
    const GardenSnapshot &gardenSnapshot() const { return m_gardenSnapshot; }
    bool taskStoreReady() const { return m_taskStoreReady; }
    // The description of the last failure, shown by the windows.
    const std::optional<QString> &taskErrorMessage() const { return m_taskErrorMessage; }
    bool hideInFullscreen() const { return m_hideInFullscreen; }

    // Watered cells in percent, 0...100, rounded half away from zero.
    int gardenCoveragePercent() const;

    void setVisibilityReason(NotchVisibilityReason reason);
    void setGeometrySummary(const QString &text);
    void setTransitionSummary(const QString &text);
    void setActiveTasks(std::vector<TaskRecord> tasks);
    void setCompletedTasks(std::vector<TaskRecord> tasks);
    void setRuinedTasks(std::vector<TaskRecord> tasks);
    void setGardenSnapshot(GardenSnapshot snapshot);
    void setTaskStoreReady(bool ready);
    // No message publishes the data folder's problem, if there is one: success clears
    // the last failure, not a folder that stays unwritable.
    void setTaskErrorMessage(std::optional<QString> message);
    void setHideInFullscreen(bool hide);

    // --- Start-up ---
    bool hasStartedTasks() const { return m_hasStartedTasks; }
    void markTasksStarted() { m_hasStartedTasks = true; }
    bool gardenServiceReady() const { return m_gardenServiceReady; }
    void markGardenReady() { m_gardenServiceReady = true; }
    // Why the start-up failed before the garden started: published in place of no error
    // until the garden starts, and named by a refused completion.
    const std::optional<QString> &gardenStartFailure() const { return m_gardenStartFailure; }
    void setGardenStartFailure(std::optional<QString> description) { m_gardenStartFailure = std::move(description); }
    // The data folder cannot be locked or written; published from now on whenever no
    // newer failure is.
    void setDataFolderProblem(const QString &description);
    // The folder can be written after all: the problem is no longer published.
    void clearDataFolderProblem();

signals:
    void visibilityReasonChanged();
    void geometrySummaryChanged();
    void transitionSummaryChanged();
    void activeTasksChanged();
    void completedTasksChanged();
    void ruinedTasksChanged();
    void gardenSnapshotChanged();
    void taskStoreReadyChanged();
    void taskErrorMessageChanged();
    void hideInFullscreenChanged();
    // After any published property changed.
    void changed();

private:
    template <typename T, typename V> void publish(T &field, V &&value, void (AppState::*notify)());

    NotchVisibilityReason m_visibilityReason = NotchVisibilityReason::unsupportedNoNotch;
    QString m_geometrySummary;
    QString m_transitionSummary;
    std::vector<TaskRecord> m_activeTasks;
    std::vector<TaskRecord> m_completedTasks;
    std::vector<TaskRecord> m_ruinedTasks;
    GardenSnapshot m_gardenSnapshot;
    bool m_taskStoreReady = false;
    std::optional<QString> m_taskErrorMessage;
    bool m_hideInFullscreen = true;

    bool m_hasStartedTasks = false;
    bool m_gardenServiceReady = false;
    std::optional<QString> m_gardenStartFailure;
    std::optional<QString> m_dataFolderProblem;
};

} // namespace quenmoss
