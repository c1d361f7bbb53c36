/*
 * Builds each TaskDomainError through a named factory that sets the sentence for the user, which
 * becomes what() through std::runtime_error, and stores only the payload that kind carries.
 * Equality compares the kind first, then only the payload fields that kind sets.
 */
#include "tasks/taskserviceerror.h"

#include "base/uuidtext.h"

#include <string>

namespace quenmoss {

TaskDomainError::TaskDomainError(Kind kind, const std::string &description)
    : std::runtime_error(description), m_kind(kind)
{
}

TaskDomainError TaskDomainError::taskNotFound(const QUuid &id)
{
    // The message embeds the id's text form, and the id itself is kept so that taskID() and
    // equality can tell which task was missing.
    TaskDomainError error(Kind::taskNotFound, "未找到任务 " + uuidText(id) + "。");
    error.m_taskID = id;
    return error;
}

TaskDomainError TaskDomainError::titleTooLong(int maximum)
{
    // Example: titleTooLong(100) puts "100" into the message and returns 100 from maximum(), and
    // it compares unequal to titleTooLong(50).
    TaskDomainError error(Kind::titleTooLong, "任务名称不能超过 " + std::to_string(maximum) + " 个字符。");
    error.m_maximum = maximum;
    return error;
}

TaskDomainError TaskDomainError::deadlineTooSoon(Date minimum)
{
    // The message text is fixed and does not include the minimum, so two of these errors differ
    // only by the stored minimum.
    TaskDomainError error(Kind::deadlineTooSoon, "截止时间至少需要晚于当前时间 1 分钟。");
    error.m_minimum = minimum;
    return error;
}

TaskDomainError TaskDomainError::invalidStatus(TaskStatus expected, TaskStatus actual)
{
    TaskDomainError error(Kind::invalidStatus, "任务状态无效：需要 " + std::string(rawValue(expected)) + "，当前为 "
                                                   + std::string(rawValue(actual)) + "。");
    error.m_expected = expected;
    error.m_actual = actual;
    return error;
}

TaskDomainError TaskDomainError::serviceNotStarted()
{
    return TaskDomainError(Kind::serviceNotStarted, "任务服务尚未完成启动。");
}

TaskDomainError TaskDomainError::titleEmpty()
{
    return TaskDomainError(Kind::titleEmpty, "任务名称不能为空。");
}

TaskDomainError TaskDomainError::deadlineNotStorable()
{
    return TaskDomainError(Kind::deadlineNotStorable, "截止时间无效：只能设在公元 9999 年底之前。");
}

bool operator==(const TaskDomainError &a, const TaskDomainError &b)
{
    if (a.m_kind != b.m_kind)
        return false;
    // Kinds with no payload are equal on kind alone, and the default values left in unused payload
    // fields never affect the result.
    switch (a.m_kind) {
    case TaskDomainError::Kind::taskNotFound: return a.m_taskID == b.m_taskID;
    case TaskDomainError::Kind::titleTooLong: return a.m_maximum == b.m_maximum;
    case TaskDomainError::Kind::deadlineTooSoon: return a.m_minimum == b.m_minimum;
    case TaskDomainError::Kind::invalidStatus: return a.m_expected == b.m_expected && a.m_actual == b.m_actual;
    case TaskDomainError::Kind::serviceNotStarted:
    case TaskDomainError::Kind::titleEmpty:
    case TaskDomainError::Kind::deadlineNotStorable: return true;
    }
    // Reached only when m_kind holds a value outside the listed enumerators.
    return false;
}

} // namespace quenmoss
