#pragma once

#include "tasks/taskrecord.h"

#include <optional>
#include <vector>

namespace quenmoss {

// Earliest deadline first, then earliest created.
bool deadlineOrder(const TaskRecord &a, const TaskRecord &b);

// The in-progress list: active records (of one tag when given), by deadline, then
// creation time, then input order.
std::vector<TaskRecord> activeTasks(const std::vector<TaskRecord> &records, std::optional<TaskTag> tag);

} // namespace quenmoss
