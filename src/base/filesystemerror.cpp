/*
 * Maps the errno of a failed file step to a small set of reasons and turns a reason into a short
 * Chinese phrase. The detail text becomes what(), for the log, while sentence() joins the caller's
 * phrase with the reason.
 */
#include "base/filesystemerror.h"

#include <cerrno>

namespace quenmoss {

FileSystemError::FileSystemError(Reason reason, const std::string &detail)
    : FileWriteError(detail), m_reason(reason)
{
}

FileSystemError::Reason FileSystemError::writeReason(int errorNumber)
{
    switch (errorNumber) {
    case EROFS:
        return Reason::readOnlyFileSystem;
    case ENOSPC:
    // A spent disk quota reads to the user the same as a full disk.
    case EDQUOT:
        return Reason::diskFull;
    case EACCES:
    case EPERM:
        return Reason::noWriteAccess;
    default:
        return Reason::other;
    }
}

FileSystemError::Reason FileSystemError::readReason(int errorNumber)
{
    // Reads have a single named reason; any other error, EROFS or ENOSPC included, gives other.
    return errorNumber == EACCES || errorNumber == EPERM ? Reason::noReadAccess : Reason::other;
}

QString FileSystemError::reasonText(Reason reason)
{
    switch (reason) {
    case Reason::readOnlyFileSystem:
        return QStringLiteral("文件系统是只读的");
    case Reason::diskFull:
        return QStringLiteral("磁盘空间已满");
    case Reason::noWriteAccess:
        return QStringLiteral("没有写入权限");
    case Reason::noReadAccess:
        return QStringLiteral("没有读取权限");
    case Reason::folderOfAnotherUser:
        return QStringLiteral("数据文件夹属于另一个用户");
    case Reason::other:
        break;
    }
    return QStringLiteral("读写文件时出错");
}

std::string FileSystemError::sentence(const QString &undone) const
{
    return (undone + QStringLiteral("：") + reasonText(m_reason) + QStringLiteral("。")).toStdString();
}

} // namespace quenmoss
