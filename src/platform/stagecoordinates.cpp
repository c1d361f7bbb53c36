/*
 * Converts between stage coordinates and Qt coordinates using one stored primary screen geometry:
 * points mirror y about the primary's bottom edge and shift x by its left edge, rectangles are
 * moved by the corner that becomes their new top left, and window geometry comes from rounding
 * each edge.
 */
#include "platform/stagecoordinates.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace quenmoss {

StageCoordinates StageCoordinates::current()
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    return StageCoordinates(primary ? QRectF(primary->geometry()) : QRectF());
}

QPointF StageCoordinates::toQt(const QPointF &stagePoint) const
{
    // With a primary of (0, 0, 1920×1080), QRectF::bottom() is 1080, so the stage point (100, 50)
    // becomes the Qt point (100, 1030).
    return {m_primary.left() + stagePoint.x(), m_primary.bottom() - stagePoint.y()};
}

QPointF StageCoordinates::fromQt(const QPointF &qtPoint) const
{
    return {qtPoint.x() - m_primary.left(), m_primary.bottom() - qtPoint.y()};
}

QRectF StageCoordinates::toQt(const QRectF &stageRect) const
{
    // For the stage rectangle (10, 20, 100×30) on that screen, the stage top is 50, which gives
    // the Qt top left (10, 1030) and size 100×30, spanning Qt y 1030 to 1060.
    const QRectF normal = stageRect.normalized();
    // The stage rectangle's top edge (y + height) becomes the Qt rectangle's top.
    const QPointF topLeft = toQt(QPointF(normal.left(), normal.top() + normal.height()));
    return {topLeft, normal.size()};
}

QRectF StageCoordinates::fromQt(const QRectF &qtRect) const
{
    const QRectF normal = qtRect.normalized();
    const QPointF bottomLeft = fromQt(QPointF(normal.left(), normal.top() + normal.height()));
    return {bottomLeft, normal.size()};
}

QRect StageCoordinates::toQtWindowGeometry(const QRectF &stageRect) const
{
    const QRectF qt = toQt(stageRect);
    // Rounding right and bottom rather than the width means a stage width of 10.4 starting at 10.4
    // gives left 10, right 21 and width 11.
    const int left = static_cast<int>(std::lround(qt.left()));
    const int top = static_cast<int>(std::lround(qt.top()));
    const int right = static_cast<int>(std::lround(qt.left() + qt.width()));
    const int bottom = static_cast<int>(std::lround(qt.top() + qt.height()));
    return QRect(left, top, right - left, bottom - top);
}

} // namespace quenmoss
