/*
 * Turns the settings backend's state into texts and flags for the settings view, and runs its
 * commands as coroutines that report back through signals. The backend's change signals are
 * forwarded as the model's own, and the getters read the backend each time they are called. After
 * each await, a QPointer check makes sure a model destroyed in the meantime is not touched.
 * readSystemSettings starts two reads that count down to loaded(). Launch at login is shown as
 * requested at once and corrected on failure, and exports and clearing end in a data message.
 */
#include "windows/settingsmodel.h"

#include "windows/settingsbackend.h"

#include <QFileInfo>
#include <QPointer>

#include <atomic>
#include <exception>

namespace quenmoss {

namespace {

// The desktop's reduce-motion setting as last read in this process: -1 unknown, else 0 or 1.
std::atomic<int> cachedReduceMotion{-1};

// Rethrows to tell the kinds apart: a std::exception gives its what() when that is non-empty,
// anything else gives the fallback, so a non-empty fallback makes the result never empty.
QString describe(std::exception_ptr error, const QString &fallback)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &failure) {
        const QString text = QString::fromUtf8(failure.what());
        return text.isEmpty() ? fallback : text;
    } catch (...) {
        return fallback;
    }
}

} // namespace

SettingsModel::SettingsModel(SettingsBackend &backend, QObject *parent) : QObject(parent), m_backend(backend)
{
    connect(&backend, &SettingsBackend::visibilityReasonChanged, this, &SettingsModel::displayChanged);
    connect(&backend, &SettingsBackend::hideInFullscreenChanged, this, &SettingsModel::displayChanged);
    // The data section also shows figures taken from the garden, so a new snapshot refreshes both
    // the garden figures and the data figures.
    connect(&backend, &SettingsBackend::gardenSnapshotChanged, this, [this] {
        emit gardenChanged();
        emit dataChanged();
    });
    connect(&backend, &SettingsBackend::activeTasksChanged, this, &SettingsModel::dataChanged);
    connect(&backend, &SettingsBackend::completedTasksChanged, this, &SettingsModel::dataChanged);
    connect(&backend, &SettingsBackend::ruinedTasksChanged, this, &SettingsModel::dataChanged);
}

QString SettingsModel::displayStatusText() const { return visibilityReasonText(m_backend.visibilityReason()); }

bool SettingsModel::hideInFullscreen() const { return m_backend.hideInFullscreen(); }

void SettingsModel::setHideInFullscreen(bool hide)
{
    m_backend.setHideInFullscreen(hide);
    // Emitted here as well, so the view reads the backend's value back even when the backend
    // reports no change, and the checkbox ends up showing what was actually stored.
    emit displayChanged();
}

void SettingsModel::redetectDisplays() { m_backend.redetectDisplays(); }

QString SettingsModel::speciesFoundText() const
{
    // The number of discoveries over a fixed 16; three discoveries give "3 / 16".
    return QStringLiteral("%1 / 16").arg(qulonglong(m_backend.gardenSnapshot().discoveries().size()));
}

QString SettingsModel::flowerTotalText() const
{
    return QString::number(qulonglong(m_backend.gardenSnapshot().flowers.size()));
}

QString SettingsModel::activeCountText() const { return QString::number(qulonglong(m_backend.activeTaskCount())); }

QString SettingsModel::completedCountText() const
{
    return QString::number(qulonglong(m_backend.completedTaskCount()));
}

QString SettingsModel::ruinedCountText() const { return QString::number(qulonglong(m_backend.ruinedTaskCount())); }

qlonglong SettingsModel::gardenTotal() const { return m_backend.gardenSnapshot().totalCompletions; }

int SettingsModel::coveragePercent() const { return m_backend.gardenCoveragePercent(); }

void SettingsModel::openFlowerCollection() { m_backend.requestFlowerCollection(); }

QString SettingsModel::reduceMotionText() const
{
    // The cache is shared by the whole process, so a settings window opened later shows the last
    // value read at once instead of the reading text.
    const int value = cachedReduceMotion.load();
    if (value < 0)
        return QStringLiteral("正在读取…");
    return value ? QStringLiteral("系统已开启") : QStringLiteral("系统未开启");
}

void SettingsModel::readSystemSettings()
{
    // Set before either read starts, so a read that finishes at once still counts down from two.
    m_pendingReads = 2;
    // Both run on by themselves and catch every failure of their own.
    (void)readLoginItem();
    (void)readReduceMotion();
}

