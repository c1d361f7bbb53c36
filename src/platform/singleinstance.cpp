#include "platform/singleinstance.h"

#include "base/atomicwriter.h"
#include "base/storefiles.h"
#include "platform/datafolder.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaObject>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

namespace quenmoss {

namespace {

constexpr char activateMessage[] = "activate\n";

bool fitsSocketAddress(const QString &path)
{
    return QFile::encodeName(path).size() < qsizetype(sizeof(sockaddr_un::sun_path));
}

// A folder of ours that nobody else can enter.
bool isPrivateFolder(const QString &folder)
{
    struct stat status {};
    return storefiles::isOwnFolder(folder) && ::lstat(QFile::encodeName(folder).constData(), &status) == 0
           && (status.st_mode & 077) == 0;
}

// XDG_RUNTIME_DIR when it is what the session promises.
std::optional<QString> privateRuntimeFolder()
{
    const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder) || !isPrivateFolder(folder))
        return std::nullopt;
    return folder;
}

QString temporarySocketFolderName() { return QStringLiteral("Quenmoss-Sockets-") + QString::number(::geteuid()); }

// Asks whoever listens at `path` to come forward.
bool sendActivation(const QString &path, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(activateMessage);
    return socket.waitForBytesWritten(timeoutMs);
}

// Whether a process listens at `path`.
bool answersAt(const QString &path)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    return socket.waitForConnected(1000);
}

// Why nothing can be written in `folder` (or in the nearest folder above it that
// exists, when it is missing), as far as the system tells.
QString writeProblem(const QString &folder)
{
    QString existing = QDir::cleanPath(QDir(folder).absolutePath());
    // Another user's folder is never written, not even by root who could.
    struct stat status {};
    if (::lstat(QFile::encodeName(existing).constData(), &status) == 0 && S_ISDIR(status.st_mode)
        && !storefiles::isOwnFolder(existing) && !storefiles::isSharedFolder(existing))
        return QStringLiteral("它属于另一个用户");
    while (!QFileInfo(existing).isDir() && existing != QLatin1String("/"))
        existing = QFileInfo(existing).absolutePath();
    const QByteArray native = QFile::encodeName(existing);
    struct statvfs fileSystem {};
    if (::statvfs(native.constData(), &fileSystem) == 0) {
        if (fileSystem.f_flag & ST_RDONLY)
            return QStringLiteral("文件系统是只读的");
        // root may use the blocks a file system keeps back for it.
        if ((::geteuid() == 0 ? fileSystem.f_bfree : fileSystem.f_bavail) == 0)
            return QStringLiteral("磁盘空间已满");
    }
    if (::access(native.constData(), W_OK) != 0)
        return QStringLiteral("没有写入权限");
    return QStringLiteral("无法创建锁文件");
}

// The machine is told the way QLockFile tells it when it decides whether a lock is stale:
// by the machine id on the fourth line when both sides have one, else by the host name.
std::optional<SingleInstance::LockHolder> readLockHolder(const QLockFile &lock)
{
    SingleInstance::LockHolder holder;
    QString application;
    if (!lock.getLockInfo(&holder.processId, &holder.hostName, &application) || holder.processId <= 0)
        return std::nullopt;
    QByteArray machineId;
    QFile file(lock.fileName());
    if (file.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = file.read(4096).split('\n');
        if (lines.size() > 3)
            machineId = lines.at(3);
    }
    const QByteArray ourMachineId = QSysInfo::machineUniqueId();
    if (!machineId.isEmpty() && !ourMachineId.isEmpty())
        holder.onAnotherMachine = machineId != ourMachineId;
    else
        holder.onAnotherMachine = !holder.hostName.isEmpty() && holder.hostName != QSysInfo::machineHostName();
    return holder;
}

// Whether the process named in a lock that could not be taken still runs: a lock of a
// dead process that stays only because the folder cannot be written holds nothing.
bool heldByLiveProcess(const QLockFile &lock)
{
    const std::optional<SingleInstance::LockHolder> holder = readLockHolder(lock);
    if (!holder)
        return true; // unreadable: as QLockFile itself, count it as held
    if (holder->onAnotherMachine)
        return true;
    return ::kill(pid_t(holder->processId), 0) == 0 || errno == EPERM;
}

} // namespace

SingleInstance::SingleInstance(const QString &dataFolder, QObject *parent)
    : QObject(parent), m_dataFolder(QDir(dataFolder).absolutePath())
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    QMutexLocker locker(&m_lockMutex);
    if (m_lock)
        m_lock->unlock();
}

