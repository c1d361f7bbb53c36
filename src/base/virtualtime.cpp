/*
 * Keeps pending work in an unsorted vector, each item holding a due uptime, a tie-breaking
 * sequence, a repeat interval and the state its handle cancels. runNext picks the earliest live
 * item up to a limit, moves both clocks to it and runs it; advance and runDue loop on it.
 */
#include "base/virtualtime.h"

#include <algorithm>

namespace quenmoss {

VirtualTime::VirtualTime(Date start, double uptime) : m_now(start), m_uptime(uptime) {}

std::shared_ptr<detail::WorkState> VirtualTime::enqueue(double due, double interval, std::function<void()> work)
{
    auto state = std::make_shared<detail::WorkState>();
    // The work sits behind a shared_ptr, so runNext's copy of the item can still call it after the
    // vector changes.
    m_items.push_back({due, m_sequence++, interval, state, std::make_shared<std::function<void()>>(std::move(work))});
    return state;
}

ScheduledWork VirtualTime::after(double seconds, std::function<void()> work)
{
    return ScheduledWork(enqueue(m_uptime + std::max(0.0, seconds), 0.0, std::move(work)));
}

ScheduledWork VirtualTime::every(double seconds, std::function<void()> work)
{
    // The floor at a microsecond keeps a zero or negative period from repeating forever at one
    // instant.
    const double interval = std::max(seconds, 1e-6);
    return ScheduledWork(enqueue(m_uptime + interval, interval, std::move(work)));
}

void VirtualTime::post(std::function<void()> work)
{
    enqueue(m_uptime, 0.0, std::move(work));
}

bool VirtualTime::runNext(double limit)
{
    // Cancelled and finished items stay in the vector until here.
    std::erase_if(m_items, isSpent);
    auto next = std::min_element(m_items.begin(), m_items.end(), [](const Item &a, const Item &b) {
        return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
    });
    if (next == m_items.end() || next->due > limit)
        return false;
    Item item = *next;
    if (item.due > m_uptime) {
        m_now = m_now.adding(item.due - m_uptime);
        m_uptime = item.due;
    }
    if (item.interval > 0) {
        // Rescheduled before it runs and given a new sequence, so it queues behind other work due
        // at the same moment. every(2) at uptime 1000 runs at 1002, then 1004.
        next->due += item.interval;
        next->sequence = m_sequence++;
    } else {
        m_items.erase(next);
        item.state->finished = true;
    }
    (*item.work)();
    return true;
}

void VirtualTime::advance(double seconds)
{
    const double target = m_uptime + std::max(0.0, seconds);
    while (runNext(target)) {
    }
    // The clocks reach the target even when no work ran.
    m_now = m_now.adding(target - m_uptime);
    m_uptime = target;
}

void VirtualTime::runDue()
{
    while (runNext(m_uptime)) {
    }
}

size_t VirtualTime::pendingCount() const
{
    return std::count_if(m_items.begin(), m_items.end(), [](const Item &item) { return !isSpent(item); });
}

double VirtualTime::secondsUntilNext() const
{
    double best = -1;
    for (const auto &item : m_items) {
        if (isSpent(item))
            continue;
        const double wait = item.due - m_uptime;
        if (best < 0 || wait < best)
            best = std::max(0.0, wait);
    }
    return best;
}

} // namespace quenmoss
