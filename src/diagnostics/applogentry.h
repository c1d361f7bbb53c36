#pragma once

#include "base/checkedjson.h"
#include "base/date.h"
#include "diagnostics/applogcategory.h"

#include <QUuid>

#include <string>

namespace quenmoss {

// One logged event, as kept in memory and as one line of the diagnostics file.
struct AppLogEntry {
    QUuid id;
    Date timestamp;
    AppLogCategory category = AppLogCategory::app;
    std::string level; // "INFO" or "ERROR"
    std::string message;

    friend bool operator==(const AppLogEntry &, const AppLogEntry &) = default;

    // Keys "id", "timestamp", "category", "level", "message"; dates in whole seconds.
    json::Json toJson() const;
    // Throws json::JsonFormatError when a key is missing or of the wrong kind, or the
    // category is not one of ours.
    static AppLogEntry fromJson(const json::Json &object);
};

// One entry as a single line of JSON without whitespace (no line feed).
std::string compactLine(const AppLogEntry &entry);

} // namespace quenmoss
