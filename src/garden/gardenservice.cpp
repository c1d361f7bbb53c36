/*
 * Owns the garden state and changes it in two phases. `prepare` stores a pending event holding the
 * grass deltas and the decided flower, then `commit` applies it or `discard` drops it. Every
 * public coroutine takes the shared mutex, so `start`, `prepare`, `commit`, `discard` and `reset`
 * never interleave; the `*Held` variants expect that lock to be held already. Each change is built
 * on a copy of `m_state`, saved through the store, and adopted only when the save succeeds. On
 * `ChangedSinceReadError` the stored state is reread and the operation is recomputed on it. After
 * every suspension `requireAlive` stops the coroutine if the service was destroyed.
 */
#include "garden/gardenservice.h"

#include "garden/completionsplash.h"

#include "base/folderclaim.h"
#include "garden/flowercatalog.h"
#include "garden/flowerdroppolicy.h"
#include "garden/gardenserviceerror.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace quenmoss {
namespace {

auto isForTask(const QUuid &taskID)
{
    // The predicate captures `taskID` by reference, so it must be used while the caller's id is
    // alive.
    return [&taskID](const PendingGardenEvent &event) { return event.taskID == taskID; };
}

auto pendingEventOf(std::vector<PendingGardenEvent> &events, const QUuid &taskID)
{
    return std::find_if(events.begin(), events.end(), isForTask(taskID));
}

// An operation resumed after the service went away: touch nothing of it.
void requireAlive(const QPointer<GardenService> &service)
{
    if (!service)
        throw GardenServiceError(GardenServiceError::Kind::notStarted);
}

} // namespace

