#pragma once

#include "tasks/taskrecord.h"

#include <QString>

namespace quenmoss {

// What the hover card shows, handed over at every presentation.
struct HoverCardContent {
    TaskRecord task;
    // Seconds left when the hover or click began, never negative.
    double frozenRemainingTime = 0;
    // The deadline passed while the card protected the task.
    bool isGraceExpired = false;
    // A completion started from this card is awaited.
    bool isCompleting = false;

    bool operator==(const HoverCardContent &) const = default;

    // The card's large line: "已到期", "不足 1 分钟" or "剩余 n 分钟" with whole minutes
    // rounded up; never hours or days.
    QString remainingTimeText() const;
    QString completeButtonTitle() const;
    bool isCompleteButtonEnabled() const;
    // "截止于 " and the deadline in the user's locale and time zone.
    QString deadlineText() const;

    static QString tagName(TaskTag tag);
    static QString urgencyName(Urgency urgency);
};

} // namespace quenmoss
