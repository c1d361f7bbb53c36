#include "tasks/timeengine.h"

namespace quenmoss {

TimeEngine::TimeEngine(TaskServicing &service, const NowProviding &clock, Scheduler &scheduler, QObject *parent)
    : QObject(parent), m_service(service), m_clock(clock), m_scheduler(scheduler)
{
}

TimeEngine::~TimeEngine() = default;

void TimeEngine::setOnExpiration(QObject *receiver, ExpirationCallback callback)
{
    m_onExpiration = {receiver, std::move(callback)};
}

void TimeEngine::setOnError(QObject *receiver, ErrorCallback callback)
{
    m_onError = {receiver, std::move(callback)};
}

void TimeEngine::reportError(std::exception_ptr error)
{
    // A copy, so that the callback may replace itself while it runs.
    if (const auto callback = m_onError.callback; m_onError.receiver && callback)
        callback(error);
}

QCoro::Task<void> TimeEngine::reconcile(Date now, bool notifyExpirations)
{
    QPointer<TimeEngine> self(this);
    m_timer.cancel();

    std::vector<ExpirationSnapshot> expired;
    try {
        expired = co_await m_service.reconcileExpirations(now, m_protectedTaskIDs);
    } catch (...) {
        if (self)
            self->reportError(std::current_exception());
        co_return;
    }
    if (!self)
        co_return;
    if (const auto callback = m_onExpiration.callback;
        notifyExpirations && !expired.empty() && m_onExpiration.receiver && callback)
        callback(expired);
    if (!self)
        co_return;

    std::vector<TaskRecord> active;
    try {
        const std::optional<TaskStatus> inProgress = TaskStatus::active;
        active = co_await m_service.tasks(inProgress);
    } catch (...) {
        if (self)
            self->reportError(std::current_exception());
        co_return;
    }
    if (!self)
        co_return;

    // Read again: the protected set may have changed during the waits.
    std::optional<Date> next;
    for (const auto &record : active) {
        if (record.status != TaskStatus::active || !(record.deadline > now) || m_protectedTaskIDs.contains(record.id))
            continue;
        if (!next || record.deadline < *next)
            next = record.deadline;
    }
    scheduleTimer(next);
}

void TimeEngine::scheduleTimer(std::optional<Date> deadline)
{
    m_timer.cancel();
    if (!deadline)
        return;
    // The scheduler fires no earlier than asked; a deadline already behind us fires at
    // the next turn of the loop.
    const double interval = std::max(0.0, deadline->secondsSince(m_clock.now()));
    QPointer<TimeEngine> engine(this);
    m_timer = m_scheduler.after(interval, [engine] {
        if (!engine)
            return;
        // The reconcile reports its own failures; the task cleans itself up when done.
        engine->reconcile(engine->m_clock.now(), true);
    });
}

} // namespace quenmoss
