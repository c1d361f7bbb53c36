#pragma once

#include "base/virtualtime.h"
#include "tasks/taskrecord.h"

#include <QCoro/QCoroTask>
#include <QPointF>
#include <QUuid>

#include <optional>

namespace quenmoss::testing {

// The tasks and completions the hover card's tests hand around.
inline QUuid idFor(int n)
{
    return QUuid::fromString(QStringLiteral("7E21C0DE-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// Task n, high urgency, created an hour ago, due `seconds` after `now`.
inline TaskRecord taskDueIn(int n, Date now, double seconds, std::optional<TaskTag> tag = TaskTag::work)
{
    TaskRecord task;
    task.id = idFor(n);
    task.title = "写周报";
    task.deadline = now.adding(seconds);
    task.tag = tag;
    task.urgency = Urgency::high;
    task.createdAt = now.adding(-3600);
    task.visualStartAt = task.createdAt;
    return task;
}

// The answer of a completion, given after `seconds` of virtual time.
inline QCoro::Task<bool> answerAfter(VirtualTime *time, double seconds, bool answer)
{
    co_await sleepFor(*time, seconds);
    co_return answer;
}

struct CompletionCall {
    QUuid id;
    QPointF start;
};

} // namespace quenmoss::testing
