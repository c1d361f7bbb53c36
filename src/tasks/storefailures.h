#pragma once

#include "base/filesystemerror.h"
#include "diagnostics/applog.h"

#include <QString>

namespace quenmoss {

// Runs one operation of a store. A file step that the system refused reaches the caller
// as one sentence for the user, "<undone>：<reason>。"; which step failed, and the
// system's own words, go to the log as "<event> error=..." (no event: the operation
// logged them itself).
template <typename Operation>
auto withFailuresForUser(const QString &undone, const char *event, Operation &&operation) -> decltype(operation())
{
    try {
        return operation();
    } catch (const FileSystemError &error) {
        if (event)
            AppLog::error(AppLogCategory::store, std::string(event) + " error=" + error.what());
        throw FileWriteError(error.sentence(undone));
    }
}

} // namespace quenmoss
