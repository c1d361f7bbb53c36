#include "base/storefiles.h"

#include "base/atomicwriter.h"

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

std::string reasonOf(const QFileDevice &file, const QString &directory)
{
    QString reason = file.errorString();
    reason.replace(directory + QLatin1Char('/'), QString());
    return reason.toStdString();
}

std::string fileNameOf(const QString &path)
{
    return QFileInfo(path).fileName().toStdString();
}

QMutex observerMutex;
std::function<void(const QString &)> directorySyncObserver;
QMutex folderObserverMutex;
std::function<void(const QString &)> folderCreationObserver;

} // namespace

bool isOwnFolder(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode)
           && status.st_uid == ::geteuid();
}

void makeDirectory(const QString &directory)
{
    const QString path = QDir::cleanPath(QDir(directory).absolutePath());
    if (isOwnFolder(path))
        return;
    const QString parent = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(parent))
        throw FileWriteError("无法创建数据文件夹。");
    {
        QMutexLocker lock(&folderObserverMutex);
        if (folderCreationObserver)
            folderCreationObserver(path);
    }
    const QByteArray native = QFile::encodeName(path);
    // Only the user reads the titles of their tasks; the folders above are not ours.
    // Another thread or process may make it at the same moment: fine when it is ours.
    if (::mkdir(native.constData(), 0700) != 0 && !(errno == EEXIST && isOwnFolder(path)))
        throw FileWriteError("无法创建数据文件夹。");
}

QString resolvedPath(const QString &path)
{
    QString existing = QDir::cleanPath(QDir(path).absolutePath());
    QStringList missing;
    QString canonical;
    while ((canonical = QFileInfo(existing).canonicalFilePath()).isEmpty()) {
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            return QDir::cleanPath(QDir(path).absolutePath());
        missing.prepend(QFileInfo(existing).fileName());
        existing = parent;
    }
    for (const QString &name : std::as_const(missing))
        canonical = QDir(canonical).filePath(name);
    return canonical;
}

void removeIfPresent(const QString &path, const QString &directory)
{
    QFile file(path);
    if (file.exists() && !file.remove())
        throw FileWriteError("无法删除 " + fileNameOf(path) + "：" + reasonOf(file, directory));
}

void copyFile(const QString &from, const QString &to, const QString &directory)
{
    const QByteArray bytes = readFile(from, directory);
    try {
        writeDataAtomically(bytes, to);
    } catch (const FileWriteError &error) {
        QString reason = QString::fromStdString(error.what());
        reason.replace(directory + QLatin1Char('/'), QString());
        throw FileWriteError("无法复制 " + fileNameOf(from) + " 到 " + fileNameOf(to) + "：" + reason.toStdString());
    }
}

QByteArray readFile(const QString &path, const QString &directory)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileWriteError("无法读取 " + fileNameOf(path) + "：" + reasonOf(file, directory));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileWriteError("无法读取 " + fileNameOf(path) + "：" + reasonOf(file, directory));
    return bytes;
}

void replaceLinkWithCopy(const QString &path, const QString &directory)
{
    if (!QFileInfo(path).isSymLink())
        return;
    const QByteArray bytes = readFile(path, directory);
    try {
        replaceWithDataAtomically(bytes, path);
    } catch (const FileWriteError &error) {
        QString reason = QString::fromStdString(error.what());
        reason.replace(directory + QLatin1Char('/'), QString());
        throw FileWriteError("无法替换 " + fileNameOf(path) + "：" + reason.toStdString());
    }
}

bool existsForLoad(const QString &path, const QString &directory)
{
    const QFileInfo info(path);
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
        if (directorySyncObserver)
            directorySyncObserver(directory);
    }
    const QByteArray native = QFile::encodeName(directory);
    const int descriptor = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        throw FileWriteError("无法同步数据文件夹：" + std::string(std::strerror(errno)));
    int result;
    do {
        result = ::fsync(descriptor);
    } while (result != 0 && errno == EINTR);
    const int syncError = errno;
    ::close(descriptor);
    // Some file systems cannot sync a folder at all; there is nothing more to be had.
    if (result != 0 && syncError != EINVAL && syncError != EROFS)
        throw FileWriteError("无法同步数据文件夹：" + std::string(std::strerror(syncError)));
}

void setFolderCreationObserverForTesting(std::function<void(const QString &folder)> observer)
{
    QMutexLocker lock(&folderObserverMutex);
    folderCreationObserver = std::move(observer);
}

void setDirectorySyncObserverForTesting(std::function<void(const QString &directory)> observer)
{
    QMutexLocker lock(&observerMutex);
    directorySyncObserver = std::move(observer);
}

} // namespace quenmoss::storefiles
