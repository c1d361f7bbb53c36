#include "platform/singleinstance.h"
#include "support/scratchmount.h"
#include "support/tempdir.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace quenmoss;
using Claim = SingleInstance::Claim;

namespace {

// A name long enough that the socket cannot sit in the folder itself.
const QString longName(150, QLatin1Char('a'));

void restoreVariable(const char *name, const QByteArray &value)
{
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

mode_t modeOf(const QString &path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

    QByteArray m_savedRuntime;
    QByteArray m_savedTemp;
    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    void init()
    {
        m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        m_savedTemp = qgetenv("TMPDIR");
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir().mkpath(m_dir->filePath("tmp")));
        qputenv("TMPDIR", QFile::encodeName(m_dir->filePath("tmp")));
        qunsetenv("XDG_RUNTIME_DIR");
    }
    void cleanup()
    {
        restoreVariable("XDG_RUNTIME_DIR", m_savedRuntime);
        restoreVariable("TMPDIR", m_savedTemp);
        m_dir.reset();
    }

    void theFirstOwnsTheFolderAndHearsLaterLaunches()
    {
        const QString folder = m_dir->filePath("data");
        SingleInstance first(folder);
        QCOMPARE(first.acquire(), Claim::owned);
        QSignalSpy spy(&first, &SingleInstance::activationRequested);

        SingleInstance second(folder);
        QCOMPARE(second.acquire(), Claim::heldByRunningCopy);
        QVERIFY(second.lockFailure().isEmpty());
        QVERIFY(second.notifyRunningInstance());
        QTRY_COMPARE(spy.count(), 1);

        // Another folder is free.
        SingleInstance other(m_dir->filePath("other"));
        QCOMPARE(other.acquire(), Claim::owned);
        QVERIFY(other.socketPath() != first.socketPath());
    }

    // The folder holds the task titles: it is made for the user alone.
    void aNewFolderIsPrivate()
    {
        const QString folder = m_dir->filePath("new/data");
        const mode_t saved = ::umask(022);
        SingleInstance instance(folder);
        const Claim claim = instance.acquire();
        ::umask(saved);
        QCOMPARE(claim, Claim::owned);
        QCOMPARE(modeOf(folder), mode_t(0700));
        QCOMPARE(modeOf(instance.lockPath()), mode_t(0600));
    }

    void aLockLeftByADeadProcessIsTakenOver()
    {
        const QString folder = m_dir->filePath("data");
        QVERIFY(QDir().mkpath(folder));
        // What QLockFile writes: pid, application name, host name. The pid cannot be running.
        QVERIFY(testing::writeAll(QDir(folder).filePath("quenmoss.lock"), "2147483646\nquenmoss\n\n"));
        SingleInstance instance(folder);
        QCOMPARE(instance.acquire(), Claim::owned);
        SingleInstance late(folder);
        QCOMPARE(late.acquire(), Claim::heldByRunningCopy);
    }

    void noOwnerMeansNoAnswer()
    {
        SingleInstance nobody(m_dir->filePath("data"));
        QVERIFY(!nobody.notifyRunningInstance(200));
    }

    // A folder whose lock cannot be written is not "held by another copy": the program
    // starts without the lock and says why.
    void aLockThatCannotBeMadeIsToldApart_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("listens");
        QTest::newRow("read-only mount") << "read-only" << "文件系统是只读的" << false;
        QTest::newRow("missing folder on a read-only mount") << "read-only missing" << "文件系统是只读的" << false;
        QTest::newRow("lock of a dead process on a read-only mount") << "read-only stale" << "文件系统是只读的" << false;
        QTest::newRow("full file system") << "full" << "磁盘空间已满" << true;
        QTest::newRow("folder without write access") << "no access" << "没有写入权限" << false;
    }
    void aLockThatCannotBeMadeIsToldApart()
    {
        QFETCH(QString, setup);
        QFETCH(QString, reason);
        QFETCH(bool, listens);
        const QString mountPoint = m_dir->filePath("mnt");
        const QString source = m_dir->filePath("source");
        QVERIFY(QDir().mkpath(mountPoint));
        QVERIFY(QDir().mkpath(source));
        QString folder = mountPoint;
        QString whyNot;
        std::unique_ptr<testing::ScratchMount> mount;

        if (setup.startsWith("read-only")) {
            if (setup == "read-only stale")
                QVERIFY(testing::writeAll(QDir(source).filePath("quenmoss.lock"), "2147483646\nquenmoss\n\n"));
            if (setup == "read-only missing")
                folder = QDir(mountPoint).filePath("data");
            mount = testing::ScratchMount::readOnlyBind(source, mountPoint, &whyNot);
        } else if (setup == "full") {
            mount = testing::ScratchMount::tmpfs(mountPoint, 64 * 1024, &whyNot);
            if (mount) {
                QVERIFY(testing::writeAll(QDir(mountPoint).filePath("tasks.json"), "{}"));
                QVERIFY(testing::fillFileSystem(mountPoint));
            }
        } else {
            if (::geteuid() == 0)
                QSKIP("root writes in a folder without write access; the mounts cover root");
            QVERIFY(::chmod(QFile::encodeName(mountPoint).constData(), 0500) == 0);
        }
        if (!whyNot.isEmpty())
            QSKIP(qPrintable(whyNot));

        SingleInstance instance(folder);
        QCOMPARE(instance.acquire(), Claim::unavailable);
        QCOMPARE(instance.lockFailure(), QStringLiteral("无法写入数据文件夹 %1：%2。").arg(folder, reason));
        QCOMPARE(instance.listenWithoutLock(), listens);
        // A later launch for the folder finds the same, and reaches this one when it listens.
        QSignalSpy spy(&instance, &SingleInstance::activationRequested);
        SingleInstance later(folder);
        QCOMPARE(later.acquire(), Claim::unavailable);
        QCOMPARE(later.notifyRunningInstance(500), listens);
        if (listens)
            QTRY_COMPARE(spy.count(), 1);
        ::chmod(QFile::encodeName(mountPoint).constData(), 0700);
    }

