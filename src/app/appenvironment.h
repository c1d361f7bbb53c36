#pragma once

#include "app/appstate.h"
#include "app/exports.h"
#include "app/launchfixtures.h"
#include "app/launchoptions.h"
#include "app/taskcommands.h"
#include "base/clock.h"
#include "base/date.h"
#include "base/scheduler.h"
#include "garden/gardenservice.h"
#include "garden/gardensnapshot.h"
#include "notch/notchstage.h"
#include "notch/notchvisibilityreason.h"
#include "platform/hotkeyservice.h"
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
// `launchOptions`, `storeDirectory` (a temporary folder), `windowCoordinator` (a
// FakeNotchStage), `clock` and `scheduler` (one VirtualTime), `settings` (a UserSettings
// on a file in the temporary folder) and `makeSavePanel`, and leaves the services to be
// built over that folder and clock; or it passes services with failing writers.
struct AppEnvironmentDependencies {
    // Default: the process's switches.
    std::optional<LaunchOptions> launchOptions;
    // The data folder of the task and garden files. Default: the one the switches choose.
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
    LaunchFixtures::Output writeStandardOutput;
    // Names the per-process test folder. Default: the process's id.
    std::optional<qint64> processID;
    // Asked by the stores it builds before anything in the data folder changes; must
    // outlive the environment. Default: none (the folder is ours).
    FolderClaim *dataFolderClaim = nullptr;
};

// Where the application is put together: it builds the notch stage, the task and garden
// services, the time engine, the published state, the task commands, the exports and
// the launch fixtures, wires the stage's and the time engine's callbacks to them, and
// runs the start-up. The shell and every window reach the program through it. Main
// thread only; built once by the application delegate.
class AppEnvironment : public QObject {
    Q_OBJECT
public:
    explicit AppEnvironment(AppEnvironmentDependencies dependencies = {}, QObject *parent = nullptr);
    ~AppEnvironment() override;

    // --- What it assembles ---
    AppState &state() { return m_state; }
    const AppState &state() const { return m_state; }
    TaskCommands &commands() { return *m_commands; }
    Exports &exports() { return *m_exports; }
    const LaunchOptions &launchOptions() const { return m_launchOptions; }
    NotchStage &windowCoordinator() { return *m_windowCoordinator; }
    TaskService &taskService() { return *m_taskService; }
    GardenService &gardenService() { return *m_gardenService; }
    // Created on first use.
    TimeEngine &timeEngine();
    UserSettings &settings() { return *m_settings; }
    const QString &storeDirectory() const { return m_storeDirectory; }
    const Clock &clock() const { return *m_clock; }
    Scheduler &scheduler() { return *m_scheduler; }
    // The one owner of the global hot keys, stored in `settings`; whoever shows a
    // combination listens to its combinationChanged.
    HotKeyService &hotKeys() { return m_hotKeys; }

    // --- Requests from the windows, answered by the shell window coordinator ---
    void requestQuickCapture() { emit quickCaptureRequested(); }
    void requestSettings() { emit settingsRequested(); }
    void requestFlowerCollection() { emit flowerCollectionRequested(); }

    // --- Start-up ---
    // Loads the tasks and the garden, runs the launch fixtures, catches up with
    // deadlines that passed and publishes the lists. Never throws: a failure is
    // published as taskErrorMessage and logged. A second call only reconciles.
    QCoro::Task<void> start();
    // The data folder cannot be locked or written (found before start-up): logged, and
    // published as taskErrorMessage from now on whenever no newer failure is.
    void reportDataFolderProblem(const QString &description);
    // This process may now write the data folder after all: the problem above is over.
    void dataFolderClaimed();
    // The catch-up after activation, wake, a clock or time-zone change.
    QCoro::Task<void> reconcileAfterContextChange();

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

signals:
    void quickCaptureRequested();
    void settingsRequested();
    void flowerCollectionRequested();

private:
    void installCoordinatorCallbacks();
    void installRereadCallbacks();
    void installTimeEngineCallbacks();
    QCoro::Task<std::optional<GardenSnapshot>> startGarden();
    void logLoadOutcome(const StoreLoadOutcome &outcome);
    void runDetached(std::function<QCoro::Task<void>(AppEnvironment &)> body);

    LaunchOptions m_launchOptions;
    const Clock *m_clock;
    Scheduler *m_scheduler;
    UserSettings *m_settings;
    LocalLogBuffer *m_logBuffer;
    AppState m_state;
    HotKeyService m_hotKeys;
    QString m_storeDirectory;

    std::unique_ptr<NotchStage> m_windowCoordinator;
    std::unique_ptr<TaskService> m_taskService;
    std::unique_ptr<GardenService> m_gardenService;
    std::unique_ptr<TimeEngine> m_timeEngine;
    std::unique_ptr<TaskCommands> m_commands;
    std::unique_ptr<Exports> m_exports;
    std::unique_ptr<LaunchFixtures> m_fixtures;
};

} // namespace quenmoss
