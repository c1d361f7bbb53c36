#pragma once

#include <QPainterPath>
#include <QRectF>

namespace quenmoss {

// The ruin icon's shapes, scaled to a rectangle's width and height (its origin is not
// added): the lopsided asphalt drop and the ten crack segments.
namespace RuinCrackShapes {

inline constexpr int crackCount = 10;

QPainterPath asphaltDrop(const QRectF &rect);
// One straight crack; an empty path for an index outside 0...9.
QPainterPath crackSegment(int index, const QRectF &rect);

} // namespace RuinCrackShapes

} // namespace quenmoss
