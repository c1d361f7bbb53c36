#pragma once

#include "notch/notchstage.h"
#include "notch/windowcoordinator.h"

#include <memory>

namespace quenmoss {

// The program's notch stage: the window coordinator over the X11 screens, with the garden
// overlay strip, the liquid renderer of the screen and the drawn notch in front of the
// drops. `uiTesting` leaves the drops without hit panels for the UI tests.
std::unique_ptr<NotchStage> assembleNotchStage(bool uiTesting);

// The same over what `dependencies` already holds: each of the screens, the garden strip
// and the renderer left empty takes the program's choice; the clock, scheduler and
// pointer given are used by the strip too.
std::unique_ptr<WindowCoordinator> assembleNotchStage(WindowCoordinatorDependencies dependencies);

} // namespace quenmoss
