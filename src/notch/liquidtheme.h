#pragma once

#include <array>

namespace quenmoss {

using LiquidColor = std::array<float, 3>; // red, green, blue

// The fixed look of the liquid. Lengths are fractions of the render target's width.
struct LiquidTheme {
    float radius = 0;
    float mediumDensityRadius = 0;
    float highDensityRadius = 0;
    float hoverScale = 0;
    float lowImportanceHalfLength = 0;
    float mediumImportanceHalfLength = 0;
    float highImportanceHalfLength = 0;
    float threshold = 0;
    float perturbation = 0;
    float surfaceY = 0;
    float surfaceDepth = 0;
    float dropletY = 0;
    float opacity = 0;
    LiquidColor clearBlue{};
    LiquidColor deepBlue{};
    LiquidColor asphalt{};

    friend bool operator==(const LiquidTheme &, const LiquidTheme &) = default;

    static const LiquidTheme &standard();
};

} // namespace quenmoss
