#pragma once

#include "base/asyncmutex.h"
#include "base/clock.h"
#include "base/date.h"
#include "garden/gardensnapshot.h"
#include "garden/gardenstate.h"
#include "garden/gardenstore.h"
#include "tasks/taskrecord.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <map>
#include <memory>

namespace quenmoss {

// The status of every task the task service knows, by task id.
using TaskStatusMap = std::map<QUuid, TaskStatus>;

// Owns the garden in memory and turns task completions into garden changes in two
// phases: prepare saves what a completion will do as a pending event before the task
// is touched; commit applies it once the task is saved as completed, discard drops it
// when completing failed. Operations run one at a time, in call order, from their start
// to their end; each change is made on a copy that is adopted only after the store has
// saved it. Callers await them on the main thread.
class GardenService : public QObject {
    Q_OBJECT
public:
    // The clock dates the commits and discards that settle old events at start.
    explicit GardenService(std::unique_ptr<GardenStore> store, const Clock &clock = SystemClock::shared(),
                           QObject *parent = nullptr);
    ~GardenService() override;

    GardenStore &store() { return *m_store; }
    // The garden as last saved; the empty garden at the distant past before start.
    const GardenState &state() const { return m_state; }
    bool isStarted() const { return m_isStarted; }

    // Loads the garden, then commits each pending event whose task is completed and
    // discards the others. The service counts as started once the load succeeded,
    // even when settling an event fails afterwards.
    QCoro::Task<GardenSnapshot> start(TaskStatusMap taskStatuses);

    // The task's pending event, saved. An event already pending for the task is
    // returned as it is; GardenServiceError::tooManyPendingEvents when 16 are pending.
    QCoro::Task<PendingGardenEvent> prepare(QUuid taskID, Date completedAt, double impactNormalizedX, Date preparedAt);

    // Applies and removes the task's pending event; without one, returns the current
    // garden and changes nothing. On failure the event stays pending.
    QCoro::Task<GardenCommitResult> commit(QUuid taskID, Date at);

    // Removes every pending event of the task.
    QCoro::Task<void> discard(QUuid taskID, Date at);

    // Empties the garden and deletes its previous generation.
    QCoro::Task<GardenSnapshot> reset(Date at);

signals:
    // The garden was replaced by what another copy of the program saved in the file,
    // found while saving a change; the garden shown is out of date.
    void stateReread();

private:
    // The bodies run while the caller holds m_mutex; each checks `self` after every wait.
    QCoro::Task<void> reconcile(QPointer<GardenService> self, TaskStatusMap taskStatuses);
    QCoro::Task<GardenCommitResult> commitHeld(QPointer<GardenService> self, QUuid taskID, Date at);
    QCoro::Task<void> discardHeld(QPointer<GardenService> self, QUuid taskID, Date at);
    void requireStarted() const;
    PendingGardenEvent preparedEvent(const QUuid &taskID, Date completedAt, double impactNormalizedX,
                                     Date preparedAt) const;
    // Applies the event's growth and flower to `next`.
    static GardenCommitResult applyEvent(GardenState &next, const PendingGardenEvent &event, Date at);
    // Saves `next` and adopts it; false when another copy had changed the file since it
    // was read: then what the file holds is adopted instead, for the change to be built
    // again on.
    QCoro::Task<bool> saveAndAdopt(QPointer<GardenService> self, GardenState next);
    QCoro::Task<void> adoptStoredState(QPointer<GardenService> self);

    std::unique_ptr<GardenStore> m_store;
    const Clock &m_clock;
    GardenState m_state;
    bool m_isStarted = false;
    // Shared with the operations waiting on it, so that a lock still held by an
    // operation suspended on the store outlives the service.
    std::shared_ptr<AsyncMutex> m_mutex = std::make_shared<AsyncMutex>();
};

} // namespace quenmoss
