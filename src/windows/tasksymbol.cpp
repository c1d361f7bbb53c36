/*
 * Draws each task symbol as antialiased strokes on a transparent pixmap, working in a 24-unit grid
 * that is scaled to the requested size, then wraps the result in an icon that also has a faded
 * disabled state. taskSymbolIcon takes the device pixel ratio from the running application, so the
 * pixmap has enough physical pixels to stay sharp on high-density screens.
 */
#include "windows/tasksymbol.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

namespace quenmoss {

QPixmap taskSymbolPixmap(TaskSymbol symbol, int size, const QColor &color, qreal ratio)
{
    // The backing store is size × ratio physical pixels, while setDevicePixelRatio makes it paint
    // at size logical points; for example, size 16 at ratio 2 gives 32×32 pixels shown at 16×16.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // At size 16 the scale is 16/24 ≈ 0.667, so the 2.0 pen below draws about 1.33 logical pixels
    // wide.
    p.scale(size / 24.0, size / 24.0); // drawn on a 24-point grid
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (symbol) {
    case TaskSymbol::checklist:
        // The three rows sit at y 5, 12 and 19, each with a small tick at the left and a bar from
        // x 11 to 22.
        for (int row = 0; row < 3; ++row) {
            const double y = 5 + row * 7;
            QPainterPath tick;
            tick.moveTo(2.5, y);
            tick.lineTo(4.5, y + 2);
            tick.lineTo(8, y - 2);
            p.drawPath(tick);
            p.drawLine(QPointF(11, y), QPointF(22, y));
        }
        break;
    case TaskSymbol::checkmarkCircle:
    case TaskSymbol::checkmarkCircleFill: {
        const bool filled = symbol == TaskSymbol::checkmarkCircleFill;
        // The filled variant paints a solid disc with no outline and then draws the tick over it
        // in white. The outline variant keeps the shared pen for both the circle and the tick.
        if (filled) {
            p.setPen(Qt::NoPen);
            p.setBrush(color);
        }
        p.drawEllipse(QRectF(2, 2, 20, 20));
        QPainterPath tick;
        tick.moveTo(7.5, 12.5);
        tick.lineTo(10.5, 15.5);
        tick.lineTo(16.5, 8.5);
        // The brush is cleared because QPainter fills an open path as if it were closed, which
        // would turn the tick into a filled wedge.
        p.setBrush(Qt::NoBrush);
        p.setPen(filled ? QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin) : pen);
        p.drawPath(tick);
        break;
    }
    case TaskSymbol::hourglass: {
        p.drawLine(QPointF(5, 3), QPointF(19, 3));
        p.drawLine(QPointF(5, 21), QPointF(19, 21));
        QPainterPath glass;
        glass.moveTo(7, 3);
        // The two mirrored curves narrow to a neck at x 11 and x 13 around y 12.
        glass.cubicTo(7, 9, 11, 10, 11, 12);
        glass.cubicTo(11, 14, 7, 15, 7, 21);
        glass.moveTo(17, 3);
        glass.cubicTo(17, 9, 13, 10, 13, 12);
        glass.cubicTo(13, 14, 17, 15, 17, 21);
        p.drawPath(glass);
        QPainterPath sand;
        sand.moveTo(8.5, 20);
        sand.lineTo(15.5, 20);
        sand.lineTo(12, 16.5);
        sand.closeSubpath();
        // fillPath ignores the pen, so the sand is a solid triangle with no stroke.
        p.fillPath(sand, color);
        break;
    }
    case TaskSymbol::warningTriangle: {
        QPainterPath triangle;
        triangle.moveTo(12, 2.5);
        triangle.lineTo(22.5, 21);
        triangle.lineTo(1.5, 21);
        triangle.closeSubpath();
        // A thin round-joined pen traced over the filled triangle rounds its corners. The
        // exclamation mark is then drawn on top in white, and its round-capped point becomes a dot
        // about the width of the pen.
        p.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(color);
        p.drawPath(triangle);
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12, 9), QPointF(12, 14.5));
        p.drawPoint(QPointF(12, 18));
        break;
    }
    case TaskSymbol::clock:
        p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
        // The long hand points straight up to y 6.5, and the short hand points down-right to (16,
        // 14).
        p.drawLine(QPointF(12, 12), QPointF(12, 6.5));
        p.drawLine(QPointF(12, 12), QPointF(16, 14));
        break;
    case TaskSymbol::recallArrow: {
        p.drawEllipse(QRectF(2, 2, 20, 20));
        QPainterPath arrow;
        arrow.moveTo(16.5, 15.5);
        arrow.cubicTo(16.5, 10.5, 13, 9, 8.5, 9);
        p.drawPath(arrow);
        QPainterPath head;
        head.moveTo(11, 6);
        head.lineTo(8, 9);
        head.lineTo(11, 12);
        p.drawPath(head);
        break;
    }
    }
    return pixmap;
}

QIcon taskSymbolIcon(TaskSymbol symbol, int size, const QColor &color)
{
    // Without an application object, qApp is null and the ratio falls back to 1.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QIcon icon;
    icon.addPixmap(taskSymbolPixmap(symbol, size, color, ratio));
    // The disabled state uses the same RGB at alpha 90 of 255 (about 35%), which replaces any
    // alpha the colour already had.
    icon.addPixmap(taskSymbolPixmap(symbol, size, QColor(color.red(), color.green(), color.blue(), 90), ratio),
                   QIcon::Disabled);
    return icon;
}

} // namespace quenmoss
