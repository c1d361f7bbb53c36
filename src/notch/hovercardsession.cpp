/*
 * Moves the session between phases and decides whether the held task is protected. begin() fixes
 * the frozen time and the protection end, and expireProtection() either ends protection or enters
 * grace.
 */
#include "notch/hovercardsession.h"

#include <algorithm>

namespace quenmoss {

void HoverCardSession::begin(const TaskRecord &record, Date now)
{
    phase = HoverCardPhase::hoverPending;
    task = record;
    // A deadline already passed freezes 0, never a negative value.
    frozenRemainingTime = std::max(0.0, record.deadline.secondsSince(now));
    protectionEndsAt = now.adding(protectionSeconds);
    // Only an active task whose deadline lies ahead is protected.
    isProtectionActive = record.status == TaskStatus::active && record.deadline > now;
}

void HoverCardSession::refresh(const TaskRecord &record)
{
    // A record with another id is ignored.
    if (holds(record.id))
        task = record;
}

void HoverCardSession::pin()
{
    if (task && phase != HoverCardPhase::graceExpired)
        phase = HoverCardPhase::pinned;
}

QSet<QUuid> HoverCardSession::protectedTaskIDs() const
{
    if (task && isProtectionActive)
        return {task->id};
    return {};
}

void HoverCardSession::expireProtection(Date at)
{
    if (!task || !isProtectionActive)
        return;
    // A deadline reached by the protection's end enters grace and keeps protection; otherwise
    // protection simply ends.
    if (at >= task->deadline)
        phase = HoverCardPhase::graceExpired;
    else
        isProtectionActive = false;
}

} // namespace quenmoss
