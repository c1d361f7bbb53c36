#pragma once

namespace quenmoss {

// Loads what the first opening of a window would otherwise load on the user's time: the
// interface font (the CJK face is a large file) at the sizes and weights the windows use,
// its shaping and glyphs, and the style's polish of the common controls. Main thread,
// after installInterfaceConventions().
class InterfaceWarmUp {
public:
    static void warmFontsAndStyle();
};

} // namespace quenmoss
