#pragma once

#include "tasks/taskrecord.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace quenmoss {

// The most user-perceived characters a stored title may hold.
inline constexpr int maximumTitleLength = 100;

// `title` without the white space and line breaks at both ends (Unicode separators,
// U+0009 to U+000D and U+0085). A view into `title`.
std::string_view trimmedTitle(std::string_view title);

// User-perceived characters (extended grapheme clusters) of UTF-8 text.
std::size_t titleCharacterCount(std::string_view text);

// Throws TaskDataValidationError for the first rule the list breaks; an empty list is
// valid. The one gate for every list read from or written to the tasks file.
void validateTaskRecords(const std::vector<TaskRecord> &records);

// Which of completedAt, ruinedAt and recalledAt the record's status requires or
// forbids; throws TaskDataValidationError.
void validateLifecycleDates(const TaskRecord &record);

} // namespace quenmoss
