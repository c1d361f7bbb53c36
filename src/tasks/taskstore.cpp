/*
 * Keeps the task list as one JSON envelope in a folder, with the file from before each save kept
 * as a previous generation. Each public call queues a job on m_executor, so reads and writes run
 * one at a time off the calling thread, and every change first requires a loaded envelope. A load
 * reads under an optional claim from m_io. A change goes through claimForChange, which reads the
 * files again when the current claim differs from the one the envelope was read under and abandons
 * the change if the contents moved. An unreadable primary file is copied aside and restored from a
 * previous generation that reads cleanly.
 */
#include "tasks/taskstore.h"

#include "base/storefiles.h"
#include "base/uuidtext.h"
#include "diagnostics/applog.h"
#include "platform/datafolder.h"
#include "tasks/storefailures.h"
#include "tasks/taskdatarules.h"
#include "tasks/taskstoreerror.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <string>

namespace quenmoss {
namespace {

using storefiles::copyFile;
using storefiles::existsForLoad;
using storefiles::makeDirectory;
using storefiles::readFile;
using storefiles::removeIfPresent;
using storefiles::removeStaleTemporaryFiles;
using storefiles::replaceLinkWithCopy;
using storefiles::syncDirectory;

const QString primaryFileName = QStringLiteral("tasks.json");
const QString previousFileName = QStringLiteral("tasks.previous.json");

// Reads, decodes and checks one tasks file; throws on anything unusable.
StoreEnvelope readEnvelope(const QString &path, const QString &directory)
{
    // Reading, decoding, the schema check and record validation can each throw, so a returned
    // envelope has passed all four.
    const QByteArray bytes = readFile(path, directory);
    StoreEnvelope envelope =
        StoreEnvelope::fromJson(json::parse(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
    // An envelope of any other schema version is refused even when it is well formed.
    if (envelope.schemaVersion != StoreEnvelope::currentSchemaVersion)
        throw TaskStoreError::unsupportedSchema(envelope.schemaVersion);
    validateTaskRecords(envelope.tasks);
    return envelope;
}

std::optional<StoreEnvelope> readUsableEnvelope(const QString &path, const QString &directory)
{
    // Any exception counts as unusable, and readFiles takes the empty result as the signal to
    // start recovery.
    try {
        return readEnvelope(path, directory);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QByteArray encode(const StoreEnvelope &envelope)
{
    const std::string text = json::dumpPretty(envelope.toJson());
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Orders ids as their upper-case text would: the RFC 4122 bytes compared in order.
bool idTextLess(const QUuid &a, const QUuid &b)
{
    // Comparing the fields in the order they appear in the text, unsigned data1, then data2 and
    // data3, then the eight data4 bytes, gives the same order as comparing the fixed-width
    // upper-case hex strings, because hex digits sort 0-9 before A-F.
    if (a.data1 != b.data1)
        return a.data1 < b.data1;
    if (a.data2 != b.data2)
        return a.data2 < b.data2;
    if (a.data3 != b.data3)
        return a.data3 < b.data3;
    return std::memcmp(a.data4, b.data4, sizeof a.data4) < 0;
}

void sortForFile(std::vector<TaskRecord> &records)
{
    // Creation time first, id text to break ties, so the same records with distinct ids are always
    // written in the same order, whatever order save received them in.
    std::stable_sort(records.begin(), records.end(), [](const TaskRecord &a, const TaskRecord &b) {
        if (a.createdAt != b.createdAt)
            return a.createdAt < b.createdAt;
        return idTextLess(a.id, b.id);
    });
}

// readFiles builds one with Date::distantPast() when no tasks file exists, and clear passes the
// real time.
StoreEnvelope emptyEnvelope(Date savedAt) { return StoreEnvelope{StoreEnvelope::currentSchemaVersion, savedAt, {}}; }

} // namespace

// The paths are fixed here from the cleaned folder path, and the folder itself is not touched
// until a job runs.
TaskStore::TaskStore(const QString &directory, TaskStoreIO io, QObject *parent)
    : QObject(parent),
      m_directory(QDir::cleanPath(directory)),
      m_primaryPath(QDir(m_directory).filePath(primaryFileName)),
      m_previousPath(QDir(m_directory).filePath(previousFileName)),
      m_io(std::move(io))
{
}

TaskStore::~TaskStore() = default;

QString TaskStore::defaultDirectory(const QString &folderName)
{
    return userDataFolder(folderName);
}

QCoro::Task<StoreLoadOutcome> TaskStore::load()
{
    return m_executor.run([this] { return loadNow(); });
}

QCoro::Task<StoreEnvelope> TaskStore::currentEnvelope()
{
    return m_executor.run([this] { return requireLoaded(); });
}

QCoro::Task<StoreEnvelope> TaskStore::save(std::vector<TaskRecord> records, Date savedAt)
{
    // saveNow and removePreviousGenerationNow log their failures themselves.
    return m_executor.run([this, records = std::move(records), savedAt]() mutable {
        return withFailuresForUser(QStringLiteral("无法保存任务"), nullptr,
                                   [&] { return saveNow(std::move(records), savedAt); });
    });
}

QCoro::Task<StoreEnvelope> TaskStore::clear(Date savedAt)
{
    return m_executor.run([this, savedAt] {
        // Unlike save, this passes store_write_failed, the event name saveNow logs itself, because
        // clearNow logs nothing of its own.
        return withFailuresForUser(QStringLiteral("无法清除任务"), "store_write_failed", [&] { return clearNow(savedAt); });
    });
}

QCoro::Task<void> TaskStore::removePreviousGeneration()
{
    return m_executor.run(
        [this] { withFailuresForUser(QStringLiteral("无法清除任务"), nullptr, [this] { removePreviousGenerationNow(); }); });
}

const StoreEnvelope &TaskStore::requireLoaded() const
{
    // Every change and currentEnvelope pass through here, so nothing is written before a load has
    // filled m_envelope.
    if (!m_envelope)
        throw TaskStoreError::notLoaded();
    return *m_envelope;
}

StoreLoadOutcome TaskStore::loadNow()
{
    // Reading needs no claim; tidying does, and is left for later without one: a
    // temporary file may be another copy's write in progress.
    m_readUnder = m_io.tryClaim();
    return readFiles(m_readUnder.has_value());
}

void TaskStore::claimForChange()
{
    // When the tenure returned here equals the one the envelope was read under, the envelope is
    // taken as current and the files are not read again.
    const std::uint64_t tenure = m_io.claim();
    if (m_readUnder == tenure)
        return;
    // Taken after the load, or again after losing it: another copy may have saved since,
    // and writing what was read then would drop what it saved.
    const StoreEnvelope seen = requireLoaded();
    readFiles(true);
    // Recorded before the comparison, so a later attempt under the same claim skips the reread
    // even after a mismatch.
    m_readUnder = tenure;
    // The reread envelope stays adopted either way. On a difference the change stops before
    // writing, so the caller can rebuild it on what the file now holds.
    if (*m_envelope != seen) {
        AppLog::info(AppLogCategory::store, "store_reread reason=changed_by_another_copy");
        throw ChangedSinceReadError();
    }
}

StoreLoadOutcome TaskStore::readFiles(bool claimed)
{
    if (claimed) {
        makeDirectory(m_directory);
        // Left by a write that was interrupted between its temporary file and the rename.
        removeStaleTemporaryFiles(m_directory, primaryFileName);
        removeStaleTemporaryFiles(m_directory, previousFileName);
    }

    // A missing tasks file is an empty list rather than an error, and nothing is written.
    if (!existsForLoad(m_primaryPath, m_directory)) {
        m_envelope = emptyEnvelope(Date::distantPast());
        AppLog::info(AppLogCategory::store, "store_load outcome=empty");
        return StoreLoadOutcome::empty();
    }

    if (auto envelope = readUsableEnvelope(m_primaryPath, m_directory)) {
        m_envelope = std::move(*envelope);
        AppLog::info(AppLogCategory::store, "store_load outcome=loaded");
        return StoreLoadOutcome::loaded();
    }

    // Keep the unusable bytes for inspection before anything replaces them.
    const QString corruptName = QStringLiteral("tasks.corrupt-%1.json").arg(uuidQString(QUuid::createUuid()));
    const QString corruptPath = QDir(m_directory).filePath(corruptName);
    // The claim is taken here even during an unclaimed load, because the copy and the repair below
    // write into the folder.
    m_io.claim();
    copyFile(m_primaryPath, corruptPath, m_directory);

    std::optional<StoreEnvelope> previous;
    // A missing previous file and an unusable one lead to the same failure.
    if (QFileInfo::exists(m_previousPath))
        previous = readUsableEnvelope(m_previousPath, m_directory);
    if (!previous) {
        AppLog::error(AppLogCategory::store, "store_recovery_failed reason=no_valid_backup");
        throw TaskStoreError::corruptStoreAndNoValidBackup();
    }

    // A linked file that did not load may be the user's own file elsewhere: the link
    // gives way in the data folder, and what it points to is never written.
    replaceLinkWithCopy(m_primaryPath, m_directory);
    // The previous generation is encoded again and written over the primary file, so the corrupt
    // bytes survive only in the copy made above.
    m_io.writeAtomically(encode(*previous), m_primaryPath);
    m_envelope = std::move(*previous);
    AppLog::error(AppLogCategory::store, QStringLiteral("store_recovered corrupt_copy=") + corruptName);
    return StoreLoadOutcome::recoveredFromPrevious(corruptPath);
}

StoreEnvelope TaskStore::saveNow(std::vector<TaskRecord> records, Date savedAt)
{
    // Validation, sorting and encoding all come before the claim, so invalid records fail without
    // touching the folder.
    requireLoaded();
    validateTaskRecords(records);
    sortForFile(records);
    StoreEnvelope envelope{StoreEnvelope::currentSchemaVersion, savedAt, std::move(records)};
    const QByteArray bytes = encode(envelope);
    try {
        claimForChange();
        makeDirectory(m_directory);
        // The file being replaced becomes the previous generation: the old previous file is
        // deleted first, then the primary file is copied over it. On the first save there is
        // nothing to keep.
        if (QFileInfo::exists(m_primaryPath)) {
            removeIfPresent(m_previousPath, m_directory);
            copyFile(m_primaryPath, m_previousPath, m_directory);
        }
        m_io.writeAtomically(bytes, m_primaryPath);
    } catch (const ChangedSinceReadError &) {
        throw;
    } catch (const std::exception &error) {
        AppLog::error(AppLogCategory::store, std::string("store_write_failed error=") + error.what());
        throw;
    }
    // m_envelope changes only after the write succeeds, so a failed save leaves the last envelope
    // in place.
    m_envelope = envelope;
    return envelope;
}

StoreEnvelope TaskStore::clearNow(Date savedAt)
{
    requireLoaded();
    StoreEnvelope envelope = emptyEnvelope(savedAt);
    const QByteArray bytes = encode(envelope);
    claimForChange();
    makeDirectory(m_directory);
    // The empty file is written before the previous generation is deleted, and the folder is
    // synced after both steps.
    m_io.writeAtomically(bytes, m_primaryPath);
    removeIfPresent(m_previousPath, m_directory);
    syncDirectory(m_directory);
    m_envelope = envelope;
    return envelope;
}

void TaskStore::removePreviousGenerationNow()
{
    // Neither the tasks file nor m_envelope is touched here, only the previous generation.
    requireLoaded();
    try {
        claimForChange();
        removeIfPresent(m_previousPath, m_directory);
        syncDirectory(m_directory);
    } catch (const ChangedSinceReadError &) {
        throw;
    } catch (const std::exception &error) {
        AppLog::error(AppLogCategory::store, std::string("store_write_failed error=") + error.what());
        throw;
    }
}

} // namespace quenmoss
