#include "app/appenvironment.h"

#include "app/completioninprogresserror.h"
#include "app/gardenstartfailederror.h"
#include "base/atomicwriter.h"
#include "base/checkedjson.h"
#include "base/uuidtext.h"
#include "diagnostics/applog.h"
#include "diagnostics/locallogbuffer.h"
#include "garden/gardenserviceerror.h"
#include "garden/gardenstore.h"
#include "platform/datafolder.h"
#include "platform/filedialogsavepanel.h"
#include "platform/usersettings.h"
#include "tasks/storeenvelope.h"
#include "tasks/taskstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <cmath>
#include <map>
#include <stdexcept>
#include <unistd.h>

namespace quenmoss {

const QString AppEnvironment::hideInFullscreenKey = QStringLiteral("display.hideInFullscreen");

namespace {

// The user reads this in the settings window: Chinese, naming the file, with the likely
// cause where the file system shows one (Qt's own error texts are English only).
std::string exportWriteFailure(const QString &path, qint64 size)
{
    const QFileInfo target(path);
    const QFileInfo folder(target.absolutePath());
    QString reason;
    if (target.isDir()) {
        reason = QStringLiteral("同名的是一个文件夹");
    } else if (!folder.isDir()) {
        reason = QStringLiteral("文件夹不存在");
    } else if (!folder.isWritable() || (target.exists() && !target.isWritable())) {
        reason = QStringLiteral("没有写入权限");
    } else if (const QStorageInfo storage(folder.absoluteFilePath()); storage.isValid() && storage.isReadOnly()) {
        reason = QStringLiteral("磁盘是只读的");
    } else if (storage.isValid() && storage.bytesAvailable() < size) {
        reason = QStringLiteral("磁盘空间不足");
    }
    const QString name = target.fileName();
    const QString message = reason.isEmpty() ? QStringLiteral("无法写入导出文件 %1。").arg(name)
                                             : QStringLiteral("无法写入导出文件 %1：%2。").arg(name, reason);
    return message.toStdString();
}

constexpr double diagnosticsExportWindow = 604800;

QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("未知错误。");
    }
}

QString idText(const QUuid &id) { return uuidQString(id); }

void writeToStandardOutput(const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        written += n;
    }
}

// The user's data folder; the recovery folder in the temporary folder when there is
// none, and a fresh private folder there when even that one is unsafe.
QString defaultStoreDirectory()
{
    try {
        return userDataFolder();
    } catch (const DataFolderError &error) {
        AppLog::error(AppLogCategory::store, QStringLiteral("data_folder_fallback error=") + QString::fromUtf8(error.what()));
    }
    try {
        return recoveryDataFolder();
    } catch (const DataFolderError &error) {
        AppLog::error(AppLogCategory::store, QStringLiteral("data_folder_fallback error=") + QString::fromUtf8(error.what()));
    }
    QTemporaryDir fresh(QDir(QDir::tempPath()).filePath(QStringLiteral("Quenmoss-Recovery-XXXXXX")));
    fresh.setAutoRemove(false);
    return fresh.isValid() ? fresh.path() : QDir(QDir::tempPath()).filePath(QString::fromLatin1(recoveryFolderName));
}

QString temporaryStoreDirectory(const QString &name)
{
    try {
        return privateTemporaryFolder(name);
    } catch (const DataFolderError &error) {
        AppLog::error(AppLogCategory::store, QStringLiteral("data_folder_refused error=") + QString::fromUtf8(error.what()));
        return defaultStoreDirectory();
    }
}

// The argument with every occurrence of `prefix` taken out.
QString valueAfter(QString argument, const QString &prefix) { return argument.remove(prefix); }

