#pragma once

#include "base/clock.h"
#include "base/scheduler.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quenmoss {

// A clock and scheduler for tests: time only moves when the test says so, and due work
// runs in deadline order (ties in the order it was scheduled).
class VirtualTime final : public Clock, public Scheduler {
public:
    explicit VirtualTime(Date start = Date{1'750'000'000.0}, double uptime = 1000.0);

    Date now() const override { return m_now; }
    double uptime() const override { return m_uptime; }

    ScheduledWork after(double seconds, std::function<void()> work) override;
    ScheduledWork every(double seconds, std::function<void()> work) override;
    void post(std::function<void()> work) override;

    // Moves both clocks forward, running every piece of work that falls due on the way
    // at its own moment.
    void advance(double seconds);
    // Runs posted work and work already due, without moving time.
    void runDue();
    // Moves the wall clock alone (a clock change); nothing runs.
    void setNow(Date now) { m_now = now; }

    size_t pendingCount() const;
    // Seconds until the earliest pending work, or a negative value when none.
    double secondsUntilNext() const;

private:
    struct Item {
        double due;
        uint64_t sequence;
        double interval; // 0 for one-shot work
        std::shared_ptr<detail::WorkState> state;
        std::shared_ptr<std::function<void()>> work;
    };
    std::shared_ptr<detail::WorkState> enqueue(double due, double interval, std::function<void()> work);
    static bool isSpent(const Item &item) { return item.state->cancelled || item.state->finished; }
    bool runNext(double limit);

    Date m_now;
    double m_uptime;
    uint64_t m_sequence = 0;
    std::vector<Item> m_items;
};

} // namespace quenmoss
