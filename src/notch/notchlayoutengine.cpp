/*
 * Picks up to maximumDrops active tasks, orders them and spreads their centres across the render
 * width, with no state kept between calls. layout keeps only active tasks and sorts them earliest
 * deadline first, ties by id bytes. It moves any hovered task to the front, cuts the list to
 * eight, then sorts the kept ones latest deadline first. positionsOf places the centres between
 * endMargin and width minus endMargin, using spacing weights from jitter, and item turns each task
 * into a NotchLayoutItem whose colour step comes from colorProgress. Because every tie is broken
 * by id and jitter depends only on id and seed, equal inputs give equal snapshots.
 */
#include "notch/notchlayoutengine.h"

#include <algorithm>
#include <array>

namespace quenmoss {

namespace {

// Multiplied by the slot index, so each middle slot hashes the same id with its own seed.
constexpr uint64_t indexSeedStep = 0x9E3779B97F4A7C15ull;
// Seed for the trailing margin weight, so it differs from the last drop's own spacing weight,
// which hashes the same id.
constexpr uint64_t lastSlotSeed = 0xFFFFFFFFFFFFFFFFull;
// XORed into every seed, so a seed of 0 still starts the hash from a nonzero state.
constexpr uint64_t jitterSeedMask = 0x14650FB0739D0383ull;
constexpr uint64_t fnvPrime = 0x100000001B3ull;
constexpr uint64_t finaliserMultiplier = 0xFF51AFD7ED558CCDull;

// The 16 bytes in the order of the textual form, which is also the order in which the
// upper-case texts compare.
std::array<uint8_t, 16> uuidBytes(const QUuid &id)
{
    // data1 comes first with its most significant byte first, then data2 and data3 the same way,
    // then data4 as stored, which is the order of the hex digits in the text.
    std::array<uint8_t, 16> bytes{};
    // i = 0 shifts by 24 and takes the top byte; i = 3 shifts by 0 and takes the lowest.
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(id.data1 >> (24 - 8 * i));
    bytes[4] = uint8_t(id.data2 >> 8);
    bytes[5] = uint8_t(id.data2);
    bytes[6] = uint8_t(id.data3 >> 8);
    bytes[7] = uint8_t(id.data3);
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = id.data4[i];
    return bytes;
}

// Deadline and id bytes are computed once per task; task points into the caller's vector and is
// valid only while layout runs.
struct SortKey {
    Date deadline;
    std::array<uint8_t, 16> idBytes;
    const TaskRecord *task;
};

// Earliest deadline first; equal deadlines by the id's text, smaller first.
bool earlierFirst(const SortKey &a, const SortKey &b)
{
    if (a.deadline != b.deadline)
        return a.deadline < b.deadline;
    // std::array compares element by element, so ties on deadline get a total order by id and the
    // sort result does not depend on input order.
    return a.idBytes < b.idBytes;
}

// Latest deadline first; equal deadlines still by the id's text, smaller first.
bool laterFirst(const SortKey &a, const SortKey &b)
{
    if (a.deadline != b.deadline)
        return a.deadline > b.deadline;
    // Ties stay ascending by id, the same as in earlierFirst, so the order is fully determined.
    return a.idBytes < b.idBytes;
}

// The free space is split into n + 1 weighted shares: a left margin, one extra space before each
// later drop, and a right margin. With n = 3 between 12 and 165, the span is 153, the gap is
// min(76.5, 19) = 19 and the free space is 115. If all jitters are 0.5, the weights are 0.425, 1,
// 1 and 0.425, totalling 2.85. That gives centres 29.15, 88.5 and 147.85, leaving 17.15 on the
// right.
std::vector<double> positionsOf(const std::vector<QUuid> &ids, double minX, double maxX)
{
    const size_t n = ids.size();
    // No drops gives no centres.
    if (n == 0)
        return {};
    // A single drop is centred without jitter; for example, 12..165 gives 88.5.
    if (n == 1)
        return {(minX + maxX) / 2};

    // When maxX is below minX the span is 0, so the gap and the free space are 0 and every centre
    // sits at minX.
    const double span = std::max(maxX - minX, 0.0);
    // Drops are at most maximumGap apart by the fixed part, and never further apart than even
    // spacing would put them.
    const double gap = std::min(span / double(n - 1), NotchLayoutEngine::maximumGap);

    std::vector<double> weights(n + 1);
    weights[0] = NotchLayoutEngine::jitter(ids[0], 0) * 0.35 + 0.25;
    for (size_t i = 1; i < n; ++i)
        weights[i] = NotchLayoutEngine::jitter(ids[i], uint64_t(i) * indexSeedStep) * 1.1 + 0.45;
    // The right margin weight hashes the last id; it is added to total but to no position, which
    // keeps its share free before maxX.
    weights[n] = NotchLayoutEngine::jitter(ids[n - 1], lastSlotSeed) * 0.35 + 0.25;

    double total = 0;
    for (double weight : weights)
        total += weight;

    const double freeSpace = std::max(span - gap * double(n - 1), 0.0);

    std::vector<double> result(n);
    // Every weight is at least 0.25, so total is positive and the centres strictly increase from
    // left to right.
    result[0] = minX + freeSpace * weights[0] / total;
    for (size_t i = 1; i < n; ++i)
        result[i] = result[i - 1] + (gap + freeSpace * weights[i] / total);
    return result;
}

} // namespace

// The hash starts from the masked seed and folds in the 16 bytes in text order, each by XOR and
// then multiply. It mixes the result by shift-XOR, multiply, shift-XOR, then maps h mod 10000 onto
// [0, 1] in steps of 1/9999.
double NotchLayoutEngine::jitter(const QUuid &id, uint64_t seed)
{
    uint64_t h = seed ^ jitterSeedMask;
    for (uint8_t byte : uuidBytes(id))
        h = (h ^ byte) * fnvPrime;
    h ^= h >> 33;
    h *= finaliserMultiplier;
    h ^= h >> 33;
    // A remainder of 9999 gives exactly 1.0 and a remainder of 0 gives 0.0.
    return double(h % 10000) / 9999.0;
}

// No filtering or sorting here: the tasks are placed in the order given.
std::vector<double> NotchLayoutEngine::positions(const std::vector<TaskRecord> &tasks, double minX, double maxX)
{
    std::vector<QUuid> ids;
    ids.reserve(tasks.size());
    for (const TaskRecord &task : tasks)
        ids.push_back(task.id);
    return positionsOf(ids, minX, maxX);
}

// A step function; for example, 1800 seconds gives 0.82, 1801 gives 0.62, any negative value gives
// 0.82 and more than 86400 gives 0.02.
float NotchLayoutEngine::colorProgress(double secondsLeft)
{
    // Each boundary belongs to the row with less time left.
    if (secondsLeft <= 1800)
        return 0.82f;
    if (secondsLeft <= 3600)
        return 0.62f;
    if (secondsLeft <= 10800)
        return 0.46f;
    if (secondsLeft <= 21600)
        return 0.32f;
    if (secondsLeft <= 43200)
        return 0.2f;
    if (secondsLeft <= 86400)
        return 0.1f;
    return 0.02f;
}

NotchLayoutItem NotchLayoutEngine::item(const TaskRecord &task, double resolvedX, Date now)
{
    // idealX and resolvedX both take the same centre.
    return NotchLayoutItem{
        .id = task.id,
        .deadline = task.deadline,
        .colorProgress = colorProgress(task.deadline.secondsSince(now)),
        .importance = task.urgency,
        .idealX = resolvedX,
        .resolvedX = resolvedX,
    };
}

NotchLayoutSnapshot NotchLayoutEngine::layout(const std::vector<TaskRecord> &tasks, double width, Date now,
                                              const QSet<QUuid> &hoveredTaskIDs) const
{
    std::vector<SortKey> active;
    for (const TaskRecord &task : tasks) {
        // Finished or other non-active tasks never get a drop.
        if (task.status == TaskStatus::active)
            active.push_back(SortKey{task.deadline, uuidBytes(task.id), &task});
    }
    std::stable_sort(active.begin(), active.end(), earlierFirst);

    // A hovered drop keeps its place even when eight tasks are due earlier.
    std::stable_partition(active.begin(), active.end(),
                          [&](const SortKey &key) { return hoveredTaskIDs.contains(key.task->id); });
    // The hovered task is already at the front, so it survives this cut; with nine active tasks
    // and the latest one hovered, the eighth-earliest one is dropped instead.
    std::vector<SortKey> selection(active.begin(),
                                   active.begin() + std::ptrdiff_t(std::min(active.size(), size_t(maximumDrops))));

    // The hover only decides which tasks are kept, not where they sit: the kept drops are ordered
    // latest deadline first, so the leftmost drop is the one due last.
    std::stable_sort(selection.begin(), selection.end(), laterFirst);

    // Flooring at 24 keeps the bounds 12 and width - 12 from crossing.
    const double contentWidth = std::max(width, minimumWidth);
    std::vector<QUuid> ids;
    ids.reserve(selection.size());
    for (const SortKey &key : selection)
        ids.push_back(key.task->id);
    const std::vector<double> centres = positionsOf(ids, endMargin, contentWidth - endMargin);

    NotchLayoutSnapshot snapshot{.generatedAt = now, .contentWidth = contentWidth, .items = {}};
    snapshot.items.reserve(selection.size());
    // centres[i] belongs to selection[i], so the items come out left to right.
    for (size_t i = 0; i < selection.size(); ++i)
        snapshot.items.push_back(item(*selection[i].task, centres[i], now));
    return snapshot;
}

} // namespace quenmoss
