#pragma once

#include <QPointF>
#include <QRectF>

namespace quenmoss {

// The one moving drop of an expiration, in the overlay's y-up coordinates.
struct ExpirationDropFrame {
    QPointF point{0, 0};
    double width = 18;
    double height = 24;
    double alpha = 0;

    bool operator==(const ExpirationDropFrame &) const = default;

    // What the frame paints on, with a little room for antialiasing; null when nothing.
    QRectF paintedBounds() const
    {
        if (!(alpha > 0))
            return {};
        return QRectF(point.x() - width / 2 - 1, point.y() - height / 2 - 1, width + 2, height + 2);
    }
};

} // namespace quenmoss
