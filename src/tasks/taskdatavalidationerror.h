#pragma once

#include "tasks/taskrecord.h"

#include <QUuid>

#include <stdexcept>

namespace quenmoss {

// The first rule a list of task records breaks; what() is the sentence shown to the user.
class TaskDataValidationError : public std::runtime_error {
public:
    enum class Kind { duplicateID, invalidTitle, missingLifecycleDate, invalidLifecycleDates, selfRecall, danglingRecall };

    static TaskDataValidationError duplicateID(const QUuid &id);
    static TaskDataValidationError invalidTitle(const QUuid &id);
    static TaskDataValidationError missingLifecycleDate(const QUuid &taskID, TaskStatus status);
    static TaskDataValidationError invalidLifecycleDates(const QUuid &taskID, TaskStatus status);
    static TaskDataValidationError selfRecall(const QUuid &id);
    static TaskDataValidationError danglingRecall(const QUuid &taskID, const QUuid &missingParent);

    Kind kind() const { return m_kind; }
    // The record that breaks the rule (every kind carries it).
    const QUuid &taskID() const { return m_taskID; }
    // Only for the two lifecycle kinds.
    TaskStatus status() const { return m_status; }
    // Only for danglingRecall.
    const QUuid &missingParent() const { return m_missingParent; }

    // Same kind and equal payloads.
    friend bool operator==(const TaskDataValidationError &a, const TaskDataValidationError &b);

private:
    TaskDataValidationError(Kind kind, const QUuid &taskID, const std::string &description);

    Kind m_kind;
    QUuid m_taskID;
    TaskStatus m_status = TaskStatus::active;
    QUuid m_missingParent;
};

} // namespace quenmoss
