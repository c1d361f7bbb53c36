#pragma once

#include "platform/displayenvironment.h"

namespace quenmoss {

// Screens from Qt, mirroring from RandR, the active window and the window list from the
// window manager's EWMH properties. Without X11 it reports screens only.
class X11DisplayEnvironment : public DisplayEnvironment {
public:
    QList<ScreenInfo> screens() const override;
    std::optional<ScreenInfo> mainScreen() const override;
    uint32_t mirroredDisplay(uint32_t displayNumber) const override;
    std::optional<int32_t> frontmostProcess() const override;
    std::optional<QList<WindowInfo>> onScreenWindows() const override;
};

} // namespace quenmoss
