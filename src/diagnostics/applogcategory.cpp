/*
 * Maps log categories to their raw text and back. The reverse lookup scans allAppLogCategories, so
 * a category missing from that array cannot be parsed.
 */
#include "diagnostics/applogcategory.h"

namespace quenmoss {

std::string_view rawValue(AppLogCategory category)
{
    switch (category) {
    case AppLogCategory::app:
        return "app";
    case AppLogCategory::store:
        return "store";
    case AppLogCategory::time:
        return "time";
    case AppLogCategory::window:
        return "window";
    case AppLogCategory::render:
        return "render";
    case AppLogCategory::animation:
        return "animation";
    }
    // Reached only for a value outside the enumerators, such as one made by a cast; it falls back
    // to app.
    return "app";
}

std::optional<AppLogCategory> appLogCategoryFromRaw(std::string_view raw)
{
    for (const AppLogCategory category : allAppLogCategories) {
        if (rawValue(category) == raw)
            return category;
    }
    return std::nullopt;
}

} // namespace quenmoss
