/*
 * Builds the strip's shape values and paints them with QPainter. StripPath appends segments into
 * its fixed three-slot array. The StripShape factories set only the fields their kind uses.
 * stripShapeBounds measures a shape in strip coordinates. paintStripShapes turns each shape's
 * colour and outline into Qt objects, reusing one QPainterPath, and relies on the painter's
 * transform already flipping y.
 */
#include "gardenstrip/stripshapes.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quenmoss {

void StripPath::cubicTo(QPointF control1, QPointF control2, QPointF end)
{
    // Callers must stop at capacity (3) segments; the assertion checks this only in debug builds.
    Q_ASSERT(segmentCount < capacity);
    segments[segmentCount++] = {false, control1, control2, end};
}

void StripPath::lineTo(QPointF end)
{
    Q_ASSERT(segmentCount < capacity);
    segments[segmentCount++] = {true, {}, {}, end};
}

StripShape StripShape::ellipse(QPointF centre, double width, double height, StripColor color)
{
    StripShape shape;
    shape.kind = StripShapeKind::fillEllipse;
    shape.color = color;
    // The rectangle is centred on `centre`: centre (10, 5), width 4, height 2 gives the rect (8,
    // 4, 4, 2).
    shape.rect = QRectF(centre.x() - width / 2, centre.y() - height / 2, width, height);
    return shape;
}

StripShape StripShape::disc(QPointF centre, double radius, StripColor color)
{
    // A disc is an ellipse whose width and height are both the diameter.
    return ellipse(centre, 2 * radius, 2 * radius, color);
}

StripShape StripShape::rectangle(QRectF rect, StripColor color)
{
    StripShape shape;
    shape.kind = StripShapeKind::fillRectangle;
    shape.color = color;
    shape.rect = rect;
    return shape;
}

StripShape StripShape::filled(const StripPath &path, StripColor color)
{
    StripShape shape;
    shape.kind = StripShapeKind::fillPath;
    shape.color = color;
    shape.path = path;
    return shape;
}

StripShape StripShape::stroked(const StripPath &path, double lineWidth, StripColor color)
{
    StripShape shape;
    shape.kind = StripShapeKind::strokePath;
    shape.color = color;
    shape.path = path;
    shape.lineWidth = lineWidth;
    return shape;
}

namespace {

QColor toQColor(const StripColor &color)
{
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue), static_cast<float>(color.alpha));
}

void buildPath(QPainterPath &target, const StripPath &path)
{
    target.clear();
    target.moveTo(path.start);
    // Clamped to capacity so that a count above 3 never reads past the array.
    for (int i = 0; i < std::min(path.segmentCount, StripPath::capacity); ++i) {
        const auto &segment = path.segments[i];
        if (segment.isLine)
            target.lineTo(segment.end);
        else
            target.cubicTo(segment.control1, segment.control2, segment.end);
    }
}

} // namespace

QRectF stripShapeBounds(const StripShape &shape)
{
    // Two points of margin for the antialiased edge.
    constexpr double edge = 2;
    if (shape.kind == StripShapeKind::fillEllipse || shape.kind == StripShapeKind::fillRectangle)
        return shape.rect.normalized().adjusted(-edge, -edge, edge, edge);
    // The box grows from the start point. Control points are included because a cubic stays inside
    // the hull of its control points, so the box holds the whole curve.
    double left = shape.path.start.x(), right = left, bottom = shape.path.start.y(), top = bottom;
    const auto include = [&](QPointF p) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        bottom = std::min(bottom, p.y());
        top = std::max(top, p.y());
    };
    for (int i = 0; i < std::min(shape.path.segmentCount, StripPath::capacity); ++i) {
        const auto &segment = shape.path.segments[size_t(i)];
        if (!segment.isLine) {
            include(segment.control1);
            include(segment.control2);
        }
        include(segment.end);
    }
    // Only a stroke reaches past its outline, by half its width. For a stroke of width 4, grow is
    // 2 + 2 = 4 on each side.
    const double grow = (shape.kind == StripShapeKind::strokePath ? std::abs(shape.lineWidth) / 2 : 0) + edge;
    // y is up here, so `bottom` is the smallest y and `top` the largest; the two corners give a
    // rectangle with a positive height.
    return QRectF(QPointF(left - grow, bottom - grow), QPointF(right + grow, top + grow));
}

QTransform stripToDeviceTransform(double height)
{
    // Maps (x, y) to (x, height - y): with height 100, strip y 30 lands on device y 70.
    return QTransform(1, 0, 0, -1, 0, height);
}

void paintStripShapes(QPainter &painter, const std::vector<StripShape> &shapes)
{
    QPainterPath path; // reused: clear() keeps its storage
    for (const auto &shape : shapes) {
        switch (shape.kind) {
        case StripShapeKind::fillEllipse:
            // NoPen so the ellipse is filled with no outline; this pen and brush stay set on the
            // painter afterwards.
            painter.setPen(Qt::NoPen);
            painter.setBrush(toQColor(shape.color));
            painter.drawEllipse(shape.rect);
            break;
        case StripShapeKind::fillRectangle:
            // fillRect ignores the painter's pen and brush, so the state left by an earlier
            // ellipse doesn't matter.
            painter.fillRect(shape.rect, toQColor(shape.color));
            break;
        case StripShapeKind::fillPath:
            buildPath(path, shape.path);
            painter.fillPath(path, toQColor(shape.color));
            break;
        case StripShapeKind::strokePath: {
            buildPath(path, shape.path);
            // Round caps and joins give each stroked end a half-disc of the line's width.
            QPen pen(toQColor(shape.color), shape.lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter.strokePath(path, pen);
            break;
        }
        }
    }
}

} // namespace quenmoss
