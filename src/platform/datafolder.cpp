#include "platform/datafolder.h"

#include "base/storefiles.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace quenmoss {

namespace {

const char *const locationUnavailable = "无法找到或创建数据文件夹。";
const char *const unusableName = "临时数据文件夹的名称无效。";
const char *const recoveryRefused = "临时数据文件夹不安全，已拒绝使用。";

} // namespace

QString userDataFolder(const QString &folderName)
{
    const QString location = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (location.isEmpty() || !QDir().mkpath(location))
        throw DataFolderError(locationUnavailable);
    const QString path = QDir(location).filePath(folderName);
    // Earlier versions made the folder readable by every local user.
    keepFolderPrivate(path);
    // A folder the user moved elsewhere and linked here is used where it lies: what we
    // make and lock in the data folder is checked to be a folder of ours, never a link.
    return storefiles::resolvedPath(path);
}

void keepFolderPrivate(const QString &path)
{
    // Only a real folder of ours is narrowed: through a link the user put somewhere else by hand.
    if (!storefiles::isOwnFolder(path))
        return;
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(native.constData(), &status) == 0 && (status.st_mode & 077) != 0)
        ::chmod(native.constData(), status.st_mode & 0700);
}

QString recoveryDataFolder() { return privateTemporaryFolder(QString::fromLatin1(recoveryFolderName)); }

QString privateTemporaryFolder(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QChar(0)))
        throw DataFolderError(unusableName);
    const QString path = QDir(QDir::tempPath()).filePath(name);
    const QByteArray native = QFile::encodeName(path);

    // mkdir either creates the folder with our mode or fails; it never follows a link.
    if (::mkdir(native.constData(), 0700) == 0) {
        // The umask may have narrowed the mode further, never widened it; set it exactly.
        ::chmod(native.constData(), 0700);
        return path;
    }
    if (errno != EEXIST)
        throw DataFolderError(locationUnavailable);

    struct stat status {};
    if (::lstat(native.constData(), &status) != 0)
        throw DataFolderError(locationUnavailable);
    if (!storefiles::isOwnFolder(path))
        throw DataFolderError(recoveryRefused);
    if ((status.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        throw DataFolderError(recoveryRefused);
    return path;
}

QString defaultDataFolder()
{
    try {
        return userDataFolder();
    } catch (const DataFolderError &) {
        return recoveryDataFolder();
    }
}

} // namespace quenmoss
