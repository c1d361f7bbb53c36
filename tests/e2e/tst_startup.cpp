/*
 * End-to-end startup checks that launch the real program against a prepared home folder under one
 * shared X server and judge each run by its diagnostics log, the files left in the data folder and
 * their permissions. Each row of the tasks-file test seeds a current and a previous tasks file and
 * opens the folder to everyone. It then runs the program and checks the logged outcome, the
 * corrupt copy, the file modes and the task count. Other tests make the data folder unwritable
 * with a scratch mount, seed eight tasks through the benchmark store options, or kill a run and
 * check that the restart reloads the tasks.
 */
#include "support/scratchmount.h"
#include "e2eharness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>

using namespace quenmoss::e2e;

namespace {

// A valid store with one active task whose deadline lies far ahead. It serves as the previous copy
// to recover from and as the file behind both unwritable-folder mounts, so each of those cases
// ends with exactly one task.
const QByteArray oneTask = R"({
    "savedAt": "2030-01-01T00:00:00Z",
    "schemaVersion": 1,
    "tasks": [
        {
            "createdAt": "2030-01-01T00:00:00Z",
            "deadline": "2099-01-01T00:00:00Z",
            "id": "6F1C0F3E-2D5B-4A8B-9C41-1D2E3F405162",
            "status": "active",
            "tag": "work",
            "title": "从备份恢复",
            "urgency": 1,
            "visualStartAt": "2030-01-01T00:00:00Z"
        }
    ]
})";

// All group and other bits. A file or folder counts as private only when its permissions masked
// with this are empty.
const QFileDevice::Permissions otherUsers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                           | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

} // namespace

// What a run leaves on disk and in the log, from the data the user already has.
class TestStartup : public QObject {
    Q_OBJECT

    XServer m_server;

private slots:
    // Every row and test shares this one server, so a failed start stops the whole case with the
    // server's own error.
    void initTestCase() { QVERIFY2(m_server.start(), qPrintable(m_server.error())); }

