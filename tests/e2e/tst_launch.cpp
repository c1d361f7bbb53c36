#include "support/scratchmount.h"
#include "e2eaccessibility.h"
#include "e2eharness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quenmoss::e2e;

namespace {

bool handedOver(AppRun &run)
{
    return run.waitForExit() == std::optional<int>(0) && run.standardError().contains("already running");
}

// The home's data folder, holding `tasksFile` (one task unless told), mounted read-only;
// none where mounting is not allowed (`whyNot` says why).
std::unique_ptr<quenmoss::testing::ScratchMount> readOnlyDataFolder(const Home &home, QString *whyNot,
                                                                    const QByteArray &tasksFile = storeWithOneTask)
{
    const QString source = QDir(home.root()).filePath("kept");
    if (!QDir().mkpath(home.dataFolder()) || !writeFile(QDir(source).filePath("tasks.json"), tasksFile)) {
        *whyNot = QStringLiteral("the data folder could not be prepared");
        return nullptr;
    }
    return quenmoss::testing::ScratchMount::readOnlyBind(source, home.dataFolder(), whyNot);
}

// Presses the only button of the alert from the keyboard; under load the first key may
// arrive before the alert has the focus, so it presses again until the program has ended.
// The program's exit status, or none.
std::optional<int> pressTheOnlyButton(const XServer &server, AppRun &run, const QString &alert)
{
    std::optional<int> status;
    for (int attempt = 0; attempt < 10 && !status; ++attempt) {
        server.xdotool({"windowactivate", "--sync", alert});
        server.xdotool({"key", "--clearmodifiers", "Return"});
        status = run.waitForExit(3000);
    }
    return status;
}

const QString quickCaptureTitle = QStringLiteral("^快速创建$");

bool quickCaptureShown(const XServer &server)
{
    return !server.xdotool({"search", "--onlyvisible", "--name", quickCaptureTitle}).trimmed().isEmpty();
}

enum class Created { saved, refused, unknown };

// Creates a task from the quick-capture panel, as a user with the hot key would: saved
// (the copy logged it created) or refused (it logged the failed write and keeps the panel
// open with the reason, which Esc then closes).
Created createTask(const XServer &server, AppRun &run, const QString &title, const QString &screenshotName)
{
    const int savedBefore = int(run.standardError().count("task_created"));
    const int refusedBefore = int(run.standardError().count("store_write_failed"));
    server.xdotool({"key", "alt+t"});
    if (!waitUntil([&] { return quickCaptureShown(server); }, 20000))
        return Created::unknown;
    server.xdotool({"type", "--delay", "20", title});
    server.xdotool({"key", "Return"});
    Created outcome = Created::unknown;
    waitUntil(
        [&] {
            const QByteArray log = run.standardError();
            if (log.count("task_created") > savedBefore)
                outcome = Created::saved;
            else if (log.count("store_write_failed") > refusedBefore)
                outcome = Created::refused;
            return outcome != Created::unknown;
        },
        20000);
    if (outcome == Created::refused) {
        QTest::qWait(300);
        server.screenshot(screenshotName);
        server.xdotool({"key", "Escape"});
    }
    if (!waitUntil([&] { return !quickCaptureShown(server); }, 20000))
        return Created::unknown;
    return outcome;
}

// Two tasks in progress, due in 2098 and 2099.
QByteArray storeWithTwoTasks()
{
    QJsonObject store = QJsonDocument::fromJson(storeWithOneTask).object();
    QJsonArray tasks = store.value("tasks").toArray();
    QJsonObject second = tasks.first().toObject();
    second["id"] = "5A1C2B3D-4E5F-4A6B-9C7D-8E9F0A1B2C3D";
    second["title"] = "整理书架";
    second["deadline"] = "2098-01-01T00:00:00Z";
    tasks.append(second);
    store["tasks"] = tasks;
    return QJsonDocument(store).toJson();
}

QJsonObject gardenIn(const QString &folder)
{
    return QJsonDocument::fromJson(readFile(QDir(folder).filePath("garden.json"))).object();
}

QStringList flowerIDs(const QJsonObject &garden)
{
    QStringList ids;
    for (const QJsonValue &flower : garden.value("flowers").toArray())
        ids << flower.toObject().value("id").toString();
    return ids;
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
        QCOMPARE(pressTheOnlyButton(m_server, run, alerts.first()), std::optional<int>(0));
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

    // A logout (SIGTERM), Ctrl+C in a terminal (SIGINT) or a closed terminal (SIGHUP)
    // ends the program as its quit item does: the lock and the socket go with it, so the
    // next launch owns the folder at once, also where a lock left behind would stay
    // held (a home folder shared with another machine).
    void aQuitSignalEndsItAsItsQuitItemDoes_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void aQuitSignalEndsItAsItsQuitItemDoes()
    {
        QFETCH(int, signal);
        Home home;
        const QString lock = QDir(home.dataFolder()).filePath("quenmoss.lock");
        const QString socket = QDir(home.dataFolder()).filePath("quenmoss.socket");
        AppRun first(m_server, home);
        QVERIFY(first.start());
        QVERIFY2(waitUntil([&] { return first.standardError().contains("store_started"); }, 20000),
                 first.standardError().constData());
        QVERIFY(QFile::exists(lock));
        QVERIFY(QFile::exists(socket));

        QVERIFY(::kill(pid_t(first.processId()), signal) == 0);
        QCOMPARE(first.waitForExit(), std::optional<int>(0));
        QVERIFY2(!QFile::exists(lock), first.standardError().right(2000).constData());
        QVERIFY(!QFile::exists(socket));

        AppRun next(m_server, home);
        QVERIFY(next.start());
        QVERIFY2(waitUntil([&] { return next.standardError().contains("store_started"); }, 20000),
                 next.standardError().constData());
        qint64 holder = 0;
        QString host;
        QString application;
        QVERIFY(QLockFile(lock).getLockInfo(&holder, &host, &application));
        QCOMPARE(holder, next.processId());
        next.terminate();
    }

    // A lock made on another machine (a home folder shared over the network) can be
    // neither asked nor seen to end from here: at once, without the wait a copy on this
    // machine gets, the launch tells who holds the folder and how to free it, and fails
    // once the alert is dismissed. The lock stays as it was.
    void aLockFromAnotherMachineIsExplainedAtOnce()
    {
        Home home;
        const QString lock = QDir(home.dataFolder()).filePath("quenmoss.lock");
        // As QLockFile writes it: process id, application, host name, machine id, boot id.
        const QByteArray foreign = "4242\nquenmoss\nother-desk\n0123456789abcdef0123456789abcdef\n"
                                   "01234567-89ab-cdef-0123-456789abcdef\n";
        QVERIFY(writeFile(lock, foreign));
        AppRun run(m_server, home);
        QElapsedTimer sinceLaunch;
        sinceLaunch.start();
        QVERIFY(run.start());
        QStringList alerts;
        waitUntil([&] { return !(alerts = m_server.windowsByTitle("^数据文件夹已被占用$")).isEmpty() || !run.isRunning(); },
                  20000);
        QVERIFY2(!alerts.isEmpty(), run.standardError().constData());
        // A holder on this machine is asked for ten seconds.
        QCOMPARE_LT(sinceLaunch.elapsed(), 8000);
        m_server.screenshot("data-folder-held");
        QCOMPARE(pressTheOnlyButton(m_server, run, alerts.first()), std::optional<int>(1));
        QVERIFY2(run.standardError().contains("other-desk") && run.standardError().contains(lock.toUtf8()),
                 run.standardError().constData());
        QCOMPARE(readFile(lock), foreign);
        QVERIFY(!QFile::exists(QDir(home.dataFolder()).filePath("tasks.json")));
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
        QString whyNot;
        const std::unique_ptr<quenmoss::testing::ScratchMount> mount = readOnlyDataFolder(home, &whyNot);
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

    // Two copies for one folder can still come about: the first started while the folder
    // was read-only and listens where the second does not look. The lock decides who
    // writes, so whatever either copy reported as created stays in the file. A second
    // copy that reaches the folder through a link finds the first instead.
    void twoCopiesNeverDropEachOthersTasks_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("secondHandsOver");
        QTest::newRow("first with a runtime folder, second without") << "runtime" << false;
        QTest::newRow("no runtime folder, other temporary folders") << "temporary" << false;
        QTest::newRow("second through a linked data home") << "linked" << true;
        QTest::newRow("socket folder taken by another user") << "taken" << false;
    }
    void twoCopiesNeverDropEachOthersTasks()
    {
        QFETCH(QString, setting);
        QFETCH(bool, secondHandsOver);
        Home home;
        const QString folder = home.dataFolder();
        QString whyNot;
        const std::unique_ptr<quenmoss::testing::ScratchMount> mount = readOnlyDataFolder(home, &whyNot);
        if (!mount)
            QSKIP(qPrintable(whyNot));
        if (setting == "taken") {
            if (::geteuid() != 0)
                QSKIP("handing a folder to another user needs root");
            const QByteArray taken =
                QFile::encodeName(QDir(home.tmpDir()).filePath("Quenmoss-Sockets-" + QString::number(::geteuid())));
            QVERIFY(QDir().mkpath(home.tmpDir()));
            QVERIFY(::mkdir(taken.constData(), 0777) == 0 && ::chmod(taken.constData(), 0777) == 0);
            QVERIFY(::chown(taken.constData(), 65534, 65534) == 0);
        }
        const QString runtime = QDir(home.root()).filePath("run");
        QVERIFY(::mkdir(QFile::encodeName(runtime).constData(), 0700) == 0);

        // Each copy on a display of its own, so each has its own hot key.
        XServer otherServer;
        XServer::Options options;
        options.windowManager = true;
        QVERIFY2(otherServer.start(options), qPrintable(otherServer.error()));

        AppRun first(m_server, home);
        first.setEnvironment("XDG_RUNTIME_DIR", setting == "runtime" || setting == "linked" ? runtime : QString());
        const QStringList arguments{"--ui-testing-default-deadline"};
        QVERIFY(first.start(arguments));
        // The whole start-up read the folder (the garden after the tasks) before it turns
        // writable: a load that found it writable would take it.
        QVERIFY2(waitUntil([&] { return first.standardError().contains("interface_warmed"); }, 20000),
                 first.standardError().constData());
        QVERIFY(first.standardError().contains("store_started outcome=loaded"));

        QVERIFY(::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_BIND | MS_REMOUNT, nullptr) == 0);
        AppRun second(otherServer, home);
        if (setting == "runtime" || setting == "taken" || setting == "temporary")
            second.setEnvironment("XDG_RUNTIME_DIR", QString());
        if (setting == "temporary") {
            const QString otherTemporary = QDir(home.root()).filePath("tmp-elsewhere");
            QVERIFY(QDir().mkpath(otherTemporary));
            second.setEnvironment("TMPDIR", otherTemporary);
        }
        if (setting == "linked") {
            const QString link = QDir(home.root()).filePath("data-link");
            QVERIFY(QFile::link(home.dataHome(), link));
            second.setEnvironment("XDG_DATA_HOME", link);
            second.setEnvironment("XDG_RUNTIME_DIR", runtime);
        }
        QVERIFY(second.start(arguments));
        if (secondHandsOver) {
            QVERIFY2(handedOver(second), second.standardError().constData());
        } else {
            QVERIFY2(waitUntil([&] { return second.standardError().contains("store_started outcome=loaded"); }, 20000),
                     second.standardError().constData());
        }

        QStringList saved;
        int attempt = 0;
        for (const bool inFirst : {true, false, true, false}) {
            if (!inFirst && !second.isRunning())
                continue;
            const QString title = QStringLiteral("%1 task %2").arg(inFirst ? "first" : "second").arg(++attempt);
            const Created outcome = createTask(inFirst ? m_server : otherServer, inFirst ? first : second, title,
                                               QStringLiteral("two-copies-refused-") + setting);
            QVERIFY2(outcome != Created::unknown,
                     qPrintable(title + ": " + (inFirst ? first : second).standardError().right(2000)));
            if (outcome == Created::saved)
                saved << title;
        }
        // The copy holding the lock saves; the other is told why it cannot.
        QCOMPARE_GE(saved.size(), 2);
        // Alone, the copy that started without the lock took it at its first save, and no
        // longer shows that the folder cannot be written.
        if (secondHandsOver) {
            QVERIFY2(first.standardError().contains("data_folder_claimed"), first.standardError().constData());
            m_server.screenshot("two-copies-claimed");
        }

        const std::optional<QList<QJsonObject>> tasks = tasksIn(QDir(folder).filePath("tasks.json"));
        QVERIFY(tasks);
        QStringList stored;
        for (const QJsonObject &task : *tasks)
            stored << task.value("title").toString();
        for (const QString &title : std::as_const(saved))
            QVERIFY2(stored.contains(title), qPrintable(title + " is missing from " + stored.join(", ")));
        QCOMPARE(stored.size(), saved.size() + 1);
        if (second.isRunning())
            second.terminate();
        first.terminate();
    }

