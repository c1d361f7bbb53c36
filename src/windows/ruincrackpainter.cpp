/*
 * Paints the ruin icon in layers. First comes a blurred, cached shadow of the drop, then the drop
 * itself with a black-to-grey gradient and a faint white rim. A blurred highlight oval and the
 * cracks with a blurred orange glow go on top, both clipped to the drop. Blurred layers are drawn
 * into offscreen premultiplied images at the device pixel ratio and softened by blurImage, a
 * separable Gaussian blur. A RuinCrackPainter instance caches the body shadow per size and ratio,
 * so a widget that keeps its painter doesn't blur the shadow again on each repaint. render builds
 * a new painter, and with it an empty cache, on every call.
 */
#include "windows/ruincrackpainter.h"

#include "windows/ruincrackshapes.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace quenmoss {

namespace {

// These three constants are in logical points; they are multiplied by the device pixel ratio
// wherever a blur sigma is needed.
constexpr double bodyShadowRadius = 3.0;
constexpr double bodyShadowOffsetY = 2.0;
constexpr double crackShadowRadius = 1.0;

// A shadow "radius" is read as twice the Gaussian's standard deviation.
double sigmaForRadius(double radius) { return radius / 2.0; }

// Runs one one-dimensional pass of the blur over a row-major buffer with four floats per pixel,
// either along rows or along columns. Samples past the edge are skipped rather than renormalised,
// so the edges fade toward transparent.
void blurPass(const std::vector<float> &from, std::vector<float> &to, int width, int height, bool horizontal,
              const std::vector<float> &kernel)
{
    // The kernel has odd length 2*half+1, so half is also the index of its centre tap.
    const int half = int(kernel.size() / 2);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float sum[4] = {0, 0, 0, 0};
            for (int k = -half; k <= half; ++k) {
                const int sx = horizontal ? std::clamp(x + k, 0, width - 1) : x;
                const int sy = horizontal ? y : std::clamp(y + k, 0, height - 1);
                const bool outside = horizontal ? (x + k < 0 || x + k >= width) : (y + k < 0 || y + k >= height);
                if (outside)
                    continue; // transparent beyond the edges
                const float w = kernel[size_t(k + half)];
                const float *p = &from[size_t((sy * width + sx) * 4)];
                for (int c = 0; c < 4; ++c)
                    sum[c] += w * p[c];
            }
            float *q = &to[size_t((y * width + x) * 4)];
            for (int c = 0; c < 4; ++c)
                q[c] = sum[c];
        }
    }
}

} // namespace

void blurImage(QImage &image, double sigma)
{
    // Does nothing for a sigma of zero or less, or for a null image.
    if (sigma <= 0.0 || image.isNull())
        return;
    // Makes sure the scanlines hold premultiplied QRgb values, as the unpacking below expects.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = image.width();
    const int height = image.height();
    // The kernel reaches three sigma to each side, and at least one tap. For example, the body
    // shadow at ratio 2 has sigma 1.5 * 2 = 3, giving half 9 and 19 taps.
    const int half = std::max(1, int(std::ceil(sigma * 3.0)));
    std::vector<float> kernel(size_t(2 * half + 1));
    float total = 0;
    for (int k = -half; k <= half; ++k) {
        kernel[size_t(k + half)] = float(std::exp(-(k * k) / (2.0 * sigma * sigma)));
        total += kernel[size_t(k + half)];
    }
    // Normalising the weights to a sum of 1 keeps the value of a uniform area unchanged.
    for (float &w : kernel)
        w /= total;

    std::vector<float> a(size_t(width * height * 4));
    std::vector<float> b(a.size());
    for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            float *p = &a[size_t((y * width + x) * 4)];
            p[0] = float(qRed(line[x]));
            p[1] = float(qGreen(line[x]));
            p[2] = float(qBlue(line[x]));
            p[3] = float(qAlpha(line[x]));
        }
    }
    // The horizontal pass reads a and writes b; the vertical pass writes back into a, which holds
    // the result.
    blurPass(a, b, width, height, true, kernel);
    blurPass(b, a, width, height, false, kernel);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const float *p = &a[size_t((y * width + x) * 4)];
            auto channel = [](float v) { return std::clamp(int(std::lround(v)), 0, 255); };
            const int alpha = channel(p[3]);
            // Each colour channel is capped at alpha after rounding, so the pixel stays a valid
            // premultiplied value.
            line[x] = qRgba(std::min(channel(p[0]), alpha), std::min(channel(p[1]), alpha),
                            std::min(channel(p[2]), alpha), alpha);
        }
    }
}

QColor RuinCrackPainter::orange()
{
    // The desktop's standard orange.
    return QColor(255, 149, 0);
}

RuinCrackPainter::CrackPresence RuinCrackPainter::settledPresence(int progress)
{
    // For example, progress 3 gives 1, 1, 1 and then seven zeros; progress 15 gives ten ones.
    const int n = std::clamp(progress, 0, RuinCrackShapes::crackCount);
    CrackPresence presence{};
    for (int i = 0; i < n; ++i)
        presence[size_t(i)] = 1.0;
    return presence;
}