// A decimal whole number: an optional sign and at least one digit, within 64 bits.
std::optional<qint64> parseCount(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

QString integralRectText(const QRectF &rect)
{
    const double left = std::floor(rect.left());
    const double top = std::floor(rect.top());
    const double right = std::ceil(rect.left() + rect.width());
    const double bottom = std::ceil(rect.top() + rect.height());
    auto number = [](double v) { return QString::number(v, 'f', 1); };
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(number(left), number(top), number(right - left), number(bottom - top));
}

// Runs `body` on a later turn of the main loop while the environment lives; its
// failures end there, since nobody awaits it.
QCoro::Task<void> runBody(QPointer<AppEnvironment> environment,
                          std::function<QCoro::Task<void>(AppEnvironment &)> body)
{
    if (!environment)
        co_return;
    try {
        co_await body(*environment);
    } catch (const std::exception &error) {
        AppLog::error(AppLogCategory::app, QStringLiteral("background_task_failed error=") + QString::fromUtf8(error.what()));
    } catch (...) {
        AppLog::error(AppLogCategory::app, "background_task_failed");
    }
}

} // namespace

AppEnvironment::AppEnvironment(AppEnvironmentDependencies dependencies, QObject *parent)
    : QObject(parent),
      m_geometrySummary(QStringLiteral("尚未检测")),
      m_transitionSummary(QStringLiteral("尚未播放跨窗口动画")),
      m_gardenSnapshot(GardenSnapshot::empty()),
      m_arguments(dependencies.arguments ? *dependencies.arguments : QCoreApplication::arguments()),
      m_clock(dependencies.clock ? dependencies.clock : &SystemClock::shared()),
      m_scheduler(dependencies.scheduler ? dependencies.scheduler : &QtScheduler::shared()),
      m_settings(dependencies.settings ? dependencies.settings : &UserSettings::standard()),
      m_makeSavePanel(dependencies.makeSavePanel),
      m_logBuffer(dependencies.logBuffer ? dependencies.logBuffer : &LocalLogBuffer::shared()),
      m_writeStandardOutput(dependencies.writeStandardOutput ? dependencies.writeStandardOutput
                                                             : std::function<void(const QByteArray &)>(writeToStandardOutput))
{
    if (!m_makeSavePanel)
        m_makeSavePanel = [] { return std::make_unique<FileDialogSavePanel>(); };

    // A damaged preferences file was set aside when it was opened; the program starts
    // from the defaults.
    if (const auto recovery = m_settings->takeRecovery()) {
        AppLog::error(AppLogCategory::store, recovery->corruptCopyName.isEmpty()
                                                 ? QStringLiteral("settings_recovery_failed error=") + recovery->error
                                                 : QStringLiteral("settings_recovered corrupt_copy=")
                                                       + recovery->corruptCopyName);
    }
    // Anything but a stored Boolean counts as the default.
    m_hideInFullscreen = m_settings->boolValue(hideInFullscreenKey).value_or(true);

    m_windowCoordinator = std::move(dependencies.windowCoordinator);
    if (!m_windowCoordinator)
        throw std::invalid_argument("应用环境缺少刘海舞台。");

    m_storeDirectory = dependencies.storeDirectory
                           ? *dependencies.storeDirectory
                           : chooseStoreDirectory(m_arguments, dependencies.processID.value_or(QCoreApplication::applicationPid()));

    m_taskService = std::move(dependencies.taskService);
    if (!m_taskService)
        m_taskService = std::make_unique<TaskService>(std::make_unique<TaskStore>(m_storeDirectory, TaskStoreIO{}), *m_clock);
    m_gardenService = std::move(dependencies.gardenService);
    if (!m_gardenService)
        m_gardenService = std::make_unique<GardenService>(
            std::make_unique<GardenStore>(m_storeDirectory, GardenStoreIO{}, *m_clock), *m_clock);

    // Re-evaluates the display only if the coordinator already observes the screens.
    m_windowCoordinator->setHideInFullscreen(m_hideInFullscreen);
    installCoordinatorCallbacks();
}

AppEnvironment::~AppEnvironment()
{
    // The engine may still report while it is taken down; nobody listens any more.
    m_timeEngine.reset();
    m_windowCoordinator.reset();
}

// --- Published state ---

void AppEnvironment::setVisibilityReason(NotchVisibilityReason reason)
{
    m_visibilityReason = reason;
    emit visibilityReasonChanged();
    emit changed();
}

void AppEnvironment::setGeometrySummary(const QString &text)
{
    m_geometrySummary = text;
    emit geometrySummaryChanged();
    emit changed();
}

