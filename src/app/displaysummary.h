#pragma once

#include "notch/notchgeometry.h"
#include "notch/notchvisibilityreason.h"

#include <QString>

#include <optional>

namespace quenmoss {

// The environment's own sentences about the display and the animations, published for
// the main window; the short reason texts of the menu and the windows are other texts.

// Before the display was first evaluated.
QString initialGeometrySummary();
// Before any animation between windows played.
QString initialTransitionSummary();
// The screen and the integral notch and render rectangles for a geometry, or the
// reason's own sentence without one.
QString geometrySummaryFor(NotchVisibilityReason reason, const std::optional<NotchGeometry> &geometry);

} // namespace quenmoss
