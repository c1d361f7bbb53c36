/*
 * Converts TaskListSection to and from fixed raw strings, and gives each section its display
 * title.
 */
#include "windows/tasklistsection.h"

namespace quenmoss {

std::string_view rawValue(TaskListSection section)
{
    switch (section) {
    case TaskListSection::active:
        return "active";
    case TaskListSection::completed:
        return "completed";
    case TaskListSection::ruined:
        return "ruined";
    }
    // Reached only for a value outside the enum, which falls back to the string for active.
    return "active";
}

std::optional<TaskListSection> taskListSectionFromRaw(std::string_view raw)
{
    // Tries each of the three sections in turn; an unknown or empty string yields nullopt.
    for (const TaskListSection section : allTaskListSections)
        if (rawValue(section) == raw)
            return section;
    return std::nullopt;
}

QString title(TaskListSection section)
{
    switch (section) {
    case TaskListSection::active:
        return QStringLiteral("进行中");
    case TaskListSection::completed:
        return QStringLiteral("已完成");
    case TaskListSection::ruined:
        return QStringLiteral("时间废墟");
    }
    return {};
}

} // namespace quenmoss