void AppEnvironment::setTransitionSummary(const QString &text)
{
    m_transitionSummary = text;
    emit transitionSummaryChanged();
    emit changed();
}

void AppEnvironment::setActiveTasks(std::vector<TaskRecord> tasks)
{
    m_activeTasks = std::move(tasks);
    emit activeTasksChanged();
    emit changed();
}

void AppEnvironment::setCompletedTasks(std::vector<TaskRecord> tasks)
{
    m_completedTasks = std::move(tasks);
    emit completedTasksChanged();
    emit changed();
}

void AppEnvironment::setRuinedTasks(std::vector<TaskRecord> tasks)
{
    m_ruinedTasks = std::move(tasks);
    emit ruinedTasksChanged();
    emit changed();
}

void AppEnvironment::setGardenSnapshot(GardenSnapshot snapshot)
{
    m_gardenSnapshot = std::move(snapshot);
    emit gardenSnapshotChanged();
    emit changed();
}

void AppEnvironment::setTaskStoreReady(bool ready)
{
    m_taskStoreReady = ready;
    emit taskStoreReadyChanged();
    emit changed();
}

void AppEnvironment::setTaskErrorMessage(std::optional<QString> message)
{
    // Success clears the last failure, not a data folder that stays unwritable.
    m_taskErrorMessage = message ? std::move(message) : m_dataFolderProblem;
    emit taskErrorMessageChanged();
    emit changed();
}

void AppEnvironment::publishHideInFullscreen(bool hide)
{
    m_hideInFullscreen = hide;
    emit hideInFullscreenChanged();
    emit changed();
}

int AppEnvironment::gardenCoveragePercent() const
{
    return int(std::lround(m_gardenSnapshot.coverage() * 100.0));
}

TimeEngine &AppEnvironment::timeEngine()
{
    if (!m_timeEngine)
        m_timeEngine = std::make_unique<TimeEngine>(*m_taskService, *m_clock, *m_scheduler);
    return *m_timeEngine;
}

void AppEnvironment::requestQuickCapture()
{
    if (m_onRequestQuickCapture)
        m_onRequestQuickCapture();
}

void AppEnvironment::requestSettings()
{
    if (m_onRequestSettings)
        m_onRequestSettings();
}

void AppEnvironment::requestFlowerCollection()
{
    if (m_onRequestFlowerCollection)
        m_onRequestFlowerCollection();
}

// --- Data folder ---

QString AppEnvironment::chooseStoreDirectory(const QStringList &arguments, qint64 processID)
{
    const QString benchmarkPrefix = QStringLiteral("--m4-benchmark-store-name=");
    for (const QString &argument : arguments) {
        if (!argument.startsWith(benchmarkPrefix))
            continue;
        const QString value = valueAfter(argument, benchmarkPrefix);
        if (!value.isEmpty())
            return temporaryStoreDirectory(value);
        break;
    }
    if (arguments.contains(QStringLiteral("--ui-testing"))) {
        const QString storePrefix = QStringLiteral("--ui-testing-store=");
        for (const QString &argument : arguments) {
            if (!argument.startsWith(storePrefix))
                continue;
            const QString value = valueAfter(argument, storePrefix);
            // An empty name makes the temporary folder itself the data folder.
            if (value.isEmpty())
                return QDir::tempPath();
            return temporaryStoreDirectory(value);
        }
        return temporaryStoreDirectory(QStringLiteral("Quenmoss-UITests-") + QString::number(processID));
    }
    return defaultStoreDirectory();
}

// --- Callbacks ---

void AppEnvironment::installCoordinatorCallbacks()
{
    NotchStage *stage = m_windowCoordinator.get();
    connect(stage, &NotchStage::displayStateChanged, this, &AppEnvironment::handleDisplayStateChange);
    connect(stage, &NotchStage::transitionStateChanged, this, &AppEnvironment::handleTransitionStateChange);
    connect(stage, &NotchStage::protectedTaskIDsChanged, this, &AppEnvironment::handleProtectedTaskIDsChange);
    QPointer<AppEnvironment> self(this);
    m_windowCoordinator->setOnCompleteTask([self](QUuid id, QPointF point) -> QCoro::Task<bool> {
        if (!self)
            return []() -> QCoro::Task<bool> { co_return false; }();
        return self->completeTaskFromNotch(id, point);
    });
}

