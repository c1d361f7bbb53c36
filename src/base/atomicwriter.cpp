#include "base/atomicwriter.h"

#include "base/filesystemerror.h"
#include "base/storefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenmoss {
namespace {

constexpr int temporaryNameAttempts = 100;
constexpr int randomSuffixLength = 6;

std::string systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)).toStdString(); }

// `step` names the file, never its folder; the system's text follows it.
[[noreturn]] void refuse(int error, const QString &step)
{
    throw FileSystemError(FileSystemError::writeReason(error), step.toStdString() + "：" + systemReason(error));
}

// Where a write through `path` lands: the end of its chain of links, as QSaveFile
// resolves it, so a file the user keeps elsewhere through a link stays there.
QString finalPathOf(const QString &path)
{
    QFileInfo info(path);
    int depth = 128;
    while (--depth > 0 && info.isSymLink())
        info.setFile(info.symLinkTarget());
    return depth > 0 ? info.filePath() : path;
}

QString randomSuffix()
{
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix;
    for (int i = 0; i < randomSuffixLength; ++i)
        suffix.append(QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]));
    return suffix;
}

bool writeAll(int descriptor, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        written += n;
    }
    return true;
}

bool syncFile(int descriptor)
{
    int result;
    do {
        result = ::fsync(descriptor);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// QSaveFile picks its own temporary name, which clean-up could not tell from a user's
// file, and QTemporaryFile always makes 0600; so the steps are done here.
void writeReplacing(const QByteArray &bytes, const QString &target, FileAccess access)
{
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    const QString replacing = QStringLiteral("无法替换 ") + info.fileName();
    const QString writing = QStringLiteral("无法写入 %1 的临时文件").arg(info.fileName());
    // As QSaveFile: a file the user made read-only is not replaced behind their back.
    if (!info.isSymLink() && info.exists() && ::access(QFile::encodeName(target).constData(), W_OK) != 0) {
        const int error = errno;
        refuse(error, replacing);
    }
    const QString prefix = QDir(folder).filePath(temporaryFilePrefix(info.fileName()));
    // The umask narrows 0666 for the user's own files; ours are set exactly below.
    const mode_t mode = access == FileAccess::ownerOnly ? 0600 : 0666;

    QByteArray temporary;
    int descriptor = -1;
    for (int attempt = 0; attempt < temporaryNameAttempts && descriptor < 0; ++attempt) {
        temporary = QFile::encodeName(prefix + randomSuffix());
        descriptor = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (descriptor < 0 && errno != EEXIST)
            break;
    }
    if (descriptor < 0) {
        const int error = errno;
        refuse(error, QStringLiteral("无法为 %1 创建临时文件").arg(info.fileName()));
    }

    auto fail = [&](int error, const QString &step) {
        if (descriptor >= 0)
            ::close(descriptor);
        ::unlink(temporary.constData());
        refuse(error, step);
    };
    if (access == FileAccess::ownerOnly && ::fchmod(descriptor, 0600) != 0)
        fail(errno, writing);
    if (!writeAll(descriptor, bytes) || !syncFile(descriptor))
        fail(errno, writing);
    const int closed = ::close(descriptor);
    descriptor = -1;
    if (closed != 0)
        fail(errno, writing);
    // rename() replaces a link at `target` itself, never what it points to.
    if (::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0)
        fail(errno, replacing);
    // Without this a power cut can undo the rename of a save already acknowledged.
    storefiles::syncDirectory(folder);
}

} // namespace

QString temporaryFilePrefix(const QString &fileName)
{
    const QString marker = QStringLiteral(".quenmoss-tmp-");
    // The whole temporary name must be a legal name too: for a long name, as much of its
    // start as fits, cut between characters.
    const qsizetype room = NAME_MAX - 1 - marker.size() - randomSuffixLength;
    QString head = fileName;
    while (!head.isEmpty() && QFile::encodeName(head).size() > room)
        head.chop(head.back().isLowSurrogate() ? 2 : 1);
    return QLatin1Char('.') + head + marker;
}

void writeDataAtomically(const QByteArray &bytes, const QString &path, FileAccess access)
{
    writeReplacing(bytes, finalPathOf(path), access);
}

void replaceWithDataAtomically(const QByteArray &bytes, const QString &path)
{
    writeReplacing(bytes, path, FileAccess::ownerOnly);
}

} // namespace quenmoss
