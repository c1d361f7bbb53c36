/*
 * Tests AppDelegate's launch decisions and start-up ordering. Each test builds its delegate
 * through DelegateHarness, which wires an EnvironmentHarness, records alert texts with
 * RecordingAlerts, and counts exit and shell-start requests. The tests cover the device-gate rule
 * for arguments and environment variable names, refusal with an alert when there is no notch,
 * launch for every other visibility reason, reconciliation only after the task service starts, and
 * the warm-up firing once after the frames that follow start-up.
 */
#include "app/appenvironmentharness.h"

#include "shell/appdelegate.h"
#include "support/recordingalerts.h"

#include <QRegularExpression>
#include <QTest>
#include <QWidget>

using namespace quenmoss;
using namespace quenmoss::testing;

namespace {

// Set warmUp and both delays before make, because make copies them into the dependencies when it
// builds the delegate.
struct DelegateHarness {
    EnvironmentHarness env;
    // Filled by RecordingAlerts, which the checks show as three strings per alert: title, message
    // and button.
    QStringList alerts;
    QList<int> exits;
    int shellStarts = 0;
    std::function<void()> warmUp;
    int warmUpWithoutFrameMs = 1000;
    int warmUpQuietMs = 50;
    std::unique_ptr<AppDelegate> delegate;

    // The reason goes on the stage after construction but before any application call, so
    // applicationDidFinishLaunching sees it.
    AppDelegate &make(NotchVisibilityReason reason, QStringList arguments = {"quenmoss"}, QStringList names = {})
    {
        AppDelegateDependencies deps;
        deps.launchOptions = LaunchOptions::parse(arguments);
        deps.environmentNames = names;
        deps.alerts = std::make_unique<RecordingAlerts>(&alerts);
        deps.watchTimeContext = false;
        deps.warmUpWithoutFrameMs = warmUpWithoutFrameMs;
        deps.warmUpQuietMs = warmUpQuietMs;
        deps.environment = env.takeDependencies(arguments);
        delegate = std::make_unique<AppDelegate>(std::move(deps));
        QObject::connect(delegate.get(), &AppDelegate::exitRequested, [this](int status) { exits << status; });
        QObject::connect(delegate.get(), &AppDelegate::shellStartRequested, [this] { ++shellStarts; });
        // Connected only when a test wants the warm-up recorded. Otherwise nothing listens.
        if (warmUp)
            QObject::connect(delegate.get(), &AppDelegate::warmUpRequested, warmUp);
        env.stage->reason = reason;
        return *delegate;
    }
};

// Notes each of its paints in a shared record.
class PaintRecorder : public QWidget {
public:
    // The fixed size gives the widget an area that is exposed and painted once shown.
    explicit PaintRecorder(QStringList *record) : m_record(record) { resize(120, 80); }

protected:
    // Each paint appends "paint", so the shared record interleaves paints with the warm-up in the
    // order they happened.
    void paintEvent(QPaintEvent *) override { *m_record << "paint"; }

private:
    QStringList *m_record;
};

} // namespace

