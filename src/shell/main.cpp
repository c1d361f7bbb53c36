#include "app/launchoptions.h"
#include "diagnostics/applog.h"
#include "diagnostics/appversion.h"
#include "notch/liquidrenderer.h"
#include "platform/quitsignals.h"
#include "platform/singleinstance.h"
#include "shell/appdelegate.h"
#include "shell/datafolderheldalert.h"
#include "shell/interfaceconventions.h"
#include "shell/interfacewarmup.h"
#include "shell/shellwindowcoordinator.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace {

const char *const usage = "Usage: quenmoss [--skip-device-gate]\n"
                          "\n"
                          "Quenmoss keeps up to eight tasks in progress as drops under the top edge of the screen.\n"
                          "It runs in the background with a menu in the system tray.\n"
                          "\n"
                          "  --skip-device-gate  run even when no screen has a notch\n"
                          "  --help              show this text\n"
                          "  --version           show the version\n"
                          "\n"
                          "QUENMOSS_SIMULATED_NOTCH=WIDTHxHEIGHT sets the virtual notch (default 188x32, none for none).\n";

// The delegate's requests: start the shell after the gate, warm it up, end the program,
// and show the main window when a later launch asks for it.
void answerDelegate(quenmoss::AppDelegate &delegate, std::unique_ptr<quenmoss::ShellWindowCoordinator> &shell)
{
    QObject::connect(&delegate, &quenmoss::AppDelegate::shellStartRequested, &delegate, [&shell, &delegate] {
        shell = std::make_unique<quenmoss::ShellWindowCoordinator>(delegate.environment());
        QObject::connect(shell.get(), &quenmoss::ShellWindowCoordinator::quitRequested, &delegate,
                         [] { QCoreApplication::quit(); });
        shell->start();
    });
    QObject::connect(&delegate, &quenmoss::AppDelegate::warmUpRequested, &delegate, [&shell] {
        quenmoss::InterfaceWarmUp::warmFontsAndStyle();
        if (shell)
            shell->prepareQuickCapture();
    });
    QObject::connect(&delegate, &quenmoss::AppDelegate::exitRequested, &delegate,
                     [](int status) { QCoreApplication::exit(status); });
    QObject::connect(&delegate, &quenmoss::AppDelegate::mainWindowRequested, &delegate, [&shell] {
        if (shell)
            shell->presentMainWindow();
    });
}

// Another copy keeps the data folder and did not come forward: say who and how to free
// it, on standard error and in an alert, and fail once the alert is dismissed.
int reportFolderHeld(QApplication &application, const QString &dataFolder, const quenmoss::SingleInstance &instance)
{
    const std::optional<quenmoss::SingleInstance::LockHolder> holder = instance.lockHolder();
    std::fprintf(stderr, "%s\n", qPrintable(quenmoss::DataFolderHeldAlert::errorLine(instance.lockPath(), holder)));
    quenmoss::DataFolderHeldAlert alert;
    QObject::connect(&alert, &quenmoss::DataFolderHeldAlert::exitRequested, &application,
                     [](int status) { QCoreApplication::exit(status); });
    // On the loop's first turn, so exit() ends the loop.
    QTimer::singleShot(0, &alert, [&alert, dataFolder, lockPath = instance.lockPath(), holder] {
        alert.present(dataFolder, lockPath, holder);
    });
    application.exec();
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Quenmoss %s (%s)\n", qPrintable(quenmoss::appVersionString()), qPrintable(quenmoss::appBuildString()));
            return 0;
        }
    }

    // X11 only (XWayland included): the panels rely on X window stacking and shapes.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    // No display name: Qt would append it to every window title.
    QApplication::setApplicationName(QStringLiteral("Quenmoss"));
    QApplication::setQuitOnLastWindowClosed(false);
    quenmoss::installInterfaceConventions();
    // With a GPU driver the liquid's OpenGL build runs beside the rest of the start-up.
    quenmoss::LiquidRenderer::startEarlyBuild();

    const quenmoss::LaunchOptions options = quenmoss::LaunchOptions::fromProcess();
    const QString dataFolder = options.storeDirectory(QCoreApplication::applicationPid());
    // Outlives the instance, so a signal during the ending cannot cut it short.
    quenmoss::QuitSignals quitSignals;
    // Outlives the delegate: the stores ask it before each write until they are gone.
    quenmoss::SingleInstance instance(dataFolder);
    using Claim = quenmoss::SingleInstance::Claim;
    const Claim claim = instance.claimOrHandOver();
    if (claim == Claim::handedOver) {
        std::fputs("Quenmoss is already running for this data folder; it was asked to open its main window.\n", stderr);
        return 0;
    }
    if (claim == Claim::heldByRunningCopy)
        return reportFolderHeld(application, dataFolder, instance);
    // A logout or `kill` ends the program as its quit item does: saves finish, and the
    // lock and the socket go, so that no later launch finds them. Only from here: a
    // launch still waiting for another copy, or showing why it cannot run, holds
    // nothing and may end on the spot.
    quitSignals.start();
    QObject::connect(&quitSignals, &quenmoss::QuitSignals::received, &application, [](int number) {
        quenmoss::AppLog::info(quenmoss::AppLogCategory::app,
                               QStringLiteral("quit_signal_received signal=") + quenmoss::QuitSignals::signalName(number));
        QCoreApplication::quit();
    });
    // Nothing can be saved there for now, but the user still gets the program and the
    // reason; a later launch finds this copy, and the first save takes the lock if the
    // folder has turned writable.
    if (claim == Claim::unavailable)
        instance.listenWithoutLock();

    // Started once the launch gate lets the application run; released before the
    // delegate, whose environment it uses.
    std::unique_ptr<quenmoss::ShellWindowCoordinator> shell;
    quenmoss::AppDelegateDependencies dependencies;
    dependencies.launchOptions = options;
    dependencies.environment.storeDirectory = dataFolder;
    dependencies.environment.dataFolderClaim = &instance;
    quenmoss::AppDelegate delegate(std::move(dependencies));
    answerDelegate(delegate, shell);

    if (claim == Claim::unavailable)
        delegate.environment().reportDataFolderProblem(instance.lockFailure());
    QObject::connect(&instance, &quenmoss::SingleInstance::becameHolder, &delegate,
                     [&delegate] { delegate.environment().dataFolderClaimed(); });
    QObject::connect(&instance, &quenmoss::SingleInstance::activationRequested, &delegate, [&delegate] {
        quenmoss::AppLog::info(quenmoss::AppLogCategory::app, "second_launch_activation");
        emit delegate.mainWindowRequested();
    });

    // On the loop's first turn, so the alert can run and exit() ends the loop.
    QTimer::singleShot(0, &delegate, &quenmoss::AppDelegate::applicationDidFinishLaunching);
    const int status = application.exec();
    shell.reset();
    return status;
}
