// Quick-capture latency: from the release of the global hot key (pressed through the X
// server by xdotool) to the panel's own readout ("quickCapture.latency"), which is taken
// once the title field holds the focus. Each round is a fresh process that launches as
// the program does (delegate, shell, start-up, the warm-up after the first frame), waits
// as a user would before the first press, then presents the panel several times, hiding
// it in between so every showing gets a fresh form; the next press comes 50 ms after the
// panel was hidden (quick succession, which once left the panel waiting for a retry) or
// 400 ms after it:
// - first: the first presentation of the process;
// - later: the median of the others;
// - X focus: from the release to the server's FocusIn on the panel, as the process sees it.
// Beside it the floor: a bare Qt tool window with one line edit, shown and focused the same
// way on the release of the same hot key, measured to the line edit's focus.
// 3 rounds (BENCH_ROUNDS); medians with the spread (lowest to highest round).
// Goals: first <= 50 ms, later <= 16.7 ms.
//
// Run under an X server: DISPLAY=:N ./bench_quickcapture (openbox may run on it or not)

#include "app/appenvironment.h"
#include "platform/hotkeyservice.h"
#include "platform/settingskeys.h"
#include "platform/usersettings.h"
#include "platform/windowactivation.h"
#include "shell/appdelegate.h"
#include "shell/interfaceconventions.h"
#include "shell/interfacewarmup.h"
#include "shell/quickcapturepanel.h"
#include "shell/shellwindowcoordinator.h"
#include "support/fakenotchstage.h"
#include "windows/contentview.h"
#include "windows/quickcaptureview.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <functional>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <vector>

using namespace quenmoss;

namespace {

constexpr int presentations = 8;
// A user does not press the hot key in the first second and a half of a launch.
constexpr int launchPauseMs = 1500;

double uptime()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool pressHotKey()
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+t")});
    return xdotool.waitForFinished(10000) && xdotool.exitCode() == 0;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The monotonic time of the first FocusIn the server sent to a window of this process
// since it was reset (the panel is the only window that takes the keyboard here).
class FocusWatch : public QAbstractNativeEventFilter {
public:
    std::optional<double> focusedAt;
    std::function<void()> onFocus;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) == XCB_FOCUS_IN) {
            const auto *focus = reinterpret_cast<const xcb_focus_in_event_t *>(event);
            if (focus->detail != XCB_NOTIFY_DETAIL_POINTER && focus->mode != XCB_NOTIFY_MODE_UNGRAB && !focusedAt) {
                focusedAt = uptime();
                if (onFocus)
                    onFocus();
            }
        }
        return false;
    }
};

void printRound(const std::vector<double> &figures, const std::vector<double> &focus)
{
    const std::vector<double> later(figures.begin() + 1, figures.end());
    // A FocusIn the watch did not see (it can come with the grab's end) counts as none.
    std::vector<double> laterFocus;
    std::copy_if(focus.begin() + 1, focus.end(), std::back_inserter(laterFocus), [](double v) { return std::isfinite(v); });
    std::printf("first=%.3f later=%.3f laterWorst=%.3f firstFocus=%.3f laterFocus=%.3f\n", figures.front(),
                median(later), *std::max_element(later.begin(), later.end()),
                std::isfinite(focus.front()) ? focus.front() : -1.0, laterFocus.empty() ? -1.0 : median(laterFocus));
}

// As main() wires it; the delegate asks for it after the first frame that follows start-up.
void wireWarmUp(AppDelegate &delegate, std::unique_ptr<ShellWindowCoordinator> &shell)
{
    QObject::connect(&delegate, &AppDelegate::warmUpRequested, &delegate, [&shell] {
        InterfaceWarmUp::warmFontsAndStyle();
        if (shell)
            shell->prepareQuickCapture();
    });
}

