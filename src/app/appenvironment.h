#pragma once

#include "base/clock.h"
#include "base/date.h"
#include "base/scheduler.h"
#include "base/serialexecutor.h"
#include "garden/gardenservice.h"
#include "garden/gardensnapshot.h"
#include "notch/notchstage.h"
#include "notch/notchvisibilityreason.h"
#include "platform/savepanel.h"
#include "tasks/taskinputs.h"
#include "tasks/taskrecord.h"
#include "tasks/taskservice.h"
#include "tasks/timeengine.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quenmoss {

class LocalLogBuffer;
class UserSettings;

// Everything the environment is built from. Each field left empty is made the way
// the program makes it, so the program passes an empty struct. A test typically sets
// `storeDirectory` (a temporary folder), `windowCoordinator` (a FakeNotchStage),
// `clock` and `scheduler` (one VirtualTime), `settings` (a UserSettings on a file in
// the temporary folder) and `makeSavePanel`, and leaves the services to be built over
// that folder and clock; or it passes services with failing writers.
struct AppEnvironmentDependencies {
    // The launch arguments, the program's own path first. Default: the process's.
    std::optional<QStringList> arguments;
    // The data folder of the task and garden files. Default: chosen from the arguments.
    std::optional<QString> storeDirectory;
    // Built over the data folder and `clock` when absent.
    std::unique_ptr<TaskService> taskService;
    std::unique_ptr<GardenService> gardenService;
    // The notch stage; required (the program assembles it in the shell).
    std::unique_ptr<NotchStage> windowCoordinator;
    // Default: the system clock and the Qt scheduler. Both must outlive the environment.
    const Clock *clock = nullptr;
    Scheduler *scheduler = nullptr;
    // Default: UserSettings::standard(). Must outlive the environment.
    UserSettings *settings = nullptr;
    // Default: a QFileDialog.
    SavePanelFactory makeSavePanel;
    // Where the diagnostics export reads from. Default: LocalLogBuffer::shared().
    LocalLogBuffer *logBuffer = nullptr;
    // Where the benchmark fixture's ready line goes. Default: the process's standard
    // output, unbuffered.
    std::function<void(const QByteArray &)> writeStandardOutput;
    // Names the per-process test folder. Default: the process's id.
    std::optional<qint64> processID;
};

// The one object through which the shell and every window reach the tasks, the
// garden and the notch stage. It publishes the application's state (each property has
// its own change signal, emitted after the value is stored, and `changed()` follows
// every one of them), runs every task command for the windows, and owns the window
// coordinator, the task service, the garden service and the time engine. Main thread
// only; built once by the application delegate.
class AppEnvironment : public QObject {
    Q_OBJECT
public:
    explicit AppEnvironment(AppEnvironmentDependencies dependencies = {}, QObject *parent = nullptr);
    ~AppEnvironment() override;

    // --- Published state ---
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

    // Start-up flags; they only ever turn from false to true.
    bool hasStartedTasks() const { return m_hasStartedTasks; }
    bool gardenServiceReady() const { return m_gardenServiceReady; }

    // Watered cells in percent, 0...100, rounded half away from zero.
    int gardenCoveragePercent() const;

    // --- Owned services ---
    NotchStage &windowCoordinator() { return *m_windowCoordinator; }
    TaskService &taskService() { return *m_taskService; }
    GardenService &gardenService() { return *m_gardenService; }
    // Created on first use.
    TimeEngine &timeEngine();
    UserSettings &settings() { return *m_settings; }
    const QString &storeDirectory() const { return m_storeDirectory; }
    const QStringList &arguments() const { return m_arguments; }
    const Clock &clock() const { return *m_clock; }
    Scheduler &scheduler() { return *m_scheduler; }

    // --- Requests from the windows, answered by the shell window coordinator ---
    void setOnRequestQuickCapture(std::function<void()> callback) { m_onRequestQuickCapture = std::move(callback); }
    void setOnRequestSettings(std::function<void()> callback) { m_onRequestSettings = std::move(callback); }
    void setOnRequestFlowerCollection(std::function<void()> callback)
    {
        m_onRequestFlowerCollection = std::move(callback);
    }
    // Each does nothing while no callback is set.
    void requestQuickCapture();
    void requestSettings();
    void requestFlowerCollection();

    // --- Start-up ---
    // Loads the tasks and the garden, runs the launch fixtures, catches up with
    // deadlines that passed and publishes the lists. Never throws: a failure is
    // published as taskErrorMessage and logged. A second call only reconciles.
    QCoro::Task<void> start();
    // The data folder cannot be locked or written (found before start-up): logged, and
    // published as taskErrorMessage from now on whenever no newer failure is.
    void reportDataFolderProblem(const QString &description);
    // The catch-up after activation, wake, a clock or time-zone change.
    QCoro::Task<void> reconcileAfterContextChange();
    QCoro::Task<void> seedUITestRuinIfRequested();
    QCoro::Task<void> seedBenchmarkTasksIfRequested();

