#include "support/scratchmount.h"
#include "e2eharness.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <algorithm>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quenmoss::e2e;

namespace {

bool handedOver(AppRun &run)
{
    return run.waitForExit() == std::optional<int>(0) && run.standardError().contains("already running");
}

} // namespace

// Starting the program: switches, the device gate and one instance per data folder.
class TestLaunch : public QObject {
    Q_OBJECT

    XServer m_server;

private slots:
    void initTestCase()
    {
        XServer::Options options;
        // Focus matters for answering the alert from the keyboard.
        options.windowManager = true;
        QVERIFY2(m_server.start(options), qPrintable(m_server.error()));
    }

    void helpAndVersionPrintAndExit_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("help") << "--help" << QByteArray("Usage: quenmoss");
        QTest::newRow("version") << "--version" << QByteArray("Quenmoss ");
    }
    void helpAndVersionPrintAndExit()
    {
        QFETCH(QString, option);
        QFETCH(QByteArray, expected);
        Home home;
        AppRun run(m_server, home);
        QVERIFY(run.start({option}));
        QCOMPARE(run.waitForExit(), std::optional<int>(0));
        QVERIFY2(run.standardOutput().startsWith(expected), run.standardOutput().constData());
        QVERIFY(!QFile::exists(home.dataFolder()));
    }

    void withoutANotchTheAlertEndsTheProgram()
    {
        Home home;
        AppRun run(m_server, home);
        run.setEnvironment("QUENMOSS_SIMULATED_NOTCH", "none");
        QVERIFY(run.start());
        QStringList alerts;
        QVERIFY2(waitUntil([&] { return !(alerts = m_server.windowsByTitle("^此设备不受支持$")).isEmpty(); }, 30000),
                 run.standardError().constData());
        QVERIFY(run.isRunning());
        // Press the only button from the keyboard; under load the first key may arrive
        // before the alert has the focus, so try again until the program has ended.
        std::optional<int> status;
        for (int attempt = 0; attempt < 10 && !status; ++attempt) {
            m_server.xdotool({"windowactivate", "--sync", alerts.first()});
            m_server.xdotool({"key", "--clearmodifiers", "Return"});
            status = run.waitForExit(3000);
        }
        QCOMPARE(status, std::optional<int>(0));
        QVERIFY(home.hasDiagnostic("INFO app device_gate_refused"));
        // Refused before the services start: no data was written.
        QVERIFY(!QFile::exists(QDir(home.dataFolder()).filePath("tasks.json")));
        QVERIFY(!QFile::exists(QDir(home.dataFolder()).filePath("garden.json")));
    }

    void withoutANotchTheGateSwitchLetsItRun()
    {
        Home home;
        AppRun run(m_server, home);
        run.setEnvironment("QUENMOSS_SIMULATED_NOTCH", "none");
        QVERIFY(run.start({"--skip-device-gate"}));
        QVERIFY(run.waitForDiagnostic("INFO store store_started outcome=empty"));
        QVERIFY(m_server.windowsByTitle("^此设备不受支持$").isEmpty());
        QVERIFY(run.isRunning());
        run.terminate();
    }

    void withTheDefaultNotchItRuns()
    {
        Home home;
        AppRun run(m_server, home);
        QVERIFY(run.start());
        QVERIFY2(run.waitForDiagnostic("INFO store store_started outcome=empty"), run.standardError().constData());
        QVERIFY(m_server.windowsByTitle("^此设备不受支持$").isEmpty());
        QVERIFY(run.isRunning());
        run.terminate();
    }

    void aSecondLaunchForTheSameFolderHandsOver()
    {
        Home home;
        AppRun first(m_server, home);
        QVERIFY(first.start());
        QVERIFY(first.waitForDiagnostic("INFO store store_started"));

        AppRun second(m_server, home);
        QVERIFY(second.start());
        QCOMPARE(second.waitForExit(), std::optional<int>(0));
        // One line of ours (Qt may add its own warnings about the session).
        const QList<QByteArray> lines = second.standardError().split('\n');
        QCOMPARE(std::count_if(lines.begin(), lines.end(), [](const QByteArray &line) { return line.startsWith("Quenmoss"); }), 1);
        QVERIFY(second.standardError().contains("already running"));
        QVERIFY(first.isRunning());
        QVERIFY(first.waitForDiagnostic("INFO app second_launch_activation"));

        // Another data folder is another instance.
        AppRun other(m_server, home);
        QVERIFY(other.start({"--m4-benchmark-store-name=other"}));
        QVERIFY(other.waitForDiagnostic("INFO store store_started outcome=empty"));
        QTest::qWait(500);
        QVERIFY(other.isRunning());
        other.terminate();
        first.terminate();
    }

    // A data folder that cannot be written still gets one copy: the copy without the
    // lock listens in the runtime folder, or in a private one in the temporary folder,
    // and later launches find it there, after a killed copy too, and also once the
    // folder turns writable.
    void aReadOnlyFolderStillHasOneCopy_data()
    {
        QTest::addColumn<bool>("runtimeFolder");
        QTest::newRow("runtime folder") << true;
        QTest::newRow("temporary folder") << false;
    }
    void aReadOnlyFolderStillHasOneCopy()
    {
        QFETCH(bool, runtimeFolder);
        Home home;
        const QString folder = home.dataFolder();
        const QString source = QDir(home.root()).filePath("kept");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(QDir(source).filePath("tasks.json"), storeWithOneTask));
        QString whyNot;
        const std::unique_ptr<quenmoss::testing::ScratchMount> mount =
            quenmoss::testing::ScratchMount::readOnlyBind(source, folder, &whyNot);
        if (!mount)
            QSKIP(qPrintable(whyNot));
        const QString runtime = runtimeFolder ? QDir(home.root()).filePath("run") : QString();
        if (runtimeFolder)
            QVERIFY(::mkdir(QFile::encodeName(runtime).constData(), 0700) == 0);
        const QString socketFolder =
            runtimeFolder ? runtime : QDir(home.tmpDir()).filePath("Quenmoss-Sockets-" + QString::number(::geteuid()));
        auto launch = [&](AppRun &run) {
            run.setEnvironment("XDG_RUNTIME_DIR", runtime);
            return run.start();
        };
        auto startsAlone = [&](AppRun &run) {
            return launch(run) && waitUntil([&] { return run.standardError().contains("store_started outcome=loaded"); }, 20000)
                   && run.isRunning();
        };

        AppRun first(m_server, home);
        QVERIFY2(startsAlone(first), first.standardError().constData());
        QCOMPARE(QDir(socketFolder).entryList({"quenmoss-*"}, QDir::System).size(), 1);
        AppRun second(m_server, home);
        QVERIFY(launch(second));
        QVERIFY2(handedOver(second), second.standardError().constData());
        QVERIFY(waitUntil([&] { return first.standardError().contains("second_launch_activation"); }, 20000));
        QVERIFY(waitUntil([&] { return !m_server.windowsByTitle("^Quenmoss$").isEmpty(); }, 20000));
        m_server.screenshot("read-only-folder-one-copy");

        // Killed, it leaves its socket behind; that neither stops nor holds up the next.
        first.kill();
        AppRun third(m_server, home);
        QVERIFY2(startsAlone(third), third.standardError().constData());
        AppRun fourth(m_server, home);
        QVERIFY(launch(fourth));
        QVERIFY2(handedOver(fourth), fourth.standardError().constData());

        QVERIFY(::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_BIND | MS_REMOUNT, nullptr) == 0);
        AppRun fifth(m_server, home);
        QVERIFY(launch(fifth));
        QVERIFY2(handedOver(fifth), fifth.standardError().constData());
        QVERIFY(!QFile::exists(QDir(folder).filePath("quenmoss.lock")));
        QVERIFY(third.isRunning());
        third.terminate();
        QCOMPARE(tasksIn(QDir(folder).filePath("tasks.json"))->size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestLaunch)
#include "tst_launch.moc"
