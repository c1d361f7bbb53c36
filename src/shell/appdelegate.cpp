/*
 * Drives the launch: the constructor fills in the default dependencies and builds the environment;
 * applicationDidFinishLaunching() starts the stage, stops at the device gate when no notch is
 * found, otherwise asks for the shell, watches the time context and runs the environment's
 * start-up as a detached coroutine. When that ends, an application-wide paint filter waits for a
 * quiet moment, or at most a fixed time, before asking once for the warm-up. Activation and clock,
 * time-zone or wake changes each start a detached reconcile.
 */
#include "shell/appdelegate.h"

#include "diagnostics/applog.h"
#include "platform/timecontextwatcher.h"
#include "shell/notchstageassembly.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QProcessEnvironment>
#include <QTimer>

namespace quenmoss {

// Title, explanation and button text of the unsupported-device alert.
const QString AppDelegate::unsupportedMessage = QStringLiteral("此设备不受支持");
const QString AppDelegate::unsupportedInformativeText =
    QStringLiteral("Quenmoss 需要一块带刘海的屏幕。可以用环境变量 QUENMOSS_SIMULATED_NOTCH=宽x高 模拟一块。");
const QString AppDelegate::quitButton = QStringLiteral("退出");

namespace {

QStringList processEnvironmentNames() { return QProcessEnvironment::systemEnvironment().keys(); }

// The QPointer lets a task whose environment is already gone end at once, without calling
// finished.
QCoro::Task<void> runStartUp(QPointer<AppEnvironment> environment, std::function<void()> finished)
{
    if (!environment)
        co_return;
    // start() reports its own failures; anything else must not escape a detached task.
    try {
        co_await environment->start();
    } catch (const std::exception &error) {
        // finished() still runs after a failed start-up, so the warm-up is not lost with it.
        AppLog::error(AppLogCategory::app, QStringLiteral("startup_task_failed error=") + QString::fromUtf8(error.what()));
    }
    finished();
}

QCoro::Task<void> runReconcile(QPointer<AppEnvironment> environment)
{
    if (!environment)
        co_return;
    try {
        co_await environment->reconcileAfterContextChange();
    } catch (const std::exception &error) {
        AppLog::error(AppLogCategory::time, QStringLiteral("reconcile_failed error=") + QString::fromUtf8(error.what()));
    }
}

} // namespace

AppDelegate::AppDelegate(AppDelegateDependencies dependencies, QObject *parent)
    : QObject(parent),
      m_launchOptions(dependencies.launchOptions ? std::move(*dependencies.launchOptions) : LaunchOptions::fromProcess()),
      m_environmentNames(dependencies.environmentNames ? *dependencies.environmentNames : processEnvironmentNames()),
      m_alerts(std::move(dependencies.alerts)), m_watchTimeContext(dependencies.watchTimeContext),
      m_warmUpWithoutFrameMs(dependencies.warmUpWithoutFrameMs)
{
    m_warmUpQuiet.setSingleShot(true);
    m_warmUpQuiet.setInterval(dependencies.warmUpQuietMs);
    connect(&m_warmUpQuiet, &QTimer::timeout, this, &AppDelegate::runWarmUp);
    // The environment takes the delegate's launch options unless the caller gave it its own.
    if (!dependencies.environment.launchOptions)
        dependencies.environment.launchOptions = m_launchOptions;
    if (!dependencies.environment.windowCoordinator)
        dependencies.environment.windowCoordinator = assembleNotchStage(m_launchOptions.uiTesting);
    m_environment = std::make_unique<AppEnvironment>(std::move(dependencies.environment));
    if (!m_alerts)
        m_alerts = std::make_unique<MessageBoxAlertPresenter>();
}

AppDelegate::~AppDelegate() = default;

// XCURSOR_SIZE leaves the gate on; XC_RUN turns it off, as does any name containing the test word
// in any case.
bool AppDelegate::shouldEnforceDeviceGate(const LaunchOptions &options, const QStringList &environmentNames)
{
    if (options.skipDeviceGate)
        return false;
    for (const QString &name : environmentNames) {
        if (name.contains(QStringLiteral("xctest"), Qt::CaseInsensitive))
            return false;
        if (name.startsWith(QStringLiteral("XC")) && !name.startsWith(QStringLiteral("XCURSOR_")))
            return false;
    }
    return true;
}

bool AppDelegate::shouldEnforceDeviceGate() const { return shouldEnforceDeviceGate(m_launchOptions, m_environmentNames); }

void AppDelegate::applicationDidFinishLaunching()
{
    // A menu-bar application: only tool windows until a window is asked for, and
    // closing the last window does not quit.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        application->setQuitOnLastWindowClosed(false);

    NotchStage &stage = m_environment->windowCoordinator();
    stage.startObserving();
    stage.installEventMonitors();
    // The reason from this first display refresh decides the gate; screens and events are already
    // observed by then.
    const NotchVisibilityReason reason = stage.refreshDisplayState();

    if (reason == NotchVisibilityReason::unsupportedNoNotch && shouldEnforceDeviceGate()) {
        AppLog::info(AppLogCategory::app, "device_gate_refused reason=unsupportedNoNotch");
        presentUnsupportedDeviceAlert();
        // The launch stops here: no shell, no time watching, no start-up; the alert's end asks for
        // the exit.
        return;
    }
    m_launched = true;
    // The shell (menu-bar item and menu, the request handlers, the hot key, the main
    // window at start) comes after the gate.
    emit shellStartRequested();
    observeTimeContextChanges();
    // The start-up may finish after the delegate is destroyed; the guard drops the callback then.
    QPointer<AppDelegate> self(this);
    runStartUp(QPointer<AppEnvironment>(m_environment.get()), [self] {
        if (self)
            self->startUpFinished();
    });
}

void AppDelegate::startUpFinished()
{
    // Runs at most once, and never after the warm-up.
    if (m_watchingFrames || m_warmedUp)
        return;
    // The frames that follow the start-up (the drops, or a window) go out first; the
    // warm-up takes a quiet moment after them.
    m_watchingFrames = true;
    QCoreApplication::instance()->installEventFilter(this);
    // Upper bound for paints that never come or never stop. With a 50 ms quiet time, paints at 0,
    // 20 and 40 ms make the warm-up run at 90 ms; paints every 30 ms hold it off until this timer
    // fires.
    QTimer::singleShot(m_warmUpWithoutFrameMs, this, &AppDelegate::runWarmUp);
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // Each paint anywhere in the application restarts the quiet timer.
    if (m_watchingFrames && event->type() == QEvent::Paint)
        m_warmUpQuiet.start();
    return QObject::eventFilter(watched, event);
}

void AppDelegate::runWarmUp()
{
    // Either timer may arrive first; it stops the quiet timer and removes the filter, and
    // m_warmedUp makes the later arrival return.
    m_warmUpQuiet.stop();
    if (m_watchingFrames) {
        m_watchingFrames = false;
        QCoreApplication::instance()->removeEventFilter(this);
    }
    if (m_warmedUp)
        return;
    m_warmedUp = true;
    QElapsedTimer elapsed;
    elapsed.start();
    emit warmUpRequested();
    // The time covers only slots that run during the emit, that is, direct connections.
    AppLog::info(AppLogCategory::app, QStringLiteral("interface_warmed elapsed_ms=%1").arg(elapsed.elapsed()));
}

QCoro::Task<void> AppDelegate::presentUnsupportedDeviceAlert()
{
    // The alert waits for the user; the delegate may be gone when it returns.
    QPointer<AppDelegate> self(this);
    co_await m_alerts->showWarning(unsupportedMessage, unsupportedInformativeText, quitButton);
    if (self)
        emit exitRequested(0);
}

void AppDelegate::observeTimeContextChanges()
{
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationDidBecomeActive();
        });
    }
    // Activation is still watched when the time-context watcher is off.
    if (!m_watchTimeContext)
        return;
    m_timeContext = std::make_unique<TimeContextWatcher>();
    connect(m_timeContext.get(), &TimeContextWatcher::clockChanged, this, &AppDelegate::handleTimeContextChange);
    connect(m_timeContext.get(), &TimeContextWatcher::timeZoneChanged, this, &AppDelegate::handleTimeContextChange);
    connect(m_timeContext.get(), &TimeContextWatcher::didWake, this, &AppDelegate::handleTimeContextChange);
    m_timeContext->start();
    if (!m_timeContext->wakeWatchAvailable())
        AppLog::info(AppLogCategory::time, "wake_watch_unavailable reason=no_system_bus");
    if (!m_timeContext->clockWatchAvailable())
        AppLog::error(AppLogCategory::time, "clock_watch_unavailable");
}

void AppDelegate::applicationDidBecomeActive() { runContextChange(); }

void AppDelegate::handleTimeContextChange() { runContextChange(); }

// Each call starts a separate detached task; overlapping reconciles are not queued here.
void AppDelegate::runContextChange() { runReconcile(QPointer<AppEnvironment>(m_environment.get())); }

} // namespace quenmoss
