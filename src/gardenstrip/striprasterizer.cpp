#include "gardenstrip/striprasterizer.h"

#include <algorithm>
#include <array>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quenmoss {

namespace {

// Each channel of a premultiplied pixel times a / 255, rounded.
inline uint32_t byteMultiply(uint32_t pixel, uint32_t a)
{
    uint32_t redBlue = (pixel & 0x00ff00ffu) * a;
    redBlue = (redBlue + ((redBlue >> 8) & 0x00ff00ffu) + 0x00800080u) >> 8;
    uint32_t alphaGreen = ((pixel >> 8) & 0x00ff00ffu) * a;
    alphaGreen = alphaGreen + ((alphaGreen >> 8) & 0x00ff00ffu) + 0x00800080u;
    return (redBlue & 0x00ff00ffu) | (alphaGreen & 0xff00ff00u);
}

// Source-over of `colour` (premultiplied ARGB) at `coverage` (0 to 1).
inline void blendPixel(uint32_t &pixel, float coverage, uint32_t colour)
{
    const uint32_t c = static_cast<uint32_t>(coverage * 255.0f + 0.5f);
    if (c == 0)
        return;
    const uint32_t source = c >= 255 ? colour : byteMultiply(colour, c);
    pixel = source + byteMultiply(pixel, 255 - (source >> 24));
}

#if defined(__SSE2__)
// byteMultiply on eight 16-bit channels (two pixels) at once: the same rounding, so the
// same bytes.
inline __m128i byteMultiply16(__m128i channels, __m128i a)
{
    const __m128i t = _mm_mullo_epi16(channels, a);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), _mm_set1_epi16(0x80)), 8);
}

// blendPixel on four neighbouring pixels; `colour16` is the colour's channels twice over
// in 16 bits each.
inline void blendFour(uint32_t *pixels, __m128 coverage, __m128i colour16)
{
    const __m128 clamped = _mm_min_ps(_mm_max_ps(coverage, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    const __m128i c = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(clamped, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
    const __m128i c16 = _mm_packs_epi32(c, c);
    const __m128i pairs = _mm_unpacklo_epi16(c16, c16);
    const __m128i source01 = byteMultiply16(colour16, _mm_unpacklo_epi32(pairs, pairs));
    const __m128i source23 = byteMultiply16(colour16, _mm_unpackhi_epi32(pairs, pairs));
    const __m128i full = _mm_set1_epi16(255);
    const __m128i keep01 = _mm_sub_epi16(full, _mm_shufflehi_epi16(_mm_shufflelo_epi16(source01, 0xff), 0xff));
    const __m128i keep23 = _mm_sub_epi16(full, _mm_shufflehi_epi16(_mm_shufflelo_epi16(source23, 0xff), 0xff));
    const __m128i destination = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixels));
    const __m128i zero = _mm_setzero_si128();
    const __m128i kept = _mm_packus_epi16(byteMultiply16(_mm_unpacklo_epi8(destination, zero), keep01),
                                          byteMultiply16(_mm_unpackhi_epi8(destination, zero), keep23));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(pixels), _mm_add_epi32(_mm_packus_epi16(source01, source23), kept));
}

inline __m128i colourChannels16(uint32_t colour)
{
    const __m128i c = _mm_cvtsi32_si128(static_cast<int>(colour));
    return _mm_unpacklo_epi8(_mm_unpacklo_epi32(c, c), _mm_setzero_si128());
}

// Blends coverageAt(pixel centres) onto row[x ...] four pixels at a time while the four
// lie inside the row, stopping past `last`; pixels past it get no coverage, which leaves
// them as they were. Returns the first pixel left for one at a time.
template<typename CoverageAt>
inline int blendGroups(uint32_t *row, int x, int last, int width, __m128i colour16, CoverageAt &&coverageAt)
{
    const __m128 lanes = _mm_setr_ps(0.5f, 1.5f, 2.5f, 3.5f);
    const __m128 lastCentre = _mm_set1_ps(float(last) + 0.5f);
    for (; x <= last && x + 4 <= width; x += 4) {
        const __m128 px = _mm_add_ps(_mm_set1_ps(float(x)), lanes);
        blendFour(row + x, _mm_and_ps(coverageAt(px), _mm_cmple_ps(px, lastCentre)), colour16);
    }
    return x;
}
#endif

