/*
 * Chooses the glyph shown beside the display-state text for each notch visibility reason.
 */
#include "windows/visibilityreasontext.h"

namespace quenmoss {

SymbolGlyph visibilityReasonSymbol(NotchVisibilityReason reason)
{
    switch (reason) {
    case NotchVisibilityReason::visible:
        return SymbolGlyph::checkmarkCircle;
    case NotchVisibilityReason::unsupportedNoNotch:
        return SymbolGlyph::laptopWarning;
    case NotchVisibilityReason::multipleDisplays:
        return SymbolGlyph::displaysSlashed;
    case NotchVisibilityReason::mirroredDisplay:
        return SymbolGlyph::displays;
    case NotchVisibilityReason::hiddenByFullscreenPreference:
        return SymbolGlyph::eyeSlashed;
    }
    // A value outside the enum gets the checkmark circle, the same glyph as visible.
    return SymbolGlyph::checkmarkCircle;
}

} // namespace quenmoss
