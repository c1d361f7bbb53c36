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
    result.reserve(records.size());
    for (const auto &record : records)
        if (record.status == TaskStatus::active && (!tag || record.tag == tag))
            result.push_back(record);
    // The service hands its lists over in this order already; checking is much cheaper than
    // moving thousands of records through a sort that changes nothing.
    if (!std::is_sorted(result.begin(), result.end(), deadlineOrder))
        std::stable_sort(result.begin(), result.end(), deadlineOrder);
    return result;
}

} // namespace quenmoss