GardenService::GardenService(std::unique_ptr<GardenStore> store, const Clock &clock, QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_clock(clock), m_state(GardenState::empty(Date::distantPast()))
{
}

GardenService::~GardenService() = default;

void GardenService::requireStarted() const
{
    if (!m_isStarted)
        throw GardenServiceError(GardenServiceError::Kind::notStarted);
}

QCoro::Task<GardenSnapshot> GardenService::start(TaskStatusMap taskStatuses)
{
    QPointer<GardenService> self(this);
    // The guard works through this local copy, so releasing it does not read a member of a service
    // destroyed during a suspension.
    const auto mutex = m_mutex;
    const auto guard = co_await mutex->lock();
    requireAlive(self);
    co_await m_store->load();
    requireAlive(self);
    GardenState loaded = co_await m_store->currentState();
    requireAlive(self);
    m_state = std::move(loaded);
    // Set before `reconcile`, because `commitHeld` and `discardHeld` call `requireStarted`.
    m_isStarted = true;
    co_await reconcile(self, std::move(taskStatuses));
    requireAlive(self);
    co_return GardenSnapshot::of(m_state);
}

QCoro::Task<void> GardenService::reconcile(QPointer<GardenService> self, TaskStatusMap taskStatuses)
{
    // The ids are copied first: each commit or discard replaces `m_state`, which would invalidate
    // a loop over its events.
    std::vector<QUuid> taskIDs;
    taskIDs.reserve(m_state.pendingEvents.size());
    for (const auto &event : m_state.pendingEvents)
        taskIDs.push_back(event.taskID);

    for (const QUuid &taskID : taskIDs) {
        const auto status = taskStatuses.find(taskID);
        // Only a task reported as completed is committed. A task missing from the map, or in any
        // other status, has its pending event discarded.
        if (status != taskStatuses.end() && status->second == TaskStatus::completed)
            co_await commitHeld(self, taskID, m_clock.now());
        else
            co_await discardHeld(self, taskID, m_clock.now());
        requireAlive(self);
    }
}

QCoro::Task<PendingGardenEvent> GardenService::prepare(QUuid taskID, Date completedAt, double impactNormalizedX,
                                                       Date preparedAt)
{
    QPointer<GardenService> self(this);
    const auto mutex = m_mutex;
    const auto guard = co_await mutex->lock();
    requireAlive(self);
    requireStarted();

    // Built again on what the file holds when another copy changed it since it was read.
    for (;;) {
        // An explicit copy: QCoro's return_value moves from any non-const lvalue it is given.
        if (const auto existing = pendingEventOf(m_state.pendingEvents, taskID);
            existing != m_state.pendingEvents.end())
            co_return PendingGardenEvent(*existing);
        // Checked after the existing-event lookup, so a task already pending is still returned
        // when the limit is full.
        if (m_state.pendingEvents.size() >= static_cast<size_t>(maxPendingGardenEvents))
            throw GardenServiceError(GardenServiceError::Kind::tooManyPendingEvents);

        PendingGardenEvent event = preparedEvent(taskID, completedAt, impactNormalizedX, preparedAt);
        GardenState next = m_state;
        next.pendingEvents.push_back(event);
        next.savedAt = preparedAt;
        // False means the file changed elsewhere and `m_state` was reread. The event is decided
        // again from the new state.
        if (co_await saveAndAdopt(self, std::move(next)))
            co_return event;
    }
}

PendingGardenEvent GardenService::preparedEvent(const QUuid &taskID, Date completedAt, double impactNormalizedX,
                                                Date preparedAt) const
{
    GardenSplash splash = gardenSplash(taskID, completedAt, m_state.cells, impactNormalizedX);
    // Events prepared but not yet committed chain their counters.
    const FlowerPityState &pityBase =
        m_state.pendingEvents.empty() ? m_state.pityState : m_state.pendingEvents.back().nextPityState;
    FlowerDropDecision decision =
        FlowerDropDecision::decide(splash.randomSeed, splash.landingPositions, pityBase, completedAt,
                                   FlowerSpeciesDefinition::catalogVersion, FlowerSpeciesDefinition::catalog());

    return PendingGardenEvent{
        .taskID = taskID,
        .completedAt = completedAt,
        // Not-a-number is the left end, as the splash took it; kept as it is, the
        // event would fail validation and the task could never be completed.
        .impactNormalizedX = std::isnan(impactNormalizedX) ? 0.0 : std::clamp(impactNormalizedX, 0.0, 1.0),
        .randomSeed = splash.randomSeed,
        .landingPositions = std::move(splash.landingPositions),
        .cellDeltas = std::move(splash.cellDeltas),
        .preparedFlowerDrop = std::move(decision.preparedDrop),
        .nextPityState = decision.nextPityState,
        .flowerCatalogVersion = FlowerSpeciesDefinition::catalogVersion,
        .preparedAt = preparedAt,
    };
}

QCoro::Task<bool> GardenService::saveAndAdopt(QPointer<GardenService> self, GardenState next)
{
    // Only a concurrent change is caught here. Any other store error propagates and leaves
    // `m_state` untouched.
    bool changedElsewhere = false;
    try {
        co_await m_store->save(next);
    } catch (const ChangedSinceReadError &) {
        changedElsewhere = true;
    }
    requireAlive(self);
    if (!changedElsewhere) {
        m_state = std::move(next);
        co_return true;
    }
    co_await adoptStoredState(self);
    co_return false;
}

QCoro::Task<void> GardenService::adoptStoredState(QPointer<GardenService> self)
{
    GardenState stored = co_await m_store->currentState();
    requireAlive(self);
    m_state = std::move(stored);
    // Listeners learn that `m_state` was replaced by the file's contents, not by this service's
    // own change.
    emit stateReread();
}

QCoro::Task<GardenCommitResult> GardenService::commit(QUuid taskID, Date at)
{
    QPointer<GardenService> self(this);
    const auto mutex = m_mutex;
    const auto guard = co_await mutex->lock();
    requireAlive(self);
    co_return co_await commitHeld(self, taskID, at);
}

QCoro::Task<GardenCommitResult> GardenService::commitHeld(QPointer<GardenService> self, QUuid taskID, Date at)
{
    requireAlive(self);
    requireStarted();

    for (;;) {
        GardenState next = m_state;
        const auto found = pendingEventOf(next.pendingEvents, taskID);
        if (found == next.pendingEvents.end()) {
            GardenCommitResult unchanged;
            unchanged.snapshot = GardenSnapshot::of(m_state);
            co_return unchanged;
        }
        // Moved out before `erase`, which invalidates `found`.
        PendingGardenEvent event = std::move(*found);
        next.pendingEvents.erase(found);
        // Applied to the copy. On a conflict both the result and `next` are thrown away and
        // rebuilt.
        GardenCommitResult result = applyEvent(next, event, at);

        // When another copy committed the event meanwhile, the next pass no longer finds it and
        // returns the unchanged snapshot.
        if (!co_await saveAndAdopt(self, std::move(next)))
            continue;
        result.snapshot = GardenSnapshot::of(m_state);
        result.landingPositions = std::move(event.landingPositions);
        co_return result;
    }
}

GardenCommitResult GardenService::applyEvent(GardenState &next, const PendingGardenEvent &event, Date at)
{
    GardenCommitResult result;
    for (const CellDensityDelta &delta : event.cellDeltas) {
        // Deltas whose cell index is outside the current cells are skipped, not rejected.
        if (delta.cellIndex < 0 || delta.cellIndex >= static_cast<int64_t>(next.cells.size()))
            continue;
        GardenCell &cell = next.cells[static_cast<size_t>(delta.cellIndex)];
        // The sum is taken in 32 bits and capped at `maxCellDensity`, so it cannot wrap in 16
        // bits.
        cell.density = static_cast<uint16_t>(
            std::min<uint32_t>(uint32_t{cell.density} + uint32_t{delta.amount}, uint32_t{maxCellDensity}));
        cell.lastWateredAt = at;
        result.changedCellIndices.insert(delta.cellIndex);
    }

    if (event.preparedFlowerDrop) {
        const FlowerSpecimen &specimen = event.preparedFlowerDrop->specimen;
        // Specimen ids are deterministic, so an event applied twice does not add the same flower
        // twice. `newFlower` is still reported.
        const bool alreadyThere = std::any_of(next.flowers.begin(), next.flowers.end(),
                                              [&specimen](const FlowerSpecimen &f) { return f.id == specimen.id; });
        if (!alreadyThere) {
            // Tested before the push, so the flower does not count against its own discovery.
            result.isFirstDiscovery =
                std::none_of(next.flowers.begin(), next.flowers.end(),
                             [&specimen](const FlowerSpecimen &f) { return f.speciesID == specimen.speciesID; });
            next.flowers.push_back(specimen);
        }
        result.newFlower = specimen;
    }

    // The counters come from the event, which decided them when it was prepared; they are not
    // recomputed.
    next.pityState = event.nextPityState;
    // Saturates like the pity counters: a file may hold any count the validation lets through.
    if (next.totalCompletions < std::numeric_limits<int64_t>::max())
        next.totalCompletions += 1;
    next.savedAt = at;
    return result;
}

QCoro::Task<void> GardenService::discard(QUuid taskID, Date at)
{
    QPointer<GardenService> self(this);
    const auto mutex = m_mutex;
    const auto guard = co_await mutex->lock();
    requireAlive(self);
    co_await discardHeld(self, taskID, at);
}

QCoro::Task<void> GardenService::discardHeld(QPointer<GardenService> self, QUuid taskID, Date at)
{
    requireAlive(self);
    requireStarted();
    for (;;) {
        // With no pending event for the task, nothing is saved.
        if (std::none_of(m_state.pendingEvents.begin(), m_state.pendingEvents.end(), isForTask(taskID)))
            co_return;
        GardenState next = m_state;
        // Removes every pending event for the task, not only the first one.
        std::erase_if(next.pendingEvents, isForTask(taskID));
        next.savedAt = at;
        if (co_await saveAndAdopt(self, std::move(next)))
            co_return;
    }
}

QCoro::Task<GardenSnapshot> GardenService::reset(Date at)
{
    QPointer<GardenService> self(this);
    const auto mutex = m_mutex;
    const auto guard = co_await mutex->lock();
    requireAlive(self);
    requireStarted();
    // Empty is what the user asked for, whatever another copy saved in the file meanwhile.
    for (bool changedElsewhere = true; changedElsewhere;) {
        changedElsewhere = false;
        try {
            co_await m_store->reset(at);
        } catch (const ChangedSinceReadError &) {
            changedElsewhere = true;
        }
        requireAlive(self);
    }
    // The state is read back from the store rather than built here, so memory matches what the
    // reset wrote.
    GardenState empty = co_await m_store->currentState();
    requireAlive(self);
    m_state = std::move(empty);
    co_return GardenSnapshot::of(m_state);
}

} // namespace quenmoss
