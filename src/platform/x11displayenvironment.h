#pragma once

#include "platform/displayenvironment.h"

namespace quenmoss {

// Screens from Qt, mirroring from RandR, the active window and the window list from the
// window manager's EWMH properties. Without X11 it reports screens only.
class X11DisplayEnvironment : public DisplayEnvironment {
public:
    // The visible frame of a screen whose top edge carries a notch: the work area without
    // a top band as tall as the notch, the way a menu bar beside the notch would take it;
    // a taller band reserved by the window manager (_NET_WORKAREA) is kept. Stage
    // coordinates.
    static QRectF visibleFrameBelowNotch(const QRectF &frame, const QRectF &workArea, double notchHeight);

    QList<ScreenInfo> screens() const override;
    std::optional<ScreenInfo> mainScreen() const override;
    uint32_t mirroredDisplay(uint32_t displayNumber) const override;
    std::optional<int32_t> frontmostProcess() const override;
    std::optional<QList<WindowInfo>> onScreenWindows() const override;
};

} // namespace quenmoss
