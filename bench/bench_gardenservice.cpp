// One completion through the garden service (prepare, then commit) on a garden with
// 192 flowers and 15 pending events, beside the work no service can avoid for it: the
// two saves it needs, each encoding the garden, copying the prior file aside and writing
// the new bytes with QSaveFile. Prints service/unavoidable.

#include "base/atomicwriter.h"
#include "garden/flowercatalog.h"
#include "garden/gardenservice.h"
#include "garden/gardenstore.h"
#include "support/coroutinetest.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace quenmoss;

namespace {

// A fixed base time; flower times and completion times are offsets from it, so every run encodes
// the same garden.
constexpr Date base{1746088200};
constexpr int flowerCount = 192;
constexpr int pendingCount = 15;

GardenState gardenWithFlowers()
{
    GardenState state = GardenState::empty(base);
    const auto &catalog = FlowerSpeciesDefinition::catalog();
    for (int i = 0; i < flowerCount; ++i) {
        // Species cycle through the catalog by i modulo its size, so with 192 flowers every
        // species appears when the catalog has at most 192 entries.
        const auto &species = catalog[size_t(i) % catalog.size()];
        // The IDs come from i·7919 + 1, so they are the same on every run; each flower is obtained
        // one minute earlier than the one before it.
        state.flowers.push_back(FlowerSpecimen{
            .id = FlowerSpecimen::deterministicID(uint64_t(i) * 7919 + 1),
            .speciesID = species.id,
            .rarity = species.rarity,
            .cellIndex = i % gardenCellCount,
            .anchorInCell = 0.5,
            .appearanceSeed = uint64_t(i) * 0x9E3779B97F4A7C15ULL,
            .obtainedAt = base.adding(-i * 60.0),
            .catalogVersion = 1,
        });
    }
    // Cell densities cycle 0 to 8 across the cells.
    for (int i = 0; i < gardenCellCount; ++i)
        state.cells[size_t(i)].density = uint16_t(i % 9);
    state.totalCompletions = 900;
    return state;
}

QUuid taskNumber(int n)
{
    // Only the first field varies with n, so each task number gives its own UUID and the same n
    // always gives the same one; prepare and commit rely on that to match.
    return QUuid(uint(n), 0x6A7D, 0x4B1C, 0x8E, 0x21, 0x40, 0x5F, 0x33, 0x90, 0x12, 0xC4);
}

double elapsedMs(const std::function<void()> &run)
{
    QElapsedTimer timer;
    timer.start();
    run();
    return double(timer.nsecsElapsed()) / 1e6;
}

QCoro::Task<void> completeOne(GardenService &service, int task)
{
    // A task is completed 37.5 s after the base per task number; task 16, the first one measured,
    // lands 600 s after it.
    const Date completedAt = base.adding(task * 37.5);
    co_await service.prepare(taskNumber(task), completedAt, 0.5, completedAt);
    co_await service.commit(taskNumber(task), completedAt);
}

void saveLikeAnyStore(const GardenState &state, const QString &primary, const QString &previous)
{
    const std::string text = state.encoded();
    // QFile::copy does not overwrite an existing file, so the previous copy is removed first.
    QFile::remove(previous);
    QFile::copy(primary, previous);
    writeDataAtomically(QByteArray(text.data(), qsizetype(text.size())), primary);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The number of rounds comes from the first argument, at least 1, or 60 when none is given.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;

    QTemporaryDir temp;
    const QString serviceDir = QDir(temp.path()).filePath("service");
    const QString plainDir = QDir(temp.path()).filePath("plain");
    QDir().mkpath(serviceDir);
    QDir().mkpath(plainDir);

    const std::string initial = gardenWithFlowers().encoded();
    // The service's garden.json is written before GardenService is built, so start loads the
    // 192-flower garden.
    writeDataAtomically(QByteArray(initial.data(), qsizetype(initial.size())), QDir(serviceDir).filePath("garden.json"));
    GardenService service(std::make_unique<GardenStore>(serviceDir));
    testing::await(service.start({}));
    int task = 1;
    // Fifteen prepares with no commit leave the pending events; task then continues from 16 for
    // the measured rounds.
    for (; task <= pendingCount; ++task) {
        const Date completedAt = base.adding(task * 37.5);
        testing::await(service.prepare(taskNumber(task), completedAt, 0.3, completedAt));
    }

    const QString plainPrimary = QDir(plainDir).filePath("garden.json");
    const QString plainPrevious = QDir(plainDir).filePath("garden.previous.json");
    writeDataAtomically(QByteArray(initial.data(), qsizetype(initial.size())), plainPrimary);

    std::vector<double> serviceTimes, plainTimes;
    for (int round = 0; round < rounds; ++round, ++task) {
        // The same two garden shapes the service writes: one more event, then one fewer.
        GardenState prepared = service.state();
        // The prepared shape duplicates the last pending event under the new task ID; the 15
        // pending events ensure there is one to copy.
        prepared.pendingEvents.push_back(prepared.pendingEvents.back());
        prepared.pendingEvents.back().taskID = taskNumber(task);
        // The committed shape is the state from before this round, which is the shape the commit
        // returns the garden to.
        const GardenState committed = service.state();

        // The service and the plain saves are timed in the same round, so both meet similar
        // file-system conditions.
        serviceTimes.push_back(elapsedMs([&] { testing::await(completeOne(service, task)); }));
        plainTimes.push_back(elapsedMs([&] {
            saveLikeAnyStore(prepared, plainPrimary, plainPrevious);
            saveLikeAnyStore(committed, plainPrimary, plainPrevious);
        }));
    }

    // Medians: the file system's flushes vary far more than the work measured.
    std::sort(serviceTimes.begin(), serviceTimes.end());
    std::sort(plainTimes.begin(), plainTimes.end());
    // After sorting, index size/2 is the median (the upper one for an even count: 30 of 60), and
    // front() is the best time.
    const double serviceMedian = serviceTimes[serviceTimes.size() / 2];
    const double plainMedian = plainTimes[plainTimes.size() / 2];
    std::printf("garden %d flowers, %d pending, %lld bytes: prepare+commit %8.3f ms (best %8.3f) vs 2x "
                "encode+copy+write %8.3f ms (best %8.3f) = %.2f (best %.2f)\n",
                int(service.state().flowers.size()), int(service.state().pendingEvents.size()),
                static_cast<long long>(QFile(plainPrimary).size()), serviceMedian, serviceTimes.front(), plainMedian,
                plainTimes.front(), serviceMedian / plainMedian, serviceTimes.front() / plainTimes.front());
    return 0;
}