QCoro::Task<void> SettingsModel::readLoginItem()
{
    QPointer<SettingsModel> self(this);
    bool enabled = false;
    bool known = true;
    try {
        enabled = co_await m_backend.readLaunchAtLogin();
    } catch (...) {
        known = false;
    }
    if (!self)
        co_return;
    // A click on the toggle while the read is under way wins: the read value is dropped, and a
    // failed read leaves the toggle as it is.
    if (known && !m_loginToggled)
        setLaunchAtLoginShown(enabled);
    finishRead();
}

QCoro::Task<void> SettingsModel::readReduceMotion()
{
    QPointer<SettingsModel> self(this);
    int value = 0;
    try {
        // A failed read is recorded as off rather than unknown, so the reading text goes away
        // either way.
        value = (co_await m_backend.readReduceMotion()) ? 1 : 0;
    } catch (...) {
        value = 0;
    }
    // Stored before the lifetime check, so the cache is updated even when the model was destroyed
    // while waiting.
    cachedReduceMotion.store(value);
    if (!self)
        co_return;
    emit reduceMotionChanged();
    finishRead();
}

void SettingsModel::finishRead()
{
    // The guard keeps an extra call from going below zero or emitting loaded() twice; with two
    // reads, the first call leaves one and the second emits.
    if (m_pendingReads > 0 && --m_pendingReads == 0)
        emit loaded();
}

void SettingsModel::toggleLaunchAtLogin(bool requested)
{
    m_loginToggled = true;
    (void)setLaunchAtLogin(requested);
}

QCoro::Task<void> SettingsModel::setLaunchAtLogin(bool requested)
{
    QPointer<SettingsModel> self(this);
    // Shown before the backend answers, so the toggle follows the click at once.
    setLaunchAtLoginShown(requested);
    LoginItemChange outcome;
    try {
        outcome = co_await m_backend.changeLaunchAtLogin(requested);
    } catch (...) {
        outcome.error = describe(std::current_exception(), QStringLiteral("无法更改登录时启动。"));
        // A thrown change is taken to have left the login item as it was: asking for on and
        // failing shows off again.
        outcome.enabledAfter = !requested;
    }
    if (!self)
        co_return;
    if (outcome.succeeded) {
        setSystemMessage(requested ? QStringLiteral("已启用登录时启动。") : QStringLiteral("已关闭登录时启动。"));
        co_return;
    }
    // On a reported failure the toggle shows the state the backend says it ended in, next to the
    // backend's error text.
    setLaunchAtLoginShown(outcome.enabledAfter);
    setSystemMessage(outcome.error);
}

void SettingsModel::setLaunchAtLoginShown(bool enabled)
{
    m_launchAtLogin = enabled;
    // Always told: the toggle may show the user's click rather than this value.
    emit launchAtLoginChanged();
}

void SettingsModel::setSystemMessage(const QString &text)
{
    m_systemMessage = text;
    emit systemMessageChanged();
}

void SettingsModel::setDataMessage(const QString &text)
{
    m_dataMessage = text;
    emit dataMessageChanged();
}

QCoro::Task<void> SettingsModel::runExport(ExportOperation operation)
{
    QPointer<SettingsModel> self(this);
    std::optional<QString> written;
    QString failure;
    try {
        written = co_await operation();
    } catch (...) {
        failure = describe(std::current_exception(), QStringLiteral("导出失败。"));
    }
    if (!self)
        co_return;
    // A cancelled export brings neither a path nor a failure and leaves the previous message in
    // place; a written file is worded by its file name alone, without the folder.
    if (!failure.isEmpty())
        setDataMessage(failure);
    else if (written)
        setDataMessage(QStringLiteral("已导出：%1").arg(QFileInfo(*written).fileName()));
}

void SettingsModel::exportTasks()
{
    (void)runExport([backend = &m_backend] { return backend->exportTasks(); });
}

void SettingsModel::exportDiagnostics()
{
    (void)runExport([backend = &m_backend] { return backend->exportDiagnostics(); });
}

void SettingsModel::askToClearAll()
{
    // Only records that the confirmation is open; nothing is cleared until confirmClearAll runs.
    m_showsClearAllConfirmation = true;
    emit clearAllConfirmationRequested();
}

void SettingsModel::dismissClearAll() { m_showsClearAllConfirmation = false; }

QCoro::Task<void> SettingsModel::confirmClearAll()
{
    QPointer<SettingsModel> self(this);
    QString failure;
    try {
        co_await m_backend.clearAllData();
    } catch (...) {
        failure = describe(std::current_exception(), QStringLiteral("清除数据失败。"));
    }
    if (!self)
        co_return;
    // Either the success sentence or the exception's text, so every finished attempt replaces the
    // data message.
    setDataMessage(failure.isEmpty() ? QStringLiteral("全部任务数据已清除。") : failure);
}

} // namespace quenmoss
