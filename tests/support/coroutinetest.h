#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <string>
#include <type_traits>

namespace quenmoss::testing {

namespace detail {
// QCoro::waitFor never returns when the task throws, so wait with our own loop.
template <typename T> QCoro::Task<void> drive(QCoro::Task<T> task, QEventLoop &loop, std::exception_ptr &error,
                                               std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> &result)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            result = true;
        } else {
            result.emplace(co_await std::move(task));
        }
    } catch (...) {
        error = std::current_exception();
    }
    loop.quit();
}
} // namespace detail

// Runs a coroutine to completion on a nested event loop and returns its value;
// an exception thrown inside is rethrown to the test.
template <typename T> T await(QCoro::Task<T> &&task)
{
    QEventLoop loop;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    auto driver = detail::drive(std::move(task), loop, error, result);
    if (!result && !error)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// The description of what `task` threw, or nothing when it succeeded.
template <typename T> std::optional<std::string> awaitError(QCoro::Task<T> &&task)
{
    try {
        await(std::move(task));
    } catch (const std::exception &error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

} // namespace quenmoss::testing
