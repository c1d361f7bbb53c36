// Quick-capture latency: from the release of the global hot key to the focused title
// field, as the panel's own readout ("quickCapture.latency") reports it. Presses the real
// key through the X server 20 times, hiding the panel in between so every showing builds
// a fresh form; prints the first figure and the median of the others.
//
// Run under an X server: xvfb-run -a -s "-screen 0 1512x982x24" ./bench_quickcapture

#include "app/appenvironment.h"
#include "platform/usersettings.h"
#include "shell/quickcapturepanel.h"
#include "shell/shellwindowcoordinator.h"
#include "support/fakenotchstage.h"
#include "windows/quickcaptureview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace quenmoss;

namespace {

bool pressHotKey()
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+t")});
    return xdotool.waitForFinished(10000) && xdotool.exitCode() == 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    qputenv("XDG_DATA_HOME", folder.filePath(QStringLiteral("data")).toLocal8Bit());
    UserSettings settings(folder.filePath(QStringLiteral("config/settings.json")));
    settings.setValue(QStringLiteral("hasCompletedM1Welcome"), true);

    AppEnvironmentDependencies dependencies;
    dependencies.arguments = QStringList{QStringLiteral("quenmoss"), QStringLiteral("--ui-testing-performance")};
    dependencies.storeDirectory = folder.filePath(QStringLiteral("store"));
    dependencies.windowCoordinator = std::make_unique<testing::FakeNotchStage>();
    dependencies.settings = &settings;
    AppEnvironment environment(std::move(dependencies));
    ShellWindowCoordinator shell(environment);
    shell.start();
    if (!shell.hotKeyService().grabError(HotKeyService::quickCapture).isEmpty()) {
        std::fprintf(stderr, "the hot key could not be grabbed\n");
        return 1;
    }

    constexpr int presentations = 20;
    std::vector<double> figures;
    for (int i = 0; i < presentations; ++i) {
        if (!pressHotKey()) {
            std::fprintf(stderr, "xdotool failed\n");
            return 1;
        }
        QLabel *readout = nullptr;
        QElapsedTimer waited;
        waited.start();
        while (!readout && waited.elapsed() < 5000) {
            QTest::qWait(5);
            QuickCapturePanel *panel = shell.quickCapturePanel();
            if (panel && panel->form())
                readout = panel->form()->findChild<QLabel *>(QStringLiteral("quickCapture.latency"));
        }
        if (!readout) {
            std::fprintf(stderr, "presentation %d showed no readout\n", i + 1);
            return 1;
        }
        figures.push_back(readout->text().toDouble());
        shell.quickCapturePanel()->orderOut();
        QTest::qWait(50);
    }

    std::vector<double> later(figures.begin() + 1, figures.end());
    std::sort(later.begin(), later.end());
    const double median = later.size() % 2 ? later[later.size() / 2]
                                           : (later[later.size() / 2 - 1] + later[later.size() / 2]) / 2;
    std::printf("quick capture latency over %d presentations\n", presentations);
    std::printf("  first:               %8.3f ms (goal <= 100)\n", figures.front());
    std::printf("  median of the others: %8.3f ms (goal <= 16.7)\n", median);
    std::printf("  slowest of the others: %7.3f ms\n", later.back());
    return 0;
}
