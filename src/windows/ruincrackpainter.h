#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <array>

class QPainter;

namespace quenmoss {

// Draws the ruin icon: the asphalt drop with its shadow, rim and highlight, and the cracks
// clipped to the drop. A crack's presence runs from 0 (absent) to 1 (full size); in between
// it is scaled from 0.2 about the icon's top centre and faded, as it enters or leaves.
class RuinCrackPainter {
public:
    using CrackPresence = std::array<double, 10>;

    static QColor orange();
    // Paints into `rect` of the painter's current coordinates.
    void paint(QPainter &painter, const QRectF &rect, const CrackPresence &presence, qreal devicePixelRatio);

    // The whole icon at one size, for pictures and tests.
    static QImage render(const QSizeF &size, const CrackPresence &presence, qreal devicePixelRatio = 2.0);
    // Presence 1 for the first `progress` cracks (clamped to 0...10), 0 for the rest.
    static CrackPresence settledPresence(int progress);

private:
    QImage bodyShadow(const QSizeF &size, qreal devicePixelRatio);

    QImage m_bodyShadow;
    QSizeF m_bodyShadowSize;
    qreal m_bodyShadowRatio = 0;
};

// A Gaussian blur of a premultiplied image in place; `sigma` in device pixels.
void blurImage(QImage &image, double sigma);

} // namespace quenmoss
