#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace quenmoss {

// Runs blocking work one job at a time, in submission order, on a thread of its own.
// The awaiting coroutine resumes on its own (main) thread; an exception thrown by the
// job is rethrown there.
class SerialExecutor {
public:
    SerialExecutor();
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor &) = delete;
    SerialExecutor &operator=(const SerialExecutor &) = delete;

    template <typename Job> auto run(Job job) -> QCoro::Task<std::invoke_result_t<Job>>
    {
        using Result = std::invoke_result_t<Job>;
        struct Slot {
            std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> value{};
            std::exception_ptr error;
        };
        auto slot = std::make_shared<Slot>();
        auto promise = std::make_shared<QPromise<void>>();
        QFuture<void> done = promise->future();
        promise->start();
        m_pool.start([slot, promise, job = std::move(job)]() mutable {
            try {
                if constexpr (std::is_void_v<Result>)
                    job();
                else
                    slot->value.emplace(job());
            } catch (...) {
                slot->error = std::current_exception();
            }
            promise->finish();
        });
        co_await done;
        if (slot->error)
            std::rethrow_exception(slot->error);
        if constexpr (!std::is_void_v<Result>)
            co_return std::move(*slot->value);
    }

    // Queues a job nobody awaits, behind every job submitted before it; callable from
    // any thread. The job must handle its own failures.
    template <typename Job> void post(Job job) { m_pool.start(std::move(job)); }

    // Blocks until every submitted job has run (tests and shutdown).
    void waitForIdle();

private:
    QThreadPool m_pool;
};

} // namespace quenmoss
