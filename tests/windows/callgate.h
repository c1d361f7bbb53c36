#pragma once

#include <coroutine>
#include <cstddef>
#include <vector>

namespace quenmoss::testing {

// Lets a fake's commands wait, while `hold` is set, until the test releases them.
class CallGate {
public:
    bool hold = false;

    // Lets every held command go on.
    void release()
    {
        hold = false;
        auto waiting = std::move(m_waiting);
        m_waiting.clear();
        for (auto handle : waiting)
            handle.resume();
    }
    std::size_t heldCount() const { return m_waiting.size(); }

protected:
    struct Gate {
        CallGate &owner;
        bool await_ready() const noexcept { return !owner.hold; }
        void await_suspend(std::coroutine_handle<> handle) { owner.m_waiting.push_back(handle); }
        void await_resume() const noexcept {}
    };
    Gate gate() { return Gate{*this}; }

private:
    std::vector<std::coroutine_handle<>> m_waiting;
};

} // namespace quenmoss::testing
