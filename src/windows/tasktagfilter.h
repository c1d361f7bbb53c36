#pragma once

#include "tasks/taskrecord.h"

#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace quenmoss {

// The tag filter of the in-progress list, in menu order.
enum class TaskTagFilter { all, work, life, inspiration };

inline constexpr std::array<TaskTagFilter, 4> allTaskTagFilters{TaskTagFilter::all, TaskTagFilter::work,
                                                                TaskTagFilter::life, TaskTagFilter::inspiration};

std::string_view rawValue(TaskTagFilter filter);
std::optional<TaskTagFilter> taskTagFilterFromRaw(std::string_view raw);
QString title(TaskTagFilter filter);
// The tag the list is narrowed to; none for `all`.
std::optional<TaskTag> filteredTag(TaskTagFilter filter);

} // namespace quenmoss
