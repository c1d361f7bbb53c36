/*
 * Builds each kind of TaskDataValidationError with a user-facing Chinese sentence that names the
 * task's UUID, and stores only the extra payload its kind uses. Equality compares the kind, the
 * task ID and that payload.
 */
#include "tasks/taskdatavalidationerror.h"

#include "base/uuidtext.h"

#include <string>

namespace quenmoss {

TaskDataValidationError::TaskDataValidationError(Kind kind, const QUuid &taskID, const std::string &description)
    : std::runtime_error(description), m_kind(kind), m_taskID(taskID)
{
}

TaskDataValidationError TaskDataValidationError::duplicateID(const QUuid &id)
{
    return {Kind::duplicateID, id, "任务数据包含重复 ID：" + uuidText(id) + "。"};
}

TaskDataValidationError TaskDataValidationError::invalidTitle(const QUuid &id)
{
    return {Kind::invalidTitle, id, "任务名称数据无效：" + uuidText(id) + "。"};
}

TaskDataValidationError TaskDataValidationError::missingLifecycleDate(const QUuid &taskID, TaskStatus status)
{
    // The private constructor takes only the kind, the ID and the text, so status is set
    // afterwards. Kinds that do not set it keep the default, active.
    TaskDataValidationError error(Kind::missingLifecycleDate, taskID,
                                  "任务 " + uuidText(taskID) + " 缺少 " + std::string(rawValue(status)) + " 状态时间。");
    error.m_status = status;
    return error;
}

TaskDataValidationError TaskDataValidationError::invalidLifecycleDates(const QUuid &taskID, TaskStatus status)
{
    TaskDataValidationError error(Kind::invalidLifecycleDates, taskID,
                                  "任务 " + uuidText(taskID) + " 的 " + std::string(rawValue(status))
                                      + " 状态时间互相冲突。");
    error.m_status = status;
    return error;
}

TaskDataValidationError TaskDataValidationError::selfRecall(const QUuid &id)
{
    return {Kind::selfRecall, id, "任务不能召回自自身：" + uuidText(id) + "。"};
}

TaskDataValidationError TaskDataValidationError::danglingRecall(const QUuid &taskID, const QUuid &missingParent)
{
    TaskDataValidationError error(Kind::danglingRecall, taskID,
                                  "任务 " + uuidText(taskID) + " 的召回来源 " + uuidText(missingParent) + " 不存在。");
    // Only danglingRecall fills m_missingParent; every other kind leaves it as a null QUuid.
    error.m_missingParent = missingParent;
    return error;
}

// what() is never compared. Each kind compares only the fields it carries, so the defaulted status
// and missingParent of other kinds never decide the result. For example, two invalidTitle errors
// for the same ID are equal.
bool operator==(const TaskDataValidationError &a, const TaskDataValidationError &b)
{
    if (a.m_kind != b.m_kind || a.m_taskID != b.m_taskID)
        return false;
    switch (a.m_kind) {
    case TaskDataValidationError::Kind::missingLifecycleDate:
    case TaskDataValidationError::Kind::invalidLifecycleDates: return a.m_status == b.m_status;
    case TaskDataValidationError::Kind::danglingRecall: return a.m_missingParent == b.m_missingParent;
    default: return true;
    }
}

} // namespace quenmoss
