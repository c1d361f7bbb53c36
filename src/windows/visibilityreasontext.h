#pragma once

#include "notch/notchvisibilityreason.h"
#include "windows/symbolglyph.h"

#include <QString>

namespace quenmoss {

// The short display-state text the tray menu, the main window and the settings show.
QString visibilityReasonText(NotchVisibilityReason reason);

// The symbol beside that text in the main window.
SymbolGlyph visibilityReasonSymbol(NotchVisibilityReason reason);

} // namespace quenmoss