    // --- Task commands; each failure is thrown on with its Chinese description ---
    QCoro::Task<TaskRecord> createTask(CreateTaskInput input);
    QCoro::Task<void> updateTask(QUuid id, TaskChanges changes);
    QCoro::Task<void> cancelTask(QUuid id);
    QCoro::Task<void> clearCompletedTasks();
    QCoro::Task<void> clearAllData();
    // The new task in progress.
    QCoro::Task<TaskRecord> recallRuin(QUuid id, Date deadline);
    QCoro::Task<void> burnRuin(QUuid id);
    // Republishes the three lists and hands the tasks in progress to the notch stage.
    // Never throws; a failed query is published as taskErrorMessage.
    QCoro::Task<void> refreshTaskLists();

    // Prepares the garden, completes the task, commits the garden and queues the fall
    // from `sourcePoint` (stage coordinates). A failed commit is logged and settled at
    // the next start; the completion still succeeds.
    QCoro::Task<CompletionSnapshot> completeTask(QUuid id, QPointF sourcePoint);
    // The hover card's entry: true when completed.
    QCoro::Task<bool> completeTaskFromNotch(QUuid id, QPointF sourcePoint);

    // --- Exports: the chosen file, or nothing when the user cancelled ---
    QCoro::Task<std::optional<QString>> exportTasks();
    QCoro::Task<std::optional<QString>> exportDiagnostics();
    QCoro::Task<std::optional<QString>> saveExport(QByteArray bytes, QString suggestedName);

    // Publishes, stores and hands on the full-screen preference; re-evaluates the
    // display once the coordinator observes the screens.
    void setHideInFullscreen(bool hide);

    // --- Bodies of the notch stage's and the time engine's callbacks ---
    void handleDisplayStateChange(NotchVisibilityReason reason, std::optional<NotchGeometry> geometry);
    void handleTransitionStateChange(const QString &text);
    void handleProtectedTaskIDsChange(const QSet<QUuid> &ids);
    QCoro::Task<void> reconcileAfterProtectionChange();
    void handleExpirations(const std::vector<ExpirationSnapshot> &expirations);
    void handleReconcileError(std::exception_ptr error);

    // The data folder the launch arguments ask for: a non-empty
    // "--m4-benchmark-store-name=" folder, else with "--ui-testing" its store folder or
    // "Quenmoss-UITests-<pid>", all in the temporary folder; else the user's data
    // folder. Unusable names and folders are logged and fall back to the default.
    static QString chooseStoreDirectory(const QStringList &arguments, qint64 processID);

    // The text for a geometry, or the environment's own sentence for a reason without one.
    static QString geometrySummaryFor(NotchVisibilityReason reason, const std::optional<NotchGeometry> &geometry);

    // "display.hideInFullscreen"
    static const QString hideInFullscreenKey;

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
    void setVisibilityReason(NotchVisibilityReason reason);
    void setGeometrySummary(const QString &text);
    void setTransitionSummary(const QString &text);
    void setActiveTasks(std::vector<TaskRecord> tasks);
    void setCompletedTasks(std::vector<TaskRecord> tasks);
    void setRuinedTasks(std::vector<TaskRecord> tasks);
    void setGardenSnapshot(GardenSnapshot snapshot);
    void setTaskStoreReady(bool ready);
    void setTaskErrorMessage(std::optional<QString> message);
    void publishHideInFullscreen(bool hide);

    // Publishes the failure, logs "<failureText> error=<description>" and rethrows.
    [[noreturn]] void failCommand(std::exception_ptr error, const QString &failureText);
    void installCoordinatorCallbacks();
    void installTimeEngineCallbacks();
    QCoro::Task<void> reconcileNow(bool notifyExpirations);
    void runDetached(std::function<QCoro::Task<void>(AppEnvironment &)> body);

    NotchVisibilityReason m_visibilityReason = NotchVisibilityReason::unsupportedNoNotch;
    QString m_geometrySummary;
    QString m_transitionSummary;
    std::vector<TaskRecord> m_activeTasks;
    std::vector<TaskRecord> m_completedTasks;
    std::vector<TaskRecord> m_ruinedTasks;
    GardenSnapshot m_gardenSnapshot;
    bool m_taskStoreReady = false;
    std::optional<QString> m_taskErrorMessage;
    std::optional<QString> m_dataFolderProblem;
    bool m_hideInFullscreen = true;

    std::function<void()> m_onRequestQuickCapture;
    std::function<void()> m_onRequestSettings;
    std::function<void()> m_onRequestFlowerCollection;

    QStringList m_arguments;
    const Clock *m_clock;
    Scheduler *m_scheduler;
    UserSettings *m_settings;
    SavePanelFactory m_makeSavePanel;
    LocalLogBuffer *m_logBuffer;
    std::function<void(const QByteArray &)> m_writeStandardOutput;
    QString m_storeDirectory;

    std::unique_ptr<NotchStage> m_windowCoordinator;
    std::unique_ptr<TaskService> m_taskService;
    std::unique_ptr<GardenService> m_gardenService;
    std::unique_ptr<TimeEngine> m_timeEngine;

    bool m_hasStartedTasks = false;
    bool m_gardenServiceReady = false;
    // Why the start-up failed before the garden started; published in place of no error
    // until the garden starts, and named by a refused completion.
    std::optional<QString> m_gardenStartFailure;
    // Tasks whose completion has not finished; a second completion of one fails.
    QSet<QUuid> m_completionsInFlight;
    // Writes the exports off the main thread.
    SerialExecutor m_exportWriter;
};

} // namespace quenmoss
