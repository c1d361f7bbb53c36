#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace quenmoss {

// The application's drop mark, drawn rather than loaded so it is sharp at any size.
namespace dropsymbol {

// The system's blue, used for the drop in the windows' headers.
QColor blue();

// Fills a drop standing upright in `bounds` (kept at the drop's own proportions, centred).
void paint(QPainter &painter, const QRectF &bounds, const QColor &fill);

// A drop of `points` device-independent pixels for a label, at the device pixel ratio given.
QPixmap pixmap(int points, const QColor &fill, qreal devicePixelRatio);

} // namespace dropsymbol

} // namespace quenmoss
