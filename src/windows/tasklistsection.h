/*
 * Declares conversions between task window sections and raw strings or titles, and the fixed
 * section order.
 */
#pragma once

#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace quenmoss {

// The three sections of the task window, in switch order.
enum class TaskListSection { active, completed, ruined };

// Listed in enum value order, so an index from 0 to 2 maps straight to its section.
inline constexpr std::array<TaskListSection, 3> allTaskListSections{TaskListSection::active,
                                                                    TaskListSection::completed,
                                                                    TaskListSection::ruined};

std::string_view rawValue(TaskListSection section);
// Returns nullopt for any string that matches no section.
std::optional<TaskListSection> taskListSectionFromRaw(std::string_view raw);
QString title(TaskListSection section);

} // namespace quenmoss