QString SingleInstance::lockPath() const { return QDir(m_dataFolder).filePath(QStringLiteral("quenmoss.lock")); }

std::optional<SingleInstance::LockHolder> SingleInstance::lockHolder() const
{
    return readLockHolder(QLockFile(lockPath()));
}

QString SingleInstance::folderSocketPath() const
{
    const QString path = QDir(m_dataFolder).filePath(QStringLiteral("quenmoss.socket"));
    return fitsSocketAddress(path) ? path : QString();
}

QString SingleInstance::socketPath() const
{
    const QString inFolder = folderSocketPath();
    return inFolder.isEmpty() ? fallbackSocketPath() : inFolder;
}

QString SingleInstance::fallbackSocketPath() const { return fallbackSocketPath(FolderUse::makeWhenMissing); }

QString SingleInstance::fallbackSocketPath(FolderUse use) const
{
    // A fixed name in the shared temporary folder could be taken by another user first.
    // Named after the folder itself, so that every path to it (a link) meets here.
    const QString name = QStringLiteral("quenmoss-")
                         + QString::fromLatin1(
                             QCryptographicHash::hash(QFile::encodeName(storefiles::resolvedPath(m_dataFolder)),
                                                      QCryptographicHash::Sha256)
                                 .toHex()
                                 .left(24));
    if (const std::optional<QString> runtime = privateRuntimeFolder()) {
        const QString path = QDir(*runtime).filePath(name);
        if (fitsSocketAddress(path))
            return path;
    }
    QString folder;
    if (use == FolderUse::makeWhenMissing) {
        try {
            folder = privateTemporaryFolder(temporarySocketFolderName());
        } catch (const DataFolderError &) {
            return {};
        }
    } else {
        // Looking must not leave a folder behind; nobody listens in one that is missing.
        folder = QDir(QDir::tempPath()).filePath(temporarySocketFolderName());
        if (!isPrivateFolder(folder))
            return {};
    }
    const QString path = QDir(folder).filePath(name);
    return fitsSocketAddress(path) ? path : QString();
}

QString SingleInstance::unwritableDescription() const
{
    return QStringLiteral("无法写入数据文件夹 %1：%2。").arg(m_dataFolder, writeProblem(m_dataFolder));
}

SingleInstance::LockOutcome SingleInstance::takeLock(int waitMs)
{
    try {
        storefiles::makeDirectory(m_dataFolder);
    } catch (const FileWriteError &) {
        return LockOutcome::cannotBeMade;
    }
    auto lock = std::make_unique<QLockFile>(lockPath());
    // Staleness is decided by the owner's process id only, never by age: a long run
    // must not lose its lock.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(waitMs)) {
        const bool held = lock->error() == QLockFile::LockFailedError && heldByLiveProcess(*lock);
        return held ? LockOutcome::heldByLiveProcess : LockOutcome::cannotBeMade;
    }
    // QLockFile leaves the mode to the umask; the lock names our process and host.
    const QByteArray native = QFile::encodeName(lockPath());
    ::chmod(native.constData(), 0600);
    struct stat status {};
    if (::lstat(native.constData(), &status) == 0) {
        m_lockDevice = status.st_dev;
        m_lockInode = status.st_ino;
    }
    m_lock = std::move(lock);
    ++m_tenure;
    return LockOutcome::taken;
}

SingleInstance::Claim SingleInstance::acquire()
{
    m_lockFailure.clear();
    QMutexLocker locker(&m_lockMutex);
    switch (takeLock(0)) {
    case LockOutcome::heldByLiveProcess:
        return Claim::heldByRunningCopy;
    case LockOutcome::cannotBeMade:
        m_lockFailure = unwritableDescription();
        return Claim::unavailable;
    case LockOutcome::taken:
        break;
    }
    // A launch that finds the lock held asks at once, so listen in the folder before
    // anything else; the fallback, where a copy without the lock may listen, is taken only
    // after looking there.
    const QString inFolder = folderSocketPath();
    // A copy still answers there: its lock file was removed under it, and it runs on.
    if (!inFolder.isEmpty() && answersAt(inFolder)) {
        m_lock.reset();
        return Claim::heldByRunningCopy;
    }
    const bool listening = !inFolder.isEmpty() && listen(inFolder);
    // One that started while the folder could not be written still runs for it.
    if (copyWithoutLockAnswers()) {
        if (m_server)
            m_server->close();
        m_server.reset();
        m_lock.reset();
        return Claim::heldByRunningCopy;
    }
    // A socket file left by a killed owner; we hold the lock, so it is not in use. A
    // file system that takes no sockets still leaves the fallback.
    if (!listening)
        listen(fallbackSocketPath());
    return Claim::owned;
}

