// Task store load and save beside the work no store can avoid on the same bytes:
// parsing them with nlohmann-json (load); encoding them, writing them with QSaveFile
// and copying the prior file aside (save). Prints store/unavoidable per size.

#include "base/atomicwriter.h"
#include "base/checkedjson.h"
#include "support/coroutinetest.h"
#include "tasks/taskstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

using namespace quenmoss;

namespace {

// A fixed timestamp, so every size writes the same dates and only the record count changes between
// sizes.
constexpr Date base{1746088200};

// Builds `count` records whose status cycles by i % 4: active, completed, ruined, recalled. Each
// status gets the timestamps it needs; record 7, for example, is recalled, with ruinedAt base+20
// and recalledAt base+30. Every third title is non-ASCII and the tag is empty on every fourth
// record, so the encoder meets escaping and null fields.
std::vector<TaskRecord> makeRecords(int count)
{
    std::vector<TaskRecord> records;
    records.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        TaskRecord r;
        r.id = QUuid::createUuid();
        r.title = (i % 3 == 0 ? "整理第 " + std::to_string(i) + " 周的周报并发给团队" : "Task number " + std::to_string(i));
        r.deadline = base.adding(3600.0 * (i % 500));
        r.tag = i % 4 == 3 ? std::nullopt : std::optional(allTaskTags[std::size_t(i % 3)]);
        r.urgency = allUrgencies[std::size_t(i % 3)];
        r.createdAt = base.adding(-i);
        r.visualStartAt = r.createdAt;
        switch (i % 4) {
        case 0: r.status = TaskStatus::active; break;
        case 1: r.status = TaskStatus::completed; r.completedAt = base.adding(10); break;
        case 2: r.status = TaskStatus::ruined; r.ruinedAt = base.adding(20); break;
        case 3:
            r.status = TaskStatus::recalled;
            r.ruinedAt = base.adding(20);
            r.recalledAt = base.adding(30);
            break;
        }
        records.push_back(std::move(r));
    }
    return records;
}

// Wall time of one call in milliseconds, taken from the nanosecond count so that sub-millisecond
// loads keep their fraction.
double elapsedMs(const std::function<void()> &run)
{
    QElapsedTimer timer;
    timer.start();
    run();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Runs both alternately so that load from other processes hits them alike; the fastest
// run of each (the one least disturbed), in milliseconds.
std::pair<double, double> measurePair(int rounds, const std::function<void()> &store, const std::function<void()> &plain)
{
    // Starts far above any real time, so the first round always replaces it.
    double bestStore = 1e300, bestPlain = 1e300;
    for (int i = 0; i < rounds; ++i) {
        bestStore = std::min(bestStore, elapsedMs(store));
        bestPlain = std::min(bestPlain, elapsedMs(plain));
    }
    return {bestStore, bestPlain};
}

// The parse result is added into a volatile global so the plain parse has a visible use and cannot
// be dropped as dead work.
volatile std::size_t sink = 0;

// The primary file comes from the store's own save, so the plain side parses and rewrites exactly
// the bytes the store reads.
void benchSize(int count, int rounds)
{
    QTemporaryDir temp;
    const QString storeDir = QDir(temp.path()).filePath("store");
    const QString plainDir = QDir(temp.path()).filePath("plain");
    QDir().mkpath(plainDir);
    const std::vector<TaskRecord> records = makeRecords(count);

    TaskStore store(storeDir);
    // The store is loaded before its first save, the same order the timed rounds repeat.
    testing::await(store.load());
    testing::await(store.save(records, base));
    QFile file(store.primaryPath());
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    file.close();

    // Load against a bare nlohmann-json parse of the same bytes, with no decoding into records.
    const auto [storeLoad, parseOnly] = measurePair(
        rounds, [&] { testing::await(store.load()); },
        [&] { sink += json::parse(std::string_view(bytes.constData(), std::size_t(bytes.size()))).size(); });

    const QString plainPrimary = QDir(plainDir).filePath("tasks.json");
    const QString plainPrevious = QDir(plainDir).filePath("tasks.previous.json");
    // Seeds the plain primary file, so even the first plain round has a prior file to copy aside.
    writeDataAtomically(bytes, plainPrimary);
    const StoreEnvelope envelope{1, base, records};
    // Each store save passes a time one minute past the seed save, on the same records.
    const auto [storeSave, writeOnly] = measurePair(
        rounds, [&] { testing::await(store.save(records, base.adding(60))); },
        [&] {
            // The plain side encodes, removes the old copy, copies the current file aside and then
            // writes atomically. This is the minimum a store that keeps a previous file must do on
            // each save.
            const std::string text = json::dumpPretty(envelope.toJson());
            QFile::remove(plainPrevious);
            QFile::copy(plainPrimary, plainPrevious);
            writeDataAtomically(QByteArray(text.data(), qsizetype(text.size())), plainPrimary);
        });

    // A ratio above 1 is what the store costs beyond that minimum. A 12.0 ms load against a 10.0
    // ms parse prints 1.20.
    std::printf("%6d records (%7.1f KiB): load %8.3f ms vs parse %8.3f ms = %.2f | save %8.3f ms vs encode+write+copy "
                "%8.3f ms = %.2f\n",
                count, double(bytes.size()) / 1024.0, storeLoad, parseOnly, storeLoad / parseOnly, storeSave, writeOnly,
                storeSave / writeOnly);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The store logs every load; keep the figures readable.
    QLoggingCategory::setFilterRules(QStringLiteral("com.fennorth.Quenmoss.*=false"));
    // Fewer rounds for larger sizes keep the total time bounded. Each measurePair round runs both
    // sides once, so 101 rounds means 202 timed calls.
    benchSize(100, 101);
    benchSize(1000, 41);
    benchSize(10000, 21);
    return 0;
}
