/*
 * Draws the drop mark as a vector path rather than loading an image. paint fits the drop into a
 * rectangle and fills it with one brush, leaving the painter's state as it found it. pixmap
 * renders that path into a transparent square image at a device pixel ratio, and blue supplies the
 * fill colour.
 */
#include "windows/dropsymbol.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quenmoss::dropsymbol {

QColor blue()
{
    // A fixed RGB value; nothing is read from the platform's palette.
    return QColor(10, 132, 255);
}

void paint(QPainter &painter, const QRectF &bounds, const QColor &fill)
{
    // A drop is 0.76 as wide as it is high: a round belly under a pointed top.
    const qreal height = std::min(bounds.height(), bounds.width() / 0.76);
    // The drop is fitted inside bounds. A 100×100 square gives height min(100, 131.6) = 100 and
    // width 76; bounds 50 wide and 100 high give height 65.8 and width 50.
    const qreal width = height * 0.76;
    const QRectF box(bounds.center().x() - width / 2, bounds.center().y() - height / 2, width, height);
    const qreal radius = width / 2;
    // The belly's centre sits one radius above the box's bottom, so its circle touches the bottom
    // and both sides of the box.
    const QPointF centre(box.center().x(), box.bottom() - radius);
    const QPointF tip(box.center().x(), box.top());

    // The sides leave the tip along the tangents of the belly's circle.
    const qreal distance = centre.y() - tip.y();
    // cos(beta) = radius / distance gives the tangent point's angle from straight up, in degrees
    // for arcTo. For height 100: radius 38, distance 62, beta ≈ 52.2°.
    const qreal beta = std::acos(std::clamp(radius / distance, 0.0, 1.0)) * 180.0 / M_PI;
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath path(tip);
    // arcTo first draws a line from the tip to the left tangent point at 90 + beta degrees. It
    // then sweeps counter-clockwise round the bottom to 90 − beta, and closeSubpath adds the right
    // side back to the tip.
    path.arcTo(circle, 90.0 + beta, 360.0 - 2.0 * beta);
    path.closeSubpath();

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(path);
    painter.restore();
}

QPixmap pixmap(int points, const QColor &fill, qreal devicePixelRatio)
{
    // 14 points at ratio 1.5 give 21 pixels, and at least one pixel is always allocated.
    const int pixels = std::max(1, int(std::lround(points * devicePixelRatio)));
    QPixmap image(pixels, pixels);
    // With the ratio set, the painter works in points, so paint receives a square of `points`
    // units.
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, QRectF(0, 0, points, points), fill);
    return image;
}

} // namespace quenmoss::dropsymbol
