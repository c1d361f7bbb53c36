/*
 * Exercises GardenStore on its own: loading garden.json, recovering from garden.previous.json or
 * resetting when it is damaged, quarantining damaged files as garden.corrupt-<UUID>.json, rotating
 * the previous generation on each save, resets, and behaviour when writes fail, the file system is
 * read-only or another copy owns the folder. Stores are built over temporary folders, often with a
 * VirtualTime so that gardens created by a load carry a known date, and with IO whose writer
 * counts or fails. Load must come before save, reset and currentState; the tests compare bytes on
 * disk, quarantine copies and write counts with what each call returns.
 */
#include "base/storefiles.h"
#include "base/uuidtext.h"
#include "base/virtualtime.h"
#include "diagnostics/applog.h"
#include "diagnostics/locallogbuffer.h"
#include "garden/gardenstatevalidationerror.h"
#include "garden/gardenservice.h"
#include "garden/gardenstore.h"
#include "garden/gardenstoreerror.h"
#include "support/coroutinetest.h"
#include "support/fakefolderclaim.h"
#include "support/scratchmount.h"
#include "support/tempdir.h"
#include "tasks/taskinputs.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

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

// Lets GardenLoadOutcome::Kind be used as a QTest data column.
Q_DECLARE_METATYPE(GardenLoadOutcome::Kind)