    void tasksFile_data()
    {
        QTest::addColumn<QByteArray>("current");
        QTest::addColumn<QByteArray>("previous");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("tasksAfter"); // -1: the file stays unreadable
        // A null array means no file is written at all, so this row starts from a folder holding
        // nothing and expects no corrupt copy.
        QTest::newRow("empty folder") << QByteArray() << QByteArray() << "INFO store store_started outcome=empty" << 0;
        // The truncated JSON cannot parse. With a valid previous file, the run must log the
        // recovery, set a corrupt copy aside and end with the previous file's one task.
        QTest::newRow("corrupt with previous")
            << QByteArray("{\"tasks\": [") << oneTask << "ERROR store store_recovered corrupt_copy=tasks.corrupt-" << 1;
        // Nothing can be recovered here, so startup logs a failure; the process must still stay
        // alive and leave the broken bytes untouched.
        QTest::newRow("corrupt without previous")
            << QByteArray("{\"tasks\": [") << QByteArray() << "ERROR store store_start_failed error=" << -1;
    }
    void tasksFile()
    {
        QFETCH(QByteArray, current);
        QFETCH(QByteArray, previous);
        QFETCH(QString, expected);
        QFETCH(int, tasksAfter);
        Home home;
        const QString tasks = QDir(home.dataFolder()).filePath("tasks.json");
        if (!current.isNull())
            QVERIFY(writeFile(tasks, current));
        if (!previous.isNull())
            QVERIFY(writeFile(QDir(home.dataFolder()).filePath("tasks.previous.json"), previous));
        // The mkpath comes after the writes, so the folder exists even in the empty row, where
        // nothing was written.
        QVERIFY(QDir().mkpath(home.dataFolder()));
        // This mode opens the folder to group and others, so the later check proves the program
        // narrows a folder that already exists.
        QVERIFY(QFile::setPermissions(home.dataFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                              | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                                              | QFileDevice::ReadOther | QFileDevice::ExeOther));
        AppRun run(m_server, home);
        QVERIFY(run.start());
        QVERIFY2(run.waitForDiagnostic(expected), qPrintable(home.diagnostics().join('\n')));
        // Neither a recovery nor a failed load may end the process, so liveness is checked before
        // terminate.
        QVERIFY(run.isRunning());
        run.terminate();
        // Another local user reads nothing: the folder made open, as earlier versions made
        // it, is narrowed at start, and what this run wrote is the user's alone.
        QCOMPARE(QFileInfo(home.dataFolder()).permissions() & otherUsers, QFileDevice::Permissions());
        // These are the files this run wrote. tasks.json joins them only when the row expects
        // tasks; otherwise it is absent or is the test's own untouched original.
        QStringList written = QDir(home.dataFolder()).entryList({"tasks.corrupt-*.json"});
        if (tasksAfter > 0)
            written << "tasks.json";
        for (const QString &name : written)
            QVERIFY2((QFileInfo(QDir(home.dataFolder()).filePath(name)).permissions() & otherUsers)
                         == QFileDevice::Permissions(),
                     qPrintable(name));
        const QStringList corruptCopies = QDir(home.dataFolder()).entryList({"tasks.corrupt-*.json"});
        // Both corrupt rows expect one copy, and its size must equal the 11 bytes of the broken
        // text, so the copy keeps the bytes whole.
        QCOMPARE(corruptCopies.size(), current.isNull() ? 0 : 1);
        if (!current.isNull())
            QCOMPARE(QFile(QDir(home.dataFolder()).filePath(corruptCopies.first())).size(), qint64(current.size()));
        if (tasksAfter < 0) {
            // Nothing was written over the broken file.
            QFile file(tasks);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), current);
        } else if (tasksAfter > 0) {
            // For a positive count, the rewritten file must parse with exactly that many tasks; a
            // count of zero checks no file.
            QCOMPARE(tasksIn(tasks)->size(), tasksAfter);
        }
    }

    // A data folder where no lock can be made: the program still starts with the tasks
    // it can read, shows its window and says why nothing can be saved; it is not taken
    // for a copy already running.
    void unwritableDataFolder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        // Each reason must match, word for word, the text the program puts into its log line for
        // that failure.
        QTest::newRow("read-only mount") << "read-only" << "文件系统是只读的";
        QTest::newRow("full file system") << "full" << "磁盘空间已满";
    }
    void unwritableDataFolder()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        Home home;
        const QString folder = home.dataFolder();
        QVERIFY(QDir().mkpath(folder));
        QString whyNot;
        // Declared before the run, so the run object is destroyed first when the test returns.
        std::unique_ptr<quenmoss::testing::ScratchMount> mount;
        if (kind == "read-only") {
            // The task file goes into a separate folder that is then bound read-only over the data
            // folder, because nothing can be written there once it is mounted.
            const QString source = QDir(home.root()).filePath("kept");
            QVERIFY(writeFile(QDir(source).filePath("tasks.json"), oneTask));
            mount = quenmoss::testing::ScratchMount::readOnlyBind(source, folder, &whyNot);
        } else {
            // A tmpfs of 64 * 1024 = 65536 bytes is mounted first, then one task is written and
            // the remaining space filled, so the task can be read but nothing more can be saved.
            mount = quenmoss::testing::ScratchMount::tmpfs(folder, 64 * 1024, &whyNot);
            if (mount) {
                QVERIFY(writeFile(QDir(folder).filePath("tasks.json"), oneTask));
                QVERIFY(quenmoss::testing::fillFileSystem(folder));
            }
        }
        // Mounting can be refused on the host; the test is then skipped with the helper's reason
        // rather than failed.
        if (!mount)
            QSKIP(qPrintable(whyNot));

        AppRun run(m_server, home);
        QVERIFY(run.start());
        // Encoded to UTF-8 because it is matched against the raw standard-error bytes.
        const QByteArray logged =
            QStringLiteral("data_folder_unwritable error=无法写入数据文件夹 %1：%2。").arg(folder, reason).toUtf8();
        // An exit also ends the wait, so a crash is reported at once by the next check instead of
        // after the timeout.
        QVERIFY2(waitUntil([&] { return run.standardError().contains(logged) || !run.isRunning(); }, 20000),
                 run.standardError().constData());
        QVERIFY2(run.isRunning(), run.standardError().constData());
        QVERIFY2(waitUntil([&] { return run.standardError().contains("store_started outcome=loaded"); }, 20000),
                 run.standardError().constData());
        QVERIFY(waitUntil([&] { return !m_server.windowsByTitle("^Quenmoss$").isEmpty(); }, 20000));
        m_server.screenshot("unwritable-data-folder-" + kind);
        QVERIFY(run.isRunning());
        // A failed lock must not be reported as another copy holding it.
        QVERIFY(!run.standardError().contains("could not lock"));
        run.terminate();
        // The one seeded task is still on disk, so the run neither truncated nor replaced the
        // file.
        QCOMPARE(tasksIn(QDir(folder).filePath("tasks.json"))->size(), 1);
    }

    void benchmarkFixtureSeedsEightTasks()
    {
        Home home;
        AppRun run(m_server, home);
        // These options send the tasks to a named temporary store and seed eight of them. Standard
        // output then announces when seeding is done.
        QVERIFY(run.start({"--m4-benchmark-store-name=bench", "--m4-benchmark-tasks=8"}));
        QVERIFY2(run.waitForOutput("M4_BENCHMARK_READY count=8\n"), run.standardError().constData());
        const auto tasks = tasksIn(QDir(home.temporaryStore("bench")).filePath("tasks.json"));
        QVERIFY(tasks);
        QCOMPARE(tasks->size(), 8);
        for (const QJsonObject &task : *tasks)
            QCOMPARE(task.value("status").toString(), QString("active"));
        // The test folder is private to the user.
        QCOMPARE(QFileInfo(home.temporaryStore("bench")).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFileDevice::Permissions());
        // The user's own folder gets the log only.
        QVERIFY(!QFile::exists(QDir(home.dataFolder()).filePath("tasks.json")));
        // The diagnostic still lands in the user's own log, even though the tasks go to the
        // benchmark store.
        QVERIFY(home.hasDiagnostic("INFO store benchmark_fixture_seeded count=8"));
        run.terminate();
    }

    void killedRunLosesNoAcknowledgedTask()
    {
        Home home;
        // The same options on both runs, so the restart opens the very store the killed run
        // seeded.
        const QStringList arguments{"--m4-benchmark-store-name=crash", "--m4-benchmark-tasks=8"};
        {
            AppRun run(m_server, home);
            QVERIFY(run.start(arguments));
            QVERIFY(run.waitForOutput("M4_BENCHMARK_READY count=8\n"));
            // kill rather than terminate, so the process gets no chance to release its lock or
            // finish cleanly.
            run.kill();
        }
        // The restart takes over the dead run's lock and loads all eight.
        AppRun again(m_server, home);
        QVERIFY(again.start(arguments));
        // Exactly one loaded outcome across both runs: the first run seeded rather than loaded, so
        // the match belongs to the restart.
        QVERIFY2(waitUntil([&] { return home.diagnostics().filter("store_started outcome=loaded").size() == 1; }, 20000),
                 qPrintable(again.standardError()));
        QVERIFY(again.isRunning());
        // The restart finds the store already filled and seeds nothing, so no ready line appears.
        QVERIFY(!again.standardOutput().contains("M4_BENCHMARK_READY"));
        QCOMPARE(tasksIn(QDir(home.temporaryStore("crash")).filePath("tasks.json"))->size(), 8);
        again.terminate();
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
