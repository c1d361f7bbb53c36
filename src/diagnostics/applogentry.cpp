/*
 * Converts a log entry to a JSON object and back, and to one compact line for the diagnostics
 * file.
 */
#include "diagnostics/applogentry.h"

namespace quenmoss {

json::Json AppLogEntry::toJson() const
{
    json::Json object = json::Json::object();
    object["id"] = json::toJson(id);
    object["timestamp"] = json::toJson(timestamp);
    object["category"] = std::string(rawValue(category));
    object["level"] = level;
    object["message"] = message;
    return object;
}

AppLogEntry AppLogEntry::fromJson(const json::Json &object)
{
    AppLogEntry entry;
    entry.id = json::read<QUuid>(object, "id");
    entry.timestamp = json::read<Date>(object, "timestamp");
    const auto categoryText = json::read<std::string>(object, "category");
    const auto category = appLogCategoryFromRaw(categoryText);
    // An unknown category fails the whole entry, while level is accepted as any string.
    if (!category)
        throw json::JsonFormatError("category: unknown value " + categoryText);
    entry.category = *category;
    entry.level = json::read<std::string>(object, "level");
    entry.message = json::read<std::string>(object, "message");
    return entry;
}

// An indent of -1 gives no newlines, so each entry is one line; with ensure_ascii false, non-ASCII
// text stays as UTF-8.
std::string compactLine(const AppLogEntry &entry)
{
    // Replacing stray invalid UTF-8 keeps one bad message from costing its line.
    return entry.toJson().dump(-1, ' ', false, json::Json::error_handler_t::replace);
}

} // namespace quenmoss
