/*
 * Turns LiquidParameters and a target size into the shader's uniform block. pack() copies the
 * scalars and theme values, pads each colour to four floats, then fills one ball slot per drop, up
 * to eight. A slot takes its data from parameters.droplets when an entry exists, or else from a
 * row of drops spaced evenly about the centre. Slots beyond the count keep their zero defaults.
 */
#include "notch/liquiduniforms.h"

#include <algorithm>

namespace quenmoss {

namespace {

// The fourth component is only std140 padding; the shader reads just .rgb.
LiquidVector4 colorVector(const LiquidColor &color) { return {color[0], color[1], color[2], 0.0f}; }

} // namespace

LiquidUniforms LiquidUniforms::pack(const LiquidParameters &parameters, double width, double height, float time)
{
    const LiquidTheme &theme = parameters.theme;
    LiquidUniforms uniforms;
    uniforms.resolution = {float(width), float(height)};
    uniforms.time = time;
    uniforms.dropletCount = uint32_t(parameters.dropletCount);
    uniforms.threshold = parameters.threshold;
    uniforms.perturbation = parameters.perturbation;
    uniforms.colorProgress = parameters.colorProgress;
    uniforms.padding = 0;
    uniforms.surfaceY = theme.surfaceY;
    uniforms.surfaceDepth = theme.surfaceDepth;
    uniforms.dropletY = theme.dropletY;
    uniforms.opacity = theme.opacity;
    uniforms.clearBlue = colorVector(theme.clearBlue);
    uniforms.deepBlue = colorVector(theme.deepBlue);
    uniforms.asphalt = colorVector(theme.asphalt);

    // Negative counts give no balls and counts above eight fill eight slots. The raw count stored
    // above is capped again where it is read.
    const int count = std::clamp(parameters.dropletCount, 0, ballSlots);
    for (int i = 0; i < count; ++i) {
        // The hovered drop has both of its radii enlarged by hoverScale.
        const float scale = i == parameters.hoveredDroplet ? theme.hoverScale : 1.0f;
        float x = 0;
        float y = 0;
        float halfLength = 0;
        float progress = 0;
        if (size_t(i) < parameters.droplets.size()) {
            const LiquidDropletParameters &droplet = parameters.droplets[size_t(i)];
            x = droplet.normalizedX;
            halfLength = droplet.halfLength;
            // Every drop hangs from the same line; longer drops reach deeper.
            y = (theme.dropletY - theme.highImportanceHalfLength) + halfLength;
            progress = droplet.colorProgress;
        } else {
            // Centred row: with 3 drops and spacing 0.1, the x positions are 0.4, 0.5 and 0.6.
            x = (float(i) - float(count - 1) / 2.0f) * parameters.spacing + 0.5f;
            halfLength = parameters.radius * (parameters.stretch * 1.7f + 1.0f);
            y = theme.dropletY;
            progress = parameters.colorProgress;
        }
        // Both kinds of drop move down with stretch and fallProgress. The horizontal radius comes
        // from radius and the vertical from halfLength.
        uniforms.balls[size_t(i)] = {x, y + parameters.stretch * 0.08f + parameters.fallProgress * 0.3f,
                                     scale * parameters.radius, scale * halfLength};
        // Split across two vec4s, read back by progress() and the shader's ballProgress().
        if (i < 4)
            uniforms.progress0To3[size_t(i)] = progress;
        else
            uniforms.progress4To7[size_t(i - 4)] = progress;
    }
    return uniforms;
}

} // namespace quenmoss
