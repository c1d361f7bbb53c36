/*
 * Exercises a task store that keeps tasks in a data folder as a primary JSON file plus one
 * previous generation. The tests cover loading, recovery from a damaged file into a quarantine
 * copy, saving with rotation, clearing, refused folder claims and file-system refusals. Before
 * each test, init makes a fresh temporary directory, sends AppLog to a local buffer and builds a
 * WriterProbe. The probe's TaskStoreIO goes into every store, so a test can count writes, fail
 * them or refuse the folder claim. Each test lays out files, makes a store, awaits its coroutine
 * operations, then checks the outcome, the folder's exact contents, the store's log lines and the
 * write count.
 */
#include "base/atomicwriter.h"
#include "base/checkedjson.h"
#include "base/filesystemerror.h"
#include "base/storefiles.h"
#include "diagnostics/applog.h"
#include "diagnostics/locallogbuffer.h"
#include "support/coroutinetest.h"
#include "support/fakefolderclaim.h"
#include "support/scratchmount.h"
#include "support/tempdir.h"
#include "tasks/taskdatavalidationerror.h"
#include "tasks/taskstore.h"
#include "tasks/taskstoreerror.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/stat.h>

using namespace quenmoss;
using quenmoss::testing::await;
using quenmoss::testing::awaitError;
using quenmoss::testing::readAll;
using quenmoss::testing::writeAll;

namespace {

// Permission bits of `path` itself, symlinks not followed (lstat). Returns 0 when the entry cannot
// be examined, so any later comparison with 0600 or 0700 fails.
mode_t modeOf(const QString &path)
{
    // Zero-initialised so no field holds garbage when lstat fails.
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits, so a
    // folder compares as plain 0700.
    return status.st_mode & 07777;
}

// 2025-05-01T08:30:00Z
constexpr Date base{1746088200};

// Builds a stable UUID whose last group is `n`, padded to twelve digits; uuid(7) gives
// 00000000-0000-4000-8000-000000000007. Padding keeps textual order equal to numeric order for the
// ids used here.
QUuid uuid(int n) { return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))); }

// An active task `n` created `createdOffset` seconds after `base`, due an hour after `base`. Its
// visual start equals its creation time. Two records made with the same `n` share an id, which the
// validation tests rely on.
TaskRecord task(int n, double createdOffset = 0)
{
    TaskRecord r;
    r.id = uuid(n);
    r.title = "任务 " + std::to_string(n);
    r.deadline = base.adding(3600);
    r.status = TaskStatus::active;
    r.createdAt = base.adding(createdOffset);
    r.visualStartAt = r.createdAt;
    return r;
}

// The bytes the store would be expected to write for `envelope`: pretty-printed JSON of its toJson
// form.
QByteArray fileBytes(const StoreEnvelope &envelope)
{
    return QByteArray::fromStdString(json::dumpPretty(envelope.toJson()));
}

// What the operation failed with; empty when it did not.
template <typename T> QString errorText(QCoro::Task<T> &&operation)
{
    // awaitError yields no value on success, which turns into an empty string here and an empty
    // QString returned.
    return QString::fromStdString(awaitError(std::move(operation)).value_or(std::string()));
}

// Schema version 1 is hard-wired, so every envelope built here is of the version the store
// accepts.
StoreEnvelope envelopeOf(std::vector<TaskRecord> records, Date savedAt = base)
{
    return StoreEnvelope{1, savedAt, std::move(records)};
}

// Parses a file back into an envelope, so tests compare content rather than bytes wherever
// formatting is not the point.
StoreEnvelope readEnvelopeFile(const QString &path)
{
    return StoreEnvelope::fromJson(json::parse(readAll(path).toStdString()));
}

// The message FakeFolderClaim reports when it refuses; tests compare store errors against it
// verbatim.
const char *const folderTaken = "无法写入数据文件夹：另一个Quenmoss正在使用它。";

// What the writer logs when the system refuses its temporary file with `error`.
std::string refusalDetail(int error)
{
    // Appends the C library's text for `error`, so the expected log line follows the system's
    // locale, just as the store's does.
    return std::string("无法为 tasks.json 创建临时文件：") + std::strerror(error);
}

// Records writes and fails them on request; called on the store's thread. `claim`
// stands for another running copy owning the folder, `refusedWith` for the system
// refusing the write with that error number.
struct WriterProbe {
    // Counts every call into the writer, failed ones included; a count of zero proves the store
    // never attempted a write.
    std::atomic<int> writes{0};
    std::atomic<bool> failing{false};
    testing::FakeFolderClaim claim{folderTaken};
    std::atomic<int> refusedWith{0};

    // Builds the IO bundle each store gets. The lambda captures `this`, so the probe must outlive
    // every store made from it.
    TaskStoreIO io()
    {
        TaskStoreIO io;
        // Checks run in a fixed order: `failing` wins over `refusedWith`, and only when neither is
        // set does the real atomic writer run against the disk.
        io.writeAtomically = [this](const QByteArray &bytes, const QString &path) {
            ++writes;
            // Read on the store's thread while tests set it on theirs; the atomics keep that
            // exchange well defined.
            if (failing)
                throw FileWriteError("磁盘已满。");
            if (const int error = refusedWith)
                throw FileSystemError(FileSystemError::writeReason(error), refusalDetail(error));
            writeDataAtomically(bytes, path);
        };
        // The claim is shared by address; toggling `claim.refusing` in a test takes effect for the
        // live store at once.
        io.folderClaim = &claim;
        return io;
    }
};

} // namespace