SingleInstance::Claim SingleInstance::claimOrHandOver(int patienceMs)
{
    const QDeadlineTimer patience(patienceMs);
    for (;;) {
        const Claim claim = acquire();
        if (claim == Claim::owned)
            return claim;
        // A copy that runs without the lock listens too, so ask before starting another.
        if (notifyRunningInstance())
            return Claim::handedOver;
        if (claim == Claim::unavailable || patience.hasExpired())
            return claim;
        const std::optional<LockHolder> holder = lockHolder();
        if (holder && holder->onAnotherMachine)
            return claim;
        QThread::msleep(100);
    }
}

bool SingleInstance::holdsLock() const
{
    QMutexLocker locker(&m_lockMutex);
    return m_lock != nullptr;
}

std::uint64_t SingleInstance::claim()
{
    QMutexLocker locker(&m_lockMutex);
    if (m_lock) {
        if (lockFileIsOurs())
            return m_tenure;
        abandonLock();
    }
    // A moment's wait covers a launch that holds the lock only to hand it over to us.
    switch (takeLock(500)) {
    case LockOutcome::heldByLiveProcess:
        throw FileWriteError(
            QStringLiteral("无法写入数据文件夹 %1：另一个Quenmoss正在使用它。").arg(m_dataFolder).toStdString());
    case LockOutcome::cannotBeMade:
        throw FileWriteError(unwritableDescription().toStdString());
    case LockOutcome::taken:
        break;
    }
    QMetaObject::invokeMethod(this, &SingleInstance::listenAsHolder, Qt::QueuedConnection);
    return m_tenure;
}

bool SingleInstance::lockFileIsOurs() const
{
    struct stat status {};
    if (::lstat(QFile::encodeName(lockPath()).constData(), &status) != 0)
        return errno != ENOENT; // unreadable for now: nobody else can have made it either
    return status.st_dev == m_lockDevice && status.st_ino == m_lockInode;
}

void SingleInstance::abandonLock()
{
    // Releasing a QLockFile removes whatever file is at its path, which may now be another
    // process's lock; so the object is kept, unreleased, until the process ends.
    static auto *const abandoned = new std::vector<std::unique_ptr<QLockFile>>;
    abandoned->push_back(std::move(m_lock));
}

void SingleInstance::listenAsHolder()
{
    const QString path = socketPath();
    if (!m_server || m_server->fullServerName() != path) {
        // Where we listened without the lock stays until the new place works.
        if (std::unique_ptr<QLocalServer> server = listenAt(path)) {
            if (m_server)
                m_server->close();
            m_server = std::move(server);
        }
    }
    emit becameHolder();
}

bool SingleInstance::copyWithoutLockAnswers() const
{
    const QString path = fallbackSocketPath(FolderUse::lookOnly);
    return !path.isEmpty() && answersAt(path);
}

bool SingleInstance::listenWithoutLock()
{
    // Only after no process answered there: what is left at the path is not in use.
    return listen(fallbackSocketPath());
}

bool SingleInstance::listen(const QString &path)
{
    m_server = listenAt(path);
    return m_server != nullptr;
}

std::unique_ptr<QLocalServer> SingleInstance::listenAt(const QString &path)
{
    if (path.isEmpty())
        return nullptr;
    // What is left at the path goes only when nobody listens there any more.
    if (answersAt(path))
        return nullptr;
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(path);
    if (!server->listen(path))
        return nullptr;
    QLocalServer *raw = server.get();
    connect(raw, &QLocalServer::newConnection, this, [this, raw] {
        while (QLocalSocket *socket = raw->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().startsWith("activate"))
                    emit activationRequested();
                socket->disconnectFromServer();
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return server;
}

bool SingleInstance::notifyRunningInstance(int timeoutMs) const
{
    // The holder of the lock (also one of an earlier build) listens in the folder; one
    // without it in the fallback.
    QStringList paths{folderSocketPath(), fallbackSocketPath(FolderUse::lookOnly)};
    paths.removeAll(QString());
    paths.removeDuplicates();
    return std::any_of(paths.cbegin(), paths.cend(),
                       [timeoutMs](const QString &path) { return sendActivation(path, timeoutMs); });
}

} // namespace quenmoss
