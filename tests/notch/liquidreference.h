#pragma once

// A plain C++ rendition of the liquid fragment computation, used as the oracle for the
// GL frames: single precision throughout, as the shader computes.

#include "notch/liquiduniforms.h"

#include <QImage>

#include <algorithm>
#include <cmath>

namespace quenmoss::testing {

struct LiquidPixel {
    float red = 0;
    float green = 0;
    float blue = 0;
    float alpha = 0; // after the opacity factor
    float field = 0;
    float progress = 0;
};

inline float hermiteStep(float a, float b, float x)
{
    const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

inline float metaballContribution(float px, float py, const LiquidVector4 &ball)
{
    const float dx = (px - ball[0]) / std::max(ball[2], 0.001f);
    const float dy = (py - ball[1]) / std::max(ball[3], 0.001f);
    return 1.0f / std::max(dx * dx + dy * dy, 0.01f);
}

// The shader's output for the pixel centre (x, y), origin at the top left, y downwards.
inline LiquidPixel liquidFragment(const LiquidUniforms &u, float x, float y)
{
    LiquidPixel pixel;
    if (u.dropletCount == 0)
        return pixel;
    float px = x / std::max(u.resolution[0], 1.0f);
    float py = y / std::max(u.resolution[1], 1.0f);
    py = py * u.resolution[1] / std::max(u.resolution[0], 1.0f);

    float field = 1.35f - hermiteStep(u.surfaceY, u.surfaceY + u.surfaceDepth, py);
    float total = 0;
    float weighted = 0;
    const int count = int(std::min(u.dropletCount, 8u));
    for (int i = 0; i < count; ++i) {
        const float contribution = metaballContribution(px, py, u.balls[size_t(i)]);
        field += contribution;
        total += contribution;
        weighted += contribution * u.progress(i);
    }
    const float ripple = std::sin(px * 55.0f + u.time * 1.4f) * u.perturbation;
    const float alpha = hermiteStep(u.threshold - 0.075f, u.threshold + 0.075f, field + ripple);

    float progress = total > 0.001f ? weighted / total : u.colorProgress;
    progress = std::clamp(progress, 0.0f, 1.0f);
    float color[3];
    for (int c = 0; c < 3; ++c) {
        const float clear = u.clearBlue[size_t(c)];
        const float deep = u.deepBlue[size_t(c)];
        const float asphalt = u.asphalt[size_t(c)];
        color[c] = progress < 0.7f ? clear + (deep - clear) * (progress / 0.7f)
                                   : deep + (asphalt - deep) * ((progress - 0.7f) / 0.3f);
    }
    const float highlight = hermiteStep(0.15f, 0.0f, py) * 0.16f;
    pixel.red = std::min(color[0] + highlight, 1.0f);
    pixel.green = std::min(color[1] + highlight, 1.0f);
    pixel.blue = std::min(color[2] + highlight, 1.0f);
    pixel.alpha = alpha * u.opacity;
    pixel.field = field;
    pixel.progress = progress;
    return pixel;
}

inline int toLevel(float value) { return int(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); }

// The premultiplied 8-bit pixel that blending over a cleared target gives.
inline QRgb referenceRgba(const LiquidUniforms &u, int column, int row)
{
    const LiquidPixel p = liquidFragment(u, float(column) + 0.5f, float(row) + 0.5f);
    return qRgba(toLevel(p.red * p.alpha), toLevel(p.green * p.alpha), toLevel(p.blue * p.alpha), toLevel(p.alpha));
}

// A whole frame computed on the CPU, top row first.
inline QImage referenceImage(const LiquidUniforms &u, int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int row = 0; row < height; ++row) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(row));
        for (int column = 0; column < width; ++column)
            line[column] = referenceRgba(u, column, row);
    }
    return image;
}

} // namespace quenmoss::testing
