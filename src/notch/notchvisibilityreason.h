#pragma once

#include <optional>
#include <string_view>

namespace quenmoss {

// Why the notch stage is shown or not; the raw values are the case names.
enum class NotchVisibilityReason {
    visible,
    unsupportedNoNotch,
    multipleDisplays,
    mirroredDisplay,
    hiddenByFullscreenPreference,
};

std::string_view rawValue(NotchVisibilityReason reason);
std::optional<NotchVisibilityReason> notchVisibilityReasonFromRaw(std::string_view raw);

} // namespace quenmoss
