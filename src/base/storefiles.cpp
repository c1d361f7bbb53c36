/*
 * Carries out the stores' file steps with POSIX calls and turns each errno into a FileSystemError
 * whose detail names the step and file, followed by the system's text. makeDirectory checks
 * folders with lstat both before and after mkdir. copyFile and replaceLinkWithCopy read the whole
 * file with readFile and hand the bytes to the atomic writer, rewrapping its errors under their
 * own step. Two test observers, each behind its own mutex, run just before a folder is made or
 * synced.
 */
#include "base/storefiles.h"

#include "base/atomicwriter.h"
#include "base/filesystemerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenmoss::storefiles {
namespace {

std::string fileNameOf(const QString &path)
{
    return QFileInfo(path).fileName().toStdString();
}

// strerror's text is in the locale's encoding, so it is decoded as local 8-bit before becoming a
// UTF-8 std::string.
std::string systemText(int error) { return QString::fromLocal8Bit(std::strerror(error)).toStdString(); }

// `step` names the file; the folder it lives in is left out, as in every detail here.
FileSystemError writeRefusal(int error, const std::string &step)
{
    return FileSystemError(FileSystemError::writeReason(error), step + "：" + systemText(error));
}

FileSystemError readRefusal(int error, const std::string &step)
{
    return FileSystemError(FileSystemError::readReason(error), step + "：" + systemText(error));
}

// The same refusal told by the step that it was part of.
FileSystemError within(const std::string &step, const FileSystemError &error)
{
    // Keeps the inner reason and puts the outer step in front of the inner error's text.
    return FileSystemError(error.reason(), step + "：" + error.what());
}

const std::string folderStep = "无法创建数据文件夹";

// What is at the data folder's place, when it may not be used.
FileSystemError unusableFolder(const QString &path)
{
    struct stat status {};
    // lstat does not follow a link, so only a real directory is blamed on its owner's uid. A link,
    // a file, or a failed lstat all give the link-or-file message.
    if (::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode))
        return FileSystemError(FileSystemError::Reason::folderOfAnotherUser,
                               "无法使用数据文件夹：它属于用户 " + std::to_string(status.st_uid));
    return FileSystemError(FileSystemError::Reason::other, "无法使用数据文件夹：它的位置上是一个链接或文件");
}

// Makes the missing folders above `path`, with the usual mode: they are not ours.
void makeParents(const QString &path)
{
    const QString parent = QFileInfo(path).absolutePath();
    // Stops at the root, whose parent is itself, or at the first existing folder. For /a/b/c with
    // only /a present, this makes /a/b and leaves /a/b/c to makeDirectory.
    if (parent == path || QFileInfo(parent).isDir())
        return;
    makeParents(parent);
    if (::mkdir(QFile::encodeName(parent).constData(), 0777) != 0) {
        const int error = errno;
        // EEXIST is accepted when a folder, as QFileInfo sees it through links, is there, as when
        // another process made it meanwhile.
        if (!(error == EEXIST && QFileInfo(parent).isDir()))
            throw writeRefusal(error, folderStep);
    }
}

// Each observer is called with its mutex held, so calling its own setter from inside it would
// block on a non-recursive QMutex.
QMutex observerMutex;
std::function<void(const QString &)> directorySyncObserver;
QMutex folderObserverMutex;
std::function<void(const QString &)> folderCreationObserver;

} // namespace

// A link to one of our own folders fails, because lstat looks at the link itself; ownership is
// compared with the effective uid.
bool isOwnFolder(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode)
           && status.st_uid == ::geteuid();
}

bool isSharedFolder(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode)
           && status.st_uid == 0 && (status.st_mode & S_ISVTX) != 0;
}

void makeDirectory(const QString &directory)
{
    // cleanPath removes dot segments and trailing separators, so the checks and mkdir all see one
    // spelling.
    const QString path = QDir::cleanPath(QDir(directory).absolutePath());
    // A usable existing folder returns here with its mode untouched. An unusable one falls
    // through, and mkdir's EEXIST then leads to unusableFolder.
    if (isOwnFolder(path) || isSharedFolder(path))
        return;
    makeParents(path);
    {
        QMutexLocker lock(&folderObserverMutex);
        // Runs once the parents exist and before the final mkdir, so a folder the observer makes
        // reaches the EEXIST branch below.
        if (folderCreationObserver)
            folderCreationObserver(path);
    }
    const QByteArray native = QFile::encodeName(path);
    // Only the user reads the titles of their tasks; the folders above are not ours.
    if (::mkdir(native.constData(), 0700) == 0)
        return;
    const int error = errno;
    if (error != EEXIST)
        throw writeRefusal(error, folderStep);
    // Another thread or process may make it at the same moment: fine when it is ours.
    if (!isOwnFolder(path) && !isSharedFolder(path))
        throw unusableFolder(path);
}