inline int channel(double value)
{
    return std::isfinite(value) ? static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0)) : 0;
}

inline float clamp01(float value)
{
    return value < 0 ? 0 : (value > 1 ? 1 : value);
}

// Coordinates far beyond any screen come only from broken data; they are skipped
// rather than squeezed into float arithmetic.
inline bool withinReason(double value)
{
    return std::abs(value) < 1e7;
}

// The pixels [first, last] that [low, high] touches, clipped to 0 ... size - 1; false
// when none, or when the bounds are not finite.
inline bool pixelSpan(double low, double high, int size, int &first, int &last)
{
    if (!std::isfinite(low) || !std::isfinite(high) || !(low <= high))
        return false;
    first = static_cast<int>(std::clamp(std::floor(low), 0.0, static_cast<double>(size)));
    last = static_cast<int>(std::clamp(std::ceil(high), -1.0, static_cast<double>(size - 1)));
    return first <= last;
}

// Segments enough to keep a cubic within a fifth of a pixel (Wang's bound).
int cubicSegments(QPointF p0, QPointF p1, QPointF p2, QPointF p3)
{
    const QPointF d1 = p0 - 2 * p1 + p2;
    const QPointF d2 = p1 - 2 * p2 + p3;
    const double m = std::sqrt(std::max(QPointF::dotProduct(d1, d1), QPointF::dotProduct(d2, d2)));
    const double n = std::ceil(std::sqrt(0.75 * m / 0.2));
    return std::isfinite(n) ? static_cast<int>(std::clamp(n, 1.0, double(StripRasterizer::maxCubicSegments))) : 1;
}

QImage &premultipliedArgb(QImage &image)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return image;
}

} // namespace

StripRasterizer::StripRasterizer(QImage &image, double stripHeight, int firstColumn)
    : m_bits(premultipliedArgb(image).bits()), m_stride(image.bytesPerLine()), m_width(image.width()),
      m_height(image.height()), m_scale(image.devicePixelRatio()), m_stripHeight(stripHeight),
      m_firstColumn(firstColumn)
{
}

void StripRasterizer::paint(const std::vector<StripShape> &shapes)
{
    for (const auto &shape : shapes)
        paint(shape);
}

void StripRasterizer::paint(const StripShape &shape)
{
    const double alpha = std::isfinite(shape.color.alpha) ? std::clamp(shape.color.alpha, 0.0, 1.0) : 0.0;
    const uint32_t a = static_cast<uint32_t>(channel(alpha));
    if (a == 0)
        return;
    Colour colour;
    colour.premultiplied = a << 24 | static_cast<uint32_t>(channel(shape.color.red * alpha)) << 16 |
                           static_cast<uint32_t>(channel(shape.color.green * alpha)) << 8 |
                           static_cast<uint32_t>(channel(shape.color.blue * alpha));
    switch (shape.kind) {
    case StripShapeKind::fillEllipse:
        fillEllipse(shape.rect, colour);
        break;
    case StripShapeKind::fillRectangle:
        fillRectangle(shape.rect, colour);
        break;
    case StripShapeKind::fillPath:
        fillOutline(shape.path, colour);
        break;
    case StripShapeKind::strokePath:
        strokeOutline(shape.path, shape.lineWidth, colour);
        break;
    }
}

QPointF StripRasterizer::toDevice(QPointF point) const
{
    return {point.x() * m_scale - m_firstColumn, (m_stripHeight - point.y()) * m_scale};
}

bool StripRasterizer::flatten(const StripPath &path, std::vector<QPointF> &points) const
{
    points.clear();
    QPointF current = toDevice(path.start);
    points.push_back(current);
    const int segmentCount = std::clamp(path.segmentCount, 0, StripPath::capacity);
    for (int i = 0; i < segmentCount; ++i) {
        const auto &segment = path.segments[size_t(i)];
        const QPointF end = toDevice(segment.end);
        if (segment.isLine) {
            points.push_back(end);
        } else {
            const QPointF c1 = toDevice(segment.control1);
            const QPointF c2 = toDevice(segment.control2);
            const int n = cubicSegments(current, c1, c2, end);
            for (int k = 1; k <= n; ++k) {
                const double t = double(k) / n, u = 1 - t;
                points.push_back(u * u * u * current + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * end);
            }
        }
        current = end;
    }
    return std::all_of(points.begin(), points.end(), [](QPointF p) { return withinReason(p.x()) && withinReason(p.y()); });
}

