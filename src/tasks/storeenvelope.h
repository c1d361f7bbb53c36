#pragma once

#include "base/checkedjson.h"
#include "base/date.h"
#include "tasks/taskrecord.h"

#include <cstdint>
#include <vector>

namespace quenmoss {

// The top-level object of the tasks file (and of the task export).
struct StoreEnvelope {
    static constexpr int64_t currentSchemaVersion = 1;

    int64_t schemaVersion = currentSchemaVersion;
    Date savedAt;
    std::vector<TaskRecord> tasks;

    friend bool operator==(const StoreEnvelope &, const StoreEnvelope &) = default;

    // Keys "schemaVersion", "savedAt", "tasks"; records in the order held.
    json::Json toJson() const;
    // All three keys required, other keys ignored; any version is read (the caller
    // checks it). Throws json::JsonFormatError.
    static StoreEnvelope fromJson(const json::Json &object);
};

} // namespace quenmoss
