#include "base/atomicwriter.h"
#include "platform/singleinstance.h"
#include "support/scratchmount.h"
#include "support/tempdir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLockFile>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace quenmoss;
using Claim = SingleInstance::Claim;
Q_DECLARE_METATYPE(Claim)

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

// A socket file as a killed process leaves it: bound once, nobody listening.
bool leaveStaleSocket(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (native.size() >= qsizetype(sizeof(address.sun_path)))
        return false;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (descriptor < 0)
        return false;
    const bool bound = ::bind(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    ::close(descriptor);
    return bound;
}

// A copy still starting: after `delayMs` it listens at `path` and returns what the first
// caller sent; empty when nobody came within two seconds.
QByteArray listenAfter(const QString &path, int delayMs)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::bind(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0
        || ::listen(descriptor, 4) != 0) {
        ::close(descriptor);
        return {};
    }
    QByteArray received;
    pollfd waiting{descriptor, POLLIN, 0};
    if (::poll(&waiting, 1, 2000) == 1) {
        const int connection = ::accept(descriptor, nullptr, nullptr);
        char buffer[64];
        pollfd reading{connection, POLLIN, 0};
        if (::poll(&reading, 1, 2000) == 1) {
            const ssize_t count = ::read(connection, buffer, sizeof(buffer));
            if (count > 0)
                received = QByteArray(buffer, qsizetype(count));
        }
        ::close(connection);
    }
    ::close(descriptor);
    ::unlink(native.constData());
    return received;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

    QByteArray m_savedRuntime;
    QByteArray m_savedTemp;
    std::unique_ptr<QTemporaryDir> m_dir;

    // An empty folder at `folder`, mounted read-only; none where mounting is not allowed.
    std::unique_ptr<testing::ScratchMount> readOnlyFolder(const QString &folder, QString *whyNot)
    {
        const QString source = m_dir->filePath("source");
        if (!QDir().mkpath(folder) || !QDir().mkpath(source)) {
            *whyNot = QStringLiteral("the folders could not be made");
            return nullptr;
        }
        return testing::ScratchMount::readOnlyBind(source, folder, whyNot);
    }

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

    // A launch at the moment another takes the lock may find it held before that copy
    // listens: it keeps asking while the copy starts, and gives up only when it never
    // answers.
    void aLaunchWaitsForAHolderThatIsStillStarting_data()
    {
        QTest::addColumn<int>("listensAfterMs");
        QTest::addColumn<Claim>("expected");
        QTest::newRow("holder listens 0.7 s later") << 700 << Claim::handedOver;
        QTest::newRow("holder never listens") << -1 << Claim::heldByRunningCopy;
    }
    void aLaunchWaitsForAHolderThatIsStillStarting()
    {
        QFETCH(int, listensAfterMs);
        QFETCH(Claim, expected);
        const QString folder = m_dir->filePath("data");
        QVERIFY(QDir().mkpath(folder));
        SingleInstance launch(folder);
        // Held by a live process (this one) that does not listen yet.
        QLockFile held(launch.lockPath());
        QVERIFY(held.tryLock(0));
        std::future<QByteArray> holder;
        if (listensAfterMs >= 0)
            holder = std::async(std::launch::async, listenAfter, launch.socketPath(), listensAfterMs);

        QElapsedTimer waited;
        waited.start();
        QCOMPARE(launch.claimOrHandOver(1500), expected);
        if (listensAfterMs >= 0) {
            QCOMPARE_GE(waited.elapsed(), listensAfterMs);
            QVERIFY(holder.get().startsWith("activate"));
        } else {
            QCOMPARE_GE(waited.elapsed(), 1500);
        }
    }

    // Who holds a lock is read the way QLockFile tells machines apart: by the machine id
    // when the lock has one, else by the host name. A copy on another machine is not
    // waited for (waiting would not free the folder), nor mistaken for a lock that cannot
    // be made; one on this machine that does not answer still gets the patience, and so
    // does a lock that cannot be read yet (a copy may be writing it).
    void aLockFromAnotherMachineIsToldApart_data()
    {
        QTest::addColumn<QByteArray>("lock");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("anotherMachine");
        const QByteArray host = QSysInfo::machineHostName().toUtf8();
        const QByteArray machine = QSysInfo::machineUniqueId();
        const QByteArray otherMachine = "0123456789abcdef0123456789abcdef";
        const QByteArray boot = QSysInfo::bootUniqueId() + "\n";
        // No process has this id: only the machine keeps such a lock held.
        const QByteArray gone = "2147483646\nquenmoss\n";
        QTest::newRow("another host and machine") << gone + "other-desk\n" + otherMachine + "\n" + boot << true << true;
        QTest::newRow("same host name, another machine") << gone + host + "\n" + otherMachine + "\n" + boot << true << true;
        QTest::newRow("no machine id, another host") << gone + "other-desk\n" << true << true;
        // This process, live but not listening, under a host name it had before.
        QTest::newRow("this machine, host renamed since")
            << QByteArray::number(QCoreApplication::applicationPid()) + "\n"
                   + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + "\nold-name\n" + machine
                   + "\n" + boot
            << true << false;
        QTest::newRow("empty lock file") << QByteArray() << false << false;
    }
    void aLockFromAnotherMachineIsToldApart()
    {
        QFETCH(QByteArray, lock);
        QFETCH(bool, readable);
        QFETCH(bool, anotherMachine);
        if (QSysInfo::machineUniqueId().isEmpty())
            QSKIP("this machine has no machine id");
        const QString folder = m_dir->filePath("data");
        QVERIFY(QDir().mkpath(folder));
        SingleInstance launch(folder);
        QVERIFY(testing::writeAll(launch.lockPath(), lock));
        const std::optional<SingleInstance::LockHolder> holder = launch.lockHolder();
        QCOMPARE(bool(holder), readable);
        if (holder) {
            const QList<QByteArray> lines = lock.split('\n');
            QCOMPARE(holder->processId, lines.at(0).toLongLong());
            QCOMPARE(holder->hostName, QString::fromUtf8(lines.at(2)));
            QCOMPARE(holder->onAnotherMachine, anotherMachine);
        }

        constexpr int patienceMs = 1500;
        QElapsedTimer waited;
        waited.start();
        QCOMPARE(launch.claimOrHandOver(patienceMs), Claim::heldByRunningCopy);
        if (anotherMachine)
            QCOMPARE_LT(waited.elapsed(), patienceMs / 2);
        else
            QCOMPARE_GE(waited.elapsed(), patienceMs);
        QCOMPARE(testing::readAll(launch.lockPath()), lock);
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

    // A holder whose lock file was removed (someone tidying up) or replaced finds out at
    // its next write: it takes the lock back under a new tenure, so its stores read their
    // files again, or refuses while another process holds it.
    void aHolderNoticesItsLockFileGone_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("removed") << false;
        QTest::newRow("replaced by another process's lock") << true;
    }
    void aHolderNoticesItsLockFileGone()
    {
        QFETCH(bool, replaced);
        const QString folder = m_dir->filePath("data");
        SingleInstance holder(folder);
        QCOMPARE(holder.acquire(), Claim::owned);
        const std::uint64_t first = holder.claim();
        QCOMPARE(holder.claim(), first);
        QVERIFY(QFile::remove(holder.lockPath()));
        std::unique_ptr<QLockFile> intruder;
        if (replaced) {
            intruder = std::make_unique<QLockFile>(holder.lockPath());
            QVERIFY(intruder->tryLock(0));
        }

        if (replaced) {
            QVERIFY_THROWS_EXCEPTION(FileWriteError, holder.claim());
            QVERIFY(!holder.holdsLock());
            // Its lock stays where it is: letting go of ours removed nothing.
            QVERIFY(QFileInfo::exists(holder.lockPath()));
            intruder.reset();
            QVERIFY(!QFileInfo::exists(holder.lockPath()));
        }
        const std::uint64_t again = holder.claim();
        QVERIFY(again != first);
        QVERIFY(holder.holdsLock());
        QVERIFY(QFileInfo::exists(holder.lockPath()));
        QCOMPARE(holder.claim(), again);
    }

    // A launch that finds no lock file, while a copy still answers on the folder's socket,
    // asks that copy instead of taking the socket over and running beside it.
    void aLaunchAsksACopyThatStillAnswers()
    {
        const QString folder = m_dir->filePath("data");
        SingleInstance first(folder);
        QCOMPARE(first.acquire(), Claim::owned);
        QSignalSpy activations(&first, &SingleInstance::activationRequested);
        QVERIFY(QFile::remove(first.lockPath()));

        SingleInstance launch(folder);
        QCOMPARE(launch.claimOrHandOver(0), Claim::handedOver);
        QVERIFY(!launch.holdsLock());
        QVERIFY(!QFileInfo::exists(first.lockPath()));
        QTRY_COMPARE(activations.count(), 1);
        // The first copy still listens where it did, and takes its lock back to write.
        SingleInstance later(folder);
        QCOMPARE(later.claimOrHandOver(0), Claim::handedOver);
        QTRY_COMPARE(activations.count(), 2);
        first.claim();
        QVERIFY(first.holdsLock());
    }

    void noOwnerMeansNoAnswer()
    {
        SingleInstance nobody(m_dir->filePath("data"));
        QVERIFY(!nobody.notifyRunningInstance(200));
    }

    // A folder whose lock cannot be written is not "held by another copy": the program
    // starts without the lock, says why, and listens outside the folder so that a later
    // launch still finds it, also past a socket file a killed copy left there.
    void aLockThatCannotBeMadeIsToldApart_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("reason");
        QTest::newRow("read-only mount") << "read-only" << "文件系统是只读的";
        QTest::newRow("missing folder on a read-only mount") << "read-only missing" << "文件系统是只读的";
        QTest::newRow("lock of a dead process on a read-only mount") << "read-only stale" << "文件系统是只读的";
        QTest::newRow("read-only mount, socket of a killed copy left") << "read-only socket left" << "文件系统是只读的";
        QTest::newRow("full file system") << "full" << "磁盘空间已满";
        QTest::newRow("folder without write access") << "no access" << "没有写入权限";
        // Root could write there, but never does on another user's behalf.
        QTest::newRow("folder of another user") << "foreign" << "它属于另一个用户";
    }
    void aLockThatCannotBeMadeIsToldApart()
    {
        QFETCH(QString, setup);
        QFETCH(QString, reason);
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
        } else if (setup == "foreign") {
            if (::geteuid() != 0)
                QSKIP("handing a folder to another user needs root");
            QVERIFY(::chown(QFile::encodeName(mountPoint).constData(), 65534, 65534) == 0);
        } else {
            if (::geteuid() == 0)
                QSKIP("root writes in a folder without write access; the mounts cover root");
            QVERIFY(::chmod(QFile::encodeName(mountPoint).constData(), 0500) == 0);
        }
        if (!whyNot.isEmpty())
            QSKIP(qPrintable(whyNot));

        SingleInstance instance(folder);
        if (setup == "read-only socket left")
            QVERIFY(leaveStaleSocket(instance.fallbackSocketPath()));
        QCOMPARE(instance.acquire(), Claim::unavailable);
        QCOMPARE(instance.lockFailure(), QStringLiteral("无法写入数据文件夹 %1：%2。").arg(folder, reason));
        if (setup == "foreign")
            QCOMPARE(testing::folderContents(folder).size(), 0);
        // As the program does: ask first, and get a quick no rather than the whole wait.
        QElapsedTimer asking;
        asking.start();
        QVERIFY(!instance.notifyRunningInstance(5000));
        QCOMPARE_LT(asking.elapsed(), 4000);
        QVERIFY(instance.listenWithoutLock());
        QVERIFY(QFileInfo::exists(instance.fallbackSocketPath()));
        QVERIFY(!QFileInfo::exists(QDir(folder).filePath("quenmoss.socket")));
        // A later launch for the folder finds the same, and reaches this one.
        QSignalSpy spy(&instance, &SingleInstance::activationRequested);
        SingleInstance later(folder);
        QCOMPARE(later.acquire(), Claim::unavailable);
        QVERIFY(later.notifyRunningInstance(500));
        QTRY_COMPARE(spy.count(), 1);
        ::chmod(QFile::encodeName(mountPoint).constData(), 0700);
    }

    // The folder becomes writable while a copy runs without the lock: a later launch
    // must not take the lock and run beside it.
    void aCopyWithoutTheLockKeepsTheFolderWhenItTurnsWritable()
    {
        const QString folder = m_dir->filePath("mnt");
        QString whyNot;
        const std::unique_ptr<testing::ScratchMount> mount = readOnlyFolder(folder, &whyNot);
        if (!mount)
            QSKIP(qPrintable(whyNot));
        SingleInstance withoutLock(folder);
        QCOMPARE(withoutLock.acquire(), Claim::unavailable);
        QVERIFY(withoutLock.listenWithoutLock());
        QSignalSpy spy(&withoutLock, &SingleInstance::activationRequested);

        QVERIFY(::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_BIND | MS_REMOUNT, nullptr) == 0);
        SingleInstance later(folder);
        QCOMPARE(later.acquire(), Claim::heldByRunningCopy);
        QVERIFY(!QFileInfo::exists(later.lockPath()));
        QVERIFY(later.notifyRunningInstance());
        QTRY_COMPARE(spy.count(), 1);
    }

    // However a launch found (or missed) the others, the lock decides who writes: a copy
    // that started without it takes it before its first write, becomes the holder and
    // listens where a holder does; when another copy holds it, or it still cannot be
    // made, the write is refused with the folder and the reason.
    void aCopyWithoutTheLockTakesItBeforeWriting_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("folder turned writable") << "writable";
        QTest::newRow("another copy took the lock first") << "taken";
        QTest::newRow("folder still read-only") << "read-only";
    }
    void aCopyWithoutTheLockTakesItBeforeWriting()
    {
        QFETCH(QString, then);
        const QString folder = m_dir->filePath("mnt");
        QString whyNot;
        const std::unique_ptr<testing::ScratchMount> mount = readOnlyFolder(folder, &whyNot);
        if (!mount)
            QSKIP(qPrintable(whyNot));
        SingleInstance withoutLock(folder);
        QCOMPARE(withoutLock.acquire(), Claim::unavailable);
        QVERIFY(withoutLock.listenWithoutLock());
        const QString fallback = withoutLock.fallbackSocketPath();
        QSignalSpy becameHolder(&withoutLock, &SingleInstance::becameHolder);
        QSignalSpy activations(&withoutLock, &SingleInstance::activationRequested);

        if (then != "read-only")
            QVERIFY(::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_BIND | MS_REMOUNT, nullptr) == 0);
        std::unique_ptr<SingleInstance> other;
        if (then == "taken") {
            // Started where it cannot see the first copy's socket (another TMPDIR).
            QVERIFY(QDir().mkpath(m_dir->filePath("tmp2")));
            qputenv("TMPDIR", QFile::encodeName(m_dir->filePath("tmp2")));
            other = std::make_unique<SingleInstance>(folder);
            QCOMPARE(other->acquire(), Claim::owned);
            qputenv("TMPDIR", QFile::encodeName(m_dir->filePath("tmp")));
        }

        QString refusal;
        try {
            withoutLock.claim();
        } catch (const FileWriteError &error) {
            refusal = QString::fromStdString(error.what());
        }
        if (then == "taken") {
            QCOMPARE(refusal, QStringLiteral("无法写入数据文件夹 %1：另一个Quenmoss正在使用它。").arg(folder));
            QVERIFY(!withoutLock.holdsLock());
            QVERIFY(other->holdsLock());
            return;
        }
        if (then == "read-only") {
            QCOMPARE(refusal, QStringLiteral("无法写入数据文件夹 %1：文件系统是只读的。").arg(folder));
            QVERIFY(!withoutLock.holdsLock());
            QVERIFY(!QFileInfo::exists(withoutLock.lockPath()));
            return;
        }
        QCOMPARE(refusal, QString());
        QVERIFY(withoutLock.holdsLock());
        QVERIFY(QFileInfo::exists(withoutLock.lockPath()));
        // Claimed once, it stays the holder: later writes ask nothing more.
        withoutLock.claim();
        QTRY_COMPARE(becameHolder.count(), 1);
        QVERIFY(QFileInfo::exists(QDir(folder).filePath("quenmoss.socket")));
        QVERIFY(!QFileInfo::exists(fallback));
        SingleInstance later(folder);
        QCOMPARE(later.acquire(), Claim::heldByRunningCopy);
        QVERIFY(later.notifyRunningInstance());
        QTRY_COMPARE(activations.count(), 1);
    }

    // Two paths to one folder are one folder: a launch through a link finds the copy
    // that runs for it.
    void pathsToOneFolderNameOneSocket_data()
    {
        QTest::addColumn<QString>("linked");
        QTest::addColumn<bool>("folderExists");
        QTest::newRow("linked data home") << "share-link/data" << true;
        QTest::newRow("linked data home, folder not made yet") << "share-link/data" << false;
        QTest::newRow("linked folder") << "data-link" << true;
        QTest::newRow("dot-dot in the path") << "share/../share/data" << true;
    }
    void pathsToOneFolderNameOneSocket()
    {
        QFETCH(QString, linked);
        QFETCH(bool, folderExists);
        const QString folder = m_dir->filePath("share/data");
        QVERIFY(QDir().mkpath(m_dir->filePath("share")));
        if (folderExists)
            QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::link(m_dir->filePath("share"), m_dir->filePath("share-link")));
        QVERIFY(QFile::link(folder, m_dir->filePath("data-link")));

        SingleInstance direct(folder);
        SingleInstance throughLink(m_dir->filePath(linked));
        QCOMPARE(throughLink.fallbackSocketPath(), direct.fallbackSocketPath());
        QVERIFY(SingleInstance(m_dir->filePath("share/other")).fallbackSocketPath() != direct.fallbackSocketPath());
        if (!folderExists)
            return;

        QVERIFY(direct.listenWithoutLock());
        QSignalSpy activations(&direct, &SingleInstance::activationRequested);
        QVERIFY(throughLink.notifyRunningInstance());
        QTRY_COMPARE(activations.count(), 1);
    }

    // The holder of the lock whose folder takes no socket listens in the fallback.
    void aLockHolderListensElsewhereWhenTheFolderRefusesTheSocket()
    {
        const QString folder = m_dir->filePath("data");
        QVERIFY(QDir().mkpath(QDir(folder).filePath("quenmoss.socket")));
        SingleInstance first(folder);
        QCOMPARE(first.acquire(), Claim::owned);
        QSignalSpy spy(&first, &SingleInstance::activationRequested);
        SingleInstance second(folder);
        QCOMPARE(second.acquire(), Claim::heldByRunningCopy);
        QVERIFY(second.notifyRunningInstance());
        QTRY_COMPARE(spy.count(), 1);
    }

    // A lock holder is not fooled by a socket a killed copy left in the fallback.
    void aSocketLeftInTheFallbackIsNoRunningCopy()
    {
        const QString folder = m_dir->filePath("data");
        SingleInstance probe(folder);
        QVERIFY(leaveStaleSocket(probe.fallbackSocketPath()));
        SingleInstance instance(folder);
        QCOMPARE(instance.acquire(), Claim::owned);
        QVERIFY(QFileInfo::exists(instance.lockPath()));
    }

    // Where each copy listens. The fallback, for a folder too long for a socket address
    // and for a copy without the lock, is where only this user can create names, never
    // a fixed name that anyone could take.
    void theSocketsGoWhereOnlyThisUserCanReach_data()
    {
        QTest::addColumn<bool>("longFolder");
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<bool>("usesRuntime");
        for (const bool longFolder : {false, true}) {
            const char *length = longFolder ? "long folder, " : "short folder, ";
            QTest::addRow("%sprivate runtime folder", length) << longFolder << "private" << true;
            QTest::addRow("%sno runtime folder", length) << longFolder << "none" << false;
            QTest::addRow("%sruntime folder open to others", length) << longFolder << "open" << false;
            QTest::addRow("%sruntime folder of another user", length) << longFolder << "foreign" << false;
            QTest::addRow("%sruntime folder through a link", length) << longFolder << "link" << false;
        }
    }
    void theSocketsGoWhereOnlyThisUserCanReach()
    {
        QFETCH(bool, longFolder);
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

        const QString folder = m_dir->filePath(longFolder ? longName : QStringLiteral("data"));
        SingleInstance instance(folder);
        const QString fallback = instance.fallbackSocketPath();
        QVERIFY(!fallback.isEmpty());
        const QString fallbackFolder = QFileInfo(fallback).absolutePath();
        if (usesRuntime) {
            QCOMPARE(fallbackFolder, runtimeFolder);
        } else {
            QCOMPARE(fallbackFolder, QDir(m_dir->filePath("tmp")).filePath("Quenmoss-Sockets-" + QString::number(::geteuid())));
            QCOMPARE(modeOf(fallbackFolder), mode_t(0700));
        }
        QCOMPARE(instance.socketPath(), longFolder ? fallback : QDir(folder).filePath("quenmoss.socket"));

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
