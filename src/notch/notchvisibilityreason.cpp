#include "notch/notchvisibilityreason.h"

#include <array>
#include <utility>

namespace quenmoss {

namespace {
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
    return {};
}

std::optional<NotchVisibilityReason> notchVisibilityReasonFromRaw(std::string_view raw)
{
    for (const auto &[value, name] : names) {
        if (name == raw)
            return value;
    }
    return std::nullopt;
}

} // namespace quenmoss
