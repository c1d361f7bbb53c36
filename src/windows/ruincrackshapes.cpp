/*
 * Defines the ruin icon's outline and cracks as fractions of a rectangle's width and height. The
 * drop is one closed path of five cubic curves that starts near the top centre and ends back
 * there. Each crack is one straight segment. Fractions are multiplied by width and height only, so
 * every path starts at the local origin and callers translate it into place.
 */
#include "windows/ruincrackshapes.h"

#include <array>

namespace quenmoss::RuinCrackShapes {

namespace {

// A position given as a fraction of the rectangle's width (x) and height (y).
struct Fraction {
    double x;
    double y;
};

struct Segment {
    Fraction start;
    Fraction end;
};

// Entries 0-5 zigzag from below the tip to the bottom; 6-9 branch off its joints.
constexpr std::array<Segment, crackCount> cracks{{
    {{0.51, 0.20}, {0.43, 0.30}},
    {{0.43, 0.30}, {0.54, 0.40}},
    {{0.54, 0.40}, {0.46, 0.51}},
    {{0.46, 0.51}, {0.56, 0.62}},
    {{0.56, 0.62}, {0.48, 0.73}},
    {{0.48, 0.73}, {0.53, 0.88}},
    {{0.54, 0.40}, {0.70, 0.34}},
    {{0.46, 0.51}, {0.29, 0.47}},
    {{0.56, 0.62}, {0.72, 0.69}},
    {{0.48, 0.73}, {0.32, 0.82}},
}};

struct Curve {
    Fraction end;
    Fraction control1;
    Fraction control2;
};

constexpr Fraction dropStart{0.51, 0.03};
// Each curve ends where the next one starts, and the fifth ends at dropStart, which closes the
// outline.
constexpr std::array<Curve, 5> dropCurves{{
    {{0.88, 0.52}, {0.59, 0.17}, {0.86, 0.32}},
    {{0.67, 0.91}, {0.94, 0.72}, {0.82, 0.89}},
    {{0.34, 0.92}, {0.58, 0.98}, {0.43, 0.97}},
    {{0.12, 0.55}, {0.18, 0.90}, {0.05, 0.73}},
    {{0.51, 0.03}, {0.14, 0.34}, {0.43, 0.16}},
}};

// Multiplies the fractions by the size and ignores the rectangle's position. For example, 0.5 of a
// 44-by-48 rectangle gives (22, 24) wherever the rectangle lies.
QPointF scaled(Fraction f, const QRectF &rect) { return {f.x * rect.width(), f.y * rect.height()}; }

} // namespace

QPainterPath asphaltDrop(const QRectF &rect)
{
    QPainterPath path;
    path.moveTo(scaled(dropStart, rect));
    for (const Curve &curve : dropCurves)
        path.cubicTo(scaled(curve.control1, rect), scaled(curve.control2, rect), scaled(curve.end, rect));
    path.closeSubpath();
    return path;
}

QPainterPath crackSegment(int index, const QRectF &rect)
{
    QPainterPath path;
    // An index outside 0 to 9 gives an empty path, which strokes nothing.
    if (index < 0 || index >= crackCount)
        return path;
    path.moveTo(scaled(cracks[size_t(index)].start, rect));
    path.lineTo(scaled(cracks[size_t(index)].end, rect));
    return path;
}

} // namespace quenmoss::RuinCrackShapes
