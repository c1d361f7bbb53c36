#pragma once

#include "base/atomicwriter.h"

#include <QString>

#include <string>

namespace quenmoss {

// A file step that the system refused. what() names the step and the file with the
// system's own (English) text, for the log; the user reads the reason in Chinese, in a
// sentence of the one who asked for the step (sentence()).
class FileSystemError : public FileWriteError {
public:
    enum class Reason { readOnlyFileSystem, diskFull, noWriteAccess, noReadAccess, folderOfAnotherUser, other };

    FileSystemError(Reason reason, const std::string &detail);

    // The reason of a write, or of a read, that failed with `errorNumber`.
    static Reason writeReason(int errorNumber);
    static Reason readReason(int errorNumber);
    // A few Chinese words, without a full stop: "文件系统是只读的".
    static QString reasonText(Reason reason);

    Reason reason() const { return m_reason; }
    // "<undone>：<reason>。", for instance "无法保存任务：文件系统是只读的。"
    std::string sentence(const QString &undone) const;

private:
    Reason m_reason;
};

} // namespace quenmoss
