#pragma once

#include "gardenstrip/stripshapes.h"

#include <QImage>

#include <cstdint>
#include <vector>

namespace quenmoss {

// Paints strip shapes straight into an image's pixels with analytic antialiasing.
//
// The strip is thousands of small shapes per frame. QPainter's raster engine hands every
// fill of more than about a hundred spans to its GUI thread pool and waits for it, which
// at scale 2 made one redraw of a full garden cost over 100 ms; these shapes are simple
// enough to cover directly: filled ellipses, rectangles and outlines, and stroked curves
// with round ends.
class StripRasterizer {
public:
    // Curves are flattened into at most this many straight segments.
    static constexpr int maxCubicSegments = 64;
    static constexpr size_t maxFlattenedPoints = 1 + StripPath::capacity * maxCubicSegments + 1;

    // `image` is converted to Format_ARGB32_Premultiplied first if it has another format;
    // its device pixel ratio is the scale.
    // Strip point (x, y) (y up) maps to pixel (x * scale - firstColumn, (stripHeight - y) * scale):
    // `image` may hold only the strip's pixel columns from `firstColumn` on.
    StripRasterizer(QImage &image, double stripHeight, int firstColumn = 0);

    // Source-over, in order.
    void paint(const std::vector<StripShape> &shapes);
    void paint(const StripShape &shape);

private:
    struct Colour {
        uint32_t premultiplied = 0; // ARGB, 8 bits each
    };

    QPointF toDevice(QPointF point) const;
    // False when the outline has points no screen could show.
    bool flatten(const StripPath &path, std::vector<QPointF> &points) const;
    void fillEllipse(const QRectF &rect, Colour colour);
    void fillRectangle(const QRectF &rect, Colour colour);
    void fillOutline(const StripPath &path, Colour colour);
    void strokeOutline(const StripPath &path, double lineWidth, Colour colour);
    void blend(int x, int y, float coverage, Colour colour);

    uchar *m_bits;
    qsizetype m_stride;
    int m_width;
    int m_height;
    double m_scale;
    double m_stripHeight;
    double m_firstColumn;
    std::vector<QPointF> m_points; // scratch, reused between shapes
};

} // namespace quenmoss
