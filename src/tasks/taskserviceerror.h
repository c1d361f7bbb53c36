#pragma once

#include "base/date.h"
#include "tasks/taskrecord.h"

#include <QUuid>

#include <stdexcept>

namespace quenmoss {

// Why a task service operation refused; what() is the sentence shown to the user.
class TaskDomainError : public std::runtime_error {
public:
    enum class Kind {
        taskNotFound,
        titleTooLong,
        deadlineTooSoon,
        invalidStatus,
        serviceNotStarted,
        titleEmpty,
        deadlineNotStorable,
    };

    static TaskDomainError taskNotFound(const QUuid &id);
    static TaskDomainError titleTooLong(int maximum);
    static TaskDomainError deadlineTooSoon(Date minimum);
    static TaskDomainError invalidStatus(TaskStatus expected, TaskStatus actual);
    static TaskDomainError serviceNotStarted();
    static TaskDomainError titleEmpty();
    // A deadline the tasks file cannot hold: not finite, or after year 9999.
    static TaskDomainError deadlineNotStorable();

    Kind kind() const { return m_kind; }
    // Payloads; each is meaningful only for the kinds that carry it.
    const QUuid &taskID() const { return m_taskID; }
    int maximum() const { return m_maximum; }
    Date minimum() const { return m_minimum; }
    TaskStatus expected() const { return m_expected; }
    TaskStatus actual() const { return m_actual; }

    // Same kind and equal payloads.
    friend bool operator==(const TaskDomainError &a, const TaskDomainError &b);

private:
    TaskDomainError(Kind kind, const std::string &description);

    Kind m_kind;
    QUuid m_taskID;
    int m_maximum = 0;
    Date m_minimum;
    TaskStatus m_expected = TaskStatus::active;
    TaskStatus m_actual = TaskStatus::active;
};

} // namespace quenmoss
