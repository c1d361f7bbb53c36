#include "e2eharness.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <algorithm>

using namespace quenmoss::e2e;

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
};

QTEST_GUILESS_MAIN(TestLaunch)
#include "tst_launch.moc"
