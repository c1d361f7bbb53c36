#pragma once

#include <QRectF>

#include <cstdint>

namespace quenmoss {

// Where the notch is on the notched screen; rectangles in stage coordinates.
struct NotchGeometry {
    uint32_t screenID = 0;
    QRectF notchFrame;
    // The notch extended 25 points below it, 2 points in from its left edge and 1 from its
    // right; the render panel takes exactly this frame.
    QRectF renderFrame;

    bool operator==(const NotchGeometry &) const = default;
};

} // namespace quenmoss
