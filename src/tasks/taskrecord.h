/*
 * Declares the task record, its three enums and their raw forms for the file. Each all* array
 * lists every enumerator in declaration order. The raw-value lookups and the service's list
 * grouping iterate these arrays, so they must stay complete.
 */
#pragma once

#include "base/checkedjson.h"
#include "base/date.h"

#include <QUuid>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quenmoss {

enum class TaskStatus { active, ruined, completed, recalled };
enum class TaskTag { work, life, inspiration };
// The numbers are explicit because the file stores urgency as this integer; renumbering would
// change what existing files mean.
enum class Urgency { low = 0, medium = 1, high = 2 };

inline constexpr std::array<TaskStatus, 4> allTaskStatuses{TaskStatus::active, TaskStatus::ruined,
                                                           TaskStatus::completed, TaskStatus::recalled};
inline constexpr std::array<TaskTag, 3> allTaskTags{TaskTag::work, TaskTag::life, TaskTag::inspiration};
inline constexpr std::array<Urgency, 3> allUrgencies{Urgency::low, Urgency::medium, Urgency::high};

std::string_view rawValue(TaskStatus status);
std::string_view rawValue(TaskTag tag);
constexpr int rawValue(Urgency urgency) { return static_cast<int>(urgency); }

// Exact, case-sensitive matches only.
std::optional<TaskStatus> taskStatusFromRaw(std::string_view raw);
std::optional<TaskTag> taskTagFromRaw(std::string_view raw);
std::optional<Urgency> urgencyFromRaw(int64_t raw);

// Which of completedAt, ruinedAt and recalledAt may be set depends on status, as
// validateLifecycleDates enforces. recalledFromID, when set, must name another record in the same
// list.
struct TaskRecord {
    QUuid id;
    std::string title;
    Date deadline;
    std::optional<TaskTag> tag;
    Urgency urgency = Urgency::medium;
    TaskStatus status = TaskStatus::active;
    Date createdAt;
    Date visualStartAt;
    std::optional<Date> completedAt;
    std::optional<Date> ruinedAt;
    std::optional<Date> recalledAt;
    std::optional<QUuid> recalledFromID;

    friend bool operator==(const TaskRecord &, const TaskRecord &) = default;

    // Absent optionals write no key; dates as whole-second ISO-8601 text.
    json::Json toJson() const;
    // Checks types only; throws json::JsonFormatError.
    static TaskRecord fromJson(const json::Json &object);
};

} // namespace quenmoss
