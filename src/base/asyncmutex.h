#pragma once

#include <coroutine>
#include <cstddef>
#include <deque>
#include <utility>

namespace quenmoss {

// A first-come-first-served lock for coroutines on one thread. `co_await mutex.lock()`
// yields a guard that releases the lock when it goes out of scope, on every path
// including exceptions. The next waiter is resumed from the event loop, never inside
// the releasing coroutine's stack.
class AsyncMutex {
public:
    class Guard {
    public:
        Guard() = default;
        explicit Guard(AsyncMutex *mutex) : m_mutex(mutex) {}
        Guard(Guard &&other) noexcept : m_mutex(std::exchange(other.m_mutex, nullptr)) {}
        Guard &operator=(Guard &&other) noexcept
        {
            if (this != &other) {
                unlock();
                m_mutex = std::exchange(other.m_mutex, nullptr);
            }
            return *this;
        }
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;
        ~Guard() { unlock(); }

        void unlock()
        {
            if (auto *mutex = std::exchange(m_mutex, nullptr))
                mutex->release();
        }
        bool ownsLock() const { return m_mutex != nullptr; }

    private:
        AsyncMutex *m_mutex = nullptr;
    };

    class LockAwaiter {
    public:
        explicit LockAwaiter(AsyncMutex &mutex) : m_mutex(mutex) {}
        bool await_ready() noexcept { return m_mutex.tryAcquire(); }
        void await_suspend(std::coroutine_handle<> handle) { m_mutex.m_waiters.push_back(handle); }
        Guard await_resume() noexcept { return Guard(&m_mutex); }

    private:
        AsyncMutex &m_mutex;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex &) = delete;
    AsyncMutex &operator=(const AsyncMutex &) = delete;

    LockAwaiter lock() { return LockAwaiter(*this); }
    bool isLocked() const { return m_locked; }
    size_t waiterCount() const { return m_waiters.size(); }

private:
    bool tryAcquire()
    {
        if (m_locked)
            return false;
        m_locked = true;
        return true;
    }
    void release();

    bool m_locked = false;
    std::deque<std::coroutine_handle<>> m_waiters;
};

} // namespace quenmoss
