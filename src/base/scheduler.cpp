/*
 * Runs callbacks on the Qt event loop: once after a delay, repeatedly at an interval, or on a
 * later turn of the loop. Each timer is parented to the application and paired with a shared
 * WorkState, which the returned ScheduledWork holds. Cancelling marks that state cancelled and
 * runs onCancel, which deletes the timer. A one-shot timer that has fired sets finished and clears
 * onCancel, so a later cancel does nothing.
 */
#include "base/scheduler.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>

#include <climits>
#include <cmath>

namespace quenmoss {

ScheduledWork &ScheduledWork::operator=(ScheduledWork &&other) noexcept
{
    if (this != &other) {
        // Assigning over a handle cancels the work it held, so replaced work never runs.
        cancel();
        m_state = std::move(other.m_state);
    }
    return *this;
}

void ScheduledWork::cancel()
{
    if (!m_state)
        return;
    // Moved out, so the handle is empty afterwards and a second cancel returns at once.
    auto state = std::move(m_state);
    if (state->cancelled || state->finished)
        return;
    state->cancelled = true;
    if (auto onCancel = std::move(state->onCancel))
        onCancel();
}

int timerMilliseconds(double seconds)
{
    // Zero, negative and NaN all give 0.
    if (!(seconds > 0))
        return 0;
    // Rounded up so a timer never fires early: 0.0001 s becomes 1 ms; more than INT_MAX ms, about
    // 24.8 days, is clamped.
    const double ms = std::ceil(seconds * 1000.0);
    return ms >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
}

namespace {

// Re-arms until the deadline has really passed: an int of milliseconds cannot hold
// long intervals, and a timer must never fire before its time.
void armOnce(const QPointer<QTimer> &timer, const QDeadlineTimer &deadline)
{
    const qint64 remainingNs = deadline.remainingTimeNSecs();
    timer->start(timerMilliseconds(static_cast<double>(remainingNs) / 1e9));
}

// A precise timer owned by the application, deleted when the work is cancelled.
QPointer<QTimer> newTimer(detail::WorkState &state)
{
    QPointer<QTimer> timer(new QTimer(QCoreApplication::instance()));
    timer->setTimerType(Qt::PreciseTimer);
    state.onCancel = [timer] {
        if (timer)
            timer->deleteLater();
    };
    return timer;
}

} // namespace

ScheduledWork QtScheduler::after(double seconds, std::function<void()> work)
{
    auto state = std::make_shared<detail::WorkState>();
    const QPointer<QTimer> guard = newTimer(*state);
    guard->setSingleShot(true);
    // Clamped to 0 to 9e9 seconds, so the nanosecond count, at most 9e18, fits a qint64.
    const QDeadlineTimer deadline(std::chrono::nanoseconds(static_cast<qint64>(std::ceil(std::max(0.0, std::min(seconds, 9.0e9)) * 1e9))),
                                  Qt::PreciseTimer);
    QObject::connect(guard, &QTimer::timeout, guard, [guard, deadline, state, work = std::move(work)] {
        if (state->cancelled)
            return;
        // An interval clamped to INT_MAX ms fires before the deadline; the timer is armed again
        // for what remains.
        if (deadline.remainingTimeNSecs() > 0) {
            armOnce(guard, deadline);
            return;
        }
        state->finished = true;
        // Cleared so a later cancel does not touch a timer that is already being deleted.
        state->onCancel = nullptr;
        guard->deleteLater();
        work();
    });
    armOnce(guard, deadline);
    return ScheduledWork(state);
}

ScheduledWork QtScheduler::every(double seconds, std::function<void()> work)
{
    auto state = std::make_shared<detail::WorkState>();
    const QPointer<QTimer> timer = newTimer(*state);
    QObject::connect(timer, &QTimer::timeout, timer, [state, work = std::move(work)] {
        if (!state->cancelled)
            work();
    });
    // At least 1 ms, because an interval of 0 would fire on every turn of the loop.
    timer->start(std::max(1, timerMilliseconds(seconds)));
    return ScheduledWork(state);
}

void QtScheduler::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

QtScheduler &QtScheduler::shared()
{
    static QtScheduler scheduler;
    return scheduler;
}

} // namespace quenmoss
