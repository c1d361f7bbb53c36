/*
 * Keeps the in-memory table of tasks keyed by ID and applies each operation through the store.
 * Every mutating coroutine takes the shared mutation lock and checks that the service is alive and
 * started. It then builds a changed copy of the table and passes it to saveAndAdopt. The copy
 * replaces the table only once the store has saved it. If the store reports that the file changed
 * since it was read, the table is reloaded and the change is rebuilt on it. Until start finishes,
 * the other calls throw serviceNotStarted.
 */
#include "tasks/taskservice.h"

#include "base/folderclaim.h"
#include "base/iso8601.h"
#include "tasks/activetasks.h"
#include "tasks/taskdatarules.h"
#include "tasks/taskserviceerror.h"

#include <QPointer>

#include <algorithm>

namespace quenmoss {

namespace {

// A deadline must lie at least a minute after now. For example, with now at 10:00:00, 10:01:00 is
// accepted and 10:00:59 refused.
constexpr double minimumLeadSeconds = 60;

void requireDeadline(Date deadline, Date now)
{
    const Date minimum = now.adding(minimumLeadSeconds);
    // Written so that a date that is not a number is refused as well.
    if (!(deadline >= minimum))
        throw TaskDomainError::deadlineTooSoon(minimum);
    // Saved anyway, it would be written as another date and turn into a ruin at the next start.
    if (!isStorableDate(deadline))
        throw TaskDomainError::deadlineNotStorable();
}

// Copies the records in the map's key order, so they are saved sorted by ID rather than by
// creation.
std::vector<TaskRecord> recordsOf(const std::map<QUuid, TaskRecord> &table)
{
    std::vector<TaskRecord> records;
    records.reserve(table.size());
    for (const auto &[id, record] : table)
        records.push_back(record);
    return records;
}

// The operation resumed after the service went away: touch nothing of it.
void requireAlive(const QPointer<TaskService> &service)
{
    if (!service)
        throw TaskDomainError::serviceNotStarted();
}

// Ruins are ordered latest deadline first; when deadlines are equal, the more recently created
// comes first.
bool ruinOrder(const TaskRecord &a, const TaskRecord &b)
{
    if (a.deadline != b.deadline)
        return a.deadline > b.deadline;
    return a.createdAt > b.createdAt;
}

bool completionOrder(const TaskRecord &a, const TaskRecord &b)
{
    // A missing completion time counts as earlier than every date.
    if (a.completedAt.has_value() != b.completedAt.has_value())
        return a.completedAt.has_value();
    // When both have completion times and they differ, the later completion comes first. Equal
    // times, or both missing, fall back to the newer creation first.
    if (a.completedAt != b.completedAt)
        return *a.completedAt > *b.completedAt;
    return a.createdAt > b.createdAt;
}

// The list order compares ruins and completed tasks against their own kind only, so
// each status is sorted on its own; the unfiltered list keeps the statuses in their
// declaration order.
void sortWithinStatus(std::vector<TaskRecord> &records, TaskStatus status)
{
    switch (status) {
    case TaskStatus::ruined:
        std::stable_sort(records.begin(), records.end(), ruinOrder);
        return;
    case TaskStatus::completed:
        std::stable_sort(records.begin(), records.end(), completionOrder);
        return;
    case TaskStatus::active:
    case TaskStatus::recalled:
        std::stable_sort(records.begin(), records.end(), deadlineOrder);
        return;
    }
}

} // namespace

TaskService::TaskService(std::unique_ptr<TaskStore> store, const NowProviding &clock, QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_clock(clock)
{
}

TaskService::~TaskService() = default;

// Returns the trimmed title as a new string; for example, "  read  " becomes "read". Grapheme
// clusters are counted after trimming, so surrounding spaces never count toward the limit of 100.
std::string TaskService::normalizedTitle(const std::string &title)
{
    const std::string_view trimmed = trimmedTitle(title);
    if (trimmed.empty())
        throw TaskDomainError::titleEmpty();
    if (titleCharacterCount(trimmed) > std::size_t(maximumTitleLength))
        throw TaskDomainError::titleTooLong(maximumTitleLength);
    return std::string(trimmed);
}

void TaskService::requireStarted() const
{
    if (!m_started)
        throw TaskDomainError::serviceNotStarted();
}

// Returns a reference into m_recordsByID. Callers copy it before any co_await, because adopting
// reread records replaces the table.
const TaskRecord &TaskService::recordWithStatus(const QUuid &id, TaskStatus status) const
{
    const auto found = m_recordsByID.find(id);
    if (found == m_recordsByID.end())
        throw TaskDomainError::taskNotFound(id);
    if (found->second.status != status)
        throw TaskDomainError::invalidStatus(status, found->second.status);
    return found->second;
}

// Returns true when the store saved the table and it became the service's state. Returns false
// when the store threw ChangedSinceReadError; the table then holds what the store now has, and the
// caller must rebuild its change. Any other store error propagates and leaves m_recordsByID
// unchanged.
QCoro::Task<bool> TaskService::saveAndAdopt(QPointer<TaskService> self, Table table, Date savedAt)
{
    bool changedElsewhere = false;
    try {
        co_await m_store->save(recordsOf(table), savedAt);
    } catch (const ChangedSinceReadError &) {
        changedElsewhere = true;
    }
    // The service may have been destroyed while the save was pending, so this throws before any
    // member is touched.
    requireAlive(self);
    if (!changedElsewhere) {
        m_recordsByID = std::move(table);
        co_return true;
    }
    co_await adoptStoredRecords(self);
    co_return false;
}

// Replaces the whole table with the store's current records and emits recordsReread. If an ID
// appears twice, the later record wins, because insert_or_assign overwrites.
QCoro::Task<void> TaskService::adoptStoredRecords(QPointer<TaskService> self)
{
    const StoreEnvelope envelope = co_await m_store->currentEnvelope();
    requireAlive(self);
    Table table;
    for (const auto &record : envelope.tasks)
        table.insert_or_assign(record.id, record);
    m_recordsByID = std::move(table);
    emit recordsReread();
}

// Loads through the store, then reads its envelope into the table. m_started is set only after
// both succeed, so a failed load leaves every other operation refusing.
QCoro::Task<StoreLoadOutcome> TaskService::start()
{
    QPointer<TaskService> self(this);
    // The guard is taken through a local copy of m_mutation rather than the member, so the lock is
    // held without reading the service's members after a suspension.
    const auto mutation = m_mutation;
    const auto guard = co_await mutation->lock();
    requireAlive(self);
    const StoreLoadOutcome outcome = co_await m_store->load();
    requireAlive(self);
    const StoreEnvelope envelope = co_await m_store->currentEnvelope();
    requireAlive(self);
    Table table;
    for (const auto &record : envelope.tasks)
        table.insert_or_assign(record.id, record);
    m_recordsByID = std::move(table);
    m_started = true;
    co_return outcome;
}

// Each change below is built on the table in a loop: when the save finds that another
// copy changed the file, the table holds what the file does, and the change is built
// again on that (or refused, when it no longer applies).

QCoro::Task<TaskRecord> TaskService::create(CreateTaskInput input)
{
    QPointer<TaskService> self(this);
    const auto mutation = m_mutation;
    const auto guard = co_await mutation->lock();
    requireAlive(self);
    requireStarted();
    // now is read once and used for the deadline check, createdAt, visualStartAt and the save
    // time. A retry after a conflict reuses these values and the same new ID.
    const Date now = m_clock.now();
    std::string title = normalizedTitle(input.title);
    requireDeadline(input.deadline, now);

    TaskRecord record;
    record.id = QUuid::createUuid();
    record.title = std::move(title);
    record.deadline = input.deadline;
    record.tag = input.tag;
    record.urgency = input.urgency;
    record.status = TaskStatus::active;
    record.createdAt = now;
    record.visualStartAt = now;

    for (;;) {
        Table copy = m_recordsByID;
        copy.insert_or_assign(record.id, record);
        if (co_await saveAndAdopt(self, std::move(copy), now))
            co_return record;
    }
}

QCoro::Task<void> TaskService::update(QUuid id, TaskChanges changes)
{
    QPointer<TaskService> self(this);
    const auto mutation = m_mutation;
    const auto guard = co_await mutation->lock();
    requireAlive(self);
    requireStarted();
    const Date now = m_clock.now();
    // The record is fetched and the changes are validated inside the loop. After a reread, a task
    // that is no longer active makes recordWithStatus throw instead of retrying.
    for (;;) {
        TaskRecord record = recordWithStatus(id, TaskStatus::active);
        if (changes.title)
            record.title = normalizedTitle(*changes.title);
        if (changes.deadline) {
            requireDeadline(*changes.deadline, now);
            record.deadline = *changes.deadline;
        }
        if (changes.tag.isSet)
            record.tag = changes.tag.value;
        if (changes.urgency)
            record.urgency = *changes.urgency;

        Table copy = m_recordsByID;
        copy.insert_or_assign(id, std::move(record));
        if (co_await saveAndAdopt(self, std::move(copy), now))
            co_return;
    }
}

QCoro::Task<CompletionSnapshot> TaskService::complete(QUuid id, Date at)
{
    QPointer<TaskService> self(this);
    const auto mutation = m_mutation;
    const auto guard = co_await mutation->lock();
    requireAlive(self);
    requireStarted();
    for (;;) {
        // The caller's at serves as both completedAt and the save time; the clock is not read.
        TaskRecord record = recordWithStatus(id, TaskStatus::active);
        record.status = TaskStatus::completed;
        record.completedAt = at;
        // The snapshot is taken from the record as held on this pass, so after a reread it carries
        // the reread tag and urgency.
        const CompletionSnapshot snapshot{id, at, record.tag, record.urgency};

        Table copy = m_recordsByID;
        copy.insert_or_assign(id, std::move(record));
        if (co_await saveAndAdopt(self, std::move(copy), at))
            co_return snapshot;
    }
}

QCoro::Task<void> TaskService::cancel(QUuid id)
{
    QPointer<TaskService> self(this);
    const auto mutation = m_mutation;
    const auto guard = co_await mutation->lock();
    requireAlive(self);
    requireStarted();
    for (;;) {
        // This only checks that the task exists and is active; the returned record is unused.
        recordWithStatus(id, TaskStatus::active);
        Table copy = m_recordsByID;
        copy.erase(id);
        if (co_await saveAndAdopt(self, std::move(copy), m_clock.now()))
            co_return;
    }
}

// Ruins every active task whose deadline is at or before now, except those in protectedTaskIDs, in
// one save. Nothing is saved when none expire. Snapshots are returned by ascending deadline, and
// ties keep ID order. For example, with deadlines at 9:00 and 8:00 and now at 9:30, both are
// ruined and returned as 8:00 then 9:00.
QCoro::Task<std::vector<ExpirationSnapshot>> TaskService::reconcileExpirations(Date now, QSet<QUuid> protectedTaskIDs)
{
    QPointer<TaskService> self(this);
    const auto mutation = m_mutation;
    const auto guard = co_await mutation->lock();
    requireAlive(self);
    requireStarted();

    for (;;) {
        Table copy = m_recordsByID;
        std::vector<ExpirationSnapshot> expired;
        for (auto &[id, record] : copy) {
            if (record.status != TaskStatus::active || !(record.deadline <= now) || protectedTaskIDs.contains(id))
                continue;
            record.status = TaskStatus::ruined;
            record.ruinedAt = now;
            expired.push_back({id, record.deadline, now});
        }
        if (expired.empty())
            co_return expired;
        // On a conflict the scan restarts on the reread table, and the snapshots from the failed
        // pass are discarded.
        if (!co_await saveAndAdopt(self, std::move(copy), now))
            continue;
        std::stable_sort(expired.begin(), expired.end(), [](const ExpirationSnapshot &a, const ExpirationSnapshot &b) {
            return a.deadline < b.deadline;
        });
        co_return expired;
    }
}

QCoro::Task<void> TaskService::clearCompleted()
{
    QPointer<TaskService> self(this);
    const auto mutation = m_mutation;
    const auto guard = co_await mutation->lock();
    requireAlive(self);
    requireStarted();

    for (;;) {
        Table copy = m_recordsByID;
        const auto removed =
            std::erase_if(copy, [](const auto &entry) { return entry.second.status == TaskStatus::completed; });
        // When nothing is completed, the short-circuit skips saveAndAdopt, so no save happens.
        if (removed == 0 || co_await saveAndAdopt(self, std::move(copy), m_clock.now()))
            co_return;
    }
}

// Calls the store's clear or removePreviousGeneration directly instead of saveAndAdopt. On a
// conflict it rereads and tries again until one call succeeds.
QCoro::Task<void> TaskService::clearAll()
{
    QPointer<TaskService> self(this);
    const auto mutation = m_mutation;
    const auto guard = co_await mutation->lock();
    requireAlive(self);
    requireStarted();

    for (;;) {
        // This is decided on each pass, so a reread that brings in tasks switches the next attempt
        // from removePreviousGeneration to clear.
        const bool nothingHeld = m_recordsByID.empty();
        bool changedElsewhere = false;
        try {
            // With nothing to write, the previous generation may still hold tasks the user
            // asked to have removed.
            if (nothingHeld)
                co_await m_store->removePreviousGeneration();
            else
                co_await m_store->clear(m_clock.now());
        } catch (const ChangedSinceReadError &) {
            changedElsewhere = true;
        }
        requireAlive(self);
        if (!changedElsewhere) {
            m_recordsByID.clear();
            co_return;
        }
        co_await adoptStoredRecords(self);
    }
}

// The deadline is checked once, against the caller's now. Each pass marks the ruin recalled,
// keeping its ruinedAt. It adds a new active task with the ruin's title, tag and urgency, linked
// through recalledFromID. Both records go into one save. Every retry creates a new ID for the new
// task.
QCoro::Task<TaskRecord> TaskService::recall(QUuid id, Date deadline, Date now)
{
    QPointer<TaskService> self(this);
    const auto mutation = m_mutation;
    const auto guard = co_await mutation->lock();
    requireAlive(self);
    requireStarted();
    requireDeadline(deadline, now);

    for (;;) {
        TaskRecord ruin = recordWithStatus(id, TaskStatus::ruined);
        ruin.status = TaskStatus::recalled;
        ruin.recalledAt = now;

        TaskRecord renewed;
        renewed.id = QUuid::createUuid();
        renewed.title = ruin.title;
        renewed.deadline = deadline;
        renewed.tag = ruin.tag;
        renewed.urgency = ruin.urgency;
        renewed.status = TaskStatus::active;
        renewed.createdAt = now;
        renewed.visualStartAt = now;
        renewed.recalledFromID = id;

        Table copy = m_recordsByID;
        copy.insert_or_assign(id, std::move(ruin));
        copy.insert_or_assign(renewed.id, renewed);
        if (co_await saveAndAdopt(self, std::move(copy), now))
            co_return renewed;
    }
}

// Deletes a ruin and clears recalledFromID on every task recalled from it, so no record points at
// the removed ID, which validateTaskRecords would refuse as danglingRecall.
QCoro::Task<void> TaskService::burn(QUuid id)
{
    QPointer<TaskService> self(this);
    const auto mutation = m_mutation;
    const auto guard = co_await mutation->lock();
    requireAlive(self);
    requireStarted();

    for (;;) {
        recordWithStatus(id, TaskStatus::ruined);
        Table copy = m_recordsByID;
        copy.erase(id);
        for (auto &[otherID, record] : copy) {
            if (record.recalledFromID == id)
                record.recalledFromID.reset();
        }
        if (co_await saveAndAdopt(self, std::move(copy), m_clock.now()))
            co_return;
    }
}

// Reads the table without the mutation lock. Tasks are grouped by status in declaration order
// (active, ruined, completed, recalled), each group sorted by its own rule. Passing a status
// returns only that group.
QCoro::Task<std::vector<TaskRecord>> TaskService::tasks(std::optional<TaskStatus> status)
{
    requireStarted();
    std::vector<TaskRecord> result;
    for (const TaskStatus group : allTaskStatuses) {
        if (status && *status != group)
            continue;
        std::vector<TaskRecord> records;
        for (const auto &[id, record] : m_recordsByID) {
            if (record.status == group)
                records.push_back(record);
        }
        sortWithinStatus(records, group);
        result.insert(result.end(), records.begin(), records.end());
    }
    co_return result;
}

} // namespace quenmoss