    // A data folder whose path is too long for a socket address: the socket goes where
    // only this user can create names, never to a fixed name that anyone could take.
    void aLongFolderNameGetsAPrivateSocket_data()
    {
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<bool>("usesRuntime");
        QTest::newRow("private runtime folder") << "private" << true;
        QTest::newRow("no runtime folder") << "none" << false;
        QTest::newRow("runtime folder open to others") << "open" << false;
        QTest::newRow("runtime folder of another user") << "foreign" << false;
        QTest::newRow("runtime folder through a link") << "link" << false;
    }
    void aLongFolderNameGetsAPrivateSocket()
    {
        QFETCH(QString, runtime);
        QFETCH(bool, usesRuntime);
        const QString runtimeFolder = m_dir->filePath("run");
        QVERIFY(::mkdir(QFile::encodeName(runtimeFolder).constData(), 0700) == 0);
        if (runtime == "open") {
            QVERIFY(::chmod(QFile::encodeName(runtimeFolder).constData(), 0755) == 0);
        } else if (runtime == "foreign") {
            if (::geteuid() != 0)
                QSKIP("handing a folder to another user needs root");
            QVERIFY(::chown(QFile::encodeName(runtimeFolder).constData(), 65534, 65534) == 0);
        }
        if (runtime == "link") {
            QVERIFY(QFile::link(runtimeFolder, m_dir->filePath("run-link")));
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir->filePath("run-link")));
        } else if (runtime != "none") {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeFolder));
        }

        const QString folder = m_dir->filePath(longName);
        SingleInstance instance(folder);
        const QString socket = instance.socketPath();
        QVERIFY(!socket.isEmpty());
        const QString socketFolder = QFileInfo(socket).absolutePath();
        if (usesRuntime) {
            QCOMPARE(socketFolder, runtimeFolder);
        } else {
            QCOMPARE(socketFolder, QDir(m_dir->filePath("tmp")).filePath("Quenmoss-Sockets-" + QString::number(::geteuid())));
            QCOMPARE(modeOf(socketFolder), mode_t(0700));
        }

        QCOMPARE(instance.acquire(), Claim::owned);
        QSignalSpy spy(&instance, &SingleInstance::activationRequested);
        SingleInstance second(folder);
        QCOMPARE(second.acquire(), Claim::heldByRunningCopy);
        QVERIFY(second.notifyRunningInstance());
        QTRY_COMPARE(spy.count(), 1);
    }

    // Someone else made our socket folder in the temporary folder first and listens in
    // it: we neither use it nor talk to them.
    void aSocketFolderTakenByAnotherUserIsRefused()
    {
        if (::geteuid() != 0)
            QSKIP("handing a folder to another user needs root");
        const QString taken = QDir(m_dir->filePath("tmp")).filePath("Quenmoss-Sockets-" + QString::number(::geteuid()));
        QVERIFY(::mkdir(QFile::encodeName(taken).constData(), 0777) == 0);
        QVERIFY(::chmod(QFile::encodeName(taken).constData(), 0777) == 0);

        const QString folder = m_dir->filePath(longName);
        SingleInstance probe(folder);
        const QString wouldBe = QDir(taken).filePath(QFileInfo(probe.socketPath()).fileName());
        QVERIFY(QFileInfo(probe.socketPath()).absolutePath() == taken); // ours while we own it
        QVERIFY(::chown(QFile::encodeName(taken).constData(), 65534, 65534) == 0);
        QLocalServer stranger;
        QVERIFY(stranger.listen(wouldBe));
        QSignalSpy strangerHeard(&stranger, &QLocalServer::newConnection);

        SingleInstance instance(folder);
        QCOMPARE(instance.socketPath(), QString());
        QCOMPARE(instance.acquire(), Claim::owned);
        SingleInstance second(folder);
        QCOMPARE(second.acquire(), Claim::heldByRunningCopy);
        QVERIFY(!second.notifyRunningInstance(300));
        QTest::qWait(100);
        QCOMPARE(strangerHeard.count(), 0);
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
