/*
 * Translates the task enums to and from their raw form and converts a TaskRecord to and from a
 * JSON object. Tags and statuses are stored as lowercase words and urgency as its integer, 0 to 2.
 * fromJson rejects unknown values but does not check rules across fields, such as lifecycle dates
 * or recall links; validateTaskRecords checks those.
 */
#include "tasks/taskrecord.h"

namespace quenmoss {

std::string_view rawValue(TaskStatus status)
{
    switch (status) {
    case TaskStatus::active: return "active";
    case TaskStatus::ruined: return "ruined";
    case TaskStatus::completed: return "completed";
    case TaskStatus::recalled: return "recalled";
    }
    // Reached only for a value outside the enum, which then falls back to the first name instead
    // of returning nothing.
    return "active";
}

std::string_view rawValue(TaskTag tag)
{
    switch (tag) {
    case TaskTag::work: return "work";
    case TaskTag::life: return "life";
    case TaskTag::inspiration: return "inspiration";
    }
    return "work";
}

// Searches allTaskStatuses linearly, so a status added to the enum is readable only once it is
// also in that array and in rawValue.
std::optional<TaskStatus> taskStatusFromRaw(std::string_view raw)
{
    for (auto status : allTaskStatuses)
        if (rawValue(status) == raw)
            return status;
    return std::nullopt;
}

std::optional<TaskTag> taskTagFromRaw(std::string_view raw)
{
    for (auto tag : allTaskTags)
        if (rawValue(tag) == raw)
            return tag;
    return std::nullopt;
}

std::optional<Urgency> urgencyFromRaw(int64_t raw)
{
    // The range 0 to 2 matches low, medium and high. For example, 3 or -1 yields nullopt, and
    // fromJson then throws "urgency: unknown value".
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return static_cast<Urgency>(raw);
}

json::Json TaskRecord::toJson() const
{
    json::Json object = json::Json::object();
    object["id"] = json::toJson(id);
    object["title"] = title;
    object["deadline"] = json::toJson(deadline);
    if (tag)
        object["tag"] = std::string(rawValue(*tag));
    // Urgency is written as a number because its rawValue is an int; high becomes 2, matching the
    // int64_t that fromJson reads.
    object["urgency"] = rawValue(urgency);
    object["status"] = std::string(rawValue(status));
    object["createdAt"] = json::toJson(createdAt);
    object["visualStartAt"] = json::toJson(visualStartAt);
    json::writeOptional(object, "completedAt", completedAt);
    json::writeOptional(object, "ruinedAt", ruinedAt);
    json::writeOptional(object, "recalledAt", recalledAt);
    json::writeOptional(object, "recalledFromID", recalledFromID);
    return object;
}

TaskRecord TaskRecord::fromJson(const json::Json &object)
{
    json::requireObject(object, "task");
    TaskRecord record;
    record.id = json::read<QUuid>(object, "id");
    record.title = json::read<std::string>(object, "title");
    record.deadline = json::read<Date>(object, "deadline");
    // A missing tag key leaves tag empty. A present but unknown word such as "Work" throws, since
    // matching is case-sensitive.
    if (const auto tagText = json::readOptional<std::string>(object, "tag")) {
        record.tag = taskTagFromRaw(*tagText);
        if (!record.tag)
            throw json::JsonFormatError("tag: unknown value");
    }
    const auto urgency = urgencyFromRaw(json::read<int64_t>(object, "urgency"));
    if (!urgency)
        throw json::JsonFormatError("urgency: unknown value");
    record.urgency = *urgency;
    const auto status = taskStatusFromRaw(json::read<std::string>(object, "status"));
    if (!status)
        throw json::JsonFormatError("status: unknown value");
    record.status = *status;
    record.createdAt = json::read<Date>(object, "createdAt");
    record.visualStartAt = json::read<Date>(object, "visualStartAt");
    record.completedAt = json::readOptional<Date>(object, "completedAt");
    record.ruinedAt = json::readOptional<Date>(object, "ruinedAt");
    record.recalledAt = json::readOptional<Date>(object, "recalledAt");
    record.recalledFromID = json::readOptional<QUuid>(object, "recalledFromID");
    return record;
}

} // namespace quenmoss
