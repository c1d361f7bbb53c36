#include "support/scratchmount.h"
#include "e2eaccessibility.h"
#include "e2eharness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace quenmoss::e2e;
using quenmoss::testing::ScratchMount;

namespace {

constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

const QString quickCaptureTitle = QStringLiteral("快速创建");
const QString refusedSave = QStringLiteral("无法保存任务：文件系统是只读的。");

// Whether another user may run the program at `path`: it and every folder above it let
// them through.
bool runnableByOthers(const QString &path)
{
    if (!(QFileInfo(path).permissions() & QFileDevice::ExeOther))
        return false;
    for (QDir folder = QFileInfo(path).absoluteDir();; folder.cdUp()) {
        if (!(QFileInfo(folder.absolutePath()).permissions() & QFileDevice::ExeOther))
            return false;
        if (folder.isRoot())
            return true;
    }
}

struct stat statusOf(const QString &path)
{
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status;
}

int tasksSaved(const Home &home)
{
    const std::optional<QList<QJsonObject>> tasks = tasksIn(QDir(home.dataFolder()).filePath("tasks.json"));
    return tasks ? int(tasks->size()) : -1;
}

} // namespace

// Where the program saves and what the user is told when it cannot: an ordinary user in
// the shared temporary folder, and a data folder that turns read-only while it runs.
class TestSaving : public QObject {
    Q_OBJECT

    XServer m_server;
    Accessibility m_accessibility;

    bool quickCaptureShown() const
    {
        return !m_server.xdotool({"search", "--onlyvisible", "--name", "^" + quickCaptureTitle + "$"}).trimmed().isEmpty();
    }

private slots:
    void initTestCase()
    {
        XServer::Options options;
        // The panel takes the typed title only with the focus.
        options.windowManager = true;
        QVERIFY2(m_server.start(options), qPrintable(m_server.error()));
        QVERIFY2(m_accessibility.start(m_server), qPrintable(m_accessibility.error()));
    }

    void cleanupTestCase() { m_accessibility.stop(); }

    // "--ui-testing-store=" with no name makes the temporary folder itself the data folder:
    // an ordinary user saves there, and that shared folder of root's stays as it was.
    void anOrdinaryUserSavesInTheSharedTemporaryFolder()
    {
        if (::geteuid() != 0)
            QSKIP("starting the program as another user needs root");
        if (!runnableByOthers(binaryPath()))
            QSKIP("another user cannot reach the program here");
        Home home;
        QVERIFY(::chmod(QFile::encodeName(home.root()).constData(), 0755) == 0);
        for (const QString &folder : {home.dataHome(), home.configHome()})
            QVERIFY(::chown(QFile::encodeName(folder).constData(), nobody, nogroup) == 0);
        // As /tmp: root's, anyone may add to it, and only the owner of an entry may take it away.
        QVERIFY(::chmod(QFile::encodeName(home.tmpDir()).constData(), 01777) == 0);

        AppRun run(m_server, home);
        run.setUser(nobody, nogroup);
        QVERIFY(run.start({"--ui-testing", "--ui-testing-store=", "--m4-benchmark-tasks=2"}));
        QVERIFY2(run.waitForOutput("M4_BENCHMARK_READY count=2"), run.standardError().right(3000).constData());
        const QString tasksFile = QDir(home.tmpDir()).filePath("tasks.json");
        const std::optional<QList<QJsonObject>> tasks = tasksIn(tasksFile);
        QVERIFY(tasks);
        QCOMPARE(tasks->size(), 2);
        QCOMPARE(statusOf(tasksFile).st_uid, nobody);
        QCOMPARE(statusOf(tasksFile).st_mode & 07777, mode_t(0600));
        QCOMPARE(statusOf(home.tmpDir()).st_uid, uid_t(0));
        QCOMPARE(statusOf(home.tmpDir()).st_mode & 07777, mode_t(01777));
        QVERIFY2(!run.standardError().contains("data_folder_unwritable"), run.standardError().constData());
        run.terminate();
    }

    // The data folder turns read-only while the program holds it. Each refused save from
    // quick capture tells, in Chinese, that the task was not saved and why, whichever step
    // failed (the log names it); the form keeps what was typed and saves once the folder
    // can be written again.
    void aRefusedSaveIsToldInTheForm()
    {
        Home home;
        const QString folder = home.dataFolder();
        QVERIFY(writeFile(QDir(folder).filePath("tasks.json"), storeWithOneTask));
        AppRun run(m_server, home);
        m_accessibility.prepare(run);
        QVERIFY(run.start({"--ui-testing-default-deadline"}));
        QVERIFY2(run.waitForDiagnostic("INFO store store_started outcome=loaded"), run.standardError().constData());
        const AccessibleNode app = m_accessibility.application(run.processId());
        QVERIFY2(!app.isNull(), qPrintable(m_accessibility.error()));

        // The first save copies the tasks file to the previous generation; the later one
        // deletes that copy first.
        const QList<std::pair<QString, QByteArray>> attempts{
            {"water the ferns", "store_write_failed error=无法复制 tasks.json 到 tasks.previous.json："},
            {"feed the cat", "store_write_failed error=无法删除 tasks.previous.json："},
        };
        int saved = 1;
        for (const auto &[title, logged] : attempts) {
            QString whyNot;
            std::unique_ptr<ScratchMount> readOnly = ScratchMount::readOnlyBind(folder, folder, &whyNot);
            if (!readOnly)
                QSKIP(qPrintable(whyNot));
            m_server.xdotool({"key", "alt+t"});
            QVERIFY(waitUntil([&] { return quickCaptureShown(); }, 20000));
            AccessibleNode panel;
            QVERIFY(waitUntil([&] { return !(panel = m_accessibility.window(app, quickCaptureTitle)).isNull(); }, 20000));
            m_server.xdotool({"type", "--delay", "20", title});
            m_server.xdotool({"key", "Return"});
            QVERIFY2(waitUntil([&] { return !m_accessibility.find(panel, refusedSave, "label").isNull(); }, 20000),
                     qPrintable(m_accessibility.dump(panel) + run.standardError().right(2000)));
            QVERIFY2(waitUntil([&] { return run.standardError().contains(logged); }, 20000),
                     run.standardError().right(2000).constData());
            const QList<AccessibleNode> fields = m_accessibility.findAll(panel, {}, "text");
            QVERIFY(!fields.isEmpty());
            QCOMPARE(m_accessibility.text(fields.first()), title);
            m_server.screenshot("refused-save");
            QCOMPARE(tasksSaved(home), saved);

            readOnly.reset();
            m_server.xdotool({"key", "Return"});
            ++saved;
            QVERIFY2(waitUntil([&] { return tasksSaved(home) == saved; }, 20000), run.standardError().right(2000).constData());
            QVERIFY(waitUntil([&] { return !quickCaptureShown(); }, 20000));
        }
        run.terminate();
    }
};

QTEST_GUILESS_MAIN(TestSaving)
#include "tst_saving.moc"