void StripRasterizer::blend(int x, int y, float coverage, Colour colour)
{
    blendPixel(reinterpret_cast<uint32_t *>(m_bits + y * m_stride)[x], coverage, colour.premultiplied);
}

namespace {

// A colour as the row painters blend it: one pixel at a time, and four at a time where
// the processor allows.
struct RowColour {
    explicit RowColour(uint32_t colour) : premultiplied(colour) {}

    uint32_t premultiplied;
#if defined(__SSE2__)
    __m128i channels16 = colourChannels16(premultiplied);
#endif
};

// A filled ellipse in device pixels.
struct DeviceEllipse {
    float cx, cy, rx, ry;
    float inverseX, inverseY; // 1 / rx, 1 / ry
    float thin;               // shapes narrower than a pixel cover only part of the pixels they touch
};

// Across most rows the outline is steep: the distance to it is the horizontal distance to
// where the row meets it, times the cosine of its normal. `v` is dy / ry, below 0.9.
void fillEllipseSteepRow(uint32_t *row, int width, float dy, float v, const DeviceEllipse &ellipse,
                         const RowColour &colour)
{
    const float cx = ellipse.cx, thin = ellipse.thin;
    const float edge = ellipse.rx * std::sqrt(1 - v * v);
    const float normalX = edge * ellipse.inverseX * ellipse.inverseX, normalY = dy * ellipse.inverseY * ellipse.inverseY;
    const float cosine = normalX / std::sqrt(normalX * normalX + normalY * normalY);
    const float reachX = std::min(0.5f / cosine, 1e7f);
    const int first = std::max(0, static_cast<int>(std::floor(cx - edge - reachX)));
    const int last = std::min(width - 1, static_cast<int>(std::ceil(cx + edge + reachX)));
    int x = first;
#if defined(__SSE2__)
    x = blendGroups(row, x, last, width, colour.channels16, [&](__m128 px) {
        const __m128 offset = _mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_sub_ps(px, _mm_set1_ps(cx)));
        const __m128 distance = _mm_mul_ps(_mm_sub_ps(offset, _mm_set1_ps(edge)), _mm_set1_ps(cosine));
        const __m128 covered = _mm_sub_ps(_mm_set1_ps(0.5f), distance);
        return _mm_mul_ps(_mm_min_ps(_mm_max_ps(covered, _mm_setzero_ps()), _mm_set1_ps(1.0f)), _mm_set1_ps(thin));
    });
#endif
    for (; x <= last; ++x) {
        const float distance = (std::abs(x + 0.5f - cx) - edge) * cosine;
        const float coverage = clamp01(0.5f - distance) * thin;
        if (coverage > 0)
            blendPixel(row[x], coverage, colour.premultiplied);
    }
}

// Near the top and bottom, and beyond them: the first-order distance g / |grad g| for
// g = u^2 + v^2 - 1.
void fillEllipseCapRow(uint32_t *row, int width, float dy, float v, const DeviceEllipse &ellipse,
                       const RowColour &colour)
{
    const float cx = ellipse.cx, rx = ellipse.rx, ry = ellipse.ry, thin = ellipse.thin;
    const float inverseX = ellipse.inverseX, inverseY = ellipse.inverseY;
    const float outerHalf = (rx + 1) * std::sqrt(std::max(0.0f, 1 - (dy / (ry + 1)) * (dy / (ry + 1)))) + 1;
    const int first = std::max(0, static_cast<int>(std::floor(cx - outerHalf)));
    const int last = std::min(width - 1, static_cast<int>(std::ceil(cx + outerHalf)));
    int x = first;
#if defined(__SSE2__)
    x = blendGroups(row, x, last, width, colour.channels16, [&](__m128 px) {
        const __m128 u = _mm_mul_ps(_mm_sub_ps(px, _mm_set1_ps(cx)), _mm_set1_ps(inverseX));
        const __m128 uu = _mm_mul_ps(u, u);
        const __m128 g = _mm_sub_ps(_mm_add_ps(uu, _mm_set1_ps(v * v)), _mm_set1_ps(1.0f));
        const __m128 gradientSquared = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(uu, _mm_set1_ps(inverseX)), _mm_set1_ps(inverseX)),
                                                  _mm_set1_ps(v * v * inverseY * inverseY));
        const __m128 gradient = _mm_mul_ps(_mm_set1_ps(2.0f), _mm_sqrt_ps(gradientSquared));
        const __m128 sloped = _mm_cmpgt_ps(gradient, _mm_setzero_ps());
        const __m128 distance = _mm_or_ps(_mm_and_ps(sloped, _mm_div_ps(g, gradient)),
                                          _mm_andnot_ps(sloped, _mm_set1_ps(-std::min(rx, ry))));
        const __m128 covered = _mm_sub_ps(_mm_set1_ps(0.5f), distance);
        return _mm_mul_ps(_mm_min_ps(_mm_max_ps(covered, _mm_setzero_ps()), _mm_set1_ps(1.0f)), _mm_set1_ps(thin));
    });
