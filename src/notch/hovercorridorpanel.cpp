/*
 * Input-only panel that turns the pointer's entering and leaving into hoverChanged.
 */
#include "notch/hovercorridorpanel.h"

#include "platform/windowlevel.h"

namespace quenmoss {

namespace {

// It takes mouse events so that pointer enter and exit are reported, and it never becomes key.
constexpr PanelStyle corridorStyle{
    .level = WindowLevel::screenSaver, .ignoresMouseEvents = false, .canBecomeKey = false, .inputOnly = true};

} // namespace

HoverCorridorPanel::HoverCorridorPanel() : Panel(corridorStyle)
{
    setObjectName(QStringLiteral("notch.hoverCorridor"));
    connect(this, &Panel::pointerEntered, this, [this] { emit hoverChanged(true); });
    connect(this, &Panel::pointerExited, this, [this] { emit hoverChanged(false); });
}

} // namespace quenmoss
