/*
 * Converts the tasks-file envelope to and from JSON. toJson writes the version, the save time and
 * each record through TaskRecord::toJson. fromJson reads them back through TaskRecord::fromJson
 * and throws json::JsonFormatError at the first missing or mistyped value.
 */
#include "tasks/storeenvelope.h"

namespace quenmoss {

json::Json StoreEnvelope::toJson() const
{
    json::Json records = json::Json::array();
    records.get_ref<json::Json::array_t &>().reserve(tasks.size());
    for (const auto &record : tasks)
        records.push_back(record.toJson());
    json::Json object = json::Json::object();
    object["schemaVersion"] = schemaVersion;
    object["savedAt"] = json::toJson(savedAt);
    object["tasks"] = std::move(records);
    return object;
}

StoreEnvelope StoreEnvelope::fromJson(const json::Json &object)
{
    json::requireObject(object, "envelope");
    StoreEnvelope envelope;
    envelope.schemaVersion = json::read<int64_t>(object, "schemaVersion");
    envelope.savedAt = json::read<Date>(object, "savedAt");
    // "tasks" is looked up by hand so that the array itself can be type-checked before each
    // element is parsed as a record.
    const auto it = object.find("tasks");
    if (it == object.end())
        throw json::JsonFormatError("missing key tasks");
    json::requireArray(*it, "tasks");
    envelope.tasks.reserve(it->size());
    for (const auto &record : *it)
        envelope.tasks.push_back(TaskRecord::fromJson(record));
    return envelope;
}

} // namespace quenmoss
