#pragma once

#include "base/atomicwriter.h"
#include "base/date.h"
#include "base/serialexecutor.h"
#include "tasks/storeenvelope.h"
#include "tasks/storeloadoutcome.h"
#include "tasks/taskrecord.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace quenmoss {

// Keeps the whole task list in "tasks.json" in the data folder, with the file as it
// was before the last save in "tasks.previous.json". Every operation runs on the
// store's own thread, one at a time in call order; callers await them on the main
// thread. Failures are thrown to the awaiting caller: TaskStoreError,
// TaskDataValidationError, json::JsonFormatError, FileWriteError (also for folder,
// copy and delete failures) and whatever the writer throws.
class TaskStore : public QObject {
    Q_OBJECT
public:
    explicit TaskStore(const QString &directory, TaskStoreIO io = {}, QObject *parent = nullptr);
    ~TaskStore() override;

    // The user's data folder root with `folderName` appended. The root is created when
    // missing, the named folder is not. Throws FileWriteError when neither works.
    static QString defaultDirectory(const QString &folderName);

    const QString &directory() const { return m_directory; }
    const QString &primaryPath() const { return m_primaryPath; }
    const QString &previousPath() const { return m_previousPath; }

    // Reads the tasks file. An unusable file is copied aside as
    // "tasks.corrupt-<UUID>.json" and replaced by a valid previous generation; without
    // one the load fails with TaskStoreError::corruptStoreAndNoValidBackup.
    QCoro::Task<StoreLoadOutcome> load();

    // A copy of the envelope last loaded or written; TaskStoreError::notLoaded before
    // the first successful load.
    QCoro::Task<StoreEnvelope> currentEnvelope();

    // Validates and writes the complete list (in any order; stored sorted by creation
    // time, then id text), keeping the file it replaces as the previous generation.
    // On failure the envelope stays as it was. Every change, this one and those below,
    // throws ChangedSinceReadError instead when the folder's claim is not the one the
    // envelope was read under and the file turns out to have changed: the envelope is
    // then what the file holds.
    QCoro::Task<StoreEnvelope> save(std::vector<TaskRecord> records, Date savedAt);

    // Writes an empty list and deletes the previous generation.
    QCoro::Task<StoreEnvelope> clear(Date savedAt);

    // Deletes only the previous generation, when there is one; the tasks file and the
    // envelope stay as they are. For clearing all data while the list is already
    // empty. TaskStoreError::notLoaded before the first successful load.
    QCoro::Task<void> removePreviousGeneration();

private:
    StoreLoadOutcome loadNow();
    // Reads the tasks file into the envelope; with `claimed`, also tidies and repairs.
    StoreLoadOutcome readFiles(bool claimed);
    // Every change starts here: claims the folder, and reads the file again when it may
    // have been written since it was read.
    void claimForChange();
    StoreEnvelope saveNow(std::vector<TaskRecord> records, Date savedAt);
    StoreEnvelope clearNow(Date savedAt);
    void removePreviousGenerationNow();
    const StoreEnvelope &requireLoaded() const;

    const QString m_directory;
    const QString m_primaryPath;
    const QString m_previousPath;
    const TaskStoreIO m_io;
    // Touched only by jobs on m_executor.
    std::optional<StoreEnvelope> m_envelope;
    // The claim the envelope was read or written under; none when read without one.
    std::optional<std::uint64_t> m_readUnder;
    // Last, so that it finishes the running job before the fields above go away.
    SerialExecutor m_executor;
};

} // namespace quenmoss
