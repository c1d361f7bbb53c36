/*
 * Paints each SymbolGlyph into a square transparent pixmap at the screen's pixel density. Every
 * coordinate is a fraction of the side in device-independent points, so each shape scales with
 * `points`. A shared round-capped pen sets the stroke for most cases; some cases swap in their own
 * pen or a filled brush, and the drop shapes come from dropsymbol::paint. The slashed variants
 * draw their base shape and add one diagonal stroke on top.
 */
#include "windows/symbolglyph.h"

#include "windows/dropsymbol.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quenmoss {

namespace {

// Runs from near the top-left to near the bottom-right corner, 9% of the side wide.
void drawSlash(QPainter &painter, qreal s, const QColor &colour)
{
    painter.setPen(QPen(colour, s * 0.09, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(s * 0.12, s * 0.1), QPointF(s * 0.88, s * 0.9));
}

} // namespace

QPixmap symbolPixmap(SymbolGlyph symbol, int points, const QColor &colour, qreal devicePixelRatio)
{
    // Rounded to whole pixels and at least 1: 14 points at ratio 2 give 28 pixels, at ratio 1.25
    // give 17.5, rounded to 18.
    const int pixels = std::max(1, int(std::lround(points * devicePixelRatio)));
    QPixmap image(pixels, pixels);
    // With the ratio set, the painter works in points while the backing store keeps full
    // resolution.
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = points;
    // The stroke is 8% of the side but never under 1 point, so small symbols keep a visible line:
    // 14 points give 1.12.
    const QPen line(colour, std::max(1.0, s * 0.08), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(line);
    painter.setBrush(Qt::NoBrush);

    switch (symbol) {
    case SymbolGlyph::drop:
        dropsymbol::paint(painter, QRectF(0, 0, s, s), colour);
        break;
    case SymbolGlyph::trayIcon:
        // A panel strip with a drop sitting in it.
        painter.drawRoundedRect(QRectF(s * 0.06, s * 0.22, s * 0.88, s * 0.56), s * 0.08, s * 0.08);
        painter.drawLine(QPointF(s * 0.06, s * 0.4), QPointF(s * 0.94, s * 0.4));
        // A small drop near the right end, straddling the strip's top edge at 0.22.
        dropsymbol::paint(painter, QRectF(s * 0.66, s * 0.05, s * 0.2, s * 0.3), colour);
        break;
    case SymbolGlyph::keyboard: {
        painter.drawRoundedRect(QRectF(s * 0.06, s * 0.24, s * 0.88, s * 0.52), s * 0.08, s * 0.08);
        // The heavier pen turns each drawPoint into a round key dot: five per row, 0.14 apart from
        // x 0.22 to 0.78, in rows at 0.38 and 0.51.
        painter.setPen(QPen(colour, std::max(1.0, s * 0.09), Qt::SolidLine, Qt::RoundCap));
        for (int row = 0; row < 2; ++row) {
            for (int key = 0; key < 5; ++key)
                painter.drawPoint(QPointF(s * (0.22 + key * 0.14), s * (0.38 + row * 0.13)));
        }
        // The space bar under the two rows of keys.
        painter.drawLine(QPointF(s * 0.34, s * 0.64), QPointF(s * 0.66, s * 0.64));
        break;
    }
    case SymbolGlyph::clockArrow: {
        const QRectF ring(s * 0.14, s * 0.14, s * 0.72, s * 0.72);
        // Qt measures angles in sixteenths of a degree; the arc runs 300° from 100° and ends at
        // 40°, leaving a gap at the upper right, and the arrowhead sits at the arc's start near
        // (0.44, 0.15).
        painter.drawArc(ring, 100 * 16, 300 * 16);
        // The two hands: one pointing up from the centre, one down to the right.
        painter.drawLine(QPointF(s * 0.5, s * 0.3), QPointF(s * 0.5, s * 0.5));
        painter.drawLine(QPointF(s * 0.5, s * 0.5), QPointF(s * 0.64, s * 0.6));
        QPainterPath head;
        head.moveTo(s * 0.3, s * 0.08);
        head.lineTo(s * 0.46, s * 0.16);
        head.lineTo(s * 0.32, s * 0.28);
        painter.drawPath(head);
        break;
    }
    case SymbolGlyph::checkmarkCircle: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88));
        // The tick is drawn in white on top of the filled disc.
        painter.setPen(QPen(Qt::white, s * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath tick;
        tick.moveTo(s * 0.3, s * 0.52);
        tick.lineTo(s * 0.44, s * 0.66);
        tick.lineTo(s * 0.7, s * 0.36);
        // Without resetting the brush, the open tick path would be filled with the disc colour.
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tick);
        break;
    }
    case SymbolGlyph::laptopWarning:
        painter.drawRoundedRect(QRectF(s * 0.16, s * 0.2, s * 0.68, s * 0.46), s * 0.05, s * 0.05);
        // The base line is wider than the screen above it.
        painter.drawLine(QPointF(s * 0.04, s * 0.78), QPointF(s * 0.96, s * 0.78));
        // An exclamation mark inside the screen: a short bar and a dot.
        painter.drawLine(QPointF(s * 0.5, s * 0.32), QPointF(s * 0.5, s * 0.46));
        painter.drawPoint(QPointF(s * 0.5, s * 0.56));
        break;
    case SymbolGlyph::displaysSlashed:
    // Both cases share the two overlapping screens; only the slashed one adds the diagonal.
    case SymbolGlyph::displays:
        painter.drawRoundedRect(QRectF(s * 0.06, s * 0.3, s * 0.56, s * 0.42), s * 0.05, s * 0.05);
        painter.drawRoundedRect(QRectF(s * 0.38, s * 0.16, s * 0.56, s * 0.42), s * 0.05, s * 0.05);
        if (symbol == SymbolGlyph::displaysSlashed)
            drawSlash(painter, s, colour);
        break;
    case SymbolGlyph::eyeSlashed: {
        QPainterPath eye;
        eye.moveTo(s * 0.06, s * 0.5);
        eye.quadTo(s * 0.5, s * 0.08, s * 0.94, s * 0.5);
        eye.quadTo(s * 0.5, s * 0.92, s * 0.06, s * 0.5);
        painter.drawPath(eye);
        // The pupil, inside the almond outline made from two quadratic curves.
        painter.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.12, s * 0.12);
        drawSlash(painter, s, colour);
        break;
    }
    case SymbolGlyph::warningTriangle: {
        QPainterPath triangle;
        triangle.moveTo(s / 2, s * 0.08);
        triangle.lineTo(s * 0.96, s * 0.9);
        triangle.lineTo(s * 0.04, s * 0.9);
        triangle.closeSubpath();
        // The triangle is filled and still outlined with the shared pen, which rounds its corners.
        painter.setBrush(colour);
        painter.drawPath(triangle);
        // A white exclamation mark drawn over the filled triangle.
        painter.setPen(QPen(Qt::white, s * 0.11, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(s / 2, s * 0.38), QPointF(s / 2, s * 0.6));
        painter.drawPoint(QPointF(s / 2, s * 0.76));
        break;
    }
    }
    return image;
}

} // namespace quenmoss