QString AppEnvironment::geometrySummaryFor(NotchVisibilityReason reason, const std::optional<NotchGeometry> &geometry)
{
    if (geometry) {
        return QStringLiteral("screen=%1 notch=%2 render=%3")
            .arg(QString::number(geometry->screenID), integralRectText(geometry->notchFrame),
                 integralRectText(geometry->renderFrame));
    }
    switch (reason) {
    case NotchVisibilityReason::visible:
        return QStringLiteral("单屏刘海环境满足 M0B 渲染条件。");
    case NotchVisibilityReason::unsupportedNoNotch:
        return QStringLiteral("未从 NSScreen auxiliary areas 获取到刘海几何。");
    case NotchVisibilityReason::multipleDisplays:
        return QStringLiteral("MVP 阶段任意外接显示器都暂停刘海窗口。");
    case NotchVisibilityReason::mirroredDisplay:
        return QStringLiteral("MVP 阶段不在镜像环境显示刘海窗口。");
    case NotchVisibilityReason::hiddenByFullscreenPreference:
        return QStringLiteral("任务时间状态继续运行，只隐藏窗口。");
    }
    return QString();
}

void AppEnvironment::handleDisplayStateChange(NotchVisibilityReason reason, std::optional<NotchGeometry> geometry)
{
    setVisibilityReason(reason);
    setGeometrySummary(geometrySummaryFor(reason, geometry));
}

void AppEnvironment::handleTransitionStateChange(const QString &text) { setTransitionSummary(text); }

void AppEnvironment::handleProtectedTaskIDsChange(const QSet<QUuid> &ids)
{
    timeEngine().setProtectedTaskIDs(ids);
    if (m_hasStartedTasks)
        runDetached([](AppEnvironment &environment) { return environment.reconcileAfterProtectionChange(); });
}

void AppEnvironment::runDetached(std::function<QCoro::Task<void>(AppEnvironment &)> body)
{
    QPointer<AppEnvironment> self(this);
    m_scheduler->post([self, body = std::move(body)] {
        if (self)
            runBody(self, body);
    });
}

void AppEnvironment::installTimeEngineCallbacks()
{
    QPointer<AppEnvironment> self(this);
    timeEngine().setOnExpiration(this, [self](const std::vector<ExpirationSnapshot> &expirations) {
        if (self)
            self->handleExpirations(expirations);
    });
    timeEngine().setOnError(this, [self](std::exception_ptr error) {
        if (self)
            self->handleReconcileError(error);
        else
            AppLog::error(AppLogCategory::time, QStringLiteral("reconcile_failed error=") + describe(error));
    });
}

void AppEnvironment::handleExpirations(const std::vector<ExpirationSnapshot> &expirations)
{
    m_windowCoordinator->playExpirationAnimation(expirations);
    runDetached([](AppEnvironment &environment) { return environment.refreshTaskLists(); });
}

void AppEnvironment::handleReconcileError(std::exception_ptr error)
{
    const QString description = describe(error);
    setTaskErrorMessage(description);
    AppLog::error(AppLogCategory::time, QStringLiteral("reconcile_failed error=") + description);
}

QCoro::Task<void> AppEnvironment::reconcileNow(bool notifyExpirations)
{
    const Date now = m_clock->now();
    co_await timeEngine().reconcile(now, notifyExpirations);
}

QCoro::Task<void> AppEnvironment::reconcileAfterProtectionChange()
{
    QPointer<AppEnvironment> self(this);
    co_await reconcileNow(true);
    if (!self)
        co_return;
    co_await refreshTaskLists();
}

// --- Start-up ---

void AppEnvironment::reportDataFolderProblem(const QString &description)
{
    m_dataFolderProblem = description;
    AppLog::error(AppLogCategory::store, QStringLiteral("data_folder_unwritable error=") + description);
    setTaskErrorMessage(description);
}

