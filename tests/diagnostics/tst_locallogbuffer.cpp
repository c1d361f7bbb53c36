/*
 * Tests LocalLogBuffer, which writes each appended entry as one compact JSON line to a file and
 * keeps the newest 200 entries in memory. Appends may finish later, so each test calls waitForIdle
 * before reading the file or calling entries(). The file holds only what lies within seven days
 * before the newest append; a rewrite drops expired, undecodable and torn lines, and each launch
 * starts its file use with that cleanup. exportSince merges the file and memory into a sorted,
 * pretty-printed JSON array, preferring the memory copy of an entry. The remaining tests cover
 * creating the folder and file, their permissions, the default path, and shutdown time.
 */
#include "base/virtualtime.h"
#include "diagnostics/locallogbuffer.h"
#include "support/coroutinetest.h"
#include "support/tempdir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <string>

#include <sys/stat.h>

using namespace quenmoss;
using quenmoss::testing::readAll;
using quenmoss::testing::writeAll;

namespace {

// The seconds in seven days: 7 × 86400 = 604800.
constexpr double sevenDays = 604800;

// Each call makes a new random id, so two entries with the same stamp and text still compare
// unequal.
AppLogEntry entryAt(Date timestamp, std::string message = "store_load outcome=empty",
                    AppLogCategory category = AppLogCategory::store, std::string level = "INFO")
{
    return AppLogEntry{QUuid::createUuid(), timestamp, category, std::move(level), std::move(message)};
}

// Builds the line exactly as the buffer is expected to write it: the compact JSON plus a newline.
QByteArray lineOf(const AppLogEntry &entry)
{
    return QByteArray::fromStdString(compactLine(entry)) + '\n';
}

QByteArray linesOf(const std::vector<AppLogEntry> &entries)
{
    QByteArray bytes;
    for (const AppLogEntry &entry : entries)
        bytes += lineOf(entry);
    return bytes;
}

// Decodes the array that exportSince returns into entries, so tests compare entries rather than
// formatting.
std::vector<AppLogEntry> parseExport(const QByteArray &bytes)
{
    std::vector<AppLogEntry> entries;
    for (const json::Json &object : json::parse(bytes.toStdString()))
        entries.push_back(AppLogEntry::fromJson(object));
    return entries;
}

// Splitting on newline leaves an empty piece after the final newline; empty pieces are skipped,
// and every other line here is expected to decode.
std::vector<AppLogEntry> fileEntries(const QString &path)
{
    std::vector<AppLogEntry> entries;
    for (const QByteArray &line : readAll(path).split('\n')) {
        if (!line.isEmpty())
            entries.push_back(AppLogEntry::fromJson(json::parse(line.toStdString())));
    }
    return entries;
}

// qgetenv returns a null array for an unset variable, so a null value is unset again rather than
// set to an empty value.
void restore(const char *name, const QByteArray &value)
{
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

} // namespace

class TestLocalLogBuffer : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_logPath;

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_logPath = m_dir->filePath("Logs/diagnostics.jsonl");
    }

    void firstAppendCreatesFolderAndOneLine()
    {
        LocalLogBuffer buffer(m_logPath);
        QVERIFY(!QFile::exists(m_logPath)); // construction touches no file
        const AppLogEntry entry = entryAt(Date{1'000'000'000});
        buffer.append(entry);
        buffer.waitForIdle();

        const QByteArray bytes = readAll(m_logPath);
        // The file holds just this one line and nothing more.
        QCOMPARE(bytes, lineOf(entry));
        QCOMPARE(bytes.count('\n'), 1);
        QCOMPARE(fileEntries(m_logPath), std::vector<AppLogEntry>{entry});
        QCOMPARE(buffer.entries(), std::vector<AppLogEntry>{entry});
    }

    void entryLineIsCompactJson()
    {
        const AppLogEntry entry{QUuid("{6ba7b810-9dad-11d1-80b4-00c04fd430c8}"), Date{1'000'000'000.75},
                                AppLogCategory::animation, "ERROR", "render_failed error=着色器"};
        const json::Json object = json::parse(compactLine(entry));
        QCOMPARE(object.size(), std::size_t(5));
        QCOMPARE(object.at("id").get<std::string>(), std::string("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"));
        QCOMPARE(object.at("timestamp").get<std::string>(), std::string("2001-09-09T01:46:40Z"));
        QCOMPARE(object.at("category").get<std::string>(), std::string("animation"));
        QCOMPARE(object.at("level").get<std::string>(), std::string("ERROR"));
        QCOMPARE(object.at("message").get<std::string>(), std::string("render_failed error=着色器"));
        QVERIFY(compactLine(entry).find('\n') == std::string::npos);
        QVERIFY(compactLine(entry).find(": ") == std::string::npos);
    }

    // 250 appends: memory keeps the last 200 (numbers 50 to 249), while the file keeps all 250
    // because they span only 250 seconds.
    void memoryKeepsNewest200FileKeepsAll()
    {
        LocalLogBuffer buffer(m_logPath);
        VirtualTime clock;
        std::vector<AppLogEntry> appended;
        for (int i = 0; i < 250; ++i) {
            appended.push_back(entryAt(clock.now(), "event n=" + std::to_string(i)));
            buffer.append(appended.back());
            // Advancing one second keeps the stamps distinct and increasing, so the expected order
            // is unambiguous.
            clock.advance(1);
        }
        buffer.waitForIdle();

        const std::vector<AppLogEntry> newest(appended.end() - 200, appended.end());
        QCOMPARE(buffer.entries(), newest);
        QCOMPARE(fileEntries(m_logPath), appended);
    }

    void appendsFromManyThreadsAreAllKept()
    {
        LocalLogBuffer buffer(m_logPath);
        // Every thread uses the same stamp, so nothing is pruned and all 4 × 40 = 160 entries must
        // survive.
        const Date stamp{1'750'000'000};
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back(QThread::create([&buffer, stamp, t] {
                for (int i = 0; i < 40; ++i)
                    buffer.append(entryAt(stamp, "event thread=" + std::to_string(t)));
            }));
            threads.back()->start();
        }
        for (auto &thread : threads)
            QVERIFY(thread->wait(30000));
        buffer.waitForIdle();

        QCOMPARE(buffer.entries().size(), std::size_t(160));
        const auto inFile = fileEntries(m_logPath);
        QCOMPARE(inFile.size(), std::size_t(160));
        QCOMPARE(inFile, buffer.entries()); // the file keeps the order of arrival
    }

    // The cutoff is inclusive: an entry exactly 604800 seconds older than the new one stays, and
    // one 604801 seconds older goes.
    void pruneKeepsSevenDaysBeforeTheNewEntry_data()
    {
        QTest::addColumn<double>("age");
        QTest::addColumn<bool>("kept");
        QTest::newRow("just logged") << 0.0 << true;
        QTest::newRow("one day") << 86400.0 << true;
        QTest::newRow("exactly seven days") << sevenDays << true;
        QTest::newRow("seven days and a second") << sevenDays + 1 << false;
        QTest::newRow("eight days") << 8 * 86400.0 << false;
    }
    void pruneKeepsSevenDaysBeforeTheNewEntry()
    {
        QFETCH(double, age);
        QFETCH(bool, kept);
        // Stamps years away from the real clock: the cutoff must follow the new entry.
        VirtualTime clock(Date{1'000'000'000});
        LocalLogBuffer buffer(m_logPath);
        const AppLogEntry old = entryAt(clock.now(), "old");
        buffer.append(old);
        // The fresh entry is age seconds after the old one, and the cutoff is measured from it.
        clock.advance(age);
        const AppLogEntry fresh = entryAt(clock.now(), "fresh");
        buffer.append(fresh);
        buffer.waitForIdle();

        const std::vector<AppLogEntry> expected = kept ? std::vector{old, fresh} : std::vector{fresh};
        QCOMPARE(buffer.entries(), expected);
        QCOMPARE(fileEntries(m_logPath), expected);
    }

    // Trace: oldest is at T, older at T+86400 and fresh at T+86400+604800, so the cutoff falls
    // exactly on older, which stays, while oldest goes even though it was written after older.
    void pruneDropsExpiredLinesOfEarlierLaunches()
    {
        VirtualTime clock(Date{1'000'000'000});
        const AppLogEntry oldest = entryAt(clock.now(), "oldest");
        clock.advance(86400);
        const AppLogEntry older = entryAt(clock.now(), "older");
        QVERIFY(QDir().mkpath(QFileInfo(m_logPath).absolutePath()));
        QVERIFY(writeAll(m_logPath, linesOf({older, oldest}))); // not in time order

        clock.advance(sevenDays);
        const AppLogEntry fresh = entryAt(clock.now(), "fresh");
        LocalLogBuffer buffer(m_logPath);
        buffer.append(fresh);
        buffer.waitForIdle();

        QCOMPARE(readAll(m_logPath), linesOf({older, fresh}));
        // Memory holds only this launch's appends; lines of earlier launches are never loaded into
        // it.
        QCOMPARE(buffer.entries(), std::vector<AppLogEntry>{fresh});
    }

    void undecodableLinesAreDroppedByTheNextAppend_data()
    {
        QTest::addColumn<QByteArray>("badLine");
        // Truncated JSON.
        QTest::newRow("not json") << QByteArray("{\"id\": \"6BA7B810");
        QTest::newRow("unknown category")
            << QByteArray(R"({"category":"network","id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","level":"INFO",)"
                          R"("message":"x","timestamp":"2025-06-15T12:00:00Z"})");
        QTest::newRow("missing message")
            << QByteArray(R"({"category":"app","id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","level":"INFO",)"
                          R"("timestamp":"2025-06-15T12:00:00Z"})");
        // A timestamp with fractional seconds is refused, so the line counts as undecodable.
        QTest::newRow("fractional timestamp")
            << QByteArray(R"({"category":"app","id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","level":"INFO",)"
                          R"("message":"x","timestamp":"2025-06-15T12:00:00.5Z"})");
        // Valid JSON that is not an object.
        QTest::newRow("array") << QByteArray("[1,2]");
        // A NUL byte is no end of a line's entry.
        const QByteArray entry = QByteArray::fromStdString(compactLine(entryAt(Date{1'750'000'000 - 45}, "hidden")));
        const QByteArray nul(1, '\0');
        QTest::newRow("entry, NUL, bytes not UTF-8") << entry + nul + "\xff\xfe\x80";
        QTest::newRow("entry, NUL, a second entry") << entry + nul + entry;
        QTest::newRow("entry and a NUL") << entry + nul;
        QTest::newRow("NUL and an entry") << nul + entry;
        QTest::newRow("entry with a NUL inside") << entry.left(12) + nul + entry.mid(12);
    }
    void undecodableLinesAreDroppedByTheNextAppend()
    {
        QFETCH(QByteArray, badLine);
        const Date now{1'750'000'000};
        const AppLogEntry first = entryAt(now.adding(-60), "first");
        const AppLogEntry second = entryAt(now.adding(-30), "second");
        QVERIFY(QDir().mkpath(QFileInfo(m_logPath).absolutePath()));
        // The file is: a good line, the bad line, an empty line, another good line; the empty line
        // must vanish as well.
        QVERIFY(writeAll(m_logPath, lineOf(first) + badLine + "\n\n" + lineOf(second)));

        LocalLogBuffer buffer(m_logPath);
        const AppLogEntry third = entryAt(now, "third");
        // All three entries lie within the window, so the bad line and the empty line are what the
        // rewrite removes here.
        buffer.append(third);
        buffer.waitForIdle();

        QCOMPARE(readAll(m_logPath), linesOf({first, second, third}));
        // The export reads past the bad line too.
        QCOMPARE(parseExport(testing::await(buffer.exportSince(now.adding(-3600)))),
                 (std::vector{first, second, third}));
    }

    // A line that is not UTF-8 is a line that does not decode: it costs itself alone.
    void lineThatIsNotUtf8IsDroppedByTheNextAppend()
    {
        // The ancient entry is 30 days old and leaves the window; the recent one, a day old,
        // stays.
        const Date now{1'750'000'000};
        const AppLogEntry ancient = entryAt(now.adding(-30 * 86400), "ancient");
        const AppLogEntry recent = entryAt(now.adding(-86400), "recent");
        QVERIFY(QDir().mkpath(QFileInfo(m_logPath).absolutePath()));
        QVERIFY(writeAll(m_logPath, lineOf(ancient) + QByteArray("\xff\xfe garbage\n") + lineOf(recent)));

        LocalLogBuffer buffer(m_logPath);
        const AppLogEntry fresh = entryAt(now, "fresh");
        buffer.append(fresh);
        buffer.waitForIdle();

        // The garbage line is dropped on its own: the line after it survives.
        QCOMPARE(readAll(m_logPath), linesOf({recent, fresh}));
        // distantPast makes the export include everything still present.
        QCOMPARE(parseExport(testing::await(buffer.exportSince(Date::distantPast()))), (std::vector{recent, fresh}));
    }

    // What a crash or a full disk in the middle of an append leaves at the end of the file.
    void tornTailIsNeverJoined_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::newRow("inside a character") << QByteArray("{\"message\":\"\xe5\x86"); // half of "写"
        QTest::newRow("after a whole character") << QByteArray("{\"message\":\"\xe5\x86\x99");
        QTest::newRow("between two keys") << QByteArray("{\"category\":\"app\",\"id\":\"6BA7B810-9DAD-11D1-80B4-");
    }
    void tornTailIsNeverJoined()
    {
        QFETCH(QByteArray, tail);
        const Date now{1'750'000'000};
        // At eight days old this entry is outside the window of an append stamped now.
        const AppLogEntry weekOld = entryAt(now.adding(-8 * 86400), "week old");
        const AppLogEntry dayOld = entryAt(now.adding(-86400), "day old");
        QVERIFY(QDir().mkpath(QFileInfo(m_logPath).absolutePath()));
        QVERIFY(writeAll(m_logPath, linesOf({weekOld, dayOld}) + tail));

        // The next launch: its first line is kept, the torn one and what left the window go.
        LocalLogBuffer buffer(m_logPath);
        const AppLogEntry first = entryAt(now, "first of the launch");
        buffer.append(first);
        buffer.waitForIdle();
        // The first append of the new launch drops both the torn tail and the expired line.
        QCOMPARE(readAll(m_logPath), linesOf({dayOld, first}));
        const Date weekAgo = now.adding(-sevenDays);
        QCOMPARE(parseExport(testing::await(buffer.exportSince(weekAgo))), (std::vector{dayOld, first}));

        // Torn again while running: the next line starts a line of its own, and the export
        // reads past the torn one until a rewrite drops it.
        QFile file(m_logPath);
        QVERIFY(file.open(QIODevice::Append));
        // The tail is written without a newline, just as an interrupted append would leave it.
        QCOMPARE(file.write(tail), tail.size());
        file.close();
        const AppLogEntry later = entryAt(now.adding(60), "later");
        buffer.append(later);
        buffer.waitForIdle();
        // Nothing has expired, so there is no rewrite: the buffer ends the torn tail with a
        // newline before writing its own line, and so never joins the two.
        QCOMPARE(readAll(m_logPath), linesOf({dayOld, first}) + tail + '\n' + lineOf(later));
        QCOMPARE(parseExport(testing::await(buffer.exportSince(weekAgo))), (std::vector{dayOld, first, later}));

        // A fresh buffer stands for the next launch; its first append rewrites the file and drops
        // the torn line, though no entry has expired.
        LocalLogBuffer nextLaunch(m_logPath);
        const AppLogEntry last = entryAt(now.adding(120), "last");
        nextLaunch.append(last);
        nextLaunch.waitForIdle();
        QCOMPARE(readAll(m_logPath), linesOf({dayOld, first, later, last}));
    }

    // The stores may make the data folder at the moment the log does: a folder of ours
    // made first by someone else serves as well as one we made; a link or a file does not.
    void folderMadeFirstElsewhere_data()
    {
        QTest::addColumn<QString>("made"); // which folder appears just before the log makes it
        QTest::addColumn<QString>("as");   // "folder", "link" or "file"
        QTest::addColumn<bool>("written");
        QTest::newRow("data folder") << "share/com.fennorth.Quenmoss" << "folder" << true;
        QTest::newRow("log folder") << "share/com.fennorth.Quenmoss/Logs" << "folder" << true;
        QTest::newRow("data folder as a link") << "share/com.fennorth.Quenmoss" << "link" << false;
        QTest::newRow("log folder as a link") << "share/com.fennorth.Quenmoss/Logs" << "link" << false;
        QTest::newRow("data folder as a file") << "share/com.fennorth.Quenmoss" << "file" << false;
    }
    void folderMadeFirstElsewhere()
    {
        QFETCH(QString, made);
        QFETCH(QString, as);
        QFETCH(bool, written);
        // Both the data folder and its Logs subfolder are missing, so the buffer has to create two
        // levels.
        const QString logPath = m_dir->filePath("share/com.fennorth.Quenmoss/Logs/diagnostics.jsonl");
        const QString target = m_dir->filePath(made);
        const QString elsewhere = m_dir->filePath("elsewhere");
        QVERIFY(QDir().mkdir(elsewhere));
        std::atomic<int> raced{0};
        // The observer is called with each folder just before the buffer creates it; for the
        // target folder, the hook puts a folder, a link or a file there first.
        LocalLogBuffer::setFolderCreationObserverForTesting([&](const QString &folder) {
            if (folder != target)
                return;
            ++raced;
            if (as == "folder")
                ::mkdir(QFile::encodeName(folder).constData(), 0700);
            else if (as == "link")
                QFile::link(elsewhere, folder);
            else
                writeAll(folder, "");
        });
        // Clears the static observer when the test ends, even if a check returns early, so it
        // cannot reach other tests.
        const auto stopObserving = qScopeGuard([] { LocalLogBuffer::setFolderCreationObserverForTesting({}); });

        LocalLogBuffer buffer(logPath);
        const AppLogEntry entry = entryAt(Date{1'750'000'000});
        buffer.append(entry);
        buffer.waitForIdle();
        // Exactly one call for the target proves the hook ran once and the race really happened.
        QCOMPARE(raced.load(), 1);
        if (written) {
            QCOMPARE(readAll(logPath), lineOf(entry));
        } else {
            QVERIFY(!QFileInfo::exists(logPath));
            // Nothing may be written through the link into the folder it points to.
            QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        }
    }

    // Task ids and error texts are for the user alone.
    void fileAndFolderAreTheOwnersAlone_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("created") << false;
        QTest::newRow("left open by an earlier version") << true;
    }
    void fileAndFolderAreTheOwnersAlone()
    {
        QFETCH(bool, existing);
        const QString folder = QFileInfo(m_logPath).absolutePath();
        // Returns the permission bits of the path, or -1 when stat fails.
        const auto mode = [](const QString &path) {
            struct stat status {};
            return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
        };
        if (existing) {
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(writeAll(m_logPath, QByteArray()));
            // The folder is 0755 and the file 0644, as left by an earlier version, so the buffer
            // has to tighten both.
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                      | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                      | QFile::ExeOther));
            QVERIFY(QFile::setPermissions(m_logPath,
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
            QCOMPARE(mode(m_logPath), 0644);
        }
        LocalLogBuffer buffer(m_logPath);
        buffer.append(entryAt(Date{1'750'000'000}));
        buffer.waitForIdle();
        // After one append, the folder is 0700 and the file 0600, whether they were created or
        // already existed.
        QCOMPARE(mode(folder), 0700);
        QCOMPARE(mode(m_logPath), 0600);
        // A rewrite keeps it so.
        buffer.append(entryAt(Date{1'750'000'000 + 8 * 86400}));
        buffer.waitForIdle();
        QCOMPARE(fileEntries(m_logPath).size(), std::size_t(1));
        QCOMPARE(mode(m_logPath), 0600);
    }

    // Pruning only when the oldest entry can have left the window must still leave
    // exactly the window of the newest append after each one, also when stamps go back.
    void fileHoldsTheWindowAfterEveryAppend()
    {
        const Date start{1'000'000'000};
        const AppLogEntry fromEarlierLaunch = entryAt(start.adding(-86400), "earlier launch");
        QVERIFY(QDir().mkpath(QFileInfo(m_logPath).absolutePath()));
        QVERIFY(writeAll(m_logPath, lineOf(fromEarlierLaunch)));

        // The offsets go back in time (2 days after 6, and 20 days minus 100 seconds after 20
        // days) and hit edges; at 6 days + 1 second the cutoff is start − 86399, which drops the
        // earlier launch's entry at start − 86400.
        const double offsets[] = {0, 3600, 3 * 86400, 6 * 86400, 2 * 86400, 7 * 86400 - 86400 + 1, 8 * 86400,
                                  8 * 86400 + 5, 9 * 86400, 20 * 86400, 20 * 86400 - 100, 27 * 86400 + 1};
        std::vector<AppLogEntry> appended{fromEarlierLaunch};
        LocalLogBuffer buffer(m_logPath);
        for (const double offset : offsets) {
            const AppLogEntry entry = entryAt(start.adding(offset), "at " + std::to_string(offset));
            buffer.append(entry);
            buffer.waitForIdle();
            appended.push_back(entry);
            const Date cutoff = entry.timestamp.adding(-sevenDays);
            std::vector<AppLogEntry> window;
            std::copy_if(appended.begin(), appended.end(), std::back_inserter(window),
                         [cutoff](const AppLogEntry &kept) { return kept.timestamp >= cutoff; });
            appended = window; // what left the file never comes back
            // After every append, the file must equal exactly the window measured from that
            // append.
            QCOMPARE(fileEntries(m_logPath), window);
        }
    }

    // A rewrite killed between its temporary file and the rename leaves
    // ".diagnostics.jsonl.quenmoss-tmp-XXXXXX".
    void firstAppendRemovesStaleTemporaryFiles()
    {
        const QString folder = QFileInfo(m_logPath).absolutePath();
        QVERIFY(QDir().mkpath(folder));
        // Only this name matches the stale temporary-file pattern; the two files below lack the
        // leading dot or the marker and must survive.
        QVERIFY(writeAll(QDir(folder).filePath(".diagnostics.jsonl.quenmoss-tmp-aB3dE9"), "half a rewrite"));
        QVERIFY(writeAll(QDir(folder).filePath("diagnostics.jsonl.keep"), "not ours"));
        QVERIFY(writeAll(QDir(folder).filePath("diagnostics.jsonl.aB3dE9"), "not ours either"));
        LocalLogBuffer buffer(m_logPath);
        buffer.append(entryAt(Date{1'750'000'000}));
        buffer.waitForIdle();
        // Hidden files are listed too, so a leftover temporary file would show up here.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{"diagnostics.jsonl", "diagnostics.jsonl.aB3dE9", "diagnostics.jsonl.keep"}));
    }

    // Quitting must not wait for a rewrite of a long file nor for one per queued event.
    void quitIsNotHeldByALongFile()
    {
        const Date now{1'750'000'000};
        QByteArray lines;
        // 30,000 lines from the last hour, then one expired line at the end, so a prune is due but
        // any rewrite has to copy the whole long file.
        for (int i = 0; i < 30'000; ++i)
            lines += lineOf(entryAt(now.adding(-3600 + i * 0.1), "store_load outcome=loaded"));
        lines += lineOf(entryAt(now.adding(-30 * 86400), "expired"));
        QVERIFY(QDir().mkpath(QFileInfo(m_logPath).absolutePath()));
        QVERIFY(writeAll(m_logPath, lines));

        auto buffer = std::make_unique<LocalLogBuffer>(m_logPath);
        std::vector<AppLogEntry> queued;
        for (int i = 0; i < 20; ++i) {
            queued.push_back(entryAt(now.adding(i), "window_shown"));
            // Twenty appends are queued without waiting, so destruction has to deal with all of
            // them.
            buffer->append(queued.back());
        }
        QElapsedTimer quitting;
        quitting.start();
        // Destroying the buffer is what quitting does, and it is timed here.
        buffer.reset();
        // A tenth of a second is the goal; the bound leaves room for sanitizers and a busy machine.
        QVERIFY2(quitting.elapsed() < 1000, QByteArray::number(quitting.elapsed()).constData());

        // Every queued line reached the file; a rewrite that was stopped left it whole.
        const std::vector<AppLogEntry> inFile = fileEntries(m_logPath);
        // At least 30,000 + 20 lines: the expired line may still be present if the rewrite was
        // stopped.
        QVERIFY(inFile.size() >= 30'020);
        // The last 20 lines are the queued entries, in the order they were appended.
        QCOMPARE(std::vector<AppLogEntry>(inFile.end() - 20, inFile.end()), queued);
    }

    void exportIsSortedPrettyJsonWithSortedKeys()
    {
        const AppLogEntry only{QUuid("{6ba7b810-9dad-11d1-80b4-00c04fd430c8}"), Date{1'000'000'000},
                               AppLogCategory::store, "INFO", "store_load outcome=empty"};
        LocalLogBuffer buffer(m_logPath);
        buffer.append(only);
        // There is no waitForIdle first: the export must still include the entry, taken from
        // memory.
        const QByteArray bytes = testing::await(buffer.exportSince(Date{1'000'000'000}));
        // Keys sorted by name, two-space indentation, and no newline after the closing bracket.
        QCOMPARE(bytes, QByteArray("[\n"
                                   "  {\n"
                                   "    \"category\": \"store\",\n"
                                   "    \"id\": \"6BA7B810-9DAD-11D1-80B4-00C04FD430C8\",\n"
                                   "    \"level\": \"INFO\",\n"
                                   "    \"message\": \"store_load outcome=empty\",\n"
                                   "    \"timestamp\": \"2001-09-09T01:46:40Z\"\n"
                                   "  }\n"
                                   "]"));
    }

    void exportMergesFileAndMemoryInTimeOrder()
    {
        const Date now{1'750'000'000};
        // Lines of an earlier launch, out of time order, one of them too old.
        const AppLogEntry tooOld = entryAt(now.adding(-3601), "too_old");
        const AppLogEntry atStart = entryAt(now.adding(-3600), "at_start");
        const AppLogEntry middle = entryAt(now.adding(-1800), "middle");
        QVERIFY(QDir().mkpath(QFileInfo(m_logPath).absolutePath()));
        QVERIFY(writeAll(m_logPath, linesOf({middle, tooOld, atStart})));

        LocalLogBuffer buffer(m_logPath);
        const AppLogEntry late = entryAt(now, "late");
        const AppLogEntry early = entryAt(now.adding(-2700), "early");
        buffer.append(late);
        // Arrives after late but is earlier, so the export has to sort rather than keep arrival
        // order.
        buffer.append(early); // arrives after a later one

        const auto exported = parseExport(testing::await(buffer.exportSince(now.adding(-3600))));
        // Sorted by timestamp: −3600, −2700, −1800, then 0 seconds from now.
        QCOMPARE(exported, (std::vector{atStart, early, middle, late}));
    }

    void exportPrefersTheCopyInMemory()
    {
        const Date now{1'750'000'000};
        AppLogEntry onDisk = entryAt(now.adding(-10), "stale");
        QVERIFY(QDir().mkpath(QFileInfo(m_logPath).absolutePath()));
        QVERIFY(writeAll(m_logPath, lineOf(onDisk)));

        LocalLogBuffer buffer(m_logPath);
        // Same id as the line on disk, so the two are one entry and the memory copy wins.
        AppLogEntry inMemory = onDisk;
        inMemory.message = "current";
        buffer.append(inMemory);

        const auto exported = parseExport(testing::await(buffer.exportSince(now.adding(-60))));
        QCOMPARE(exported, std::vector<AppLogEntry>{inMemory});
    }

    void exportWithoutFileGivesMemoryInArrivalOrder()
    {
        const Date now{1'750'000'000};
        LocalLogBuffer buffer(m_logPath);
        const AppLogEntry a = entryAt(now.adding(-100), "a");
        const AppLogEntry b = entryAt(now.adding(-300), "b");
        const AppLogEntry c = entryAt(now.adding(-200), "c");
        for (const auto &entry : {a, b, c})
            buffer.append(entry);
        buffer.waitForIdle();
        // With the file gone, the export can only use memory.
        QVERIFY(QFile::remove(m_logPath));

        const auto exported = parseExport(testing::await(buffer.exportSince(now.adding(-250))));
        // b, at −300, is before the since date of −250 and is left out; a comes before c in
        // arrival order although c is older.
        QCOMPARE(exported, (std::vector{a, c}));
    }

    void exportWithNoEntriesIsAnEmptyArray()
    {
        LocalLogBuffer buffer(m_logPath);
        const QByteArray bytes = testing::await(buffer.exportSince(Date::distantPast()));
        QVERIFY(json::parse(bytes.toStdString()).is_array());
        // No entries give exactly "[]", not a pretty-printed empty array.
        QCOMPARE(bytes, QByteArray("[]"));
    }

    void unusableFileNeverFails_data()
    {
        QTest::addColumn<QString>("where");
        // "blocker" is a regular file, so no folder can be created beneath it.
        QTest::newRow("folder under a regular file") << "blocker/Logs/diagnostics.jsonl";
        QTest::newRow("path is a folder") << "Logs";
        // An empty path becomes a null QString, meaning the buffer has no file at all.
        QTest::newRow("no file at all") << "";
    }
    void unusableFileNeverFails()
    {
        QFETCH(QString, where);
        QVERIFY(writeAll(m_dir->filePath("blocker"), "not a folder"));
        QVERIFY(QDir().mkpath(m_dir->filePath("Logs")));
        const QString path = where.isEmpty() ? QString() : m_dir->filePath(where);

        // Whatever the path, the buffer must keep working in memory and exporting.
        LocalLogBuffer buffer(path);
        const Date now{1'750'000'000};
        const AppLogEntry first = entryAt(now.adding(-1), "first");
        const AppLogEntry second = entryAt(now, "second");
        buffer.append(first);
        buffer.append(second);
        buffer.waitForIdle();

        QCOMPARE(buffer.entries(), (std::vector{first, second}));
        QCOMPARE(parseExport(testing::await(buffer.exportSince(now.adding(-60)))), (std::vector{first, second}));
        // The blocking file must be left unchanged.
        QCOMPARE(readAll(m_dir->filePath("blocker")), QByteArray("not a folder"));
    }

    void defaultFileFollowsTheDataFolder()
    {
        // Both variables are saved so that restore can bring back even an unset state.
        const QByteArray savedData = qgetenv("XDG_DATA_HOME");
        const QByteArray savedTemp = qgetenv("TMPDIR");
        qputenv("XDG_DATA_HOME", m_dir->filePath("data").toUtf8());
        QCOMPARE(LocalLogBuffer::defaultLogPath(), m_dir->filePath("data/com.fennorth.Quenmoss/Logs/diagnostics.jsonl"));
        // nullopt makes the buffer use the default path.
        QCOMPARE(LocalLogBuffer(std::nullopt).logPath(), LocalLogBuffer::defaultLogPath());

        // A data location that cannot be created sends the file to the temporary folder.
        QVERIFY(writeAll(m_dir->filePath("blocker"), "x"));
        QVERIFY(QDir().mkpath(m_dir->filePath("tmp")));
        // The data location lies under a regular file, so it cannot be created and the fallback in
        // the temporary folder is used.
        qputenv("XDG_DATA_HOME", m_dir->filePath("blocker/data").toUtf8());
        qputenv("TMPDIR", m_dir->filePath("tmp").toUtf8());
        QCOMPARE(LocalLogBuffer::defaultLogPath(), m_dir->filePath("tmp/Quenmoss-Recovery/Logs/diagnostics.jsonl"));

        restore("XDG_DATA_HOME", savedData);
        restore("TMPDIR", savedTemp);
    }
};

// No GUI is needed, so a core application drives the test object.
QTEST_GUILESS_MAIN(TestLocalLogBuffer)
#include "tst_locallogbuffer.moc"
