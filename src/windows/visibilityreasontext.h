#pragma once

#include "notch/notchvisibilityreason.h"
#include "windows/symbolglyph.h"

#include <QString>

namespace quenmoss {

// The symbol beside that text in the main window.
SymbolGlyph visibilityReasonSymbol(NotchVisibilityReason reason);

} // namespace quenmoss
