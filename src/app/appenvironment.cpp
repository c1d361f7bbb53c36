/*
 * Builds the application's services and ties them together: each dependency left unset in the
 * constructor falls back to a process-wide default, and the task and garden stores share one store
 * folder and one writer. start() opens the task store, runs the launch fixtures, starts the garden
 * from every task's status, then installs the time engine's callbacks, reconciles and refreshes
 * the task lists before marking the store ready. Signals from the notch stage, the services and
 * the time engine update the shared state or post work through runDetached. Each coroutine holds a
 * QPointer to the environment and checks it after every await, so work stops once the environment
 * is destroyed.
 */
#include "app/appenvironment.h"

#include "app/displaysummary.h"
#include "app/errordescription.h"
#include "diagnostics/applog.h"
#include "diagnostics/locallogbuffer.h"
#include "garden/gardenstore.h"
#include "platform/filedialogsavepanel.h"
#include "platform/settingskeys.h"
#include "platform/usersettings.h"
#include "tasks/taskstore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

namespace quenmoss {

namespace {

// Anything but a stored Boolean counts as the default.
bool storedHideInFullscreen(const UserSettings &settings)
{
    // A missing or non-Boolean value gives true, so the notch hides in full screen by default.
    return settings.boolValue(SettingsKeys::hideInFullscreen).value_or(true);
}

// The settings outlive the environment, and with it the hot keys.
HotKeyService::Storage hotKeyStorage(UserSettings &settings)
{
    // Both functions reach the settings through the captured reference, so each hot key read and
    // write goes to the same settings object.
    return HotKeyService::Storage{
        [&settings](const QString &key) { return settings.value(key); },
        [&settings](const QString &key, const QVariant &value) { settings.setValue(key, value); },
    };
}

// A damaged preferences file was set aside when it was opened; the program starts from
// the defaults.
void logSettingsRecovery(UserSettings &settings)
{
    // Empty when the file opened cleanly; an empty corruptCopyName means the damaged file could
    // not be set aside, and only the error is logged.
    const auto recovery = settings.takeRecovery();
    if (!recovery)
        return;
    AppLog::error(AppLogCategory::store, recovery->corruptCopyName.isEmpty()
                                             ? QStringLiteral("settings_recovery_failed error=") + recovery->error
                                             : QStringLiteral("settings_recovered corrupt_copy=") + recovery->corruptCopyName);
}

// Runs `body` on a later turn of the main loop while the environment lives; its
// failures end there, since nobody awaits it.
QCoro::Task<void> runBody(QPointer<AppEnvironment> environment,
                          std::function<QCoro::Task<void>(AppEnvironment &)> body)
{
    // If the environment went away before this turn of the loop, body is never called.
    if (!environment)
        co_return;
    // An std::exception is logged with its what() text; anything else is logged without detail.
    try {
        co_await body(*environment);
    } catch (const std::exception &error) {
        AppLog::error(AppLogCategory::app, QStringLiteral("background_task_failed error=") + QString::fromUtf8(error.what()));
    } catch (...) {
        AppLog::error(AppLogCategory::app, "background_task_failed");
    }
}

} // namespace

// Each unset dependency takes the shared instance, and unset launch options come from the process;
// the state starts with the stored hide-in-full-screen value.
AppEnvironment::AppEnvironment(AppEnvironmentDependencies dependencies, QObject *parent)
    : QObject(parent),
      m_launchOptions(dependencies.launchOptions ? std::move(*dependencies.launchOptions) : LaunchOptions::fromProcess()),
      m_clock(dependencies.clock ? dependencies.clock : &SystemClock::shared()),
      m_scheduler(dependencies.scheduler ? dependencies.scheduler : &QtScheduler::shared()),
      m_settings(dependencies.settings ? dependencies.settings : &UserSettings::standard()),
      m_logBuffer(dependencies.logBuffer ? dependencies.logBuffer : &LocalLogBuffer::shared()),
      m_state(storedHideInFullscreen(*m_settings)), m_hotKeys(hotKeyStorage(*m_settings))
{
    // Reported once the settings object is chosen, before any store is opened.
    logSettingsRecovery(*m_settings);

    // The window coordinator has no default: without one the constructor throws
    // std::invalid_argument.
    m_windowCoordinator = std::move(dependencies.windowCoordinator);
    if (!m_windowCoordinator)
        throw std::invalid_argument("应用环境缺少刘海舞台。");

    // An injected folder wins; otherwise the launch options derive it from the given process id,
    // or from this process's id.
    m_storeDirectory = dependencies.storeDirectory ? *dependencies.storeDirectory
                                                   : m_launchOptions.storeDirectory(dependencies.processID.value_or(
                                                         QCoreApplication::applicationPid()));

    // Both stores are built with these writer settings, so both write under the same data folder
    // claim.
    AtomicWriter storeIO;
    storeIO.folderClaim = dependencies.dataFolderClaim;
    m_taskService = std::move(dependencies.taskService);
    if (!m_taskService)
        m_taskService = std::make_unique<TaskService>(std::make_unique<TaskStore>(m_storeDirectory, storeIO), *m_clock);
    m_gardenService = std::move(dependencies.gardenService);
    if (!m_gardenService)
        m_gardenService = std::make_unique<GardenService>(
            std::make_unique<GardenStore>(m_storeDirectory, storeIO, *m_clock), *m_clock);

    // Commands reach the time engine through this lambda, so the engine is only built on first
    // use.
    m_commands = std::make_unique<TaskCommands>(TaskCommands::Services{
        m_state, *m_taskService, *m_gardenService, *m_windowCoordinator, *m_clock,
        [this]() -> TimeEngine & { return timeEngine(); }});
    // Without an injected factory, exports save through a file dialog panel.
    SavePanelFactory makeSavePanel = dependencies.makeSavePanel;
    if (!makeSavePanel)
        makeSavePanel = [] { return std::make_unique<FileDialogSavePanel>(); };
    m_exports = std::make_unique<Exports>(*m_taskService, *m_clock, *m_logBuffer, std::move(makeSavePanel));
    m_fixtures = std::make_unique<LaunchFixtures>(m_launchOptions, *m_taskService, *m_clock,
                                                  std::move(dependencies.writeStandardOutput));

    installRereadCallbacks();
    // Re-evaluates the display only if the coordinator already observes the screens.
    m_windowCoordinator->setHideInFullscreen(m_state.hideInFullscreen());
    installCoordinatorCallbacks();
}

AppEnvironment::~AppEnvironment()
{
    // The engine may still report while it is taken down; nobody listens any more.
    m_timeEngine.reset();
    // The stage goes here, while the services and commands it was handed to are still alive; the
    // remaining members are destroyed after this body.
    m_windowCoordinator.reset();
}

TimeEngine &AppEnvironment::timeEngine()
{
    // Built on first request: from commands, from a protection change, or when start() installs
    // the engine's callbacks.
    if (!m_timeEngine)
        m_timeEngine = std::make_unique<TimeEngine>(*m_taskService, *m_clock, *m_scheduler);
    return *m_timeEngine;
}

// --- Callbacks ---

void AppEnvironment::installCoordinatorCallbacks()
{
    NotchStage *stage = m_windowCoordinator.get();
    connect(stage, &NotchStage::displayStateChanged, this, &AppEnvironment::handleDisplayStateChange);
    connect(stage, &NotchStage::transitionStateChanged, this, &AppEnvironment::handleTransitionStateChange);
    connect(stage, &NotchStage::protectedTaskIDsChanged, this, &AppEnvironment::handleProtectedTaskIDsChange);
    QPointer<AppEnvironment> self(this);
    // Once the environment is gone, the stage gets a task that answers false rather than a call
    // into a destroyed object.
    m_windowCoordinator->setOnCompleteTask([self](QUuid id, QPointF point) -> QCoro::Task<bool> {
        if (!self)
            return []() -> QCoro::Task<bool> { co_return false; }();
        return self->commands().completeTaskFromNotch(id, point);
    });
}

// Another copy of the program saved in the data folder before this one took it: what
// it saved is shown, as after a launch.
void AppEnvironment::installRereadCallbacks()
{
    // The list refresh is posted to a later turn, while the garden reread below updates the state
    // and the stage at once.
    connect(m_taskService.get(), &TaskService::recordsReread, this, [this] {
        runDetached([](AppEnvironment &environment) { return environment.commands().refreshTaskLists(); });
    });
    connect(m_gardenService.get(), &GardenService::stateReread, this, [this] {
        m_state.setGardenSnapshot(GardenSnapshot::of(m_gardenService->state()));
        m_windowCoordinator->setGardenSnapshot(m_state.gardenSnapshot());
    });
}

void AppEnvironment::handleDisplayStateChange(NotchVisibilityReason reason, std::optional<NotchGeometry> geometry)
{
    m_state.setVisibilityReason(reason);
    m_state.setGeometrySummary(geometrySummaryFor(reason, geometry));
}

void AppEnvironment::handleTransitionStateChange(const QString &text) { m_state.setTransitionSummary(text); }

void AppEnvironment::handleProtectedTaskIDsChange(const QSet<QUuid> &ids)
{
    // The engine gets the protected ids even before start; a reconcile runs only once tasks have
    // started, since start() reconciles on its own.
    timeEngine().setProtectedTaskIDs(ids);
    if (m_state.hasStartedTasks())
        runDetached([](AppEnvironment &environment) { return environment.reconcileAfterProtectionChange(); });
}

void AppEnvironment::runDetached(std::function<QCoro::Task<void>(AppEnvironment &)> body)
{
    QPointer<AppEnvironment> self(this);
    // The environment is checked when the posted call runs, and again in runBody before body is
    // called.
    m_scheduler->post([self, body = std::move(body)] {
        if (self)
            runBody(self, body);
    });
}

void AppEnvironment::installTimeEngineCallbacks()
{
    QPointer<AppEnvironment> self(this);
    // Once the environment is gone, expirations are dropped but errors are still logged.
    timeEngine().setOnExpiration(this, [self](const std::vector<ExpirationSnapshot> &expirations) {
        if (self)
            self->handleExpirations(expirations);
    });
    timeEngine().setOnError(this, [self](std::exception_ptr error) {
        if (self)
            self->handleReconcileError(error);
        else
            AppLog::error(AppLogCategory::time, QStringLiteral("reconcile_failed error=") + describeError(error));
    });
}

void AppEnvironment::handleExpirations(const std::vector<ExpirationSnapshot> &expirations)
{
    // The animation plays at once; the lists are refreshed on a later turn.
    m_windowCoordinator->playExpirationAnimation(expirations);
    runDetached([](AppEnvironment &environment) { return environment.commands().refreshTaskLists(); });
}

void AppEnvironment::handleReconcileError(std::exception_ptr error)
{
    // The same text is kept in the state as the task error message and written to the log.
    const QString description = describeError(error);
    m_state.setTaskErrorMessage(description);
    AppLog::error(AppLogCategory::time, QStringLiteral("reconcile_failed error=") + description);
}

QCoro::Task<void> AppEnvironment::reconcileAfterProtectionChange()
{
    QPointer<AppEnvironment> self(this);
    // Passes true, where start() and context changes pass false; the lists are refreshed only if
    // the environment survived.
    co_await m_commands->reconcileNow(true);
    if (!self)
        co_return;
    co_await m_commands->refreshTaskLists();
}

// --- Start-up ---

void AppEnvironment::reportDataFolderProblem(const QString &description)
{
    // The problem stays in the state until dataFolderClaimed clears it.
    AppLog::error(AppLogCategory::store, QStringLiteral("data_folder_unwritable error=") + description);
    m_state.setDataFolderProblem(description);
}

void AppEnvironment::dataFolderClaimed()
{
    AppLog::info(AppLogCategory::store, "data_folder_claimed");
    m_state.clearDataFolderProblem();
}

void AppEnvironment::logLoadOutcome(const StoreLoadOutcome &outcome)
{
    switch (outcome.kind) {
    case StoreLoadOutcome::Kind::recoveredFromPrevious:
        // Only the corrupt copy's file name is logged, not its folder.
        AppLog::error(AppLogCategory::store,
                      QStringLiteral("store_recovered corrupt_copy=") + QFileInfo(outcome.corruptCopy).fileName());
        break;
    case StoreLoadOutcome::Kind::empty:
        AppLog::info(AppLogCategory::store, "store_started outcome=empty");
        break;
    case StoreLoadOutcome::Kind::loaded:
        AppLog::info(AppLogCategory::store, "store_started outcome=loaded");
        break;
    }
}

// The launch fixtures, then the garden over the status of every task; none once the
// environment is gone.
QCoro::Task<std::optional<GardenSnapshot>> AppEnvironment::startGarden()
{
    QPointer<AppEnvironment> self(this);
    // The environment is checked after each fixture and after the task read, because any await may
    // outlast it.
    co_await m_fixtures->seedUITestRuinIfRequested();
    if (!self)
        co_return std::nullopt;
    co_await m_fixtures->seedBenchmarkTasksIfRequested();
    if (!self)
        co_return std::nullopt;
    // An empty status filter asks for tasks of every status.
    const std::optional<TaskStatus> everyStatus;
    const std::vector<TaskRecord> all = co_await m_taskService->tasks(everyStatus);
    if (!self)
        co_return std::nullopt;
    // Maps each task id to its status; the garden starts from this map.
    TaskStatusMap statuses;
    for (const TaskRecord &record : all)
        statuses.emplace(record.id, record.status);
    co_return co_await m_gardenService->start(std::move(statuses));
}

QCoro::Task<void> AppEnvironment::start()
{
    // Once tasks have started, a second call only reconciles and refreshes; the stores are not
    // opened again.
    if (m_state.hasStartedTasks()) {
        co_await reconcileAfterContextChange();
        co_return;
    }
    QPointer<AppEnvironment> self(this);
    std::exception_ptr failure;
    std::optional<GardenSnapshot> garden;
    // A failure in the task store, the fixtures or the garden all end in failure; tasks are
    // already marked started if the garden fails, so a later start() takes the reconcile path.
    try {
        const StoreLoadOutcome outcome = co_await m_taskService->start();
        if (!self)
            co_return;
        m_state.markTasksStarted();
        m_state.setTaskErrorMessage(std::nullopt);
        logLoadOutcome(outcome);
        garden = co_await startGarden();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        const QString description = describeError(failure);
        // The store is marked not ready and the garden failure is kept in the state.
        m_state.setTaskStoreReady(false);
        // The garden stays down for this run: keep saying why.
        m_state.setGardenStartFailure(description);
        m_state.setTaskErrorMessage(description);
        AppLog::error(AppLogCategory::store, QStringLiteral("store_start_failed error=") + description);
        co_return;
    }

    // garden holds a value here: startGarden returns none only once the environment is gone, and
    // that was checked above.
    m_state.setGardenSnapshot(std::move(*garden));
    m_state.markGardenReady();
    m_state.setGardenStartFailure(std::nullopt);
    m_windowCoordinator->setGardenSnapshot(m_state.gardenSnapshot());
    m_windowCoordinator->refreshGardenPanel();
    // Installed after the garden is ready and before the first reconcile.
    installTimeEngineCallbacks();
    co_await m_commands->reconcileNow(false);
    if (!self)
        co_return;
    co_await m_commands->refreshTaskLists();
    if (!self)
        co_return;
    // Set last, only after the first reconcile and list refresh have both finished.
    m_state.setTaskStoreReady(true);
}

QCoro::Task<void> AppEnvironment::reconcileAfterContextChange()
{
    // Nothing to reconcile before start() has opened the task store.
    if (!m_state.hasStartedTasks())
        co_return;
    QPointer<AppEnvironment> self(this);
    AppLog::info(AppLogCategory::time, "reconcile_started");
    co_await m_commands->reconcileNow(false);
    if (!self)
        co_return;
    co_await m_commands->refreshTaskLists();
}

void AppEnvironment::setHideInFullscreen(bool hide)
{
    // The state, the stored setting and the stage are updated in that order.
    m_state.setHideInFullscreen(hide);
    m_settings->setValue(SettingsKeys::hideInFullscreen, hide);
    // The coordinator re-evaluates the display itself once it observes the screens.
    m_windowCoordinator->setHideInFullscreen(hide);
}

} // namespace quenmoss
