#pragma once

#include "base/clock.h"
#include "base/date.h"
#include "tasks/storeloadoutcome.h"
#include "tasks/taskinputs.h"
#include "tasks/taskrecord.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QUuid>

#include <optional>
#include <vector>

namespace quenmoss {

// The clock the task core reads "now" from.
using NowProviding = Clock;
using SystemNowProvider = SystemClock;

// The task service's operations, as the time engine holds them. Every operation runs
// on the main thread and may fail; failures reach the awaiting caller unchanged.
class TaskServicing {
public:
    virtual ~TaskServicing() = default;

    virtual QCoro::Task<StoreLoadOutcome> start() = 0;
    virtual QCoro::Task<TaskRecord> create(CreateTaskInput input) = 0;
    virtual QCoro::Task<void> update(QUuid id, TaskChanges changes) = 0;
    virtual QCoro::Task<CompletionSnapshot> complete(QUuid id, Date at) = 0;
    virtual QCoro::Task<void> cancel(QUuid id) = 0;
    // The tasks that became ruins, deadline ascending.
    virtual QCoro::Task<std::vector<ExpirationSnapshot>> reconcileExpirations(Date now,
                                                                              QSet<QUuid> protectedTaskIDs) = 0;
    virtual QCoro::Task<void> clearCompleted() = 0;
    virtual QCoro::Task<void> clearAll() = 0;
    // The new task in progress made from the ruin.
    virtual QCoro::Task<TaskRecord> recall(QUuid id, Date deadline, Date now) = 0;
    virtual QCoro::Task<void> burn(QUuid id) = 0;
    // Every task of `status` in list order: in progress (and recalled) by deadline
    // ascending, ruins by deadline descending, completed by completion time descending
    // (none counts as earliest); ties by creation time in the same direction. Without a
    // status: all tasks, grouped as active, ruined, completed, recalled.
    virtual QCoro::Task<std::vector<TaskRecord>> tasks(std::optional<TaskStatus> status) = 0;
};

} // namespace quenmoss
