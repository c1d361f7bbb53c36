#include "tasks/activetasks.h"

#include <algorithm>

namespace quenmoss {

bool deadlineOrder(const TaskRecord &a, const TaskRecord &b)
{
    if (a.deadline != b.deadline)
        return a.deadline < b.deadline;
    return a.createdAt < b.createdAt;
}

std::vector<TaskRecord> activeTasks(const std::vector<TaskRecord> &records, std::optional<TaskTag> tag)
{
    std::vector<TaskRecord> result;
    for (const auto &record : records)
        if (record.status == TaskStatus::active && (!tag || record.tag == tag))
            result.push_back(record);
    std::stable_sort(result.begin(), result.end(), deadlineOrder);
    return result;
}

} // namespace quenmoss
