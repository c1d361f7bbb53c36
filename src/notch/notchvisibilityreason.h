#pragma once

#include <QString>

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

// The short display-state text the tray menu, the main window and the settings show.
QString visibilityReasonText(NotchVisibilityReason reason);

} // namespace quenmoss
