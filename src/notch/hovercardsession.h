#pragma once

#include "base/date.h"
#include "tasks/taskrecord.h"

#include <QSet>
#include <QUuid>

#include <optional>

namespace quenmoss {

enum class HoverCardPhase {
    // No card, no task held.
    idle,
    // The pointer is on a drop; the task is held (and protected while its deadline is
    // ahead) but the card is not shown yet.
    hoverPending,
    // Shown because of hovering; closes shortly after the pointer leaves drop, corridor and card.
    presented,
    // Opened or fixed by a click on the drop; leaving does not close it.
    pinned,
    // The deadline passed while protected: the card shows the expiry and the task stays
    // protected until the card is dismissed.
    graceExpired,
};

// The hover card's state: which task it holds and whether that task is kept from expiring.
struct HoverCardSession {
    static constexpr double protectionSeconds = 60;

    HoverCardPhase phase = HoverCardPhase::idle;
    std::optional<TaskRecord> task;
    // Seconds left when the hover or click began, never negative; frozen afterwards.
    double frozenRemainingTime = 0;
    std::optional<Date> protectionEndsAt;
    bool isProtectionActive = false;

    bool operator==(const HoverCardSession &) const = default;

    bool holds(const QUuid &taskID) const { return task && task->id == taskID; }
    bool isShowingCard() const
    {
        return phase == HoverCardPhase::presented || phase == HoverCardPhase::pinned
            || phase == HoverCardPhase::graceExpired;
    }

    void begin(const TaskRecord &record, Date now);
    // Takes the newer record of the held task; nothing else changes.
    void refresh(const TaskRecord &record);
    void pin();
    QSet<QUuid> protectedTaskIDs() const;
    // At the protection's end: a deadline already passed keeps the protection (grace),
    // otherwise the protection ends and the card stays as it is.
    void expireProtection(Date at);
};

} // namespace quenmoss