#endif
    for (; x <= last; ++x) {
        const float u = (x + 0.5f - cx) * inverseX;
        const float g = u * u + v * v - 1;
        const float gradient = 2 * std::sqrt(u * u * inverseX * inverseX + v * v * inverseY * inverseY);
        const float distance = gradient > 0 ? g / gradient : -std::min(rx, ry);
        const float coverage = clamp01(0.5f - distance) * thin;
        if (coverage > 0)
            blendPixel(row[x], coverage, colour.premultiplied);
    }
}

// One straight piece of a flattened stroke.
struct StrokeSegment {
    float ax, ay, dx, dy, inverseLengthSquared;
    float top, bottom, left, right; // the segment's box grown by the reach
    float slope, cosine, halfRow;   // x per row and each row's reach either side (when not flat)
};

// How far a stroke reaches from its centre line: coverage falls from 1 to 0 across the
// pixel straddling the edge; a line thinner than a pixel never reaches full coverage.
struct StrokePen {
    float reach;
    float thin;
    float reachSquared;
    float solidSquared; // nearer than this, a pixel is fully covered
};

StrokeSegment strokeSegment(QPointF a, QPointF b, float reach)
{
    const float ax = float(a.x()), ay = float(a.y()), bx = float(b.x()), by = float(b.y());
    const float lengthSquared = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
    StrokeSegment segment = {ax, ay, bx - ax, by - ay, lengthSquared > 0 ? 1 / lengthSquared : 0.0f,
                             std::min(ay, by) - reach, std::max(ay, by) + reach, std::min(ax, bx) - reach,
                             std::max(ax, bx) + reach, 0, 0, 0};
    if (by != ay) {
        segment.slope = (bx - ax) / (by - ay);
        segment.cosine = std::abs(by - ay) / std::sqrt(lengthSquared);
        segment.halfRow = std::min(reach / segment.cosine, 1e7f);
    }
    return segment;
}

// 1 when every segment that is not flat climbs down the image, -1 when every one climbs
// up, 0 when none does, 2 when they do both.
int strokeDirection(const StrokeSegment *segments, size_t count)
{
    int direction = 0;
    for (size_t i = 0; i < count && direction != 2; ++i) {
        const int sign = segments[i].dy > 0 ? 1 : (segments[i].dy < 0 ? -1 : 0);
        if (sign != 0)
            direction = direction == 0 ? sign : (direction == sign ? direction : 2);
    }
    return direction;
}

// A row the stroke crosses once, through segment `s` (not flat): the distance to it is
// the distance to that segment's line.
void strokeCrossingRow(uint32_t *row, int width, float py, const StrokeSegment &s, const StrokePen &pen,
                       const RowColour &colour)
{
    const float reach = pen.reach, thin = pen.thin;
    const float xc = s.ax + (py - s.ay) * s.slope;
    const float cosine = s.cosine, halfRow = s.halfRow;
    // Pixels whose centres lie strictly within the row's reach of the crossing.
    // The points are within reason, so these stay far inside an int.
    const int x0 = std::max(0, static_cast<int>(std::floor(xc - halfRow - 0.5f)) + 1);
    const int x1 = std::min(width - 1, static_cast<int>(std::ceil(xc + halfRow - 0.5f)) - 1);
    int x = x0;
#if defined(__SSE2__)
    x = blendGroups(row, x, x1, width, colour.channels16, [&](__m128 px) {
        const __m128 distance =
            _mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_mul_ps(_mm_sub_ps(px, _mm_set1_ps(xc)), _mm_set1_ps(cosine)));
        return _mm_mul_ps(_mm_min_ps(_mm_sub_ps(_mm_set1_ps(reach), distance), _mm_set1_ps(1.0f)), _mm_set1_ps(thin));
    });
