/*
 * Supplies the single standard LiquidTheme as a function-local static built on first call.
 */
#include "notch/liquidtheme.h"

namespace quenmoss {

const LiquidTheme &LiquidTheme::standard()
{
    // Designated initialisers must follow LiquidTheme's declaration order, and any field left
    // unnamed keeps its zero default.
    static const LiquidTheme theme{
        .radius = 0.065f,
        .mediumDensityRadius = 0.057f,
        .highDensityRadius = 0.05f,
        .hoverScale = 1.25f,
        .lowImportanceHalfLength = 0.028f,
        .mediumImportanceHalfLength = 0.0505f,
        .highImportanceHalfLength = 0.07f,
        .threshold = 1.28f,
        .perturbation = 0.01f,
        .surfaceY = 0.12f,
        .surfaceDepth = 0.12f,
        .dropletY = 0.22f,
        .opacity = 0.94f,
        .clearBlue = {0.19f, 0.83f, 0.98f},
        .deepBlue = {0.02f, 0.19f, 0.62f},
        .asphalt = {0.015f, 0.02f, 0.035f},
    };
    return theme;
}

} // namespace quenmoss