    // The copy that started without the lock (first) still holds the files as they were
    // when it loaded them. The second copy, with the lock, changes them and quits; the
    // first then takes the folder for its own change, and keeps what the second saved: a
    // task created there, or a completion and the garden it grew.
    void aCopyThatTakesTheFolderLateKeepsWhatAnotherSaved_data()
    {
        QTest::addColumn<bool>("completing");
        QTest::newRow("tasks created in each") << false;
        QTest::newRow("a task completed in each") << true;
    }
    void aCopyThatTakesTheFolderLateKeepsWhatAnotherSaved()
    {
        QFETCH(bool, completing);
        Home home;
        QVERIFY(writeFile(QDir(home.configHome()).filePath("com.fennorth.Quenmoss/settings.json"),
                          R"({"hasCompletedM1Welcome": true})"));
        const QString folder = home.dataFolder();
        QString whyNot;
        const auto mount = readOnlyDataFolder(home, &whyNot, storeWithTwoTasks());
        if (!mount)
            QSKIP(qPrintable(whyNot));
        const QString runtime = QDir(home.root()).filePath("run");
        QVERIFY(::mkdir(QFile::encodeName(runtime).constData(), 0700) == 0);

        XServer otherServer;
        XServer::Options options;
        options.windowManager = true;
        QVERIFY2(otherServer.start(options), qPrintable(otherServer.error()));
        Accessibility firstBus;
        Accessibility secondBus;
        if (completing) {
            QVERIFY2(firstBus.start(m_server), qPrintable(firstBus.error()));
            QVERIFY2(secondBus.start(otherServer), qPrintable(secondBus.error()));
        }
        auto environmentOf = [&](AppRun &run, bool first) {
            run.setEnvironment("XDG_RUNTIME_DIR", first ? runtime : QString());
            (first ? firstBus : secondBus).prepare(run);
        };
        // Completes the index-th task of the main window, which a later launch in the same
        // session brings forward.
        auto completeInMainWindow = [&](const XServer &server, AppRun &run, bool first, int index) {
            AppRun launch(server, home);
            environmentOf(launch, first);
            QVERIFY(launch.start());
            QVERIFY2(handedOver(launch), launch.standardError().constData());
            Accessibility &bus = first ? firstBus : secondBus;
            const AccessibleNode app = bus.application(run.processId());
            QVERIFY2(!app.isNull(), qPrintable(bus.error()));
            AccessibleNode main;
            QVERIFY(waitUntil([&] { return !(main = bus.window(app, QStringLiteral("Quenmoss"))).isNull(); }, 20000));
            QList<AccessibleNode> buttons;
            QVERIFY2(waitUntil([&] { return (buttons = bus.findAll(main, QStringLiteral("完成"), "push button")).size() == 2; },
                               20000),
                     qPrintable(bus.dump(main)));
            // Both copies write one diagnostics log: its own standard error tells them apart.
            const qsizetype before = run.standardError().count("task_completed");
            QVERIFY2(bus.click(server, buttons.at(index)), qPrintable(bus.error()));
            QVERIFY2(waitUntil([&] { return run.standardError().count("task_completed") > before; }, 20000),
                     run.standardError().constData());
        };

        AppRun first(m_server, home);
        environmentOf(first, true);
        const QStringList arguments{"--ui-testing-default-deadline"};
        QVERIFY(first.start(arguments));
        // Read whole (garden included) while the folder cannot be written.
        QVERIFY2(waitUntil([&] { return first.standardError().contains("interface_warmed"); }, 20000),
                 first.standardError().constData());
        QVERIFY(first.standardError().contains("store_started outcome=loaded"));
        QVERIFY(::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_BIND | MS_REMOUNT, nullptr) == 0);
        AppRun second(otherServer, home);
        environmentOf(second, false);
        QVERIFY(second.start(arguments));
        QVERIFY2(waitUntil([&] { return second.standardError().contains("store_started outcome=loaded"); }, 20000),
                 second.standardError().constData());