#endif
    float offset = (x + 0.5f - xc) * cosine;
    for (; x <= x1; ++x, offset += cosine) {
        const float coverage = std::min(reach - std::abs(offset), 1.0f) * thin;
        if (coverage > 0)
            blendPixel(row[x], coverage, colour.premultiplied);
    }
}

// Any other row: each pixel's distance to the nearest of the segments near the row.
void strokeNearbyRow(uint32_t *row, int width, float py, const StrokeSegment *const *nearby, size_t nearbyCount,
                     const StrokePen &pen, const RowColour &colour)
{
    const float reach = pen.reach, thin = pen.thin, reachSquared = pen.reachSquared, solidSquared = pen.solidSquared;
    float rowMin = 1e30f, rowMax = -1e30f;
    for (size_t i = 0; i < nearbyCount; ++i) {
        rowMin = std::min(rowMin, nearby[i]->left);
        rowMax = std::max(rowMax, nearby[i]->right);
    }
    int x0 = 0, x1 = -1;
    pixelSpan(rowMin, rowMax, width, x0, x1);
    int x = x0;
#if defined(__SSE2__)
    // The same distances as below, four pixels at a time.
    x = blendGroups(row, x, x1, width, colour.channels16, [&](__m128 px) {
        const __m128 pys = _mm_set1_ps(py), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
        __m128 nearest = _mm_set1_ps(reachSquared);
        for (size_t i = 0; i < nearbyCount; ++i) {
            const StrokeSegment &s = *nearby[i];
            const __m128 dx = _mm_set1_ps(s.dx), dy = _mm_set1_ps(s.dy);
            const __m128 ex = _mm_sub_ps(px, _mm_set1_ps(s.ax)), ey = _mm_sub_ps(pys, _mm_set1_ps(s.ay));
            __m128 t = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(ex, dx), _mm_mul_ps(ey, dy)), _mm_set1_ps(s.inverseLengthSquared));
            t = _mm_min_ps(_mm_max_ps(t, zero), one);
            const __m128 fx = _mm_sub_ps(ex, _mm_mul_ps(t, dx)), fy = _mm_sub_ps(ey, _mm_mul_ps(t, dy));
            nearest = _mm_min_ps(_mm_add_ps(_mm_mul_ps(fx, fx), _mm_mul_ps(fy, fy)), nearest);
        }
        const __m128 edge = _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(reach), _mm_sqrt_ps(nearest)), _mm_set1_ps(thin));
        const __m128 solid = _mm_cmple_ps(nearest, _mm_set1_ps(solidSquared));
        const __m128 coverage = _mm_or_ps(_mm_and_ps(solid, _mm_set1_ps(thin)), _mm_andnot_ps(solid, edge));
        return _mm_and_ps(_mm_min_ps(coverage, one), _mm_cmplt_ps(nearest, _mm_set1_ps(reachSquared)));
    });
#endif
    for (; x <= x1; ++x) {
        const float px = x + 0.5f;
        float nearest = reachSquared;
        for (size_t i = 0; i < nearbyCount; ++i) {
            const StrokeSegment &s = *nearby[i];
            const float ex = px - s.ax, ey = py - s.ay;
            float t = (ex * s.dx + ey * s.dy) * s.inverseLengthSquared;
            t = t < 0 ? 0 : (t > 1 ? 1 : t);
            const float fx = ex - t * s.dx, fy = ey - t * s.dy;
            nearest = std::min(nearest, fx * fx + fy * fy);
        }
        if (nearest >= reachSquared)
            continue;
        const float coverage = nearest <= solidSquared ? thin : (reach - std::sqrt(nearest)) * thin;
        blendPixel(row[x], std::min(coverage, 1.0f), colour.premultiplied);
    }
}

} // namespace

