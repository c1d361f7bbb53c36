#pragma once

#include "base/asyncmutex.h"
#include "tasks/taskservicing.h"
#include "tasks/taskstore.h"

#include <QObject>
#include <QPointer>

#include <map>
#include <memory>
#include <string>

namespace quenmoss {

// The only writer of task state. Holds every task of the tasks file in memory; each
// change is built on a copy of the table, saved through the store and adopted only
// once the save succeeded, so a failure leaves memory as it was. Changes take a
// first-come-first-served lock that is held across the wait for the store; list
// queries take no lock and see the table as last adopted. Main thread only.
class TaskService : public QObject, public TaskServicing {
    Q_OBJECT
public:
    TaskService(std::unique_ptr<TaskStore> store, const NowProviding &clock, QObject *parent = nullptr);
    ~TaskService() override;

    QCoro::Task<StoreLoadOutcome> start() override;
    QCoro::Task<TaskRecord> create(CreateTaskInput input) override;
    QCoro::Task<void> update(QUuid id, TaskChanges changes) override;
    QCoro::Task<CompletionSnapshot> complete(QUuid id, Date at) override;
    QCoro::Task<void> cancel(QUuid id) override;
    QCoro::Task<std::vector<ExpirationSnapshot>> reconcileExpirations(Date now, QSet<QUuid> protectedTaskIDs) override;
    QCoro::Task<void> clearCompleted() override;
    QCoro::Task<void> clearAll() override;
    QCoro::Task<TaskRecord> recall(QUuid id, Date deadline, Date now) override;
    QCoro::Task<void> burn(QUuid id) override;
    QCoro::Task<std::vector<TaskRecord>> tasks(std::optional<TaskStatus> status) override;

    bool isStarted() const { return m_started; }
    bool isMutationInFlight() const { return m_mutation->isLocked(); }

    // The title as stored: trimmed of white space and line breaks, 1 to 100
    // user-perceived characters. Throws TaskDomainError.
    static std::string normalizedTitle(const std::string &title);

signals:
    // The table was replaced by what another copy of the program saved in the file,
    // found while saving a change; the lists shown are out of date.
    void recordsReread();

private:
    using Table = std::map<QUuid, TaskRecord>;

    void requireStarted() const;
    // The record under `id` when it has `status`; throws TaskDomainError.
    const TaskRecord &recordWithStatus(const QUuid &id, TaskStatus status) const;
    // Writes `table` and adopts it only once the file holds it; a failed save leaves
    // memory as it was. False when another copy had changed the file since it was read:
    // then what the file holds is adopted instead, for the change to be built again on.
    QCoro::Task<bool> saveAndAdopt(QPointer<TaskService> self, Table table, Date savedAt);
    QCoro::Task<void> adoptStoredRecords(QPointer<TaskService> self);

    std::unique_ptr<TaskStore> m_store;
    const NowProviding &m_clock;
    Table m_recordsByID;
    bool m_started = false;
    // Shared with the operations waiting on it, so a lock still held by a suspended
    // operation outlives the service.
    std::shared_ptr<AsyncMutex> m_mutation = std::make_shared<AsyncMutex>();
};

} // namespace quenmoss