QCoro::Task<void> AppEnvironment::start()
{
    if (m_hasStartedTasks) {
        co_await reconcileAfterContextChange();
        co_return;
    }
    QPointer<AppEnvironment> self(this);
    std::exception_ptr failure;
    StoreLoadOutcome outcome;
    try {
        outcome = co_await m_taskService->start();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    std::optional<GardenSnapshot> garden;
    if (!failure) {
        m_hasStartedTasks = true;
        setTaskErrorMessage(std::nullopt);
        switch (outcome.kind) {
        case StoreLoadOutcome::Kind::recoveredFromPrevious:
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
        try {
            co_await seedUITestRuinIfRequested();
            if (!self)
                co_return;
            co_await seedBenchmarkTasksIfRequested();
            if (!self)
                co_return;
            const std::optional<TaskStatus> everyStatus;
            const std::vector<TaskRecord> all = co_await m_taskService->tasks(everyStatus);
            if (!self)
                co_return;
            TaskStatusMap statuses;
            for (const TaskRecord &record : all)
                statuses.emplace(record.id, record.status);
            garden = co_await m_gardenService->start(std::move(statuses));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
    }
    if (failure) {
        const QString description = describe(failure);
        setTaskStoreReady(false);
        // The garden stays down for this run: keep saying why.
        m_gardenStartFailure = description;
        setTaskErrorMessage(description);
        AppLog::error(AppLogCategory::store, QStringLiteral("store_start_failed error=") + description);
        co_return;
    }

    setGardenSnapshot(std::move(*garden));
    m_gardenServiceReady = true;
    m_gardenStartFailure.reset();
    m_windowCoordinator->setGardenSnapshot(m_gardenSnapshot);
    m_windowCoordinator->refreshGardenPanel();
    installTimeEngineCallbacks();
    co_await reconcileNow(false);
    if (!self)
        co_return;
    co_await refreshTaskLists();
    if (!self)
        co_return;
    setTaskStoreReady(true);
}

QCoro::Task<void> AppEnvironment::reconcileAfterContextChange()
{
    if (!m_hasStartedTasks)
        co_return;
    QPointer<AppEnvironment> self(this);
    AppLog::info(AppLogCategory::time, "reconcile_started");
    co_await reconcileNow(false);
    if (!self)
        co_return;
    co_await refreshTaskLists();
}

QCoro::Task<void> AppEnvironment::seedUITestRuinIfRequested()
{
    if (!m_arguments.contains(QStringLiteral("--ui-testing-seed-ruin")))
        co_return;
    QPointer<AppEnvironment> self(this);
    const std::optional<TaskStatus> everyStatus;
    const std::vector<TaskRecord> existing = co_await m_taskService->tasks(everyStatus);
    if (!self || !existing.empty())
        co_return;
    const CreateTaskInput input(std::string("稳定性测试废墟"), m_clock->now().adding(120), TaskTag::work,
                                Urgency::medium);
    const TaskRecord ruin = co_await m_taskService->create(input);
    if (!self)
        co_return;
    const QSet<QUuid> unprotected;
    co_await m_taskService->reconcileExpirations(ruin.deadline.adding(1), unprotected);
}

QCoro::Task<void> AppEnvironment::seedBenchmarkTasksIfRequested()
{
    const QString prefix = QStringLiteral("--m4-benchmark-tasks=");
    std::optional<qint64> count;
    for (const QString &argument : m_arguments) {
        if (argument.startsWith(prefix)) {
            count = parseCount(valueAfter(argument, prefix));
            break;
        }
    }
    if (!count || *count < 1 || *count > 8)
        co_return;
    QPointer<AppEnvironment> self(this);
    const std::optional<TaskStatus> everyStatus;
    const std::vector<TaskRecord> existing = co_await m_taskService->tasks(everyStatus);
    if (!self || !existing.empty())
        co_return;

    const Date base = m_clock->now();
    for (qint64 i = 0; i < *count; ++i) {
        const QString title = QString::asprintf("M4 基准任务 %02d", int(i + 1));
        const CreateTaskInput input(title.toStdString(), base.adding(3600 + 600 * double(i)), allTaskTags[size_t(i % 3)],
                                    allUrgencies[size_t(i % 3)]);
        co_await m_taskService->create(input);
        if (!self)
            co_return;
    }
    AppLog::info(AppLogCategory::store, QStringLiteral("benchmark_fixture_seeded count=") + QString::number(*count));
    m_writeStandardOutput(QByteArrayLiteral("M4_BENCHMARK_READY count=") + QByteArray::number(*count) + '\n');
}

// --- Task commands ---

void AppEnvironment::failCommand(std::exception_ptr error, const QString &failureText)
{
    const QString description = describe(error);
    setTaskErrorMessage(description);
    AppLog::error(AppLogCategory::store, failureText + QStringLiteral(" error=") + description);
    std::rethrow_exception(error);
}

QCoro::Task<void> AppEnvironment::refreshTaskLists()
{
    if (!m_hasStartedTasks)
        co_return;
    QPointer<AppEnvironment> self(this);
    const TaskStatus order[] = {TaskStatus::active, TaskStatus::completed, TaskStatus::ruined};
    for (const TaskStatus status : order) {
        std::exception_ptr failure;
        std::vector<TaskRecord> tasks;
        try {
            const std::optional<TaskStatus> only = status;
            tasks = co_await m_taskService->tasks(only);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            setTaskErrorMessage(describe(failure));
            co_return;
        }
        switch (status) {
        case TaskStatus::active:
            setActiveTasks(std::move(tasks));
            m_windowCoordinator->update(m_activeTasks);
            break;
        case TaskStatus::completed:
            setCompletedTasks(std::move(tasks));
            break;
        default:
            setRuinedTasks(std::move(tasks));
            break;
        }
    }
    // Good lists do not make a garden that failed to start work again.
    setTaskErrorMessage(m_gardenStartFailure);
}

QCoro::Task<TaskRecord> AppEnvironment::createTask(CreateTaskInput input)
{
    QPointer<AppEnvironment> self(this);
    // A refused creation is only thrown on: the form shows it in place.
    const TaskRecord created = co_await m_taskService->create(std::move(input));
    if (!self)
        co_return created;
    AppLog::info(AppLogCategory::store, QStringLiteral("task_created id=") + idText(created.id) + QStringLiteral(" status=active"));
    co_await refreshTaskLists();
    if (!self)
        co_return created;
    co_await reconcileNow(false);
    co_return created;
}

QCoro::Task<void> AppEnvironment::updateTask(QUuid id, TaskChanges changes)
{
    QPointer<AppEnvironment> self(this);
    std::exception_ptr failure;
    try {
        co_await m_taskService->update(id, std::move(changes));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        failCommand(failure, QStringLiteral("task_update_failed id=") + idText(id));
    AppLog::info(AppLogCategory::store, QStringLiteral("task_updated id=") + idText(id) + QStringLiteral(" status=active"));
    co_await refreshTaskLists();
    if (!self)
        co_return;
    co_await reconcileNow(false);
}

QCoro::Task<void> AppEnvironment::cancelTask(QUuid id)
{
    QPointer<AppEnvironment> self(this);
    std::exception_ptr failure;
    try {
        co_await m_taskService->cancel(id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        failCommand(failure, QStringLiteral("task_cancel_failed id=") + idText(id));
    AppLog::info(AppLogCategory::store, QStringLiteral("task_cancelled id=") + idText(id) + QStringLiteral(" status=deleted"));
    co_await refreshTaskLists();
    if (!self)
        co_return;
    co_await reconcileNow(false);
}

QCoro::Task<void> AppEnvironment::clearCompletedTasks()
{
    QPointer<AppEnvironment> self(this);
    // The count the window showed, not what the service finds.
    const size_t shown = m_completedTasks.size();
    std::exception_ptr failure;
    try {
        co_await m_taskService->clearCompleted();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        failCommand(failure, QStringLiteral("completed_clear_failed"));
    AppLog::info(AppLogCategory::store, QStringLiteral("completed_cleared count=") + QString::number(shown));
    co_await refreshTaskLists();
}

QCoro::Task<void> AppEnvironment::clearAllData()
{
    QPointer<AppEnvironment> self(this);
    std::exception_ptr failure;
    try {
        co_await m_taskService->clearAll();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        failCommand(failure, QStringLiteral("all_tasks_clear_failed"));

    if (m_gardenServiceReady) {
        std::optional<GardenSnapshot> empty;
        try {
            empty = co_await m_gardenService->reset(m_clock->now());
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            // The tasks are gone already: republish first, so no window keeps showing them.
            co_await refreshTaskLists();
            if (!self)
                co_return;
            failCommand(failure, QStringLiteral("all_tasks_clear_failed"));
        }
        setGardenSnapshot(std::move(*empty));
        m_windowCoordinator->setGardenSnapshot(m_gardenSnapshot);
        m_windowCoordinator->refreshGardenPanel();
    }
    AppLog::info(AppLogCategory::store, "all_tasks_cleared");
    co_await refreshTaskLists();
    if (!self)
        co_return;
    co_await reconcileNow(false);
}

QCoro::Task<TaskRecord> AppEnvironment::recallRuin(QUuid id, Date deadline)
{
    QPointer<AppEnvironment> self(this);
    std::exception_ptr failure;
    std::optional<TaskRecord> created;
    try {
        created = co_await m_taskService->recall(id, deadline, m_clock->now());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        if (failure)
            std::rethrow_exception(failure);
        co_return *created;
    }
    if (failure)
        failCommand(failure, QStringLiteral("task_recall_failed id=") + idText(id));
    AppLog::info(AppLogCategory::store,
                 QStringLiteral("task_recalled old_id=") + idText(id) + QStringLiteral(" new_id=") + idText(created->id));
    co_await refreshTaskLists();
    if (!self)
        co_return *created;
    co_await reconcileNow(false);
    co_return *created;
}

QCoro::Task<void> AppEnvironment::burnRuin(QUuid id)
{
    QPointer<AppEnvironment> self(this);
    std::exception_ptr failure;
    try {
        co_await m_taskService->burn(id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        failCommand(failure, QStringLiteral("task_burn_failed id=") + idText(id));
    AppLog::info(AppLogCategory::store, QStringLiteral("task_burned id=") + idText(id));
    co_await refreshTaskLists();
}

void AppEnvironment::setHideInFullscreen(bool hide)
{
    publishHideInFullscreen(hide);
    m_settings->setValue(hideInFullscreenKey, hide);
    // The coordinator re-evaluates the display itself once it observes the screens.
    m_windowCoordinator->setHideInFullscreen(hide);
}

// --- Completion ---

QCoro::Task<CompletionSnapshot> AppEnvironment::completeTask(QUuid id, QPointF sourcePoint)
{
    const Date completedAt = m_clock->now();
    const QString taskText = idText(id);

    if (!m_gardenServiceReady) {
        auto refuse = [&](const auto &error) {
            setTaskErrorMessage(QString::fromUtf8(error.what()));
            AppLog::error(AppLogCategory::store, QStringLiteral("garden_prepare_failed id=") + taskText +
                                                     QStringLiteral(" error=") + QString::fromUtf8(error.what()));
            throw error;
        };
        if (m_gardenStartFailure)
            refuse(GardenStartFailedError(*m_gardenStartFailure));
        refuse(GardenServiceError(GardenServiceError::Kind::notStarted));
    }
    // A second caller's discard would remove the first caller's pending event.
    if (m_completionsInFlight.contains(id)) {
        const CompletionInProgressError error;
        setTaskErrorMessage(QString::fromUtf8(error.what()));
        AppLog::error(AppLogCategory::store,
                      QStringLiteral("task_complete_failed id=") + taskText + QStringLiteral(" error=") + QString::fromUtf8(error.what()));
        throw error;
    }
    m_completionsInFlight.insert(id);
    QPointer<AppEnvironment> self(this);
    struct InFlight {
        QPointer<AppEnvironment> environment;
        QUuid id;
        ~InFlight()
        {
            if (environment)
                environment->m_completionsInFlight.remove(id);
        }
    } inFlight{self, id};

    const double impact = m_windowCoordinator->normalizedImpactX(sourcePoint);
    const Date preparedAt = m_clock->now();
    std::exception_ptr failure;
    std::optional<PendingGardenEvent> event;
    try {
        event = co_await m_gardenService->prepare(id, completedAt, impact, preparedAt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self && failure)
        std::rethrow_exception(failure);
    if (failure)
        failCommand(failure, QStringLiteral("garden_prepare_failed id=") + taskText);
    if (!self)
        throw std::runtime_error("应用已退出。");

    std::optional<CompletionSnapshot> snapshot;
    try {
        snapshot = co_await m_taskService->complete(id, completedAt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self) {
            try {
                co_await m_gardenService->discard(id, m_clock->now());
            } catch (...) {
                // The next start discards it.
            }
        }
        if (!self)
            std::rethrow_exception(failure);
        failCommand(failure, QStringLiteral("task_complete_failed id=") + taskText);
    }
    if (!self)
        co_return *snapshot;
    AppLog::info(AppLogCategory::store, QStringLiteral("task_completed id=") + taskText + QStringLiteral(" status=completed"));

    std::optional<GardenCommitResult> result;
    try {
        result = co_await m_gardenService->commit(id, completedAt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return *snapshot;
    if (failure) {
        // The task is saved as completed; the next start commits the pending event.
        AppLog::error(AppLogCategory::store,
                      QStringLiteral("garden_commit_deferred id=") + taskText + QStringLiteral(" error=") + describe(failure));
    } else {
        setGardenSnapshot(result->snapshot);
        m_windowCoordinator->enqueueCompletionGardenAnimation(*event, *result, sourcePoint);
    }
    co_await refreshTaskLists();
    if (!self)
        co_return *snapshot;
    co_await reconcileNow(false);
    co_return *snapshot;
}

QCoro::Task<bool> AppEnvironment::completeTaskFromNotch(QUuid id, QPointF sourcePoint)
{
    try {
        co_await completeTask(id, sourcePoint);
    } catch (...) {
        co_return false;
    }
    co_return true;
}

// --- Exports ---

QCoro::Task<std::optional<QString>> AppEnvironment::exportTasks()
{
    QPointer<AppEnvironment> self(this);
    const std::optional<TaskStatus> everyStatus;
    std::vector<TaskRecord> all = co_await m_taskService->tasks(everyStatus);
    if (!self)
        co_return std::nullopt;
    StoreEnvelope envelope;
    envelope.savedAt = m_clock->now();
    envelope.tasks = std::move(all);
    const std::string text = json::dumpPretty(envelope.toJson());
    const QByteArray bytes(text.data(), qsizetype(text.size()));
    const QString name = QStringLiteral("Quenmoss-tasks.json");
    co_return co_await saveExport(bytes, name);
}

QCoro::Task<std::optional<QString>> AppEnvironment::exportDiagnostics()
{
    QPointer<AppEnvironment> self(this);
    const Date since = m_clock->now().adding(-diagnosticsExportWindow);
    const QByteArray bytes = co_await m_logBuffer->exportSince(since);
    if (!self)
        co_return std::nullopt;
    const QString name = QStringLiteral("Quenmoss-diagnostics-7days.json");
    co_return co_await saveExport(bytes, name);
}

QCoro::Task<std::optional<QString>> AppEnvironment::saveExport(QByteArray bytes, QString suggestedName)
{
    QPointer<AppEnvironment> self(this);
    std::unique_ptr<SavePanel> panel = m_makeSavePanel();
    const std::optional<QString> location = co_await panel->chooseLocation(suggestedName);
    if (!self || !location)
        co_return std::nullopt;
    const QString path = *location;
    auto write = [bytes, path] {
        try {
            writeDataAtomically(bytes, path, FileAccess::userUmask);
        } catch (const FileWriteError &) {
            throw FileWriteError(exportWriteFailure(path, bytes.size()));
        }
    };
    co_await m_exportWriter.run(std::move(write));
    co_return location;
}

} // namespace quenmoss