void StripRasterizer::fillEllipse(const QRectF &rect, Colour colour)
{
    const QPointF centre = toDevice(rect.center());
    const double radiusX = std::abs(rect.width()) * m_scale / 2, radiusY = std::abs(rect.height()) * m_scale / 2;
    if (!withinReason(centre.x()) || !withinReason(centre.y()) || !withinReason(radiusX) || !withinReason(radiusY))
        return;
    const float cx = float(centre.x()), cy = float(centre.y());
    const float rx = float(radiusX), ry = float(radiusY);
    if (!(rx > 0) || !(ry > 0))
        return;
    const DeviceEllipse ellipse{cx, cy, rx, ry, 1 / rx, 1 / ry, std::min(1.0f, 2 * rx) * std::min(1.0f, 2 * ry)};
    int y0, y1;
    if (!pixelSpan(cy - ry - 1, cy + ry + 1, m_height, y0, y1))
        return;
    const RowColour rowColour(colour.premultiplied);
    for (int y = y0; y <= y1; ++y) {
        const float dy = y + 0.5f - cy;
        const float v = dy * ellipse.inverseY;
        auto *row = reinterpret_cast<uint32_t *>(m_bits + y * m_stride);
        if (std::abs(v) < 0.9f)
            fillEllipseSteepRow(row, m_width, dy, v, ellipse, rowColour);
        else
            fillEllipseCapRow(row, m_width, dy, v, ellipse, rowColour);
    }
}

void StripRasterizer::fillRectangle(const QRectF &rect, Colour colour)
{
    const QRectF device = QRectF(toDevice(rect.topLeft()), toDevice(rect.bottomRight())).normalized();
    const double left = device.left(), right = device.right(), top = device.top(), bottom = device.bottom();
    int x0, x1, y0, y1;
    if (!pixelSpan(left, right - 1, m_width, x0, x1) || !pixelSpan(top, bottom - 1, m_height, y0, y1))
        return;
    for (int y = y0; y <= y1; ++y) {
        const double coverY = std::min<double>(y + 1, bottom) - std::max<double>(y, top);
        for (int x = x0; x <= x1; ++x) {
            const double coverX = std::min<double>(x + 1, right) - std::max<double>(x, left);
            const float coverage = clamp01(float(coverX * coverY));
            if (coverage > 0)
                blend(x, y, coverage, colour);
        }
    }
}

void StripRasterizer::strokeOutline(const StripPath &path, double lineWidth, Colour colour)
{
    if (!flatten(path, m_points))
        return;
    if (m_points.size() == 1)
        m_points.push_back(m_points.front()); // a path without length still gets its round ends
    if (!withinReason(lineWidth * m_scale))
        return;
    const float half = float(lineWidth * m_scale / 2);
    if (!(half > 0))
        return;
    const float reach = half + 0.5f;
    const StrokePen pen{reach, std::min(1.0f, 2 * half), reach * reach, reach > 1 ? (reach - 1) * (reach - 1) : -1.0f};

    std::array<StrokeSegment, maxFlattenedPoints> segments;
    const size_t segmentCount = m_points.size() - 1;
    float top = 1e30f, bottom = -1e30f;
    for (size_t i = 0; i < segmentCount; ++i) {
        segments[i] = strokeSegment(m_points[i], m_points[i + 1], reach);
        top = std::min(top, segments[i].top);
        bottom = std::max(bottom, segments[i].bottom);
    }
    // A curve that only climbs or only falls (every blade and stem) crosses each row once:
    // away from its ends the distance to it is the distance to the crossing segment's line,
    // with no search over segments and no square root.
    const int direction = strokeDirection(segments.data(), segmentCount);
    const bool crossesOnce = direction == 1 || direction == -1;
    const float firstY = float(m_points.front().y()), lastY = float(m_points.back().y());
    const float middleTop = std::min(firstY, lastY) + reach, middleBottom = std::max(firstY, lastY) - reach;
    const auto ordered = [&](size_t k) -> const StrokeSegment & {
        return segments[direction == 1 ? k : segmentCount - 1 - k];
    };
    size_t crossing = 0; // segments in the order they climb down the image

    int y0, y1;
    if (!pixelSpan(top, bottom, m_height, y0, y1))
        return;
    std::array<const StrokeSegment *, maxFlattenedPoints> nearby;
    const RowColour rowColour(colour.premultiplied);
    for (int y = y0; y <= y1; ++y) {
        const float py = y + 0.5f;
        auto *row = reinterpret_cast<uint32_t *>(m_bits + y * m_stride);
        if (crossesOnce && py >= middleTop && py <= middleBottom) {
            const auto below = [&](const StrokeSegment &s) { return s.dy == 0 || std::max(s.ay, s.ay + s.dy) < py; };
            while (crossing + 1 < segmentCount && below(ordered(crossing)))
                ++crossing;
            if (ordered(crossing).dy != 0) {
                strokeCrossingRow(row, m_width, py, ordered(crossing), pen, rowColour);
                continue;
            }
        }
        size_t nearbyCount = 0;
        for (size_t i = 0; i < segmentCount; ++i) {
            if (!(py < segments[i].top || py > segments[i].bottom))
                nearby[nearbyCount++] = &segments[i];
        }
        if (nearbyCount > 0)
            strokeNearbyRow(row, m_width, py, nearby.data(), nearbyCount, pen, rowColour);
    }
}