class TestAppDelegate : public QObject {
    Q_OBJECT

private slots:
    // Only the exact argument --skip-device-gate turns the gate off; "=1" or other letter case
    // keep it on. A variable name starting with "XC" or containing "xctest" in any case turns it
    // off, but "xcode_home" and the XCURSOR_THEME and XCURSOR_SIZE pair do not, while "XCURSORS"
    // does.
    void deviceGate_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("enforced");
        QTest::newRow("plain") << QStringList{"quenmoss"} << QStringList{"HOME", "PATH"} << true;
        QTest::newRow("switch") << QStringList{"quenmoss", "--skip-device-gate"} << QStringList{} << false;
        QTest::newRow("switch with more") << QStringList{"quenmoss", "--skip-device-gate=1"} << QStringList{} << true;
        QTest::newRow("switch other case") << QStringList{"quenmoss", "--Skip-Device-Gate"} << QStringList{} << true;
        QTest::newRow("XC prefix") << QStringList{"quenmoss"} << QStringList{"XCTestConfigurationFilePath"} << false;
        QTest::newRow("XC alone") << QStringList{"quenmoss"} << QStringList{"XC"} << false;
        QTest::newRow("xctest inside") << QStringList{"quenmoss"} << QStringList{"MY_XcTeSt_FLAG"} << false;
        QTest::newRow("lower xc") << QStringList{"quenmoss"} << QStringList{"xcode_home"} << true;
        QTest::newRow("cursor theme") << QStringList{"quenmoss"} << QStringList{"XCURSOR_THEME", "XCURSOR_SIZE"} << true;
        QTest::newRow("cursor-like") << QStringList{"quenmoss"} << QStringList{"XCURSORS"} << false;
    }
    void deviceGate()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, names);
        QFETCH(bool, enforced);
        QCOMPARE(AppDelegate::shouldEnforceDeviceGate(LaunchOptions::parse(arguments), names), enforced);
    }

    // With no notch and the gate on, the user sees the alert, the program exits with 0, and the
    // shell never starts.
    void noNotchIsRefusedWithTheAlert()
    {
        DelegateHarness h;
        AppDelegate &delegate = h.make(NotchVisibilityReason::unsupportedNoNotch);
        delegate.applicationDidFinishLaunching();
        QCOMPARE(h.alerts, QStringList({"此设备不受支持",
                                        "Quenmoss 需要一块带刘海的屏幕。可以用环境变量 QUENMOSS_SIMULATED_NOTCH=宽x高 模拟一块。",
                                        "退出"}));
        QCOMPARE(h.exits, QList<int>{0});
        QCOMPARE(h.shellStarts, 0);
        QVERIFY(!delegate.hasLaunched());
        // Lets queued work run before the check, so a task start that was merely deferred would
        // show up.
        QCoreApplication::processEvents();
        QVERIFY(!delegate.environment().state().hasStartedTasks());
        // The stage is still observed and refreshed, in that order, even though the launch is
        // refused.
        QCOMPARE(h.env.stage->calls.filter(QRegularExpression("^(startObserving|installEventMonitors|refreshDisplayState)$")),
                 QStringList({"startObserving", "installEventMonitors", "refreshDisplayState"}));
        // A refused launch must not create the task file in the data folder.
        QVERIFY(!QFile::exists(QDir(h.env.dataFolder()).filePath("tasks.json")));
    }

    void otherReasonsLaunch_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("visible") << int(NotchVisibilityReason::visible) << QStringList{"quenmoss"};
        QTest::newRow("several screens") << int(NotchVisibilityReason::multipleDisplays) << QStringList{"quenmoss"};
        QTest::newRow("mirrored") << int(NotchVisibilityReason::mirroredDisplay) << QStringList{"quenmoss"};
        QTest::newRow("full screen") << int(NotchVisibilityReason::hiddenByFullscreenPreference) << QStringList{"quenmoss"};
        QTest::newRow("no notch, gate off") << int(NotchVisibilityReason::unsupportedNoNotch)
                                            << QStringList{"quenmoss", "--skip-device-gate"};
    }
    // Every reason except a gate-enforced unsupportedNoNotch starts the shell once and keeps the
    // reason in the state.
    void otherReasonsLaunch()
    {
        QFETCH(int, reason);
        QFETCH(QStringList, arguments);
        DelegateHarness h;
        AppDelegate &delegate = h.make(NotchVisibilityReason(reason), arguments);
        delegate.applicationDidFinishLaunching();
        QVERIFY(h.alerts.isEmpty());
        QVERIFY(h.exits.isEmpty());
        QCOMPARE(h.shellStarts, 1);
        QCOMPARE(int(delegate.environment().state().visibilityReason()), reason);
        // The task store becomes ready later than the launch call, so this is polled.
        QTRY_VERIFY(delegate.environment().state().taskStoreReady());
    }

    void contextChangesReconcileOnlyOnceStarted()
    {
        DelegateHarness h;
        AppDelegate &delegate = h.make(NotchVisibilityReason::visible);
        // Before launch: the task service has not started.
        delegate.applicationDidBecomeActive();
        delegate.handleTimeContextChange();
        QCoreApplication::processEvents();
        // Calls made before launch are dropped rather than queued, which is why the count after
        // launch stays 3.
        QCOMPARE(h.env.logLines().filter("reconcile_started").size(), 0);

        delegate.applicationDidFinishLaunching();
        QTRY_VERIFY(delegate.environment().state().taskStoreReady());
        delegate.applicationDidBecomeActive();
        delegate.handleTimeContextChange();
        delegate.handleTimeContextChange();
        // One activation and two time changes after launch are expected to give three
        // reconcile_started lines in total.
        QTRY_COMPARE(h.env.logLines().filter("INFO time reconcile_started").size(), 3);
    }

    void warmUpComesAfterTheFramesFollowingStartUp_data()
    {
        QTest::addColumn<bool>("paintedBeforeStartUp");
        QTest::addColumn<int>("paintsAfterStartUp");
        QTest::newRow("a window painted after start-up") << false << 1;
        QTest::newRow("a window painted during launch, again after start-up") << true << 1;
        QTest::newRow("a window painted again and again after start-up") << false << 12;
        QTest::newRow("nothing painted") << false << 0;
    }
    void warmUpComesAfterTheFramesFollowingStartUp()
    {
        QFETCH(bool, paintedBeforeStartUp);
        QFETCH(int, paintsAfterStartUp);
        QStringList record;
        DelegateHarness h;
        h.warmUp = [&record] { record << "warm-up"; };
        // Without a frame the warm-up still comes, later; rows that paint never reach it.
        h.warmUpWithoutFrameMs = paintsAfterStartUp > 0 ? 600000 : 150;
        // Longer than the test's own pauses between the frames it asks for.
        h.warmUpQuietMs = 300;
        AppDelegate &delegate = h.make(NotchVisibilityReason::visible);
        PaintRecorder window(&record);
        if (paintedBeforeStartUp) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QTRY_COMPARE(record, QStringList{"paint"});
        }
        delegate.applicationDidFinishLaunching();
        QTRY_VERIFY(delegate.environment().state().taskStoreReady());
        const int paintedAtStart = int(record.size());
        if (paintsAfterStartUp > 0) {
            // Started, but no frame since: the warm-up waits.
            QTest::qWait(100);
            QVERIFY2(!record.contains("warm-up"), qPrintable(record.join(',')));
            QVERIFY(!delegate.hasWarmedUp());
            // Frames closer together than the quiet moment the warm-up waits for.
            for (int paint = 0; paint < paintsAfterStartUp; ++paint) {
                const int painted = int(record.size());
                // The first round shows the window if it was not shown before launch. Later rounds
                // only request a repaint.
                if (window.isVisible())
                    window.update();
                else
                    window.show();
                QTRY_VERIFY(record.size() > painted);
                QVERIFY2(!record.contains("warm-up"), qPrintable(record.join(',')));
            }
        }
        QTRY_VERIFY(delegate.hasWarmedUp());
        // The record must hold every paint plus the warm-up, and the warm-up must be the last
        // entry.
        QVERIFY(record.size() >= paintedAtStart + paintsAfterStartUp + 1);
        QCOMPARE(record.last(), QStringLiteral("warm-up"));
        // Later frames bring no second warm-up.
        window.update();
        QTest::qWait(100);
        QCOMPARE(record.filter("warm-up").size(), 1);
    }
};

QTEST_MAIN(TestAppDelegate)
#include "tst_appdelegate.moc"