        if (completing)
            completeInMainWindow(otherServer, second, false, 0);
        else
            QCOMPARE(createTask(otherServer, second, "second's task", "late-claim-second"), Created::saved);
        if (QTest::currentTestFailed())
            return;
        const QStringList secondsFlowers = flowerIDs(gardenIn(folder));
        second.terminate();

        if (completing)
            completeInMainWindow(m_server, first, true, 1);
        else
            QCOMPARE(createTask(m_server, first, "first's task", "late-claim-first"), Created::saved);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(first.standardError().contains("data_folder_claimed"), first.standardError().constData());
        m_server.screenshot(QStringLiteral("late-claim-") + (completing ? "completed" : "created"));

        const std::optional<QList<QJsonObject>> tasks = tasksIn(QDir(folder).filePath("tasks.json"));
        QVERIFY(tasks);
        QStringList stored;
        for (const QJsonObject &task : *tasks)
            stored << task.value("title").toString() + "=" + task.value("status").toString();
        stored.sort();
        const QStringList expected = completing
                                         ? QStringList{"整理书架=completed", "给阳台的蕨类浇水=completed"}
                                         : QStringList{"first's task=active", "second's task=active", "整理书架=active",
                                                       "给阳台的蕨类浇水=active"};
        QCOMPARE(stored, expected);
        if (completing) {
            const QJsonObject garden = gardenIn(folder);
            QCOMPARE(garden.value("totalCompletions").toInt(), 2);
            for (const QString &flower : secondsFlowers)
                QVERIFY2(flowerIDs(garden).contains(flower), qPrintable(flower + " is gone"));
        }
        first.terminate();
    }

    // Launches at the same moment, as from a launcher clicked twice or a session restoring
    // itself: one copy runs, every other hands over to it and ends with 0, also while the
    // machine is busy.
    void simultaneousLaunchesReachOneCopy_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::newRow("idle machine") << false;
        QTest::newRow("busy machine") << true;
    }
    void simultaneousLaunchesReachOneCopy()
    {
        QFETCH(bool, busy);
        std::vector<std::unique_ptr<QProcess>> spinners;
        if (busy) {
            for (int i = 0; i < std::max(2, QThread::idealThreadCount()); ++i) {
                auto spinner = std::make_unique<QProcess>();
                endWithTestProgram(*spinner);
                spinner->start("sh", {"-c", "while :; do :; done"});
                QVERIFY(spinner->waitForStarted());
                spinners.push_back(std::move(spinner));
            }
        }
        const auto stopSpinners = qScopeGuard([&] {
            for (const std::unique_ptr<QProcess> &spinner : spinners) {
                spinner->kill();
                spinner->waitForFinished();
            }
        });
        constexpr int launches = 20;
        for (int burst = 0; burst < 2; ++burst) {
            Home home;
            std::vector<std::unique_ptr<AppRun>> runs;
            for (int i = 0; i < launches; ++i) {
                runs.push_back(std::make_unique<AppRun>(m_server, home));
                QVERIFY(runs.back()->start());
            }
            QVERIFY(waitUntil(
                [&] {
                    return std::count_if(runs.begin(), runs.end(), [](const auto &run) { return run->isRunning(); }) <= 1;
                },
                120000));
            AppRun *running = nullptr;
            QStringList failures;
            for (const std::unique_ptr<AppRun> &run : runs) {
                if (run->isRunning()) {
                    running = run.get();
                    continue;
                }
                if (!handedOver(*run))
                    failures << QString::fromUtf8(run->standardError().right(300));
            }
            QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("burst %1: %2 of %3 did not hand over: %4")
                                                        .arg(burst)
                                                        .arg(failures.size())
                                                        .arg(launches - 1)
                                                        .arg(failures.join(" | "))));
            QVERIFY(running);
            QVERIFY2(waitUntil([&] { return running->standardError().contains("second_launch_activation"); }, 20000),
                     running->standardError().constData());
            running->terminate();
        }
    }
};

QTEST_GUILESS_MAIN(TestLaunch)
#include "tst_launch.moc"