namespace {

// Gardens created by a load (after corruption or a schema upgrade) are dated with this time.
const Date loadTime{1'760'000'000.0};

// A garden that is not the empty one, so that restoring it is visible.
GardenState sampleState(int64_t completions)
{
    GardenState state = GardenState::empty(Date{1'750'000'000.0});
    state.totalCompletions = completions;
    state.cells[3].density = 7;
    state.cells[3].lastWateredAt = Date{1'749'999'000.0};
    state.flowers.push_back(FlowerSpecimen{
        .id = QUuid::fromString(QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427")),
        .speciesID = FlowerSpeciesID{"daisy"},
        .rarity = FlowerRarity::common,
        .cellIndex = 3,
        .anchorInCell = 0.25,
        .appearanceSeed = 18446744073709551615ULL,
        .obtainedAt = Date{1'749'999'000.0},
        .catalogVersion = 1,
    });
    state.pityState.completionsWithoutRareOrBetter = 4;
    return state;
}

QByteArray bytesOf(const GardenState &state)
{
    const std::string text = state.encoded();
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Rewrites only schemaVersion in the sample's JSON; rows show 1 triggers an upgrade reset, 0 and 3
// are refused, and the sample's own version loads.
QByteArray withSchemaVersion(int64_t version)
{
    json::Json object = sampleState(2).toJson();
    object["schemaVersion"] = version;
    const std::string text = json::dumpPretty(object);
    return QByteArray(text.data(), qsizetype(text.size()));
}

QByteArray withWholeFloatVersion()
{
    json::Json object = sampleState(2).toJson();
    // The version as the float 2.0; the row using it expects the file to load unchanged.
    object["schemaVersion"] = 2.0;
    const std::string text = json::dumpPretty(object);
    return QByteArray(text.data(), qsizetype(text.size()));
}

// The sample garden with the first value of `key` written as `text`.
QByteArray withFirstValueWritten(const QByteArray &key, const QByteArray &text)
{
    QByteArray bytes = bytesOf(sampleState(2));
    const QByteArray prefix = "\"" + key + "\": ";
    const qsizetype start = bytes.indexOf(prefix) + prefix.size();
    qsizetype end = start;
    while (end < bytes.size() && bytes.at(end) >= '0' && bytes.at(end) <= '9')
        ++end;
    return bytes.replace(start, end - start, text);
}

// A sound garden with an unknown key nested `levels` deep.
QByteArray withNestedExtra(int levels)
{
    const QByteArray garden = bytesOf(sampleState(2));
    // Builds {"extra": [[...]], followed by the garden's own keys after its opening brace; with
    // levels = 2 the start reads {"extra": [[]],. The rows use 20, which loads, and 40, which is
    // refused.
    return "{\"extra\": " + QByteArray(levels, '[') + QByteArray(levels, ']') + "," + garden.mid(garden.indexOf('{') + 1);
}

QByteArray withCellCount(size_t count)
{
    GardenState state = sampleState(2);
    // Resizing adds default cells or drops cells; the rows use 127 and 130 cells, and both are
    // treated as damage.
    state.cells.resize(count);
    return bytesOf(state);
}

QByteArray withoutKey(const char *key)
{
    json::Json object = sampleState(2).toJson();
    // Removes one top-level key; a missing savedAt is treated as damage.
    object.erase(key);
    const std::string text = json::dumpPretty(object);
    return QByteArray(text.data(), qsizetype(text.size()));
}

// How a file in the fixture starts out.
enum class FileSetup { absent, directory, bytes, danglingLink };
// What the primary file holds after the load.
enum class PrimaryAfter { unchanged, previousReencoded, emptyGardenNow, absent };

// Unlike the service fixture's writer, this one checks failing first, so failed attempts are not
// counted.
struct Writer {
    std::atomic<int> writes{0};
    std::atomic<bool> failing{false};
};

// Every write either throws the disk-full text or counts and writes atomically; nothing reaches
// the disk when it throws.
GardenStoreIO countingIO(const std::shared_ptr<Writer> &writer)
{
    return GardenStoreIO{[writer](const QByteArray &bytes, const QString &path) {
        if (writer->failing)
            throw FileWriteError("磁盘已满");
        ++writer->writes;
        writeDataAtomically(bytes, path);
    }};
}

// The refusal a FakeFolderClaim built with it reports, and the error the tests expect back from
// the store.
const char *const folderTaken = "无法写入数据文件夹：另一个Quenmoss正在使用它。";

// Writes normally, asking `claim` first.
GardenStoreIO claimingIO(testing::FakeFolderClaim &claim)
{
    GardenStoreIO io;
    io.folderClaim = &claim;
    return io;
}

QStringList quarantineCopies(const QString &directory)
{
    // Only regular files whose names match the quarantine pattern, sorted by name.
    return QDir(directory).entryList({QStringLiteral("garden.corrupt-*.json")}, QDir::Files, QDir::Name);
}

} // namespace

Q_DECLARE_METATYPE(FileSetup)
Q_DECLARE_METATYPE(PrimaryAfter)

class TestGardenStore : public QObject {
    Q_OBJECT

private slots:
    void loadRecovers_data();
    void loadRecovers();
    void schemaUpgradeKeepsTheOldFileAside();
    void everyCorruptLoadKeepsItsOwnCopy();
    void saveAndResetNeedALoad_data();
    void saveAndResetNeedALoad();
    void saveRotatesThePreviousGeneration();
    void saveRefusesAnInvalidStateUntouched();
    void failedWriteKeepsTheLoadedState();
    void resetWritesAnEmptyGardenAndDropsThePrevious();
    void failedResetKeepsTheLoadedState();
    void aRefusedWriteIsToldInChinese_data();
    void aRefusedWriteIsToldInChinese();
    void awaitedValuesCannotBeBracedAggregates();
    void loadRemovesOurStaleTemporaryFiles();
    void savesReachTheDiskInOrder();
    void linkedGardenFile_data();
    void linkedGardenFile();
    void filesAreTheUsersAlone();
    void aRefusedClaimChangesNothing_data();
    void aRefusedClaimChangesNothing();
    void loadWithoutTheFolderOnlyReads_data();
    void loadWithoutTheFolderOnlyReads();
};

void TestGardenStore::loadRecovers_data()
{
    QTest::addColumn<FileSetup>("primarySetup");
    QTest::addColumn<QByteArray>("primary");
    QTest::addColumn<QByteArray>("previous");
    QTest::addColumn<GardenLoadOutcome::Kind>("outcome");
    QTest::addColumn<PrimaryAfter>("primaryAfter");
    QTest::addColumn<int>("copies");
    QTest::addColumn<QString>("error");

    const QByteArray valid = bytesOf(sampleState(5));
    const QByteArray previous = bytesOf(sampleState(9));
    const QByteArray none;
    using Kind = GardenLoadOutcome::Kind;

    // No primary: the load yields an empty garden without writing, and the previous file is
    // neither read into the state nor changed.
    QTest::newRow("no primary, previous ignored")
        << FileSetup::absent << none << previous << Kind::empty << PrimaryAfter::absent << 0 << QString();
    QTest::newRow("valid primary") << FileSetup::bytes << valid << previous << Kind::loaded << PrimaryAfter::unchanged
                                   << 0 << QString();
    // A damaged primary with a sound previous: the damaged bytes are quarantined, and the previous
    // garden is re-encoded into the primary with one write.
    QTest::newRow("not JSON, valid previous") << FileSetup::bytes << QByteArray("{ not json") << previous
                                              << Kind::recoveredFromPrevious << PrimaryAfter::previousReencoded << 1
                                              << QString();
    QTest::newRow("127 cells, valid previous") << FileSetup::bytes << withCellCount(127) << previous
                                               << Kind::recoveredFromPrevious << PrimaryAfter::previousReencoded << 1
                                               << QString();
    QTest::newRow("missing savedAt, valid previous") << FileSetup::bytes << withoutKey("savedAt") << previous
                                                     << Kind::recoveredFromPrevious << PrimaryAfter::previousReencoded
                                                     << 1 << QString();
    QTest::newRow("version as text, valid previous")
        << FileSetup::bytes << QByteArray(R"({"schemaVersion": "2"})") << previous << Kind::recoveredFromPrevious
        << PrimaryAfter::previousReencoded << 1 << QString();
    // With no previous generation, or one that is damaged too, the load writes an empty garden
    // dated loadTime.
    QTest::newRow("127 cells, no previous") << FileSetup::bytes << withCellCount(127) << none
                                            << Kind::resetAfterCorruption << PrimaryAfter::emptyGardenNow << 1
                                            << QString();
    QTest::newRow("not JSON, previous invalid too")
        << FileSetup::bytes << QByteArray("garbage") << withCellCount(130) << Kind::resetAfterCorruption
        << PrimaryAfter::emptyGardenNow << 1 << QString();
    // A zero-length file is damage, not a missing file.
    QTest::newRow("empty file, no previous") << FileSetup::bytes << QByteArray("") << none
                                             << Kind::resetAfterCorruption << PrimaryAfter::emptyGardenNow << 1
                                             << QString();
    // Unsupported versions fail the load with a message naming the version, and the files stay as
    // they were with no quarantine copy.
    QTest::newRow("version 3 is refused") << FileSetup::bytes << withSchemaVersion(3) << previous << Kind::loaded
                                          << PrimaryAfter::unchanged << 0 << QStringLiteral("不支持花园数据版本 3。");
    QTest::newRow("version 0 is refused") << FileSetup::bytes << withSchemaVersion(0) << previous << Kind::loaded
                                          << PrimaryAfter::unchanged << 0 << QStringLiteral("不支持花园数据版本 0。");
    // A directory in place of garden.json cannot be read; the load fails instead of treating it as
    // damage.
    QTest::newRow("unreadable primary") << FileSetup::directory << none << previous << Kind::loaded
                                        << PrimaryAfter::unchanged << 0 << QStringLiteral("无法读取");
    // Loaded as a missing file, every later save would fail on the link.
    QTest::newRow("dangling link as primary") << FileSetup::danglingLink << none << previous << Kind::loaded
                                              << PrimaryAfter::unchanged << 0 << QStringLiteral("无法读取 garden.json");
    QTest::newRow("version written as 2.0") << FileSetup::bytes << withWholeFloatVersion() << previous << Kind::loaded
                                            << PrimaryAfter::unchanged << 0 << QString();
    // Read through a double, 12345678901234567891 would come back as 12345678901234567168.
    QTest::newRow("grass seed written as a float, valid previous")
        << FileSetup::bytes << withFirstValueWritten("styleSeed", "12345678901234567891.0") << previous
        << Kind::recoveredFromPrevious << PrimaryAfter::previousReencoded << 1 << QString();
    // A float where an integer seed belongs is damage even when its value is whole.
    QTest::newRow("flower seed written as a float, no previous")
        << FileSetup::bytes << withFirstValueWritten("appearanceSeed", "5.0") << none
        << Kind::resetAfterCorruption << PrimaryAfter::emptyGardenNow << 1 << QString();
    // A seed beyond the int64 range but within uint64, written as an integer, loads exactly.
    QTest::newRow("seed written with all its digits") << FileSetup::bytes
                                                      << withFirstValueWritten("styleSeed", "12345678901234567891")
                                                      << previous << Kind::loaded << PrimaryAfter::unchanged << 0
                                                      << QString();
    QTest::newRow("nesting within the bound") << FileSetup::bytes << withNestedExtra(20) << previous << Kind::loaded
                                              << PrimaryAfter::unchanged << 0 << QString();
    QTest::newRow("nesting beyond the bound, valid previous")
        << FileSetup::bytes << withNestedExtra(40) << previous << Kind::recoveredFromPrevious
        << PrimaryAfter::previousReencoded << 1 << QString();
    // A NUL byte is no end of the document: what follows it would be lost at the next save.
    const QByteArray nul(1, '\0');
    // Bytes after the NUL make the file damaged, even though what precedes the NUL is a sound
    // garden.
    QTest::newRow("NUL and text after a valid file, valid previous")
        << FileSetup::bytes << valid + nul + "the rest of the file" << previous << Kind::recoveredFromPrevious
        << PrimaryAfter::previousReencoded << 1 << QString();
    QTest::newRow("NUL and bytes not UTF-8 after a valid file, no previous")
        << FileSetup::bytes << valid + nul + "\xff\xfe\x80" << none << Kind::resetAfterCorruption
        << PrimaryAfter::emptyGardenNow << 1 << QString();
    // A NUL at the start or in the middle is damage as well.
    QTest::newRow("NUL before a valid file, valid previous")
        << FileSetup::bytes << nul + valid << previous << Kind::recoveredFromPrevious
        << PrimaryAfter::previousReencoded << 1 << QString();
    QTest::newRow("NUL inside a valid file, valid previous")
        << FileSetup::bytes << valid.left(20) + nul + valid.mid(20) << previous << Kind::recoveredFromPrevious
        << PrimaryAfter::previousReencoded << 1 << QString();
}

void TestGardenStore::loadRecovers()
{
    QFETCH(FileSetup, primarySetup);
    QFETCH(QByteArray, primary);
    QFETCH(QByteArray, previous);
    QFETCH(GardenLoadOutcome::Kind, outcome);
    QFETCH(PrimaryAfter, primaryAfter);
    QFETCH(int, copies);
    QFETCH(QString, error);

    // The store's folder, data, is a subfolder of the temporary one, created below so that the
    // files can be placed.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    VirtualTime time(loadTime);
    auto writer = std::make_shared<Writer>();
    GardenStore store(dir.filePath(QStringLiteral("data")), countingIO(writer), time);

    QVERIFY(QDir().mkpath(store.directory()));
    if (primarySetup == FileSetup::bytes)
        QVERIFY(writeAll(store.primaryPath(), primary));
    else if (primarySetup == FileSetup::directory)
        QVERIFY(QDir().mkpath(store.primaryPath()));
    else if (primarySetup == FileSetup::danglingLink)
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone.json")), store.primaryPath()));
    // none is a null QByteArray, which means no previous file; an empty-but-present file comes
    // from QByteArray("") instead, which is not null.
    if (!previous.isNull())
        QVERIFY(writeAll(store.previousPath(), previous));

    // A failed load leaves the store unloaded (currentState gives the not-loaded error), writes
    // nothing, quarantines nothing and leaves both files as they were.
    if (!error.isEmpty()) {
        const auto failure = awaitError(store.load());
        QVERIFY(failure.has_value());
        // Only a prefix is compared, since the rest of the message may carry the system's own
        // error text.
        QVERIFY2(QString::fromStdString(*failure).startsWith(error), failure->c_str());
        QCOMPARE(awaitError(store.currentState()), std::optional<std::string>("花园存储尚未加载。"));
        QCOMPARE(writer->writes.load(), 0);
        QCOMPARE(quarantineCopies(store.directory()), QStringList());
        if (primarySetup == FileSetup::bytes)
            QCOMPARE(readAll(store.primaryPath()), primary);
        QCOMPARE(readAll(store.previousPath()), previous);
        return;
    }

    const GardenLoadOutcome result = await(store.load());
    QCOMPARE(result.kind, outcome);
    const GardenState state = await(store.currentState());

    // The previous generation is never written by a load.
    QCOMPARE(readAll(store.previousPath()), previous);

    const QStringList corrupt = quarantineCopies(store.directory());
    QCOMPARE(corrupt.size(), copies);
    if (copies == 1) {
        QCOMPARE(result.corruptCopy, QDir(store.directory()).filePath(corrupt.first()));
        // "garden.corrupt-" is 15 characters long, so mid(15, 36) takes the 36-character UUID,
        // which must parse and be upper case.
        const QString uuid = corrupt.first().mid(15, 36);
        QVERIFY(parseUuidText(uuid.toStdString()).has_value());
        QCOMPARE(uuid, uuid.toUpper());
        // The quarantine copy holds the damaged bytes exactly, so nothing the user had is lost.
        QCOMPARE(readAll(result.corruptCopy), primary);
    } else {
        QVERIFY(result.corruptCopy.isEmpty());
    }

    switch (primaryAfter) {
    case PrimaryAfter::absent:
        QVERIFY(!QFileInfo::exists(store.primaryPath()));
        // A missing file yields the empty garden dated distantPast, not loadTime, since nothing is
        // written.
        QCOMPARE(state, GardenState::empty(Date::distantPast()));
        QCOMPARE(writer->writes.load(), 0);
        break;
    case PrimaryAfter::unchanged:
        QCOMPARE(readAll(store.primaryPath()), primary);
        QCOMPARE(state, GardenState::decoded(primary.toStdString()));
        QCOMPARE(writer->writes.load(), 0);
        break;
    case PrimaryAfter::previousReencoded:
        // Recovery re-encodes the previous garden rather than copying its bytes, so the primary
        // equals the encoding of sampleState(9).
        QCOMPARE(state, sampleState(9));
        QCOMPARE(readAll(store.primaryPath()), bytesOf(sampleState(9)));
        QCOMPARE(writer->writes.load(), 1);
        break;
    case PrimaryAfter::emptyGardenNow:
        QCOMPARE(state, GardenState::empty(loadTime));
        QCOMPARE(readAll(store.primaryPath()), bytesOf(GardenState::empty(loadTime)));
        QCOMPARE(writer->writes.load(), 1);
        break;
    }
}

void TestGardenStore::schemaUpgradeKeepsTheOldFileAside()
{
    QTemporaryDir dir;
    VirtualTime time(loadTime);
    GardenStore store(dir.path(), {}, time);
    const QByteArray old = withSchemaVersion(1);
    QVERIFY(writeAll(store.primaryPath(), old));
    QVERIFY(writeAll(store.previousPath(), bytesOf(sampleState(9))));

    // A file of schema version 1 is not migrated: the load reports an upgrade reset from version
    // 1.
    QCOMPARE(await(store.load()), GardenLoadOutcome::resetForSchemaUpgrade(1));

    QCOMPARE(await(store.currentState()), GardenState::empty(loadTime));
    QCOMPARE(readAll(store.primaryPath()), bytesOf(GardenState::empty(loadTime)));
    // Unlike recovery from damage, the upgrade also deletes the previous generation, and the old
    // file is kept as a quarantine copy.
    QVERIFY(!QFileInfo::exists(store.previousPath()));
    const QStringList corrupt = quarantineCopies(store.directory());
    QCOMPARE(corrupt.size(), 1);
    QCOMPARE(readAll(QDir(store.directory()).filePath(corrupt.first())), old);
}

void TestGardenStore::everyCorruptLoadKeepsItsOwnCopy()
{
    QTemporaryDir dir;
    VirtualTime time(loadTime);
    GardenStore first(dir.path(), {}, time);
    QVERIFY(writeAll(first.primaryPath(), "broken"));
    QCOMPARE(await(first.load()).kind, GardenLoadOutcome::Kind::resetAfterCorruption);

    // A second store over the same folder meets a new damaged file; its copy must not overwrite
    // the first.
    GardenStore second(dir.path(), {}, time);
    QVERIFY(writeAll(second.primaryPath(), "broken again"));
    const auto outcome = await(second.load());
    QCOMPARE(outcome.kind, GardenLoadOutcome::Kind::resetAfterCorruption);

    const QStringList corrupt = quarantineCopies(dir.path());
    QCOMPARE(corrupt.size(), 2);
    // The two copies get different names, and the outcome points at the second one's copy.
    QVERIFY(corrupt.first() != corrupt.last());
    QCOMPARE(readAll(outcome.corruptCopy), QByteArray("broken again"));
}

void TestGardenStore::saveAndResetNeedALoad_data()
{
    QTest::addColumn<bool>("reset");
    QTest::newRow("save") << false;
    QTest::newRow("reset") << true;
}

void TestGardenStore::saveAndResetNeedALoad()
{
    QFETCH(bool, reset);
    QTemporaryDir dir;
    auto writer = std::make_shared<Writer>();
    GardenStore store(dir.filePath(QStringLiteral("data")), countingIO(writer));

    // Save and reset before any load fail with the not-loaded message, write nothing and do not
    // even create the folder.
    const auto error = reset ? awaitError(store.reset(loadTime)) : awaitError(store.save(sampleState(1)));
    QCOMPARE(error, std::optional<std::string>("花园存储尚未加载。"));
    QCOMPARE(writer->writes.load(), 0);
    QVERIFY(!QFileInfo::exists(store.directory()));
}

void TestGardenStore::saveRotatesThePreviousGeneration()
{
    QTemporaryDir dir;
    GardenStore store(dir.filePath(QStringLiteral("data")));
    // The folder does not exist yet, so the load reports an empty garden.
    QCOMPARE(await(store.load()), GardenLoadOutcome::empty());

    await(store.save(sampleState(1)));
    QCOMPARE(readAll(store.primaryPath()), bytesOf(sampleState(1)));
    // The first save finds no primary to rotate, so no previous file appears.
    QVERIFY(!QFileInfo::exists(store.previousPath()));

    // Saved out of band, so the rotation must copy the file rather than re-encode.
    const QByteArray handEdited = bytesOf(sampleState(1)) + "\n";
    QVERIFY(writeAll(store.primaryPath(), handEdited));
    await(store.save(sampleState(2)));
    // The previous generation holds the bytes on disk, trailing newline included, not a
    // re-encoding of the state the store had in memory.
    QCOMPARE(readAll(store.previousPath()), handEdited);
    QCOMPARE(readAll(store.primaryPath()), bytesOf(sampleState(2)));
    QCOMPARE(await(store.currentState()), sampleState(2));

    await(store.save(sampleState(3)));
    // The next save rotates the bytes the last save wrote.
    QCOMPARE(readAll(store.previousPath()), bytesOf(sampleState(2)));
}

void TestGardenStore::saveRefusesAnInvalidStateUntouched()
{
    QTemporaryDir dir;
    auto writer = std::make_shared<Writer>();
    GardenStore store(dir.path(), countingIO(writer));
    QVERIFY(writeAll(store.primaryPath(), bytesOf(sampleState(1))));
    QCOMPARE(await(store.load()), GardenLoadOutcome::loaded());

    GardenState tooMany = sampleState(2);
    // Seventeen events, one more than the store accepts.
    for (int i = 0; i < 17; ++i) {
        PendingGardenEvent event;
        event.taskID = QUuid::createUuid();
        event.landingPositions = {0.5};
        tooMany.pendingEvents.push_back(event);
    }
    // The store validates before touching the disk: no write, no rotation into a previous file,
    // the primary and the loaded state unchanged.
    QCOMPARE(awaitError(store.save(tooMany)), std::optional<std::string>("花园待提交事件过多：17。"));

    QCOMPARE(writer->writes.load(), 0);
    QVERIFY(!QFileInfo::exists(store.previousPath()));
    QCOMPARE(readAll(store.primaryPath()), bytesOf(sampleState(1)));
    QCOMPARE(await(store.currentState()), sampleState(1));
}

void TestGardenStore::failedWriteKeepsTheLoadedState()
{
    QTemporaryDir dir;
    auto writer = std::make_shared<Writer>();
    GardenStore store(dir.path(), countingIO(writer));
    QVERIFY(writeAll(store.primaryPath(), bytesOf(sampleState(1))));
    await(store.load());

    // Every attempt now throws before writing.
    writer->failing = true;
    QCOMPARE(awaitError(store.save(sampleState(2))), std::optional<std::string>("磁盘已满"));
    QCOMPARE(await(store.currentState()), sampleState(1));
    QCOMPARE(readAll(store.primaryPath()), bytesOf(sampleState(1)));
    // The previous file already holds the old bytes although every write threw: the rotation does
    // not go through this writer, and it is not undone when the write fails.
    QCOMPARE(readAll(store.previousPath()), bytesOf(sampleState(1)));
}

// The file system refuses a save or a reset: the user reads what was not done and why,
// in Chinese; the step and the system's words go to the log; the garden stays as it was,
// and the same operation goes through once the folder can be written again.
void TestGardenStore::aRefusedWriteIsToldInChinese_data()
{
    // Each row gives the operation, whether a save ran before the mount, the message the user
    // gets, and the step named at the start of the logged error.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("savedBefore");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("step");
    // On the first save the step that fails is copying garden.json to garden.previous.json; once a
    // previous file exists, deleting it comes first and fails instead.
    QTest::newRow("first save") << "save" << false << "无法保存花园：文件系统是只读的。"
                                << "无法复制 garden.json 到 garden.previous.json";
    QTest::newRow("later save") << "save" << true << "无法保存花园：文件系统是只读的。"
                                << "无法删除 garden.previous.json";
    QTest::newRow("reset") << "reset" << true << "无法清除花园：文件系统是只读的。" << "无法替换 garden.json";
}

void TestGardenStore::aRefusedWriteIsToldInChinese()
{
    QFETCH(QString, operation);
    QFETCH(bool, savedBefore);
    QFETCH(QString, message);
    QFETCH(QString, step);
    QTemporaryDir dir;
    // Diagnostics go to a buffer inside the temporary folder, so the test can read what was
    // logged.
    LocalLogBuffer log(dir.filePath(QStringLiteral("Logs/diagnostics.jsonl")));
    AppLog::setBufferForTesting(&log);
    // Detaches the buffer from AppLog however the test ends, so later tests do not log into a
    // destroyed buffer.
    const auto restoreLog = qScopeGuard([] { AppLog::setBufferForTesting(nullptr); });
    const QString folder = dir.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(folder));
    std::unique_ptr<testing::ScratchMount> mount;
    GardenStore store(folder);
    QVERIFY(writeAll(store.primaryPath(), bytesOf(sampleState(1))));
    await(store.load());
    if (savedBefore)
        await(store.save(sampleState(2)));
    const GardenState before = await(store.currentState());
    QString whyNot;
    // Binds the folder read-only onto itself; where such a mount cannot be made the test is
    // skipped with the reason.
    if (!(mount = testing::ScratchMount::readOnlyBind(folder, folder, &whyNot)))
        QSKIP(qPrintable(whyNot));
    // A snapshot of the folder taken while read-only, to show the refused operation left nothing
    // behind.
    const auto contents = testing::folderContents(folder);

    auto attempt = [&] { return operation == "save" ? store.save(sampleState(3)) : store.reset(loadTime); };
    QCOMPARE(QString::fromStdString(awaitError(attempt()).value_or(std::string())), message);
    log.waitForIdle();
    const std::vector<AppLogEntry> entries = log.entries();
    QVERIFY(!entries.empty());
    const QString logged = QString::fromStdString(entries.back().level + " " + entries.back().message);
    // The last log entry names the failing step after error=, followed by a full-width colon and
    // the system's text.
    QVERIFY2(logged.startsWith("ERROR store_write_failed error=" + step + "："), qPrintable(logged));
    // The message ends with the system's text for EROFS, the read-only file system error.
    QVERIFY2(logged.endsWith(QString::fromLocal8Bit(std::strerror(EROFS))), qPrintable(logged));
    QCOMPARE(testing::folderContents(folder), contents);
    QCOMPARE(await(store.currentState()), before);

    // Dropping the mount makes the folder writable again, and the same operation then succeeds.
    mount.reset();
    await(attempt());
    QCOMPARE(await(store.currentState()), operation == "save" ? sampleState(3) : GardenState::empty(loadTime));
}

void TestGardenStore::resetWritesAnEmptyGardenAndDropsThePrevious()
{
    QTemporaryDir dir;
    GardenStore store(dir.path());
    QVERIFY(writeAll(store.primaryPath(), bytesOf(sampleState(1))));
    await(store.load());
    await(store.save(sampleState(2)));
    QVERIFY(QFileInfo::exists(store.previousPath()));

    const Date at{1'770'000'000.0};
    // The reset date differs from both sample dates, so the empty garden is recognisably the
    // reset's.
    await(store.reset(at));
    QCOMPARE(await(store.currentState()), GardenState::empty(at));
    QCOMPARE(readAll(store.primaryPath()), bytesOf(GardenState::empty(at)));
    // The reset deletes the previous generation and quarantines nothing.
    QVERIFY(!QFileInfo::exists(store.previousPath()));
    QCOMPARE(quarantineCopies(dir.path()), QStringList());
}

void TestGardenStore::failedResetKeepsTheLoadedState()
{
    QTemporaryDir dir;
    auto writer = std::make_shared<Writer>();
    GardenStore store(dir.path(), countingIO(writer));
    QVERIFY(writeAll(store.primaryPath(), bytesOf(sampleState(1))));
    await(store.load());
    await(store.save(sampleState(2)));

    writer->failing = true;
    // The failed reset keeps the loaded state and does not delete the previous file.
    QCOMPARE(awaitError(store.reset(loadTime)), std::optional<std::string>("磁盘已满"));
    QCOMPARE(await(store.currentState()), sampleState(2));
    QCOMPARE(readAll(store.previousPath()), bytesOf(sampleState(1)));
}

// g++ 12 destroys a braced aggregate temporary twice inside a co_await, so every value
// that the stores and services take by value in an awaited call must refuse braces.
void TestGardenStore::awaitedValuesCannotBeBracedAggregates()
{
    QVERIFY(AwaitSafeArgument<GardenState>);
    QVERIFY(AwaitSafeArgument<CreateTaskInput>);
    QVERIFY(AwaitSafeArgument<TaskChanges>);
    QVERIFY(AwaitSafeArgument<std::vector<TaskRecord>>);
    QVERIFY(AwaitSafeArgument<TaskStatusMap>);
    QVERIFY(AwaitSafeArgument<Date>);
}

// A write killed between its temporary file and the rename leaves
// ".garden.json.quenmoss-tmp-XXXXXX"; nothing a person would name goes with it.
void TestGardenStore::loadRemovesOurStaleTemporaryFiles()
{
    QTemporaryDir dir;
    // No VirtualTime: this test compares no dates.
    GardenStore store(dir.path());
    QVERIFY(writeAll(store.primaryPath(), bytesOf(sampleState(1))));
    // Stale names are a dot, a garden file name, the temporary-file marker and six letters or
    // digits; each kept name breaks the pattern in one way, such as seven characters, a hyphen in
    // the suffix, a leading x or a different base name.
    const QStringList stale{".garden.json.quenmoss-tmp-a1B2c3", ".garden.previous.json.quenmoss-tmp-ZZ9zz9"};
    const QStringList kept{"garden.json.bak",
                           "garden.json.backup",
                           "garden.json.a1B2c3",
                           "garden.previous.json.ZZ9zz9",
                           ".garden.json.quenmoss-tmp-a1B2c3d",
                           ".garden.json.quenmoss-tmp-a1B2-3",
                           "tasks.json.garden",
                           "x.garden.json.quenmoss-tmp-a1B2c3",
                           "garden.corrupt-1B4E28BA-2FA1-11D2-883F-0016D3CCA427.json"};
    for (const QString &name : stale + kept)
        QVERIFY(writeAll(dir.filePath(name), "left over"));
    // Only regular files go: a folder or a link of that form is not ours.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral(".garden.json.quenmoss-tmp-Folder")));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("garden.json.bak")),
                        dir.filePath(QStringLiteral(".garden.json.quenmoss-tmp-Link01"))));

    // Removing stale files does not change the outcome of a sound load.
    QCOMPARE(await(store.load()), GardenLoadOutcome::loaded());

    QStringList expected = kept;
    // The folder and the link with a stale-looking name survive, since only regular files are
    // removed.
    expected << "garden.json" << ".garden.json.quenmoss-tmp-Folder" << ".garden.json.quenmoss-tmp-Link01";
    expected.sort();
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                                        QDir::Name),
             expected);
}

// A save is acknowledged only once a power cut can no longer undo it: the folder is
// synced after the previous copy is in place and again after the new file's rename.
void TestGardenStore::savesReachTheDiskInOrder()
{
    QTemporaryDir dir;
    GardenStore store(dir.path());
    QVERIFY(writeAll(store.primaryPath(), bytesOf(sampleState(1))));
    await(store.load());

    struct Seen {
        QString folder;
        QByteArray primary;
        QByteArray previous;
    };
    // Shared with the observer, which may run on another thread; the mutex guards the vector.
    auto seen = std::make_shared<std::vector<Seen>>();
    auto lock = std::make_shared<QMutex>();
    const QString folderPath = store.directory();
    // At each sync of the store's folder, records both files as they are at that moment; syncs of
    // other folders are ignored.
    storefiles::setDirectorySyncObserverForTesting([&store, seen, lock, folderPath](const QString &folder) {
        if (folder != folderPath)
            return;
        QMutexLocker locked(lock.get());
        seen->push_back({folder, readAll(store.primaryPath()), readAll(store.previousPath())});
    });
    // Declared after the store, so the observer that captures the store by reference is removed
    // before the store is destroyed.
    const auto clearObserver = qScopeGuard([] { storefiles::setDirectorySyncObserverForTesting({}); });

    await(store.save(sampleState(2)));

    QMutexLocker locked(lock.get());
    QVERIFY(!seen->empty());
    // A sync where both files still hold the old bytes means the previous copy was synced in place
    // before the new file replaced the primary.
    const auto previousInPlace = std::find_if(seen->begin(), seen->end(), [](const Seen &at) {
        return at.previous == bytesOf(sampleState(1)) && at.primary == bytesOf(sampleState(1));
    });
    QVERIFY2(previousInPlace != seen->end(), "no sync after the previous copy");
    // The last sync sees the new primary with the old previous, so the rename was synced before
    // the save returned.
    QCOMPARE(seen->back().primary, bytesOf(sampleState(2)));
    QCOMPARE(seen->back().previous, bytesOf(sampleState(1)));
}


// A garden file that is a link to something outside the data folder: when its target
// does not load, recovery and the reset to an empty garden put a file of their own in
// the data folder and never write the target; a target that loads is kept there on
// purpose, and saves go on through the link.
void TestGardenStore::linkedGardenFile_data()
{
    QTest::addColumn<QByteArray>("targetBytes");
    QTest::addColumn<bool>("withPrevious");
    QTest::addColumn<GardenLoadOutcome::Kind>("outcome");
    // Text that is not a garden, so the target does not load.
    const QByteArray notes("Seeds to buy: basil, thyme\n");
    using Kind = GardenLoadOutcome::Kind;
    QTest::newRow("target does not load, valid previous") << notes << true << Kind::recoveredFromPrevious;
    QTest::newRow("target does not load, no previous") << notes << false << Kind::resetAfterCorruption;
    QTest::newRow("target loads") << bytesOf(sampleState(5)) << true << Kind::loaded;
}

void TestGardenStore::linkedGardenFile()
{
    QFETCH(QByteArray, targetBytes);
    QFETCH(bool, withPrevious);
    QFETCH(GardenLoadOutcome::Kind, outcome);
    QTemporaryDir dir;
    VirtualTime time(loadTime);
    GardenStore store(dir.filePath(QStringLiteral("data")), {}, time);
    QVERIFY(QDir().mkpath(store.directory()));
    const QString elsewhere = dir.filePath(QStringLiteral("Documents/notes.txt"));
    QVERIFY(QDir().mkpath(QFileInfo(elsewhere).absolutePath()));
    QVERIFY(writeAll(elsewhere, targetBytes));
    // The primary is a symbolic link to a file outside the data folder.
    QVERIFY(QFile::link(elsewhere, store.primaryPath()));
    if (withPrevious)
        QVERIFY(writeAll(store.previousPath(), bytesOf(sampleState(9))));

    const GardenLoadOutcome result = await(store.load());
    QCOMPARE(result.kind, outcome);
    // Only a target that loads keeps the link; otherwise the quarantine copy holds the target's
    // bytes.
    const bool linkKept = outcome == GardenLoadOutcome::Kind::loaded;
    if (!linkKept)
        QCOMPARE(readAll(result.corruptCopy), targetBytes);
    // Recovery and reset replace the link with a regular file in the data folder.
    QCOMPARE(QFileInfo(store.primaryPath()).isSymLink(), linkKept);
    if (outcome == GardenLoadOutcome::Kind::resetAfterCorruption)
        QCOMPARE(readAll(store.primaryPath()), bytesOf(GardenState::empty(loadTime)));

    await(store.save(sampleState(11)));
    QCOMPARE(readAll(store.primaryPath()), bytesOf(sampleState(11)));
    // Through a kept link, saves reach the target; a replaced link leaves the target's bytes
    // untouched.
    QCOMPARE(readAll(elsewhere), linkKept ? bytesOf(sampleState(11)) : targetBytes);
    // No temporary file is left beside the target, only the target itself.
    QCOMPARE(QDir(QFileInfo(elsewhere).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("notes.txt")});
}

// The garden's files are the user's alone, whatever the umask.
void TestGardenStore::filesAreTheUsersAlone()
{
    // A umask of 022 would leave new folders 0755 and files 0644, so 0700 and 0600 below must come
    // from the store itself.
    const mode_t saved = ::umask(022);
    const auto restore = qScopeGuard([saved] { ::umask(saved); });
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("data"));
    {
        GardenStore store(folder);
        await(store.load());
        await(store.save(sampleState(1)));
        await(store.save(sampleState(2)));
    }
    // Damages the primary so that the second load quarantines it, giving a copy whose mode can be
    // checked too.
    QVERIFY(writeAll(QDir(folder).filePath(QStringLiteral("garden.json")), "garbage"));
    GardenStore again(folder);
    QCOMPARE(await(again.load()).kind, GardenLoadOutcome::Kind::recoveredFromPrevious);

    auto modeOf = [](const QString &path) {
        struct stat status {};
        // lstat reports the entry itself, not a link target; only the permission bits are kept,
        // and 0 stands for a failed call.
        return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
    };
    QCOMPARE(modeOf(folder), mode_t(0700));
    const QStringList copies = quarantineCopies(folder);
    QCOMPARE(copies.size(), 1);
    for (const QString &name : QStringList{QStringLiteral("garden.json"), QStringLiteral("garden.previous.json"), copies.front()}) {
        const QString path = QDir(folder).filePath(name);
        QVERIFY2(modeOf(path) == 0600, qPrintable(name + QLatin1Char(' ') + QString::number(modeOf(path), 8)));
    }
}


// Another running copy owns the folder: nothing in it changes and the store keeps what it
// had; once the folder is ours again, saving works.
void TestGardenStore::aRefusedClaimChangesNothing_data()
{
    QTest::addColumn<bool>("reset");
    QTest::newRow("save") << false;
    QTest::newRow("reset") << true;
}

void TestGardenStore::aRefusedClaimChangesNothing()
{
    QFETCH(bool, reset);
    QTemporaryDir dir;
    testing::FakeFolderClaim claim(folderTaken);
    GardenStore store(dir.path(), claimingIO(claim));
    QVERIFY(writeAll(store.primaryPath(), bytesOf(sampleState(1))));
    await(store.load());
    await(store.save(sampleState(2)));
    const auto contents = testing::folderContents(dir.path());
    QVERIFY(contents.contains(QStringLiteral("garden.previous.json")));

    // Another copy now owns the folder, so the store must ask the claim and be refused before
    // changing anything.
    claim.refusing = true;
    const auto error = reset ? awaitError(store.reset(Date{1'770'000'000.0})) : awaitError(store.save(sampleState(3)));
    QCOMPARE(error, std::optional<std::string>(folderTaken));
    QCOMPARE(testing::folderContents(dir.path()), contents);
    // The state stays at the last successful save.
    QCOMPARE(await(store.currentState()), sampleState(2));

    claim.refusing = false;
    // Once the claim is granted again, the next save goes through.
    await(store.save(sampleState(4)));
    QCOMPARE(readAll(store.primaryPath()), bytesOf(sampleState(4)));
}

// Loading reads without the folder; it tidies, repairs and upgrades nothing there without it.
void TestGardenStore::loadWithoutTheFolderOnlyReads_data()
{
    QTest::addColumn<QByteArray>("primary");
    QTest::addColumn<bool>("loads");
    QTest::newRow("sound file with a leftover temporary file") << bytesOf(sampleState(1)) << true;
    QTest::newRow("damaged file with a previous generation") << QByteArray("garbage") << false;
    QTest::newRow("file of the first schema") << withSchemaVersion(1) << false;
}

void TestGardenStore::loadWithoutTheFolderOnlyReads()
{
    QFETCH(QByteArray, primary);
    QFETCH(bool, loads);
    QTemporaryDir dir;
    testing::FakeFolderClaim claim(folderTaken);
    // Refused from the start, so the load never owns the folder.
    claim.refusing = true;
    GardenStore store(dir.path(), claimingIO(claim));
    QVERIFY(writeAll(store.primaryPath(), primary));
    QVERIFY(writeAll(store.previousPath(), bytesOf(sampleState(2))));
    // A leftover temporary file that a load owning the folder would remove; here it must stay.
    QVERIFY(writeAll(dir.filePath(QStringLiteral(".garden.json.quenmoss-tmp-a1B2c3")), "maybe another copy's write"));
    const auto contents = testing::folderContents(dir.path());

    // A sound file loads by reading alone; a damaged file or a first-schema file would need
    // writing to repair, so the load fails with the claim's message.
    if (loads) {
        QCOMPARE(await(store.load()), GardenLoadOutcome::loaded());
        QCOMPARE(await(store.currentState()), sampleState(1));
    } else {
        QCOMPARE(awaitError(store.load()), std::optional<std::string>(folderTaken));
    }
    // In every row the folder, the leftover temporary file included, is exactly as before.
    QCOMPARE(testing::folderContents(dir.path()), contents);
}

QTEST_GUILESS_MAIN(TestGardenStore)
#include "tst_gardenstore.moc"