// One launch with the program's shell; prints "key=value" figures.
int quenmossRound(int pauseMs)
{
    installInterfaceConventions();
    QTemporaryDir folder;
    UserSettings settings(folder.filePath(QStringLiteral("config/settings.json")));
    settings.setValue(SettingsKeys::welcomeConfirmed, true);

    std::unique_ptr<ShellWindowCoordinator> shell;
    AppDelegateDependencies dependencies;
    dependencies.launchOptions =
        LaunchOptions::parse({QStringLiteral("quenmoss"), QStringLiteral("--ui-testing-performance")});
    dependencies.environmentNames = QStringList{};
    dependencies.watchTimeContext = false;
    dependencies.environment.storeDirectory = folder.filePath(QStringLiteral("store"));
    dependencies.environment.windowCoordinator = std::make_unique<testing::FakeNotchStage>();
    dependencies.environment.settings = &settings;
    dependencies.environment.writeStandardOutput = [](const QByteArray &) {};
    AppDelegate delegate(std::move(dependencies));
    QObject::connect(&delegate, &AppDelegate::shellStartRequested, &delegate, [&shell, &delegate] {
        shell = std::make_unique<ShellWindowCoordinator>(delegate.environment());
        shell->start();
    });
    wireWarmUp(delegate, shell);
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    QTest::qWait(launchPauseMs);
    if (!shell || !delegate.environment().hotKeys().grabError(HotKeyService::quickCapture).isEmpty()) {
        std::fprintf(stderr, "the hot key could not be grabbed\n");
        return 1;
    }

    FocusWatch focus;
    qApp->installNativeEventFilter(&focus);
    std::vector<double> figures;
    std::vector<double> focusFigures;
    for (int i = 0; i < presentations; ++i) {
        focus.focusedAt.reset();
        if (!pressHotKey()) {
            std::fprintf(stderr, "xdotool failed\n");
            return 1;
        }
        QLabel *readout = nullptr;
        QElapsedTimer waited;
        waited.start();
        while (!readout && waited.elapsed() < 5000) {
            QTest::qWait(5);
            QuickCapturePanel *panel = shell->quickCapturePanel();
            if (panel && panel->form())
                readout = panel->form()->findChild<QLabel *>(QStringLiteral("quickCapture.latency"));
        }
        if (!readout) {
            std::fprintf(stderr, "presentation %d showed no readout\n", i + 1);
            return 1;
        }
        figures.push_back(readout->text().toDouble());
        const double requestedAt = shell->quickCapturePanel()->form()->presentationRequestedAt();
        focusFigures.push_back(focus.focusedAt ? (*focus.focusedAt - requestedAt) * 1000 : qQNaN());
        shell->quickCapturePanel()->orderOut();
        QTest::qWait(pauseMs);
    }
    printRound(figures, focusFigures);
    return 0;
}

// The floor: a bare tool window with a line edit, shown and focused on the same hot key,
// and made Qt's active window when the server focuses it, as the panel is.
int bareRound(int pauseMs)
{
    QVariantMap stored;
    HotKeyService hotKeys(HotKeyService::Storage{
        [&stored](const QString &key) { return stored.value(key); },
        [&stored](const QString &key, const QVariant &value) { stored.insert(key, value); },
    });
    QWidget window(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    window.resize(440, 390);
    auto *field = new QLineEdit(&window);
    (new QVBoxLayout(&window))->addWidget(field);
    window.winId();

    std::optional<double> requestedAt;
    std::optional<double> focusedAt;
    struct FieldWatch : QObject {
        std::optional<double> *focusedAt = nullptr;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::FocusIn && !*focusedAt)
                *focusedAt = uptime();
            return false;
        }
    } fieldWatch;
    fieldWatch.focusedAt = &focusedAt;
    field->installEventFilter(&fieldWatch);
    hotKeys.onKeyUp(HotKeyService::quickCapture, [&] {
        requestedAt = uptime();
        QTimer::singleShot(0, &window, [&] {
            window.show();
            activateThroughWindowManager(&window);
            field->setFocus();
        });
    });
    QTest::qWait(launchPauseMs);
    if (!hotKeys.grabError(HotKeyService::quickCapture).isEmpty()) {
        std::fprintf(stderr, "the hot key could not be grabbed\n");
        return 1;
    }

    FocusWatch focus;
    focus.onFocus = [&window] {
        if (window.isVisible() && !window.isActiveWindow())
            QApplication::setActiveWindow(&window);
    };
    qApp->installNativeEventFilter(&focus);
    std::vector<double> figures;
    std::vector<double> focusFigures;
    for (int i = 0; i < presentations; ++i) {
        requestedAt.reset();
        focusedAt.reset();
        focus.focusedAt.reset();
        if (!pressHotKey())
            return 1;
        QElapsedTimer waited;
        waited.start();
        while (!(requestedAt && focusedAt && window.isActiveWindow()) && waited.elapsed() < 5000)
            QTest::qWait(5);
        if (!focusedAt || !requestedAt) {
            std::fprintf(stderr, "the bare window was not focused\n");
            return 1;
        }
        figures.push_back((*focusedAt - *requestedAt) * 1000);
        focusFigures.push_back(focus.focusedAt ? (*focus.focusedAt - *requestedAt) * 1000 : qQNaN());
        window.hide();
        field->clearFocus();
        QTest::qWait(pauseMs);
    }
    printRound(figures, focusFigures);
    return 0;
}