QString resolvedPath(const QString &path)
{
    QString existing = QDir::cleanPath(QDir(path).absolutePath());
    QStringList missing;
    QString canonical;
    // canonicalFilePath is empty for a path that does not exist, so the loop climbs and collects
    // the missing names. With /link pointing to /data, /link/new/x gives /data/new/x.
    while ((canonical = QFileInfo(existing).canonicalFilePath()).isEmpty()) {
        const QString parent = QFileInfo(existing).path();
        // At the root with nothing resolvable, the cleaned absolute path is returned as written.
        if (parent == existing)
            return QDir::cleanPath(QDir(path).absolutePath());
        missing.prepend(QFileInfo(existing).fileName());
        existing = parent;
    }
    for (const QString &name : std::as_const(missing))
        canonical = QDir(canonical).filePath(name);
    return canonical;
}

void removeIfPresent(const QString &path, const QString &)
{
    if (!QFile::exists(path) || ::unlink(QFile::encodeName(path).constData()) == 0)
        return;
    const int error = errno;
    // ENOENT means the file went between the check and unlink, which counts as removed.
    if (error != ENOENT)
        throw writeRefusal(error, "无法删除 " + fileNameOf(path));
}

void copyFile(const QString &from, const QString &to, const QString &directory)
{
    // Names only the two files, and wraps a failed read as well as a failed write.
    const std::string step = "无法复制 " + fileNameOf(from) + " 到 " + fileNameOf(to);
    try {
        writeDataAtomically(readFile(from, directory), to);
    } catch (const FileSystemError &error) {
        throw within(step, error);
    }
}

QByteArray readFile(const QString &path, const QString &)
{
    const std::string step = "无法读取 " + fileNameOf(path);
    // open follows links, so a link reads its target; O_CLOEXEC keeps the descriptor out of child
    // processes.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        const int error = errno;
        throw readRefusal(error, step);
    }
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        // Reads 64 KiB at a time until end of file. EINTR retries; any other error closes the
        // descriptor before throwing.
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count == 0)
            break;
        if (count < 0) {
            const int error = errno;
            if (error == EINTR)
                continue;
            ::close(descriptor);
            throw readRefusal(error, step);
        }
        bytes.append(buffer, qsizetype(count));
    }
    ::close(descriptor);
    return bytes;
}

void replaceLinkWithCopy(const QString &path, const QString &directory)
{
    // isSymLink looks at the link itself, so a regular file returns untouched.
    if (!QFileInfo(path).isSymLink())
        return;
    // Reading first means a failed read throws readFile's own error, unwrapped.
    const QByteArray bytes = readFile(path, directory);
    try {
        replaceWithDataAtomically(bytes, path);
    } catch (const FileSystemError &error) {
        throw within("无法替换 " + fileNameOf(path), error);
    }
}

bool existsForLoad(const QString &path, const QString &directory)
{
    const QFileInfo info(path);
    // exists() follows links: a link to an existing file counts, while a dangling one reaches
    // readFile, whose open fails with the target's error.
    if (info.exists())
        return true;
    if (info.isSymLink())
        readFile(path, directory); // fails, naming the missing target's error
    return false;
}

void removeStaleTemporaryFiles(const QString &directory, const QString &fileName)
{
    const QString prefix = temporaryFilePrefix(fileName);
    const QRegularExpression pattern(QLatin1Char('^') + QRegularExpression::escape(prefix)
                                     + QStringLiteral("[A-Za-z0-9]{6}$"));
    const QDir folder(directory);
    // The glob narrows the listing and the regex then demands exactly six ASCII letters or digits.
    // Links are left out, so none is followed or removed.
    const QStringList candidates =
        folder.entryList({prefix + QStringLiteral("??????")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    // A file that will not go is left for the next load; it keeps nothing from working.
    for (const QString &name : candidates) {
        if (pattern.match(name).hasMatch())
            QFile::remove(folder.filePath(name));
    }
}

void syncDirectory(const QString &directory)
{
    {
        QMutexLocker lock(&observerMutex);
        // Runs before the open, so the observer also sees attempts that fail.
        if (directorySyncObserver)
            directorySyncObserver(directory);
    }
    const QByteArray native = QFile::encodeName(directory);
    const int descriptor = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        const int error = errno;
        throw writeRefusal(error, "无法同步数据文件夹");
    }
    int result;
    do {
        result = ::fsync(descriptor);
    } while (result != 0 && errno == EINTR);
    // Saved before close can change errno; it is read only when fsync failed.
    const int syncError = errno;
    ::close(descriptor);
    // Some file systems cannot sync a folder at all; there is nothing more to be had.
    if (result != 0 && syncError != EINVAL && syncError != EROFS)
        throw writeRefusal(syncError, "无法同步数据文件夹");
}

void setFolderCreationObserverForTesting(std::function<void(const QString &folder)> observer)
{
    // Taking the lock waits for a running call of the old observer to return.
    QMutexLocker lock(&folderObserverMutex);
    folderCreationObserver = std::move(observer);
}

void setDirectorySyncObserverForTesting(std::function<void(const QString &directory)> observer)
{
    QMutexLocker lock(&observerMutex);
    directorySyncObserver = std::move(observer);
}

} // namespace quenmoss::storefiles
