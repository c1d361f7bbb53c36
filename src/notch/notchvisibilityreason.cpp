/*
 * Maps each visibility reason to its case name and back through one table, and to a short display
 * text through a switch.
 */
#include "notch/notchvisibilityreason.h"

#include <array>
#include <utility>

namespace quenmoss {

namespace {
// Lists each of the five enumerators once, so rawValue and notchVisibilityReasonFromRaw undo each
// other for these names.
constexpr std::array<std::pair<NotchVisibilityReason, std::string_view>, 5> names{{
    {NotchVisibilityReason::visible, "visible"},
    {NotchVisibilityReason::unsupportedNoNotch, "unsupportedNoNotch"},
    {NotchVisibilityReason::multipleDisplays, "multipleDisplays"},
    {NotchVisibilityReason::mirroredDisplay, "mirroredDisplay"},
    {NotchVisibilityReason::hiddenByFullscreenPreference, "hiddenByFullscreenPreference"},
}};
}

std::string_view rawValue(NotchVisibilityReason reason)
{
    for (const auto &[value, name] : names) {
        if (value == reason)
            return name;
    }
    // A value outside the table gives an empty view.
    return {};
}

std::optional<NotchVisibilityReason> notchVisibilityReasonFromRaw(std::string_view raw)
{
    for (const auto &[value, name] : names) {
        if (name == raw)
            return value;
    }
    // Only an exact, case-sensitive match parses; any other text gives nullopt.
    return std::nullopt;
}

QString visibilityReasonText(NotchVisibilityReason reason)
{
    switch (reason) {
    case NotchVisibilityReason::visible:
        return QStringLiteral("刘海原型可见");
    case NotchVisibilityReason::unsupportedNoNotch:
        return QStringLiteral("设备无内置刘海");
    case NotchVisibilityReason::multipleDisplays:
        return QStringLiteral("多显示器模式已暂停");
    case NotchVisibilityReason::mirroredDisplay:
        return QStringLiteral("镜像显示模式已暂停");
    case NotchVisibilityReason::hiddenByFullscreenPreference:
        return QStringLiteral("已按全屏偏好隐藏");
    }
    // Reached only for a value outside the five enumerators, such as one cast from an integer.
    return {};
}

} // namespace quenmoss
