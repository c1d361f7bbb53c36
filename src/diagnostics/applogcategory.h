#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quenmoss {

// The closed set of log categories; the raw value is both the JSON text and the
// system log category suffix.
enum class AppLogCategory { app, store, time, window, render, animation };

inline constexpr std::array<AppLogCategory, 6> allAppLogCategories{
    AppLogCategory::app,    AppLogCategory::store,  AppLogCategory::time,
    AppLogCategory::window, AppLogCategory::render, AppLogCategory::animation,
};

std::string_view rawValue(AppLogCategory category);
std::optional<AppLogCategory> appLogCategoryFromRaw(std::string_view raw);

} // namespace quenmoss
