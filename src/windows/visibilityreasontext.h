#pragma once

#include "notch/notchvisibilityreason.h"
#include "windows/symbolglyph.h"

#include <QString>

namespace quenmoss {

// The symbol beside the display-state text (visibilityReasonText) in the main window.
SymbolGlyph visibilityReasonSymbol(NotchVisibilityReason reason);

} // namespace quenmoss