// One fixture per test function: init and cleanup run around each, so no files, log lines or
// writer state leak between tests.
class TestTaskStore : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_temp;
    // Receives the store's log lines through AppLog; storeLog filters them to the store category.
    std::unique_ptr<LocalLogBuffer> m_log;
    // Rebuilt in init, so write counts and failure switches start cleared in every test.
    std::unique_ptr<WriterProbe> m_writer;
    // The data folder, two levels below the temporary directory and not created by init, so tests
    // can watch the store make it.
    QString m_dir;

    QString path(const QString &name) const { return QDir(m_dir).filePath(name); }
    QString primary() const { return path("tasks.json"); }
    QString previous() const { return path("tasks.previous.json"); }

    // Each call builds an independent store on the same folder and the same probe, which is how
    // tests simulate a second start.
    std::unique_ptr<TaskStore> makeStore() { return std::make_unique<TaskStore>(m_dir, m_writer->io()); }

    // The store's log lines so far, as "LEVEL message".
    QStringList storeLog()
    {
        // Waits for the buffer to drain first, so lines logged on the store's thread have arrived
        // before they are read.
        m_log->waitForIdle();
        QStringList lines;
        for (const auto &entry : m_log->entries())
            if (entry.category == AppLogCategory::store)
                lines << QString::fromStdString(entry.level + " " + entry.message);
        return lines;
    }

    QStringList folderEntries() const
    {
        // Hidden entries are included so leftover dot-prefixed temporary files show up. Sorting by
        // name makes comparisons with literal lists stable.
        return QDir(m_dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }

    QStringList quarantineCopies() const
    {
        // Quarantine copies are recognised by name pattern only, sorted so that index 0 is stable
        // across runs.
        return QDir(m_dir).entryList({"tasks.corrupt-*.json"}, QDir::Files, QDir::Name);
    }

    // A store that has loaded `records` from an existing primary file.
    std::unique_ptr<TaskStore> loadedStore(const std::vector<TaskRecord> &records)
    {
        // The folder must exist before writeAll can place the primary file there.
        QDir().mkpath(m_dir);
        writeAll(primary(), fileBytes(envelopeOf(records)));
        auto store = makeStore();
        // The outcome is not checked; callers get a store in the loaded state with no previous
        // generation on disk.
        await(store->load());
        return store;
    }

private slots:
    void init()
    {
        m_temp = std::make_unique<QTemporaryDir>();
        // Without a usable temporary directory every later path would be meaningless, so the test
        // stops here.
        QVERIFY(m_temp->isValid());
        m_dir = QDir(m_temp->path()).filePath("data/Quenmoss");
        m_log = std::make_unique<LocalLogBuffer>(QDir(m_temp->path()).filePath("Logs/diagnostics.jsonl"));
        // AppLog now writes into this buffer; cleanup must detach it before the buffer is
        // destroyed.
        AppLog::setBufferForTesting(m_log.get());
        m_writer = std::make_unique<WriterProbe>();
    }

    void cleanup()
    {
        // Detaching before m_log.reset() means AppLog never points at a freed buffer between
        // tests.
        AppLog::setBufferForTesting(nullptr);
        m_log.reset();
        // Deleting the QTemporaryDir removes everything the test created on disk.
        m_temp.reset();
    }

    void loadInAnEmptyFolder()
    {
        auto store = makeStore();
        QCOMPARE(await(store->load()), StoreLoadOutcome::empty());
        // With nothing on disk the in-memory envelope has no tasks and a distantPast save time,
        // not the time of loading.
        QCOMPARE(await(store->currentEnvelope()), envelopeOf({}, Date::distantPast()));
        QCOMPARE(storeLog(), QStringList{"INFO store_load outcome=empty"});
        // Loading creates the data folder, including missing parents, yet writes no file into it.
        QVERIFY(QFileInfo(m_dir).isDir());
        QCOMPARE(folderEntries(), QStringList());
        QCOMPARE(m_writer->writes.load(), 0);
    }

    // A previous file is read only as a fallback for a damaged primary; with no primary the load
    // is empty and leaves the previous file alone.
    void previousAloneIsNotConsulted()
    {
        QDir().mkpath(m_dir);
        const QByteArray previousBytes = fileBytes(envelopeOf({task(1)}));
        writeAll(previous(), previousBytes);
        auto store = makeStore();
        QCOMPARE(await(store->load()), StoreLoadOutcome::empty());
        QVERIFY(await(store->currentEnvelope()).tasks.empty());
        QCOMPARE(readAll(previous()), previousBytes);
        QCOMPARE(folderEntries(), QStringList{"tasks.previous.json"});
    }

    // A sound primary loads as is: no rewrite, no rotation, no extra files, no writer calls.
    void loadsAValidFile()
    {
        QDir().mkpath(m_dir);
        const StoreEnvelope stored = envelopeOf({task(1), task(2, 5)});
        const QByteArray bytes = fileBytes(stored);
        writeAll(primary(), bytes);
        auto store = makeStore();
        QCOMPARE(await(store->load()), StoreLoadOutcome::loaded());
        QCOMPARE(await(store->currentEnvelope()), stored);
        QCOMPARE(storeLog(), QStringList{"INFO store_load outcome=loaded"});
        QCOMPARE(readAll(primary()), bytes);
        QCOMPARE(folderEntries(), QStringList{"tasks.json"});
        QCOMPARE(m_writer->writes.load(), 0);
    }

    // An unknown top-level key ("future") and a null tag are accepted. Surrounding spaces in the
    // title are kept as written.
    void readsAFileWrittenByHand()
    {
        QDir().mkpath(m_dir);
        writeAll(primary(), R"({
  "future": true,
  "savedAt": "2025-05-01T08:30:00Z",
  "schemaVersion": 1,
  "tasks": [
    {"createdAt": "2025-05-01T08:00:00Z", "deadline": "2025-05-02T09:00:00Z",
     "id": "6ba7b810-9dad-11d1-80b4-00c04fd430c8", "status": "ruined", "ruinedAt": "2025-05-02T09:00:00Z",
     "tag": null, "title": " 写周报 ", "urgency": 0, "visualStartAt": "2025-05-01T08:00:00Z"}
  ]
})");
        auto store = makeStore();
        QCOMPARE(await(store->load()), StoreLoadOutcome::loaded());
        const StoreEnvelope envelope = await(store->currentEnvelope());
        QCOMPARE(envelope.savedAt, base);
        QCOMPARE(envelope.tasks.size(), std::size_t(1));
        QCOMPARE(envelope.tasks[0].title, std::string(" 写周报 "));
        QCOMPARE(envelope.tasks[0].status, TaskStatus::ruined);
        QVERIFY(!envelope.tasks[0].tag);
    }

    // An unusable primary file is kept aside and replaced by a valid previous one.
    void recoversFromThePreviousFile_data()
    {
        QTest::addColumn<QByteArray>("primaryBytes");
        // Takes a mutator, applies it to the JSON of a valid one-task envelope and pretty-prints
        // the result, so each row differs from a sound file in one respect.
        const auto valid = [](auto change) {
            json::Json object = envelopeOf({task(1)}).toJson();
            change(object);
            return QByteArray::fromStdString(json::dumpPretty(object));
        };
        QTest::newRow("schema version 2") << valid([](json::Json &o) { o["schemaVersion"] = 2; });
        QTest::newRow("schema version 0") << valid([](json::Json &o) { o["schemaVersion"] = 0; });
        QTest::newRow("schema version as text") << valid([](json::Json &o) { o["schemaVersion"] = "1"; });
        QTest::newRow("missing savedAt") << valid([](json::Json &o) { o.erase("savedAt"); });
        QTest::newRow("missing tasks") << valid([](json::Json &o) { o.erase("tasks"); });
        // Both records get id 1, so parsing succeeds and validation fails.
        QTest::newRow("duplicate id") << fileBytes(envelopeOf({task(1), task(1, 3)}));
        QTest::newRow("dangling recall link") << valid([](json::Json &o) {
            // Points the task at an id no record in the file has.
            o["tasks"][0]["recalledFromID"] = "00000000-0000-4000-8000-000000000099";
        });
        QTest::newRow("urgency as text") << valid([](json::Json &o) { o["tasks"][0]["urgency"] = "high"; });
        // Cut off in the middle of the tasks array, so parsing fails.
        QTest::newRow("not JSON") << QByteArray("{\"schemaVersion\": 1, \"tasks\": [");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("a JSON array") << QByteArray("[]");
        // A NUL byte is no end of the document: what follows it would be lost at the next save.
        const QByteArray sound = fileBytes(envelopeOf({task(1)}));
        const QByteArray nul(1, '\0');
        QTest::newRow("NUL and text after a valid file") << sound + nul + "the rest of the file";
        QTest::newRow("NUL and bytes not UTF-8 after a valid file") << sound + nul + "\xff\xfe\x80";
        QTest::newRow("NUL before a valid file") << nul + sound;
        QTest::newRow("NUL inside a valid file") << sound.left(20) + nul + sound.mid(20);
    }
    void recoversFromThePreviousFile()
    {
        QFETCH(QByteArray, primaryBytes);
        QDir().mkpath(m_dir);
        const StoreEnvelope older = envelopeOf({task(7), task(8, 1)}, base.adding(-86400));
        const QByteArray previousBytes = fileBytes(older);
        writeAll(primary(), primaryBytes);
        writeAll(previous(), previousBytes);

        auto store = makeStore();
        const StoreLoadOutcome outcome = await(store->load());

        // Recovery is an outcome, not an error: the load succeeds and reports the quarantine
        // copy's path.
        QCOMPARE(outcome.kind, StoreLoadOutcome::Kind::recoveredFromPrevious);
        const QStringList copies = quarantineCopies();
        QCOMPARE(copies.size(), 1);
        QCOMPARE(outcome.corruptCopy, path(copies.front()));
        // Copy names are tasks.corrupt-, an upper-case hex UUID, then .json, so each failing start
        // gets a distinct name.
        QVERIFY(QRegularExpression("^tasks\\.corrupt-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.json$")
                    .match(copies.front())
                    .hasMatch());
        // The quarantine copy keeps the damaged bytes exactly, NULs and invalid UTF-8 included.
        QCOMPARE(readAll(outcome.corruptCopy), primaryBytes);
        // The primary is rewritten from the previous envelope; compared by content because the
        // restore goes through the writer.
        QCOMPARE(readEnvelopeFile(primary()), older);
        // The previous file stays byte for byte as it was, so a second failure still has the same
        // fallback.
        QCOMPARE(readAll(previous()), previousBytes);
        QCOMPARE(await(store->currentEnvelope()), older);
        // The log names only the copy's file name, not its full path.
        QCOMPARE(storeLog(), QStringList{"ERROR store_recovered corrupt_copy=" + copies.front()});
    }

    void failsWithoutAValidPreviousFile_data()
    {
        QTest::addColumn<QByteArray>("previousBytes");
        QTest::addColumn<bool>("previousExists");
        // No bytes are written in this row; `previousExists` alone decides whether the file is
        // created.
        QTest::newRow("no previous file") << QByteArray() << false;
        QTest::newRow("previous not JSON") << QByteArray("nope") << true;
        json::Json version2 = envelopeOf({task(1)}).toJson();
        version2["schemaVersion"] = 2;
        QTest::newRow("previous of version 2") << QByteArray::fromStdString(json::dumpPretty(version2)) << true;
        QTest::newRow("previous fails validation") << fileBytes(envelopeOf({task(1), task(1)})) << true;
    }
    void failsWithoutAValidPreviousFile()
    {
        QFETCH(QByteArray, previousBytes);
        QFETCH(bool, previousExists);
        QDir().mkpath(m_dir);
        // Parses as JSON but lacks savedAt and tasks, so it is damaged rather than unreadable.
        const QByteArray primaryBytes("{\"schemaVersion\": 1}");
        writeAll(primary(), primaryBytes);
        if (previousExists)
            writeAll(previous(), previousBytes);

        auto store = makeStore();
        // Fails with the no-usable-backup message rather than succeeding empty: the damaged
        // primary is never treated as no data.
        QCOMPARE(awaitError(store->load()), std::optional<std::string>("主任务文件已损坏，且没有可用备份。"));
        QCOMPARE(storeLog(), QStringList{"ERROR store_recovery_failed reason=no_valid_backup"});
        QCOMPARE(readAll(primary()), primaryBytes);
        QCOMPARE(QFileInfo::exists(previous()), previousExists);
        if (previousExists)
            QCOMPARE(readAll(previous()), previousBytes);
        // The damaged primary is quarantined even though no restore follows.
        QCOMPARE(quarantineCopies().size(), 1);
        // Nothing was restored, so the writer was never called.
        QCOMPARE(m_writer->writes.load(), 0);

        // The store stays unloaded.
        QCOMPARE(awaitError(store->save({task(1)}, base)), std::optional<std::string>("任务存储尚未加载。"));
        QCOMPARE(awaitError(store->currentEnvelope()), std::optional<std::string>("任务存储尚未加载。"));
        QCOMPARE(awaitError(store->clear(base)), std::optional<std::string>("任务存储尚未加载。"));
        QCOMPARE(readAll(primary()), primaryBytes);

        // Every failing start keeps its own copy.
        QVERIFY(awaitError(store->load()));
        const QStringList copies = quarantineCopies();
        QCOMPARE(copies.size(), 2);
        // Both copies hold the same damaged bytes; only their generated names differ.
        QCOMPARE(readAll(path(copies[0])), primaryBytes);
        QCOMPARE(readAll(path(copies[1])), primaryBytes);
    }

    // A tasks file that is a link to something outside the data folder: when its target
    // does not load (a user's notes, say), recovery puts a file of its own in the data
    // folder and never writes the target; when it loads, the user keeps the file there
    // on purpose and saves go on through the link.
    void linkedTasksFile_data()
    {
        QTest::addColumn<QByteArray>("targetBytes");
        QTest::addColumn<bool>("withPrevious");
        QTest::addColumn<QString>("outcome"); // "loaded", "recovered" or "failed"
        const QByteArray notes("Shopping: milk, bread\nCall the dentist\n");
        QTest::newRow("target does not load, valid previous") << notes << true << "recovered";
        QTest::newRow("target does not load, no previous") << notes << false << "failed";
        QTest::newRow("target loads") << fileBytes(envelopeOf({task(3)})) << true << "loaded";
    }
    void linkedTasksFile()
    {
        QFETCH(QByteArray, targetBytes);
        QFETCH(bool, withPrevious);
        QFETCH(QString, outcome);
        QDir().mkpath(m_dir);
        // The target lies outside the data folder, under the temporary directory.
        const QString elsewhere = QDir(m_temp->path()).filePath("Documents/notes.txt");
        QDir().mkpath(QFileInfo(elsewhere).absolutePath());
        writeAll(elsewhere, targetBytes);
        QVERIFY(QFile::link(elsewhere, primary()));
        const StoreEnvelope older = envelopeOf({task(7)}, base.adding(-86400));
        if (withPrevious)
            writeAll(previous(), fileBytes(older));

        auto store = makeStore();
        // The failed case checks only that the link and its target are untouched, then ends; the
        // save below needs a loaded store.
        if (outcome == "failed") {
            QVERIFY(awaitError(store->load()));
            QVERIFY(QFileInfo(primary()).isSymLink());
            QCOMPARE(readAll(elsewhere), targetBytes);
            return;
        }
        const StoreLoadOutcome loaded = await(store->load());
        if (outcome == "recovered") {
            QCOMPARE(loaded.kind, StoreLoadOutcome::Kind::recoveredFromPrevious);
            QCOMPARE(readAll(loaded.corruptCopy), targetBytes);
            // Recovery writes a regular file in place of the link instead of writing through it.
            QVERIFY(!QFileInfo(primary()).isSymLink());
            QCOMPARE(readEnvelopeFile(primary()), older);
        } else {
            QCOMPARE(loaded, StoreLoadOutcome::loaded());
        }

        await(store->save({task(1), task(2, 1)}, base.adding(60)));
        const StoreEnvelope saved = envelopeOf({task(1), task(2, 1)}, base.adding(60));
        QCOMPARE(readEnvelopeFile(primary()), saved);
        if (outcome == "recovered") {
            // After recovery the outside file is never written, even by later saves.
            QCOMPARE(readAll(elsewhere), targetBytes);
            // The save rotated the restored primary, so the previous file now holds the day-old
            // envelope.
            QCOMPARE(readEnvelopeFile(previous()), older);
        } else {
            QVERIFY(QFileInfo(primary()).isSymLink());
            // When the linked target loaded, saves keep the link and write the new content into
            // the target.
            QCOMPARE(readEnvelopeFile(elsewhere), saved);
        }
        // No temporary, previous or other file is left beside the target; it remains the only
        // entry in its folder.
        QCOMPARE(QDir(QFileInfo(elsewhere).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"notes.txt"});
    }

    // Task titles are private: the folder the store makes and every file it writes are
    // the user's alone, whatever the umask.
    void filesAreTheUsersAlone()
    {
        // Umask 022 alone would give 0755 folders and 0644 files, so the 0700 and 0600 checks
        // below show the store sets modes itself.
        const mode_t saved = ::umask(022);
        // Restores the umask even when a failing QCOMPARE returns early.
        const auto restore = qScopeGuard([saved] { ::umask(saved); });
        auto store = makeStore();
        await(store->load());
        await(store->save({task(1)}, base));
        // A second save makes sure tasks.previous.json exists for the mode check.
        await(store->save({task(1), task(2, 1)}, base.adding(60)));
        writeAll(primary(), "garbage"); // by hand, with the umask's mode
        auto again = makeStore();
        // The hand-written garbage forces a recovery, which adds a quarantine copy and rewrites
        // tasks.json.
        QCOMPARE(await(again->load()).kind, StoreLoadOutcome::Kind::recoveredFromPrevious);

        QCOMPARE(modeOf(m_dir), mode_t(0700));
        QCOMPARE(quarantineCopies().size(), 1);
        // The hand-written primary had mode 0644; its quarantine copy and the restored primary
        // must both come out 0600.
        for (const QString &name : QStringList{"tasks.json", "tasks.previous.json", quarantineCopies().front()})
            QVERIFY2(modeOf(path(name)) == 0600, qPrintable(name + " " + QString::number(modeOf(path(name)), 8)));
    }

    // The stored rules ask for the number 1, which 1.0 is.
    void wholeFloatNumbersLoad()
    {
        QDir().mkpath(m_dir);
        json::Json object = envelopeOf({task(1)}).toJson();
        // 1.0 and 2.0 are whole numbers stored as floats; the reader must accept them where
        // integers are expected.
        object["schemaVersion"] = 1.0;
        object["tasks"][0]["urgency"] = 2.0;
        writeAll(primary(), QByteArray::fromStdString(json::dumpPretty(object)));
        auto store = makeStore();
        QCOMPARE(await(store->load()), StoreLoadOutcome::loaded());
        TaskRecord expected = task(1);
        // The stored urgency 2 reads back as Urgency::high.
        expected.urgency = Urgency::high;
        QCOMPARE(await(store->currentEnvelope()), envelopeOf({expected}));
        QCOMPARE(quarantineCopies(), QStringList());
    }

    // Loaded as a missing file, every save would then fail on the link for good.
    void danglingLinkIsReportedAsTheReadError()
    {
        QDir().mkpath(m_dir);
        // The link target inside the folder does not exist, so reading the primary fails.
        QVERIFY(QFile::link(path("moved-away.json"), primary()));
        auto store = makeStore();
        const auto failure = awaitError(store->load());
        QVERIFY(failure.has_value());
        // The error text begins with the read-failure prefix for tasks.json; the system detail
        // after it is not compared.
        QVERIFY2(QString::fromStdString(*failure).startsWith("无法读取 tasks.json："), failure->c_str());
        QCOMPARE(awaitError(store->currentEnvelope()), std::optional<std::string>("任务存储尚未加载。"));
        // A read failure is not damage: nothing is quarantined and the link stays in place.
        QCOMPARE(quarantineCopies(), QStringList());
        QVERIFY(QFileInfo(primary()).isSymLink());
        QCOMPARE(m_writer->writes.load(), 0);
    }

    // A write killed between its temporary file and the rename leaves
    // ".tasks.json.quenmoss-tmp-XXXXXX"; the user's own files beside it stay, also those
    // that look like what other programs leave.
    void loadRemovesOurStaleTemporaryFiles()
    {
        QDir().mkpath(m_dir);
        writeAll(primary(), fileBytes(envelopeOf({task(1)})));
        // Both files follow the stale pattern: a leading dot, a tasks file name, the temporary
        // marker, then a six-character suffix.
        const QStringList stale{".tasks.json.quenmoss-tmp-Qx7Lm2", ".tasks.previous.json.quenmoss-tmp-000000"};
        // Near misses that must survive: no leading dot, another base name, a four-character
        // suffix, an extra extension, or just a similar plain name.
        const QStringList kept{"tasks.json.backup",
                               "tasks.json.Qx7Lm2",
                               "tasks.previous.json.000000",
                               "tasks.json.backup1",
                               "tasks.json.old",
                               ".tasks.json.quenmoss-tmp-Qx7Lm2.txt",
                               ".tasks.json.quenmoss-tmp-Qx7L",
                               "tasks.json.quenmoss-tmp-Qx7Lm2",
                               ".garden.json.quenmoss-tmp-Qx7Lm2"};
        for (const QString &name : stale + kept)
            writeAll(path(name), "left over");
        auto store = makeStore();
        QCOMPARE(await(store->load()), StoreLoadOutcome::loaded());
        QStringList expected = kept;
        expected << "tasks.json";
        expected.sort();
        // Afterwards the folder holds exactly the kept names plus tasks.json; both stale files are
        // gone.
        QCOMPARE(folderEntries(), expected);
    }

    // A save is acknowledged only once a power cut can no longer undo it: the folder is
    // synced after the previous copy is in place and again after the new file's rename.
    void savesReachTheDiskInOrder()
    {
        auto store = loadedStore({task(1)});
        const QByteArray before = readAll(primary());
        // What both files held at the moment the data folder was synced.
        struct Seen {
            QString folder;
            QByteArray primary;
            QByteArray previous;
        };
        // Shared pointers and a mutex, because the observer is copied by value and may run on the
        // store's thread while the test thread reads the results.
        auto seen = std::make_shared<std::vector<Seen>>();
        auto lock = std::make_shared<QMutex>();
        const QString primaryPath = primary();
        const QString previousPath = previous();
        const QString folderPath = m_dir;
        // The diagnostics log syncs its own folder meanwhile; only ours counts here.
        storefiles::setDirectorySyncObserverForTesting([=](const QString &folder) {
            // Syncs of other folders, such as the diagnostics log's, are ignored.
            if (folder != folderPath)
                return;
            QMutexLocker locked(lock.get());
            seen->push_back({folder, readAll(primaryPath), readAll(previousPath)});
        });
        // Unregisters the observer on every exit path, so no later test is observed with captures
        // that no longer exist.
        const auto clearObserver = qScopeGuard([] { storefiles::setDirectorySyncObserverForTesting({}); });

        await(store->save({task(1), task(2, 1)}, base.adding(60)));
        const QByteArray after = readAll(primary());

        // Taken before reading `seen` so no observer call can append meanwhile.
        QMutexLocker locked(lock.get());
        QVERIFY(!seen->empty());
        // Some sync must see the old bytes in both files: the previous copy is durable before the
        // primary is replaced.
        QVERIFY2(std::any_of(seen->begin(), seen->end(),
                             [&](const Seen &at) { return at.previous == before && at.primary == before; }),
                 "no sync after the previous copy");
        // The last sync sees the new primary with the old previous, so the rename is durable by
        // the time save returns.
        QCOMPARE(seen->back().primary, after);
        QCOMPARE(seen->back().previous, before);
    }

    // A failure while quarantining ends the load without the recovery log lines.
    void failedQuarantineCopyFailsTheLoadUnlogged()
    {
        // A folder in place of the tasks file can be neither read nor copied.
        QDir().mkpath(primary());
        auto store = makeStore();
        QVERIFY(awaitError(store->load()));
        // Not even a recovery-failed line: the store logs nothing at all for this failure.
        QCOMPARE(storeLog(), QStringList());
        QCOMPARE(quarantineCopies(), QStringList());
        QCOMPARE(awaitError(store->currentEnvelope()), std::optional<std::string>("任务存储尚未加载。"));
    }

    // Quarantine succeeds but writing the restored primary fails; the load fails with the writer's
    // own message and nothing is logged.
    void failedRestoreWriteFailsTheLoadUnlogged()
    {
        QDir().mkpath(m_dir);
        writeAll(primary(), "garbage");
        const QByteArray previousBytes = fileBytes(envelopeOf({task(1)}));
        writeAll(previous(), previousBytes);
        m_writer->failing = true;
        auto store = makeStore();
        QCOMPARE(awaitError(store->load()), std::optional<std::string>("磁盘已满。"));
        QCOMPARE(storeLog(), QStringList());
        // The damaged primary stays in place when the restore write fails.
        QCOMPARE(readAll(primary()), QByteArray("garbage"));
        QCOMPARE(awaitError(store->currentEnvelope()), std::optional<std::string>("任务存储尚未加载。"));
    }

    void uncreatableFolderFailsTheLoadUnlogged()
    {
        // A regular file named data sits where a parent of the data folder should be, so creating
        // the folder fails.
        writeAll(QDir(m_temp->path()).filePath("data"), "a file where the folder should be");
        auto store = makeStore();
        QVERIFY(awaitError(store->load()));
        QCOMPARE(storeLog(), QStringList());
    }

    void saveBeforeLoadTouchesNothing()
    {
        auto store = makeStore();
        QCOMPARE(awaitError(store->save({task(1)}, base)), std::optional<std::string>("任务存储尚未加载。"));
        // An unloaded store refuses before creating the data folder.
        QVERIFY(!QFileInfo::exists(m_dir));
        QCOMPARE(awaitError(store->removePreviousGeneration()), std::optional<std::string>("任务存储尚未加载。"));
    }

    void invalidListIsRefusedBeforeAnyFile()
    {
        auto store = loadedStore({task(1)});
        // A second save makes the previous file exist, so the check below covers both files.
        await(store->save({task(1), task(2)}, base.adding(10)));
        const QByteArray primaryBefore = readAll(primary());
        const QByteArray previousBefore = readAll(previous());
        const StoreEnvelope envelopeBefore = await(store->currentEnvelope());

        try {
            // Task 3 appears twice; the error comes out of await as a thrown
            // TaskDataValidationError.
            await(store->save({task(3), task(3, 1)}, base.adding(20)));
            QFAIL("expected a validation error");
        } catch (const TaskDataValidationError &error) {
            // The error names the duplicated id.
            QCOMPARE(error, TaskDataValidationError::duplicateID(uuid(3)));
        }
        QCOMPARE(readAll(primary()), primaryBefore);
        QCOMPARE(readAll(previous()), previousBefore);
        QCOMPARE(await(store->currentEnvelope()), envelopeBefore);
        // Only the load's line appears: a validation refusal is not logged as a write failure, and
        // successful saves log nothing.
        QCOMPARE(storeLog(), QStringList{"INFO store_load outcome=loaded"});
    }

    // With no primary on disk there is nothing to rotate, so the first save creates only
    // tasks.json.
    void firstSaveAfterEmptyLoadMakesNoPreviousFile()
    {
        auto store = makeStore();
        await(store->load());
        const StoreEnvelope saved = await(store->save({task(1)}, base));
        // The returned envelope carries the given save time and records; it equals what was
        // written and what is held in memory.
        QCOMPARE(saved, envelopeOf({task(1)}));
        QCOMPARE(folderEntries(), QStringList{"tasks.json"});
        QCOMPARE(readEnvelopeFile(primary()), saved);
        QCOMPARE(await(store->currentEnvelope()), saved);
    }

    // Each save moves the prior primary's exact bytes to the previous file. One generation is
    // kept, and the second save's previous replaces the first's.
    void saveKeepsThePriorFileAsPrevious()
    {
        auto store = makeStore();
        await(store->load());
        await(store->save({task(1)}, base));
        const QByteArray first = readAll(primary());
        await(store->save({task(1), task(2, 1)}, base.adding(60)));
        QCOMPARE(readAll(previous()), first);
        const QByteArray second = readAll(primary());
        await(store->save({task(2, 1)}, base.adding(120)));
        QCOMPARE(readAll(previous()), second);
        QCOMPARE(readEnvelopeFile(primary()), envelopeOf({task(2, 1)}, base.adding(120)));
        QCOMPARE(folderEntries(), (QStringList{"tasks.json", "tasks.previous.json"}));
        // Three successful saves add no log lines.
        QCOMPARE(storeLog(), QStringList{"INFO store_load outcome=empty"});
    }

    void writesRecordsInFileOrder()
    {
        auto store = makeStore();
        await(store->load());
        // Same creation time for 3, 10 and 2: ordered by id text.
        const std::vector<TaskRecord> given{task(5, 9), task(3, 1), task(10, 1), task(2, 1), task(4, -5)};
        // The 0.75-second fraction shows how the file's savedAt is written.
        const StoreEnvelope saved = await(store->save(given, base.adding(0.75)));
        QStringList order;
        for (const auto &record : readEnvelopeFile(primary()).tasks)
            order << QString::fromStdString(record.title);
        QCOMPARE(order, (QStringList{"任务 4", "任务 2", "任务 3", "任务 10", "任务 5"}));
        // The returned envelope uses the file's record order, not the order given.
        QCOMPARE(saved.tasks, readEnvelopeFile(primary()).tasks);

        const json::Json file = json::parse(readAll(primary()).toStdString());
        // The file keeps savedAt to the second: base plus 0.75 seconds is written as base's
        // whole-second time.
        QCOMPARE(file.at("savedAt").get<std::string>(), std::string("2025-05-01T08:30:00Z"));
        QCOMPARE(file.at("schemaVersion").get<int>(), 1);
        // In memory the fraction stays until the next load.
        QCOMPARE(await(store->currentEnvelope()).savedAt, base.adding(0.75));
    }

    void fileIsPrettyWithSortedKeys()
    {
        auto store = makeStore();
        await(store->load());
        TaskRecord record = task(1);
        // A tag is set so that the tag key is written and takes part in the order check.
        record.tag = TaskTag::work;
        await(store->save({record}, base));
        const QString text = QString::fromUtf8(readAll(primary()));
        QVERIFY(text.contains('\n'));
        // Top-level keys come first, then a record's keys, each group in alphabetical order.
        const QStringList order{"\"savedAt\"", "\"schemaVersion\"", "\"tasks\"", "\"createdAt\"", "\"deadline\"",
                                "\"id\"", "\"status\"", "\"tag\"", "\"title\"", "\"urgency\"", "\"visualStartAt\""};
        qsizetype at = 0;
        for (const QString &key : order) {
            // Each key is searched from where the last one was found, so finding every key in turn
            // proves the order.
            const qsizetype found = text.indexOf(key, at);
            // Strictly greater: the first key must come after the opening brace, and no two keys
            // may be found at one place.
            QVERIFY2(found > at, qPrintable(key));
            at = found;
        }
        // Ids are written as lower-case hyphenated text in quotes.
        QVERIFY(text.contains("\"00000000-0000-4000-8000-000000000001\""));
    }

    void failingWriterLeavesStateUnchanged()
    {
        // The loaded store has a primary file but no previous one, so any previous file below
        // comes from this save.
        auto store = loadedStore({task(1)});
        const QByteArray before = readAll(primary());
        const StoreEnvelope envelopeBefore = await(store->currentEnvelope());
        m_writer->failing = true;

        QCOMPARE(awaitError(store->save({task(1), task(2)}, base.adding(60))), std::optional<std::string>("磁盘已满。"));
        QCOMPARE(await(store->currentEnvelope()), envelopeBefore);
        QCOMPARE(readAll(primary()), before);
        // The previous file already holds the old primary: rotation ran before the failed write
        // and is not undone, and the primary is unchanged.
        QCOMPARE(readAll(previous()), before);
        // The log line carries the writer's message as given.
        QCOMPARE(storeLog(), (QStringList{"INFO store_load outcome=loaded", "ERROR store_write_failed error=磁盘已满。"}));

        // The next save goes through normally.
        m_writer->failing = false;
        await(store->save({task(1), task(3)}, base.adding(120)));
        QCOMPARE(readEnvelopeFile(primary()), envelopeOf({task(1), task(3)}, base.adding(120)));
    }

    void failingRotationIsLoggedAndLeavesStateUnchanged()
    {
        auto store = loadedStore({task(1)});
        const QByteArray before = readAll(primary());
        // A non-empty folder in place of the previous file cannot be deleted.
        QDir().mkpath(QDir(previous()).filePath("blocker"));

        const auto error = awaitError(store->save({task(2)}, base));
        // EISDIR has no reason of its own, so the user sees the general file-error wording.
        QCOMPARE(error, std::optional<std::string>("无法保存任务：读写文件时出错。"));
        QCOMPARE(storeLog().size(), 2);
        // The log names the failing step and the system's text for EISDIR.
        QCOMPARE(storeLog().last(), QString::fromStdString("ERROR store_write_failed error=无法删除 tasks.previous.json："
                                                           + std::string(std::strerror(EISDIR))));
        // Only the file's name appears in the log, never the temporary directory's path.
        QVERIFY2(!storeLog().last().contains(m_temp->path()), qPrintable(storeLog().last()));
        QCOMPARE(readAll(primary()), before);
        QCOMPARE(await(store->currentEnvelope()), envelopeOf({task(1)}));
        // The write is never reached: rotation fails first.
        QCOMPARE(m_writer->writes.load(), 0);
    }

    void clearEmptiesTheFileAndDropsPrevious()
    {
        auto store = loadedStore({task(1)});
        // A save makes a previous file exist so clear has one to remove.
        await(store->save({task(1), task(2)}, base.adding(10)));
        QVERIFY(QFileInfo::exists(previous()));
        const StoreEnvelope cleared = await(store->clear(base.adding(30)));
        // Clearing is an empty task list saved at the given time.
        QCOMPARE(cleared, envelopeOf({}, base.adding(30)));
        QCOMPARE(readEnvelopeFile(primary()), cleared);
        QCOMPARE(await(store->currentEnvelope()), cleared);
        // Clear removes the previous generation too; only tasks.json remains.
        QCOMPARE(folderEntries(), QStringList{"tasks.json"});
        QCOMPARE(storeLog(), QStringList{"INFO store_load outcome=loaded"});
    }

    // When clearing's write fails, the previous file is not removed either, and the in-memory
    // tasks stay.
    void failedClearWriteKeepsEverything()
    {
        auto store = loadedStore({task(1)});
        await(store->save({task(1), task(2)}, base.adding(10)));
        const QByteArray primaryBefore = readAll(primary());
        const QByteArray previousBefore = readAll(previous());
        m_writer->failing = true;
        QCOMPARE(awaitError(store->clear(base.adding(30))), std::optional<std::string>("磁盘已满。"));
        QCOMPARE(readAll(primary()), primaryBefore);
        QCOMPARE(readAll(previous()), previousBefore);
        // The two tasks from before the failed clear are still held in memory.
        QCOMPARE(await(store->currentEnvelope()).tasks.size(), std::size_t(2));
    }

    // Another running copy owns the folder: nothing in it changes, the store keeps what
    // it had and says why; once the folder is ours again, saving works.
    void aRefusedClaimChangesNothing_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("save") << "save";
        QTest::newRow("clear") << "clear";
        QTest::newRow("remove previous generation") << "remove previous";
    }
    void aRefusedClaimChangesNothing()
    {
        QFETCH(QString, operation);
        auto store = loadedStore({task(1)});
        await(store->save({task(1), task(2)}, base.adding(60)));
        // A snapshot of the whole folder; comparing it later proves nothing was created, changed
        // or removed.
        const auto contents = testing::folderContents(m_dir);
        QVERIFY(contents.contains("tasks.previous.json"));
        const StoreEnvelope envelopeBefore = await(store->currentEnvelope());
        // From here every claim attempt fails, as if another copy held the folder.
        m_writer->claim.refusing = true;

        std::optional<std::string> error;
        if (operation == "save")
            error = awaitError(store->save({task(3)}, base.adding(120)));
        else if (operation == "clear")
            error = awaitError(store->clear(base.adding(120)));
        else
            error = awaitError(store->removePreviousGeneration());
        // Each of the three operations reports the claim's own message.
        QCOMPARE(error, std::optional<std::string>(folderTaken));
        QCOMPARE(testing::folderContents(m_dir), contents);
        QCOMPARE(await(store->currentEnvelope()), envelopeBefore);

        // The refusal leaves nothing behind; saving works once the claim is given.
        m_writer->claim.refusing = false;
        await(store->save({task(4)}, base.adding(180)));
        QCOMPARE(readEnvelopeFile(primary()), envelopeOf({task(4)}, base.adding(180)));
    }

    // Loading reads without the folder; it tidies and repairs nothing there without it.
    void loadWithoutTheFolderOnlyReads_data()
    {
        QTest::addColumn<bool>("damaged");
        QTest::newRow("sound file with a leftover temporary file") << false;
        QTest::newRow("damaged file with a previous generation") << true;
    }
    void loadWithoutTheFolderOnlyReads()
    {
        QFETCH(bool, damaged);
        QDir().mkpath(m_dir);
        // The previous file and a leftover temporary file are present in both rows, so the only
        // difference is whether the primary needs repair.
        writeAll(primary(), damaged ? QByteArray("garbage") : fileBytes(envelopeOf({task(1)})));
        writeAll(previous(), fileBytes(envelopeOf({task(2)})));
        // Named like a stale temporary file, which a claimed load would delete.
        writeAll(path(".tasks.json.quenmoss-tmp-Qx7Lm2"), "maybe another copy's write");
        const auto contents = testing::folderContents(m_dir);
        m_writer->claim.refusing = true;
        auto store = makeStore();
        if (damaged) {
            // A damaged primary would need a quarantine copy and a restore, so without the claim
            // the load fails with the claim's message.
            QCOMPARE(awaitError(store->load()), std::optional<std::string>(folderTaken));
        } else {
            // A sound file loads without the claim; only the cleanup of leftovers is skipped.
            QCOMPARE(await(store->load()).kind, StoreLoadOutcome::Kind::loaded);
            QCOMPARE(await(store->currentEnvelope()), envelopeOf({task(1)}));
        }
        // Neither the leftover temporary file nor the previous file is touched.
        QCOMPARE(testing::folderContents(m_dir), contents);
        QCOMPARE(m_writer->writes.load(), 0);
    }

    void removePreviousGenerationLeavesTheTasksFile()
    {
        // An empty list is enough; the point is the previous file made by the save that follows.
        auto store = loadedStore({});
        await(store->save({}, base.adding(10)));
        QVERIFY(QFileInfo::exists(previous()));
        const QByteArray primaryBefore = readAll(primary());
        const StoreEnvelope envelopeBefore = await(store->currentEnvelope());

        await(store->removePreviousGeneration());
        QVERIFY(!QFileInfo::exists(previous()));
        QCOMPARE(readAll(primary()), primaryBefore);
        QCOMPARE(await(store->currentEnvelope()), envelopeBefore);
        // Nothing to delete is fine too.
        await(store->removePreviousGeneration());
        QCOMPARE(folderEntries(), QStringList{"tasks.json"});
        QCOMPARE(storeLog(), QStringList{"INFO store_load outcome=loaded"});
    }

    void failedRemovePreviousGenerationIsLogged()
    {
        auto store = loadedStore({});
        // A non-empty folder at the previous file's path makes the removal fail.
        QDir().mkpath(QDir(previous()).filePath("blocker"));
        const auto error = awaitError(store->removePreviousGeneration());
        // Removal reports with the clearing prefix and the general file-error reason.
        QCOMPARE(error, std::optional<std::string>("无法清除任务：读写文件时出错。"));
        QCOMPARE(storeLog().last(), QString::fromStdString("ERROR store_write_failed error=无法删除 tasks.previous.json："
                                                           + std::string(std::strerror(EISDIR))));
    }

    // The writer is refused by the system: the user reads what was not saved and why, in
    // Chinese; the step and the system's own words go to the log only.
    void aRefusedWriteIsToldInChinese_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("reason");
        // Each row pairs a system error number with the reason sentence the user should see.
        // Related errors share one: ENOSPC and EDQUOT, EACCES and EPERM.
        QTest::newRow("read-only file system") << EROFS << "文件系统是只读的";
        QTest::newRow("disk full") << ENOSPC << "磁盘空间已满";
        QTest::newRow("quota used up") << EDQUOT << "磁盘空间已满";
        QTest::newRow("no access") << EACCES << "没有写入权限";
        QTest::newRow("not permitted") << EPERM << "没有写入权限";
        // EIO falls back to the general file-error reason.
        QTest::newRow("input/output error") << EIO << "读写文件时出错";
    }
    void aRefusedWriteIsToldInChinese()
    {
        QFETCH(int, error);
        QFETCH(QString, reason);
        auto store = loadedStore({task(1)});
        const StoreEnvelope before = await(store->currentEnvelope());
        const QString logged = QString::fromStdString("ERROR store_write_failed error=" + refusalDetail(error));
        // Every writer call now throws a FileSystemError built from this error number.
        m_writer->refusedWith = error;

        // A save reports with the saving prefix, the mapped reason and a full stop.
        QCOMPARE(errorText(store->save({task(1), task(2)}, base.adding(60))), "无法保存任务：" + reason + "。");
        // The log keeps the writer's detail, including the system's text, not the user sentence.
        QCOMPARE(storeLog().last(), logged);
        // Clear uses the clearing prefix with the same reason.
        QCOMPARE(errorText(store->clear(base.adding(90))), "无法清除任务：" + reason + "。");
        QCOMPARE(storeLog().last(), logged);
        // Neither refused operation changed the tasks held in memory.
        QCOMPARE(await(store->currentEnvelope()), before);

        m_writer->refusedWith = 0;
        await(store->save({task(1), task(2)}, base.adding(120)));
        QCOMPARE(readEnvelopeFile(primary()), envelopeOf({task(1), task(2)}, base.adding(120)));
    }

    // The file system refuses a save at one of its steps: the same kind of sentence for
    // the user, the step in the log; the tasks stay as they were, and the first save once
    // the folder can be written again goes through.
    void aSaveRefusedByTheFileSystemIsToldInChinese_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("step");
        // When systemError is 0, the log line is not checked for system text.
        QTest::addColumn<int>("systemError"); // 0: the refusal is ours
        const QString readOnly = QStringLiteral("文件系统是只读的");
        // The step column is the wording the log line must begin with, followed by a colon.
        QTest::newRow("data folder gone, read-only") << "missing" << readOnly << "无法创建数据文件夹" << EROFS;
        // The folder exists and is empty, so the first step to be refused is creating the
        // temporary file.
        QTest::newRow("first save, read-only") << "empty" << readOnly << "无法为 tasks.json 创建临时文件" << EROFS;
        QTest::newRow("copy to the previous generation, read-only")
            << "primary" << readOnly << "无法复制 tasks.json 到 tasks.previous.json" << EROFS;
        QTest::newRow("delete of the previous generation, read-only")
            << "both" << readOnly << "无法删除 tasks.previous.json" << EROFS;
        // A small file system is filled up, so the temporary file's data cannot be written.
        QTest::newRow("first save, disk full") << "full" << "磁盘空间已满" << "无法写入 tasks.json 的临时文件" << ENOSPC;
        // The store itself refuses a folder owned by someone else; no system error is involved.
        QTest::newRow("data folder of another user")
            << "foreign" << "数据文件夹属于另一个用户" << "无法使用数据文件夹" << 0;
    }
    void aSaveRefusedByTheFileSystemIsToldInChinese()
    {
        QFETCH(QString, folder);
        QFETCH(QString, reason);
        QFETCH(QString, step);
        QFETCH(int, systemError);
        // Bind and tmpfs mounts and chown need root; other users skip.
        if (::geteuid() != 0)
            QSKIP("mounting and handing a folder to another user need root");
        // The data folder's parent is the mount point, so the data folder itself can be removed or
        // recreated under a read-only mount.
        const QString mountPoint = QFileInfo(m_dir).absolutePath();
        QVERIFY(QDir().mkpath(mountPoint));
        QString whyNot;
        std::unique_ptr<testing::ScratchMount> mount;
        // The 64 KiB tmpfs is mounted before the store is made, so the data folder is created on
        // it by load.
        if (folder == "full" && !(mount = testing::ScratchMount::tmpfs(mountPoint, 64 * 1024, &whyNot)))
            QSKIP(qPrintable(whyNot));
        auto store = makeStore();
        await(store->load());
        if (folder == "primary" || folder == "both")
            await(store->save({task(1)}, base));
        if (folder == "both")
            await(store->save({task(1), task(2)}, base.adding(10)));
        const StoreEnvelope before = await(store->currentEnvelope());

        // The folder is removed after loading, so the save must recreate it and is refused.
        if (folder == "missing")
            QVERIFY(QDir(m_dir).removeRecursively());
        if (folder == "full") {
            QVERIFY(testing::fillFileSystem(mountPoint));
        } else if (folder == "foreign") {
            // Hands the data folder to another user id, the foreign-owner case.
            QVERIFY(::chown(QFile::encodeName(m_dir).constData(), 65534, 65534) == 0);
        } else if (!(mount = testing::ScratchMount::readOnlyBind(mountPoint, mountPoint, &whyNot))) {
            QSKIP(qPrintable(whyNot));
        }
        // Snapshot taken after the refusal is set up; the failed save must leave it exactly as is.
        const auto contents = testing::folderContents(m_dir);

        QCOMPARE(errorText(store->save({task(1), task(3)}, base.adding(60))), "无法保存任务：" + reason + "。");
        const QString logged = storeLog().last();
        // The log line starts with the failing step's wording followed by a colon.
        QVERIFY2(logged.startsWith("ERROR store_write_failed error=" + step + "："), qPrintable(logged));
        if (systemError != 0)
            QVERIFY2(logged.endsWith(QString::fromLocal8Bit(std::strerror(systemError))), qPrintable(logged));
        QCOMPARE(testing::folderContents(m_dir), contents);
        QCOMPARE(await(store->currentEnvelope()), before);

        // Each case is undone its own way: delete the filler file, give the folder back to root,
        // or unmount.
        if (folder == "full")
            QVERIFY(QFile::remove(QDir(mountPoint).filePath("filler")));
        else if (folder == "foreign")
            QVERIFY(::chown(QFile::encodeName(m_dir).constData(), 0, 0) == 0);
        else
            mount.reset();
        // The first save after the undo goes through without any other step.
        await(store->save({task(1), task(3)}, base.adding(120)));
        QCOMPARE(readEnvelopeFile(primary()), envelopeOf({task(1), task(3)}, base.adding(120)));
    }

    void operationsRunInCallOrder()
    {
        auto store = makeStore();
        // Not awaited one by one: each must still see the one before it.
        auto load = store->load();
        auto first = store->save({task(1)}, base);
        auto second = store->save({task(1), task(2)}, base.adding(1));
        auto current = store->currentEnvelope();
        QCOMPARE(await(std::move(load)), StoreLoadOutcome::empty());
        await(std::move(first));
        await(std::move(second));
        QCOMPARE(await(std::move(current)), envelopeOf({task(1), task(2)}, base.adding(1)));
        // The second save rotated the first save's file into the previous generation.
        QCOMPARE(readEnvelopeFile(previous()), envelopeOf({task(1)}));
    }

    void defaultDirectoryFollowsTheDataHome()
    {
        // Saved so the environment can be restored; a null result means the variable was unset.
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        const QString home = QDir(m_temp->path()).filePath("xdg/share");
        qputenv("XDG_DATA_HOME", home.toUtf8());
        // The app id is joined onto the data home from the environment.
        const QString folder = TaskStore::defaultDirectory("com.fennorth.Quenmoss");
        // Restored right after the call and before any check, so a failing comparison cannot leave
        // the variable changed for later tests.
        if (saved.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", saved);
        QCOMPARE(folder, QDir(home).filePath("com.fennorth.Quenmoss"));
        // The data home did not exist before the call; it exists afterwards, while the app's own
        // folder under it is not created.
        QVERIFY(QFileInfo(home).isDir());
        QVERIFY(!QFileInfo::exists(folder));
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestTaskStore)
#include "tst_taskstore.moc"
