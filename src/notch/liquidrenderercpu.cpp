/*
 * Evaluates the liquid shader's per-pixel arithmetic on the CPU and writes premultiplied 8-bit
 * pixels. render() compares the new uniforms, size and pixel ratio with the kept ones and takes
 * one of three paths. If nothing changed, it reports no change. If only the time differs, it calls
 * drawRipple(). Otherwise it calls drawAll(). drawAll() evaluates every pixel, measures what
 * changed against a previous image of the same size, and stores the time-independent field and
 * colour of each pixel near the threshold band. drawRipple() then recomputes only those stored
 * pixels, so m_ripple and m_rippleByColumn must come from a drawAll() at the same width.
 */
#include "notch/liquidrenderercpu.h"

#include <algorithm>
#include <cmath>

namespace quenmoss {

namespace {

// The same step as the GLSL function: position clamped to 0..1, then 3t²−2t³. With a > b it runs
// downward; for example a=0.15, b=0, x=0.075 gives t=0.5 and a result of 0.5.
float hermiteStep(float a, float b, float x)
{
    const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Inverse squared distance measured in the ball's own radii, so a point on the ellipse's edge
// contributes 1. The radii are floored at 0.001 and the squared distance at 0.01, which caps one
// ball at 100 at its centre.
float metaballContribution(float px, float py, const LiquidVector4 &ball)
{
    const float dx = (px - ball[0]) / std::max(ball[2], 0.001f);
    const float dy = (py - ball[1]) / std::max(ball[3], 0.001f);
    return 1.0f / std::max(dx * dx + dy * dy, 0.01f);
}

// What a pixel owes to everything but the time.
struct Shade {
    float field = 0;
    float red = 0;
    float green = 0;
    float blue = 0;
};

// Pixel centre as a fraction of the width: column 0 of 200 gives 0.0025.
float columnX(const LiquidUniforms &u, int column) { return (float(column) + 0.5f) / std::max(u.resolution[0], 1.0f); }

// The row is scaled into width units like x, so the ellipses keep their shape: row 99 of 100 at
// width 200 gives 0.995 * 100 / 200 = 0.4975.
float rowY(const LiquidUniforms &u, int row)
{
    const float y = (float(row) + 0.5f) / std::max(u.resolution[1], 1.0f);
    return y * u.resolution[1] / std::max(u.resolution[0], 1.0f);
}

Shade shade(const LiquidUniforms &u, float px, float py)
{
    Shade s;
    // The surface adds 1.35 above surfaceY and falls smoothly to 0.35 at surfaceY + surfaceDepth.
    float field = 1.35f - hermiteStep(u.surfaceY, u.surfaceY + u.surfaceDepth, py);
    float total = 0;
    float weighted = 0;
    // Capped at the eight slots, as the shader caps with min(dropletCount, 8u).
    const int count = int(std::min(u.dropletCount, uint32_t(LiquidUniforms::ballSlots)));
    for (int i = 0; i < count; ++i) {
        const float contribution = metaballContribution(px, py, u.balls[size_t(i)]);
        field += contribution;
        total += contribution;
        weighted += contribution * u.progress(i);
    }
    // Each ball's progress is weighted by its contribution at this pixel, so colour follows the
    // nearest drop; below a total of 0.001 the uniform colorProgress is used instead.
    float progress = total > 0.001f ? weighted / total : u.colorProgress;
    progress = std::clamp(progress, 0.0f, 1.0f);
    float color[3];
    for (size_t c = 0; c < 3; ++c) {
        const float clear = u.clearBlue[c];
        const float deep = u.deepBlue[c];
        const float asphalt = u.asphalt[c];
        // Two straight segments: 0..0.7 runs from clearBlue to deepBlue, 0.7..1 from deepBlue to
        // asphalt, so 0.85 lies halfway between deepBlue and asphalt.
        color[c] = progress < 0.7f ? clear + (deep - clear) * (progress / 0.7f)
                                   : deep + (asphalt - deep) * ((progress - 0.7f) / 0.3f);
    }
    // A reversed step: 0.16 at the top edge (py ≤ 0), fading to 0 at py = 0.15.
    const float highlight = hermiteStep(0.15f, 0.0f, py) * 0.16f;
    s.field = field;
    s.red = std::min(color[0] + highlight, 1.0f);
    s.green = std::min(color[1] + highlight, 1.0f);
    s.blue = std::min(color[2] + highlight, 1.0f);
    return s;
}

// Depends only on x and time, so one value per column serves every row.
float rippleAt(const LiquidUniforms &u, float px) { return std::sin(px * 55.0f + u.time * 1.4f) * u.perturbation; }

float alphaOf(const LiquidUniforms &u, float field, float ripple)
{
    // Alpha ramps across threshold ± 0.075 of the rippled field, then is scaled by opacity.
    return hermiteStep(u.threshold - 0.075f, u.threshold + 0.075f, field + ripple) * u.opacity;
}

// std::nearbyint uses the current rounding mode, by default to nearest with ties to even.
int toUnorm8(float value) { return int(std::nearbyint(std::clamp(value, 0.0f, 1.0f) * 255.0f)); }

// An 8-bit target blends the fragment in 8 bits: colour and alpha are rounded first, then
// multiplied with rounding (source factor alpha, over a cleared target).
int multiplyUnorm8(int a, int b)
{
    // A rounded division by 255: 255 * 128 gives t = 32768, then (32768 + 128) >> 8 = 128; 100 *
    // 100 gives 10128, then 10167 >> 8 = 39.
    const int t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

QRgb blend(float red, float green, float blue, float alpha)
{
    // Alpha is rounded once and used for all three channels and the stored alpha, so a channel
    // never exceeds alpha.
    const int a = toUnorm8(alpha);
    return qRgba(multiplyUnorm8(toUnorm8(red), a), multiplyUnorm8(toUnorm8(green), a),
                 multiplyUnorm8(toUnorm8(blue), a), a);
}

// Uniforms that differ at most in their time.
bool sameButTime(LiquidUniforms a, LiquidUniforms b)
{
    // The copies' times are zeroed so the defaulted == compares every other field.
    a.time = 0;
    b.time = 0;
    return a == b;
}

// Grows `changed` by the pixel at (column, row).
void include(QRect &changed, int column, int row)
{
    // A null rectangle starts at the first pixel; united() then grows the bounding box, which can
    // include unchanged pixels between changed ones.
    changed = changed.isNull() ? QRect(column, row, 1, 1) : changed.united(QRect(column, row, 1, 1));
}

} // namespace

QRgb LiquidRendererCpu::pixel(const LiquidUniforms &u, int column, int row)
{
    // No drops gives a fully transparent pixel, as the shader returns vec4(0) then.
    if (u.dropletCount == 0)
        return 0;
    const float px = columnX(u, column);
    const Shade s = shade(u, px, rowY(u, row));
    return blend(s.red, s.green, s.blue, alphaOf(u, s.field, rippleAt(u, px)));
}

std::optional<LiquidRendererCpu::Frame> LiquidRendererCpu::render(const LiquidUniforms &uniforms, qreal devicePixelRatio)
{
    const float width = uniforms.resolution[0];
    const float height = uniforms.resolution[1];
    // Compared before truncating so that huge or non-finite sizes never reach an int.
    if (!(width >= 1) || !(height >= 1) || width >= float(maximumSize) + 1 || height >= float(maximumSize) + 1)
        return std::nullopt;
    // Truncated, not rounded: a width of 100.7 draws 100 columns.
    const int w = int(width);
    const int h = int(height);
    const bool rippleOnly = !m_image.isNull() && m_image.size() == QSize(w, h)
        && m_image.devicePixelRatio() == devicePixelRatio && sameButTime(uniforms, m_uniforms);
    // Same uniforms and same time: the kept image is returned unchanged with an empty change
    // rectangle.
    if (rippleOnly && uniforms.time == m_uniforms.time) {
        m_changed = QRect();
    } else if (rippleOnly) {
        // Safe only because the size check above guarantees the stored ripple pixels were laid out
        // at this width.
        drawRipple(uniforms, w);
    } else {
        drawAll(uniforms, w, h, devicePixelRatio);
        if (m_image.isNull())
            return std::nullopt;
    }
    // Stored after drawing, so the next call compares against this frame.
    m_uniforms = uniforms;
    return Frame{m_image, m_changed};
}

void LiquidRendererCpu::drawAll(const LiquidUniforms &u, int width, int height, qreal devicePixelRatio)
{
    QImage next(width, height, QImage::Format_ARGB32_Premultiplied);
    // The ripple state is cleared before the allocation check, so a failed allocation leaves no
    // stale pixels behind.
    m_ripple.clear();
    m_rippleByColumn.clear();
    m_lastFull = true;
    if (next.isNull()) {
        m_image = QImage();
        return;
    }
    // Stamped while nobody shares the image: stamping a shared one copies it.
    next.setDevicePixelRatio(devicePixelRatio);
    // An image of another size cannot be compared; in that case the whole rectangle counts as
    // changed.
    const QImage previous = m_image.size() == next.size() ? m_image : QImage();
    m_changed = previous.isNull() ? next.rect() : QRect();

    if (u.dropletCount == 0) {
        next.fill(Qt::transparent);
        // QImage's != compares pixels; a change here marks the whole image, not the differing
        // pixels.
        if (!previous.isNull() && previous != next)
            m_changed = next.rect();
        m_image = std::move(next);
        return;
    }

    m_rippleByColumn.resize(size_t(width));
    for (int column = 0; column < width; ++column)
        m_rippleByColumn[size_t(column)] = rippleAt(u, columnX(u, column));
    // A pixel whose field stays this far from the edge band keeps its alpha, 0 or full,
    // whatever the ripple adds; the margin only keeps rounding on the safe side.
    const float reach = std::abs(u.perturbation) * 1.001f + 1e-5f;
    // With threshold 1.28 and perturbation 0.01, reach is 0.01002, so low = 1.19498 and high =
    // 1.36502.
    const float low = u.threshold - 0.075f - reach;
    const float high = u.threshold + 0.075f + reach;

    for (int row = 0; row < height; ++row) {
        const float py = rowY(u, row);
        auto *line = reinterpret_cast<QRgb *>(next.scanLine(row));
        const auto *before = previous.isNull() ? nullptr : reinterpret_cast<const QRgb *>(previous.constScanLine(row));
        for (int column = 0; column < width; ++column) {
            const Shade s = shade(u, columnX(u, column), py);
            const QRgb value =
                blend(s.red, s.green, s.blue, alphaOf(u, s.field, m_rippleByColumn[size_t(column)]));
            line[column] = value;
            // Compared per pixel only when a same-sized previous image exists; otherwise the
            // change already covers everything.
            if (before && before[column] != value)
                include(m_changed, column, row);
            // Kept with its row-major index so drawRipple() can find it again without the row
            // loop.
            if (s.field > low && s.field < high)
                m_ripple.push_back(RipplePixel{row * width + column, s.field, s.red, s.green, s.blue});
        }
    }
    m_image = std::move(next);
}

void LiquidRendererCpu::drawRipple(const LiquidUniforms &u, int width)
{
    m_lastFull = false;
    m_changed = QRect();
    for (int column = 0; column < width; ++column)
        m_rippleByColumn[size_t(column)] = rippleAt(u, columnX(u, column));
    // Written into the kept frame only where a pixel changes, so a frame handed out
    // earlier is copied at most once.
    for (const RipplePixel &p : m_ripple) {
        // Decoded with the same width the index was stored with.
        const int row = p.index / width;
        const int column = p.index % width;
        const QRgb value = blend(p.red, p.green, p.blue, alphaOf(u, p.field, m_rippleByColumn[size_t(column)]));
        // Read through constScanLine() first, so an unchanged pixel does not make a shared image
        // detach.
        if (reinterpret_cast<const QRgb *>(m_image.constScanLine(row))[column] == value)
            continue;
        reinterpret_cast<QRgb *>(m_image.scanLine(row))[column] = value;
        include(m_changed, column, row);
    }
}

} // namespace quenmoss
