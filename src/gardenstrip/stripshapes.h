#pragma once

#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <array>
#include <vector>

class QPainter;

namespace quenmoss {

// Red, green, blue and alpha in 0...1.
struct StripColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    friend bool operator==(const StripColor &, const StripColor &) = default;
};

struct StripPathSegment {
    bool isLine = false;
    QPointF control1; // unused for a line
    QPointF control2; // unused for a line
    QPointF end;

    friend bool operator==(const StripPathSegment &, const StripPathSegment &) = default;
};

// An outline of at most three segments (a blade, a stem, a bell, a petal); fixed size
// so that a redraw of thousands of blades allocates nothing per blade.
struct StripPath {
    static constexpr int capacity = 3;

    QPointF start;
    std::array<StripPathSegment, capacity> segments{};
    int segmentCount = 0;

    void cubicTo(QPointF control1, QPointF control2, QPointF end);
    void lineTo(QPointF end);

    friend bool operator==(const StripPath &, const StripPath &) = default;
};

enum class StripShapeKind { fillEllipse, fillRectangle, fillPath, strokePath };

// One thing the strip paints, in the strip's own coordinates: points, origin at the
// bottom left, y growing upward.
struct StripShape {
    StripShapeKind kind = StripShapeKind::fillEllipse;
    StripColor color;
    QRectF rect;          // the ellipse's bounds or the rectangle
    StripPath path;       // the filled or stroked outline
    double lineWidth = 0; // stroked outlines, drawn with round caps

    friend bool operator==(const StripShape &, const StripShape &) = default;

    static StripShape ellipse(QPointF centre, double width, double height, StripColor color);
    static StripShape disc(QPointF centre, double radius, StripColor color);
    static StripShape rectangle(QRectF rect, StripColor color);
    static StripShape filled(const StripPath &path, StripColor color);
    static StripShape stroked(const StripPath &path, double lineWidth, StripColor color);
};

// A rectangle (strip coordinates) that holds every pixel the shape can touch at any scale
// of at least 1: its outline's control points, half its line width and a margin for the
// antialiased edge.
QRectF stripShapeBounds(const StripShape &shape);

// Maps the strip's y-up coordinates onto a y-down device of the given height in points.
QTransform stripToDeviceTransform(double height);

// Paints the shapes in order, later ones over earlier ones. The painter must already
// map the strip's y-up coordinates (see stripToDeviceTransform).
void paintStripShapes(QPainter &painter, const std::vector<StripShape> &shapes);

} // namespace quenmoss
