#pragma once

#include "base/atomicwriter.h"
#include "base/clock.h"
#include "base/date.h"
#include "base/serialexecutor.h"
#include "garden/gardenstate.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace quenmoss {

// What a successful load of the garden file found.
struct GardenLoadOutcome {
    enum class Kind { resetForSchemaUpgrade, recoveredFromPrevious, resetAfterCorruption, empty, loaded };

    Kind kind = Kind::loaded;
    // Only for resetForSchemaUpgrade: the version the file held (always 1).
    int64_t from = 0;
    // Only for recoveredFromPrevious and resetAfterCorruption: the path of the copy the
    // unusable file was kept under ("garden.corrupt-<UUID>.json" in the data folder).
    QString corruptCopy;

    static GardenLoadOutcome resetForSchemaUpgrade(int64_t from) { return {Kind::resetForSchemaUpgrade, from, {}}; }
    static GardenLoadOutcome recoveredFromPrevious(const QString &corruptCopy)
    {
        return {Kind::recoveredFromPrevious, 0, corruptCopy};
    }
    static GardenLoadOutcome resetAfterCorruption(const QString &corruptCopy)
    {
        return {Kind::resetAfterCorruption, 0, corruptCopy};
    }
    static GardenLoadOutcome empty() { return {Kind::empty, 0, {}}; }
    static GardenLoadOutcome loaded() { return {Kind::loaded, 0, {}}; }

    friend bool operator==(const GardenLoadOutcome &, const GardenLoadOutcome &) = default;
};

// Keeps the garden in "garden.json" in the data folder, with the file as it was before
// the last save in "garden.previous.json". An unreadable or invalid file is copied
// aside and replaced by a valid previous generation or else by an empty garden, so a
// damaged file never keeps the garden from starting. Every operation runs on the
// store's own thread, one at a time in call order; callers await them on the main
// thread. Failures reach the awaiting caller: GardenStoreError,
// GardenStateValidationError, json::JsonFormatError, FileWriteError (also for folder,
// read, copy and delete failures) and whatever the writer throws.
class GardenStore : public QObject {
    Q_OBJECT
public:
    // The clock dates the empty garden that replaces an unusable or outdated file.
    explicit GardenStore(const QString &directory, GardenStoreIO io = {}, const Clock &clock = SystemClock::shared(),
                         QObject *parent = nullptr);
    ~GardenStore() override;

    const QString &directory() const { return m_directory; }
    const QString &primaryPath() const { return m_primaryPath; }
    const QString &previousPath() const { return m_previousPath; }

    QCoro::Task<GardenLoadOutcome> load();

    // A copy of the state last loaded or written; GardenStoreError::notLoaded before
    // the first successful load.
    QCoro::Task<GardenState> currentState();

    // Validates and writes `state`, keeping the file it replaces as the previous
    // generation. On failure the stored state stays as it was. This and reset throw
    // ChangedSinceReadError instead when the folder's claim is not the one the state was
    // read under and the file turns out to have changed: the stored state is then what
    // the file holds.
    QCoro::Task<void> save(GardenState state);

    // Writes an empty garden saved at `at` and deletes the previous generation.
    QCoro::Task<void> reset(Date at);

private:
    GardenLoadOutcome loadNow();
    // Reads the garden file into the state; with `claimed`, also tidies and repairs.
    GardenLoadOutcome readFiles(bool claimed);
    // Every change starts here: claims the folder, and reads the file again when it may
    // have been written since it was read.
    void claimForChange();
    void saveNow(GardenState state);
    void resetNow(Date at);
    // Replaces the primary file and deletes the previous generation; neither validates
    // nor adopts `state`.
    void writeWithoutHistory(const GardenState &state);
    QString quarantinePrimary();
    const GardenState &requireLoaded() const;

    const QString m_directory;
    const QString m_primaryPath;
    const QString m_previousPath;
    const GardenStoreIO m_io;
    const Clock &m_clock;
    // Touched only by jobs on m_executor.
    std::optional<GardenState> m_state;
    // The claim the state was read or written under; none when read without one.
    std::optional<std::uint64_t> m_readUnder;
    // Last, so that it finishes the running job before the fields above go away.
    SerialExecutor m_executor;
};

} // namespace quenmoss