QImage RuinCrackPainter::bodyShadow(const QSizeF &size, qreal ratio)
{
    // The cached shadow is reused only when both the size and the ratio match exactly.
    if (!m_bodyShadow.isNull() && m_bodyShadowSize == size && m_bodyShadowRatio == ratio)
        return m_bodyShadow;
    // The margin is twice the radius, 6 points on each side. At ratio 2 that is 12 device pixels,
    // wider than the 9-pixel half kernel, so the blur isn't cut off at the image edge.
    const double margin = bodyShadowRadius * 2.0;
    QImage image((QSizeF(size.width() + 2 * margin, size.height() + 2 * margin) * ratio).toSize(),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(ratio, ratio);
        p.translate(margin, margin);
        p.fillPath(RuinCrackShapes::asphaltDrop(QRectF(QPointF(), size)), Qt::black);
    }
    // Sigma is given in device pixels, hence the scaling by the ratio.
    blurImage(image, sigmaForRadius(bodyShadowRadius) * ratio);
    image.setDevicePixelRatio(ratio);
    m_bodyShadow = image;
    m_bodyShadowSize = size;
    m_bodyShadowRatio = ratio;
    return image;
}

namespace {

// A soft oval up and left of the centre, kept inside the drop.
void paintHighlight(QPainter &painter, const QRectF &local, const QPainterPath &drop, qreal ratio)
{
    QImage layer((local.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(ratio, ratio);
        // The oval is 9 by 15 points, centred 9 points up and left of the icon's centre and turned
        // 24 degrees. It is filled with 13% white and blurred with a sigma of half a point.
        p.translate(local.center() + QPointF(-9, -9));
        p.rotate(24);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(1, 1, 1, 0.13f));
        p.drawEllipse(QRectF(-4.5, -7.5, 9, 15));
    }
    blurImage(layer, 0.5 * ratio);
    // With the device pixel ratio set on the image, drawing it at the origin covers exactly the
    // icon's logical size.
    layer.setDevicePixelRatio(ratio);
    painter.save();
    painter.setClipPath(drop);
    painter.drawImage(QPointF(), layer);
    painter.restore();
}

// The cracks, with their own orange glow, clipped to the drop.
void paintCracks(QPainter &painter, const QRectF &local, const QPainterPath &drop, const RuinCrackPainter::CrackPresence &presence,
                 qreal ratio)
{
    // When no crack is present, the offscreen layer and its blur are skipped altogether.
    bool anyCrack = false;
    for (double p : presence)
        anyCrack = anyCrack || p > 0.0;
    if (!anyCrack)
        return;
    QImage layer((local.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(ratio, ratio);
        QPen pen(RuinCrackPainter::orange(), 1.35, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        pen.setMiterLimit(10);
        const QPointF anchor(local.width() / 2.0, 0.0);
        for (int i = 0; i < RuinCrackShapes::crackCount; ++i) {
            const double amount = presence[size_t(i)];
            if (amount <= 0.0)
                continue;
            // Each crack is scaled about the top centre and faded by its presence. For example,
            // presence 0.5 gives scale 0.2 + 0.8 * 0.5 = 0.6 and opacity 0.5.
            const double scale = 0.2 + 0.8 * amount;
            p.save();
            p.setOpacity(std::clamp(amount, 0.0, 1.0));
            p.translate(anchor);
            p.scale(scale, scale);
            p.translate(-anchor);
            p.strokePath(RuinCrackShapes::crackSegment(i, local), pen);
            p.restore();
        }
    }
    // The glow is a blurred copy of the cracks. It is drawn at 35% under the sharp layer, which is
    // drawn at 82%.
    QImage glow = layer;
    blurImage(glow, sigmaForRadius(crackShadowRadius) * ratio);
    glow.setDevicePixelRatio(ratio);
    layer.setDevicePixelRatio(ratio);
    painter.save();
    painter.setClipPath(drop);
    painter.setOpacity(0.35);
    painter.drawImage(QPointF(), glow);
    painter.setOpacity(0.82);
    painter.drawImage(QPointF(), layer);
    painter.restore();
}

} // namespace

void RuinCrackPainter::paint(QPainter &painter, const QRectF &rect, const CrackPresence &presence, qreal ratio)
{
    const QSizeF size = rect.size();
    // A rectangle with no area paints nothing.
    if (size.isEmpty())
        return;
    const QRectF local(QPointF(), size);
    const QPainterPath drop = RuinCrackShapes::asphaltDrop(local);

    painter.save();
    painter.translate(rect.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);

    // Body with its shadow, 35 % black, 2 points down.
    const double margin = bodyShadowRadius * 2.0;
    painter.save();
    painter.setOpacity(0.35);
    // The shadow image is drawn back by the margin so the blurred drop lines up with the drop,
    // then 2 points lower.
    painter.drawImage(QPointF(-margin, -margin + bodyShadowOffsetY), bodyShadow(size, ratio));
    painter.restore();
    QLinearGradient body(local.topLeft(), local.bottomRight());
    body.setColorAt(0.0, Qt::black);
    body.setColorAt(0.5, QColor::fromRgbF(0.1f, 0.1f, 0.1f));
    body.setColorAt(1.0, Qt::black);
    painter.fillPath(drop, body);

    QPen rim(QColor::fromRgbF(1, 1, 1, 0.10f), 0.8, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    rim.setMiterLimit(10);
    painter.strokePath(drop, rim);

    paintHighlight(painter, local, drop, ratio);
    paintCracks(painter, local, drop, presence, ratio);
    painter.restore();
}

QImage RuinCrackPainter::render(const QSizeF &size, const CrackPresence &presence, qreal ratio)
{
    // The image's device pixel ratio is set before painting, so the painter works in logical
    // points while the pixels come out ratio times denser.
    QImage image((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    RuinCrackPainter crackPainter;
    crackPainter.paint(painter, QRectF(QPointF(), size), presence, ratio);
    return image;
}

} // namespace quenmoss
