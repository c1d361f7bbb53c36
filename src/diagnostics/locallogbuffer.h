#pragma once

#include "base/date.h"
#include "base/serialexecutor.h"
#include "diagnostics/applogentry.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QMutex>
#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace quenmoss {

// Keeps the newest log entries in memory and the last days of them in
// "diagnostics.jsonl", one compact JSON entry per line. All file work runs one job at a
// time on a thread of its own; every failure there is dropped, since logging must
// never fail or wait.
//
// An append costs the same however long the file is: the whole file is read and
// rewritten only at the first append and whenever the oldest entry the file can hold
// has left the retention window, so that after every append the file holds exactly
// the entries within the window.
class LocalLogBuffer {
public:
    static constexpr std::size_t memoryCapacity = 200;
    static constexpr double defaultRetentionInterval = 604800; // seven days

    // No path: the default file. Touches no file.
    explicit LocalLogBuffer(std::optional<QString> logPath = std::nullopt,
                            double retentionInterval = defaultRetentionInterval);
    // Finishes every queued write first, as finishForQuit() does.
    ~LocalLogBuffer();
    LocalLogBuffer(const LocalLogBuffer &) = delete;
    LocalLogBuffer &operator=(const LocalLogBuffer &) = delete;

    // The buffer of the process, created on first use with the default file.
    static LocalLogBuffer &shared();

    // "Logs/diagnostics.jsonl" in the default data folder; empty when no folder can be
    // had, in which case entries stay in memory only.
    static QString defaultLogPath();

    QString logPath() const { return m_logPath; }
    double retentionInterval() const { return m_retentionInterval; }

    // Queues the entry: kept in memory, appended to the file, then older lines pruned.
    // Returns at once; callable from any thread; never throws.
    void append(AppLogEntry entry) noexcept;

    // One pretty-printed JSON array (sorted keys) of the entries from the file and
    // memory stamped at or after `since`, each id once, oldest first. Runs after every
    // append queued before it.
    QCoro::Task<QByteArray> exportSince(Date since);

    // The entries in memory, in order of arrival.
    std::vector<AppLogEntry> entries() const;

    // Blocks until every queued append and export has run (tests).
    void waitForIdle();

    // Called on the log's thread with each folder about to be made; empty by default.
    static void setFolderCreationObserverForTesting(std::function<void(const QString &folder)> observer);

    // For quitting: stops a running prune (the file is left as it was, to be pruned at
    // the next launch), writes the queued lines and returns; later appends still write
    // their lines but prune nothing.
    void finishForQuit();

private:
    void appendNow(const AppLogEntry &entry);
    // Whether the line reached the file.
    bool appendLine(const AppLogEntry &entry);
    void prune(Date now);
    // Rewrites the file without the entries before `cutoff` and without the lines that do
    // not decode; false when the file was left as it was because it could not be read or
    // the buffer is quitting.
    bool rewriteFile(Date cutoff);
    QByteArray exportNow(Date since) const;
    // The decodable entries of the file, or nothing when it cannot be read.
    std::optional<std::vector<AppLogEntry>> readFileEntries() const;

    QString m_logPath;
    double m_retentionInterval;
    mutable QMutex m_mutex; // guards m_entries
    std::deque<AppLogEntry> m_entries;
    std::atomic<bool> m_quitting{false};
    // Touched only on m_executor. Whether the file has been rewritten (or found
    // unchanged) in this run, and the oldest entry it can hold since; until then, and
    // after a rewrite that failed, the next prune reads the whole file.
    bool m_fileKnown = false;
    bool m_cleanedUp = false;
    bool m_permissionsChecked = false;
    Date m_oldestInFile{std::numeric_limits<double>::infinity()};
    // After a failed rewrite, entries stamped before this do not try again.
    Date m_nextRewriteAttempt = Date::distantPast();
    SerialExecutor m_executor;
};

} // namespace quenmoss