std::map<QString, double> runRound(const QString &mode, int pauseMs)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.fennorth.Quenmoss*=false"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--round"), mode, QString::number(pauseMs)});
    std::map<QString, double> figures;
    if (!child.waitForFinished(120000) || child.exitCode() != 0)
        return figures;
    for (const QByteArray &pair : child.readAllStandardOutput().trimmed().split(' ')) {
        const QList<QByteArray> parts = pair.split('=');
        if (parts.size() == 2)
            figures[QString::fromLatin1(parts[0])] = parts[1].toDouble();
    }
    return figures;
}

QString spread(const std::vector<std::map<QString, double>> &rounds, const QString &key)
{
    std::vector<double> values;
    for (const auto &round : rounds)
        // -1: not seen in that round.
        if (auto it = round.find(key); it != round.end() && it->second >= 0)
            values.push_back(it->second);
    if (values.empty())
        return QStringLiteral("n/a");
    return QStringLiteral("%1 (%2–%3)")
        .arg(median(values), 0, 'f', 1)
        .arg(*std::min_element(values.begin(), values.end()), 0, 'f', 1)
        .arg(*std::max_element(values.begin(), values.end()), 0, 'f', 1);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 4 && arguments[1] == QLatin1String("--round")) {
        const int pauseMs = arguments[3].toInt();
        return arguments[2] == QLatin1String("bare") ? bareRound(pauseMs) : quenmossRound(pauseMs);
    }

    const int rounds = std::max(1, qEnvironmentVariableIntValue("BENCH_ROUNDS") ? qEnvironmentVariableIntValue("BENCH_ROUNDS") : 3);
    std::printf("quick capture, hot key release to the focused title; %d rounds, fresh process each, %d presentations "
                "a round; median (lowest–highest round), ms\n",
                rounds, presentations);
    for (const int pauseMs : {50, 400}) {
        std::vector<std::map<QString, double>> quenmoss;
        std::vector<std::map<QString, double>> bare;
        for (int round = 0; round < rounds; ++round) {
            quenmoss.push_back(runRound(QStringLiteral("quenmoss"), pauseMs));
            bare.push_back(runRound(QStringLiteral("bare"), pauseMs));
        }
        std::printf("next press %d ms after hiding\n", pauseMs);
        std::printf("  panel:       first %s (goal ≤ 50), later %s (goal ≤ 16.7), later worst %s\n",
                    qPrintable(spread(quenmoss, "first")), qPrintable(spread(quenmoss, "later")),
                    qPrintable(spread(quenmoss, "laterWorst")));
        std::printf("               X focus first %s, later %s\n", qPrintable(spread(quenmoss, "firstFocus")),
                    qPrintable(spread(quenmoss, "laterFocus")));
        std::printf("  bare window: first %s, later %s, later worst %s\n", qPrintable(spread(bare, "first")),
                    qPrintable(spread(bare, "later")), qPrintable(spread(bare, "laterWorst")));
        std::printf("               X focus first %s, later %s\n", qPrintable(spread(bare, "firstFocus")),
                    qPrintable(spread(bare, "laterFocus")));
        std::fflush(stdout);
    }
    return 0;
}
