#pragma once

#include <QCoro/QCoroTask>

#include <coroutine>
#include <functional>
#include <memory>

namespace quenmoss {

namespace detail {
struct WorkState {
    bool cancelled = false;
    bool finished = false;
    std::function<void()> onCancel;
};
} // namespace detail

// A handle to delayed or periodic work. Move-only; destroying it cancels the work,
// so an owner that goes away never receives a late call.
class ScheduledWork {
public:
    ScheduledWork() = default;
    explicit ScheduledWork(std::shared_ptr<detail::WorkState> state) : m_state(std::move(state)) {}
    ScheduledWork(ScheduledWork &&) noexcept = default;
    ScheduledWork &operator=(ScheduledWork &&other) noexcept;
    ScheduledWork(const ScheduledWork &) = delete;
    ScheduledWork &operator=(const ScheduledWork &) = delete;
    ~ScheduledWork() { cancel(); }

    void cancel();
    bool isPending() const { return m_state && !m_state->cancelled && !m_state->finished; }

private:
    std::shared_ptr<detail::WorkState> m_state;
};

// Timers and "next turn of the main loop", injected so tests can step virtual time.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    // Runs `work` once, no earlier than `seconds` from now.
    virtual ScheduledWork after(double seconds, std::function<void()> work) = 0;
    // Runs `work` every `seconds` until cancelled.
    virtual ScheduledWork every(double seconds, std::function<void()> work) = 0;
    // Runs `work` on a later turn of the main loop.
    virtual void post(std::function<void()> work) = 0;
};

// `co_await sleepFor(scheduler, s)`; destroying the suspended coroutine cancels the wait.
class SleepAwaiter {
public:
    SleepAwaiter(Scheduler &scheduler, double seconds) : m_scheduler(scheduler), m_seconds(seconds) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_work = m_scheduler.after(m_seconds, [handle] { handle.resume(); });
    }
    void await_resume() noexcept {}

private:
    Scheduler &m_scheduler;
    double m_seconds;
    ScheduledWork m_work;
};

inline SleepAwaiter sleepFor(Scheduler &scheduler, double seconds) { return SleepAwaiter(scheduler, seconds); }

// QTimer-backed scheduler on the calling thread's event loop.
class QtScheduler final : public Scheduler {
public:
    ScheduledWork after(double seconds, std::function<void()> work) override;
    ScheduledWork every(double seconds, std::function<void()> work) override;
    void post(std::function<void()> work) override;
    static QtScheduler &shared();
};

// Milliseconds for a QTimer: rounded up so a timer never fires early, clamped to an int.
int timerMilliseconds(double seconds);

} // namespace quenmoss