void StripRasterizer::fillOutline(const StripPath &path, Colour colour)
{
    if (!flatten(path, m_points))
        return;
    if (m_points.front() != m_points.back())
        m_points.push_back(m_points.front());
    struct Edge {
        float ax, ay, dx, dy, inverseLengthSquared;
        float top, bottom, left, right; // the edge's box grown by half a pixel
    };
    std::array<Edge, maxFlattenedPoints> edges;
    const size_t edgeCount = m_points.size() - 1;
    float minX = 1e30f, maxX = -1e30f, minY = 1e30f, maxY = -1e30f;
    for (size_t i = 0; i < edgeCount; ++i) {
        const float ax = float(m_points[i].x()), ay = float(m_points[i].y());
        const float bx = float(m_points[i + 1].x()), by = float(m_points[i + 1].y());
        const float lengthSquared = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
        edges[i] = {ax, ay, bx - ax, by - ay, lengthSquared > 0 ? 1 / lengthSquared : 0.0f,
                    std::min(ay, by) - 0.5f, std::max(ay, by) + 0.5f, std::min(ax, bx) - 0.5f, std::max(ax, bx) + 0.5f};
        minX = std::min(minX, edges[i].left);
        maxX = std::max(maxX, edges[i].right);
        minY = std::min(minY, edges[i].top);
        maxY = std::max(maxY, edges[i].bottom);
    }
    int x0, x1, y0, y1;
    if (!pixelSpan(minX, maxX, m_width, x0, x1) || !pixelSpan(minY, maxY, m_height, y0, y1))
        return;
    std::array<float, maxFlattenedPoints> crossings;
    std::array<const Edge *, maxFlattenedPoints> nearby;
    for (int y = y0; y <= y1; ++y) {
        const float py = y + 0.5f;
        size_t crossingCount = 0, nearbyCount = 0;
        for (size_t i = 0; i < edgeCount; ++i) {
            const Edge &e = edges[i];
            if (py < e.top || py > e.bottom)
                continue;
            nearby[nearbyCount++] = &e;
            if ((e.ay > py) != (e.ay + e.dy > py))
                crossings[crossingCount++] = e.ax + (py - e.ay) * e.dx / e.dy;
        }
        if (nearbyCount == 0)
            continue;
        std::sort(crossings.begin(), crossings.begin() + crossingCount);
        size_t passed = 0;
        auto *row = reinterpret_cast<uint32_t *>(m_bits + y * m_stride);
        for (int x = x0; x <= x1; ++x) {
            const float px = x + 0.5f;
            while (passed < crossingCount && crossings[passed] < px)
                ++passed;
            const bool inside = passed % 2 == 1; // odd-even, as QPainterPath fills by default
            // Only an edge within half a pixel changes the coverage from 0 or 1.
            float nearest = 0.25f;
            for (size_t i = 0; i < nearbyCount; ++i) {
                const Edge &e = *nearby[i];
                if (px < e.left || px > e.right)
                    continue;
                const float ex = px - e.ax, ey = py - e.ay;
                float t = (ex * e.dx + ey * e.dy) * e.inverseLengthSquared;
                t = t < 0 ? 0 : (t > 1 ? 1 : t);
                const float fx = ex - t * e.dx, fy = ey - t * e.dy;
                nearest = std::min(nearest, fx * fx + fy * fy);
            }
            float coverage = inside ? 1.0f : 0.0f;
            if (nearest < 0.25f) {
                const float distance = std::sqrt(nearest);
                coverage = 0.5f + (inside ? distance : -distance);
            }
            if (coverage > 0)
                blendPixel(row[x], coverage, colour.premultiplied);
        }
    }
}

} // namespace quenmoss
