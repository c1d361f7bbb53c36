#pragma once

#include "app/appenvironment.h"
#include "platform/alertpresenter.h"

#include <QCoro/QCoroTask>
#include <QEvent>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

namespace quenmoss {

class TimeContextWatcher;

// What the delegate is built from; every field left empty takes the program's choice.
struct AppDelegateDependencies {
    AppEnvironmentDependencies environment;
    // Default: the process's switches; the environment gets the same value.
    std::optional<LaunchOptions> launchOptions;
    // For the device gate. Default: the process's environment names.
    std::optional<QStringList> environmentNames;
    // Default: a QMessageBox.
    std::unique_ptr<AlertPresenter> alerts;
    // Watches the clock, the time zone and wake. Default: the system's; tests pass none
    // by setting `watchTimeContext` to false and call handleTimeContextChange().
    bool watchTimeContext = true;
    // The warm-up waits until no frame was painted for this long, so the frames that
    // follow the first (the other drops, a window's second paint) go out before it too.
    int warmUpQuietMs = 50;
    // The latest the warm-up runs after the start-up: when nothing is presented (no drop,
    // no window), or when frames keep coming.
    int warmUpWithoutFrameMs = 1000;
};

// Owns the application environment for the life of the process and runs the launch:
// observe the screens, refuse a machine without a (virtual) notch unless the gate is
// off, ask for the shell, watch the time context and start the environment's start-up.
// What it needs from the program around it (the shell, the warm-up, the exit) it asks
// for with signals. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(AppDelegateDependencies dependencies = {}, QObject *parent = nullptr);
    ~AppDelegate() override;

    AppEnvironment &environment() { return *m_environment; }

    // The launch sequence; the program runs it on the event loop's first turn, so the
    // alert and the exit work.
    void applicationDidFinishLaunching();
    // Each call starts one catch-up reconcile (nothing before the tasks have started).
    void applicationDidBecomeActive();
    void handleTimeContextChange();

    bool shouldEnforceDeviceGate() const;
    // Off with the switch "--skip-device-gate", or an environment variable whose name
    // contains "xctest" in any case or begins with "XC" (but not "XCURSOR_", which every
    // Linux desktop sets). Only names are looked at.
    static bool shouldEnforceDeviceGate(const LaunchOptions &options, const QStringList &environmentNames);

    // Shows the unsupported-device alert, then asks to end the program with status 0.
    QCoro::Task<void> presentUnsupportedDeviceAlert();
    void observeTimeContextChanges();

    // Whether the launch went past the gate.
    bool hasLaunched() const { return m_launched; }
    // Whether the warm-up has run.
    bool hasWarmedUp() const { return m_warmedUp; }

    static const QString unsupportedMessage;
    static const QString unsupportedInformativeText;
    static const QString quitButton;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // A later launch for the same data folder asked for the main window.
    void mainWindowRequested();
    // The launch went past the gate: the shell (tray, hot key, windows) starts now.
    void shellStartRequested();
    // Once after the start-up, at a quiet moment: prepare what later windows need (fonts,
    // style, the quick-capture panel) so their first showing does not pay for it.
    void warmUpRequested();
    // The program should end with this status.
    void exitRequested(int status);

private:
    void runContextChange();
    void startUpFinished();
    void runWarmUp();

    LaunchOptions m_launchOptions;
    std::unique_ptr<AppEnvironment> m_environment;
    QStringList m_environmentNames;
    std::unique_ptr<AlertPresenter> m_alerts;
    bool m_watchTimeContext = true;
    std::unique_ptr<TimeContextWatcher> m_timeContext;
    bool m_launched = false;
    int m_warmUpWithoutFrameMs = 1000;
    QTimer m_warmUpQuiet;
    bool m_watchingFrames = false;
    bool m_warmedUp = false;
};

} // namespace quenmoss
