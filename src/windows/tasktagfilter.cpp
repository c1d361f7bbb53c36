/*
 * Maps each tag filter to a fixed raw string and back, to its menu title, and to the tag it
 * narrows the list to. For the three tag cases, title goes through filteredTag so that it reuses
 * tagName.
 */
#include "windows/tasktagfilter.h"

#include "tasks/tasklabels.h"

namespace quenmoss {

std::string_view rawValue(TaskTagFilter filter)
{
    switch (filter) {
    case TaskTagFilter::all:
        return "all";
    case TaskTagFilter::work:
        return "work";
    case TaskTagFilter::life:
        return "life";
    case TaskTagFilter::inspiration:
        return "inspiration";
    }
    // Reached only for a value outside the enum, in which case the filter falls back to "all".
    return "all";
}

std::optional<TaskTagFilter> taskTagFilterFromRaw(std::string_view raw)
{
    // A linear search over the four filters; an unknown string yields nullopt instead of a default
    // filter.
    for (const TaskTagFilter filter : allTaskTagFilters)
        if (rawValue(filter) == raw)
            return filter;
    return std::nullopt;
}

QString title(TaskTagFilter filter)
{
    switch (filter) {
    case TaskTagFilter::all:
        return QStringLiteral("全部标签");
    case TaskTagFilter::work:
    case TaskTagFilter::life:
    case TaskTagFilter::inspiration:
        // The dereference holds because filteredTag returns a tag for each of these three cases.
        return tagName(*filteredTag(filter));
    }
    return {};
}

std::optional<TaskTag> filteredTag(TaskTagFilter filter)
{
    switch (filter) {
    case TaskTagFilter::all:
        return std::nullopt;
    case TaskTagFilter::work:
        return TaskTag::work;
    case TaskTagFilter::life:
        return TaskTag::life;
    case TaskTagFilter::inspiration:
        return TaskTag::inspiration;
    }
    return std::nullopt;
}

} // namespace quenmoss
