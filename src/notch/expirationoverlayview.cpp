/*
 * Paints the one expiring drop as a black rounded capsule on a transparent, click-through widget.
 * Frames arrive in overlay coordinates with y up; area picks the part of the overlay the widget
 * shows, and both toView and paintEvent flip y against that area into the widget's y-down
 * coordinates. setFrame repaints only the union of the old and new drop bounds.
 */
#include "notch/expirationoverlayview.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quenmoss {

namespace {

// Mirrors a rect in a view viewHeight tall: y 10 and height 20 in a 100-high view become y 70.
QRectF flipped(const QRectF &rect, double viewHeight)
{
    return QRectF(rect.x(), viewHeight - rect.y() - rect.height(), rect.width(), rect.height());
}

} // namespace

ExpirationOverlayView::ExpirationOverlayView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QRectF ExpirationOverlayView::area() const
{
    // Until an area is set, the view shows the overlay from its origin at the view's own size.
    return m_area.isNull() ? QRectF(0, 0, width(), height()) : m_area;
}

void ExpirationOverlayView::setArea(const QRectF &area)
{
    // An unchanged area skips the repaint.
    if (area == m_area)
        return;
    m_area = area;
    update();
}

QRectF ExpirationOverlayView::toView(const QRectF &overlayRect) const
{
    const QRectF shown = area();
    return flipped(overlayRect.translated(-shown.x(), -shown.y()), shown.height());
}

void ExpirationOverlayView::setFrame(const ExpirationDropFrame &frame)
{
    const QRectF before = m_frame.paintedBounds();
    m_frame = frame;
    const QRectF after = m_frame.paintedBounds();
    // When one side is null because its alpha is 0, only the other is repainted; both null
    // repaints nothing.
    const QRectF dirty = before.isNull() ? after : (after.isNull() ? before : before.united(after));
    if (!dirty.isNull())
        update(toView(dirty).toAlignedRect());
}

void ExpirationOverlayView::paint(QPainter &painter, const ExpirationDropFrame &frame, double viewHeight)
{
    if (!(frame.alpha > 0))
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF drop = flipped(
        QRectF(frame.point.x() - frame.width / 2, frame.point.y() - frame.height / 2, frame.width, frame.height),
        viewHeight);
    QPainterPath path;
    // A radius of half the width rounds each end fully, giving a capsule whenever the drop is
    // taller than wide.
    path.addRoundedRect(drop, frame.width / 2, frame.width / 2);
    QColor black(Qt::black);
    black.setAlphaF(float(std::clamp(frame.alpha, 0.0, 1.0)));
    painter.fillPath(path, black);
}

void ExpirationOverlayView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // Source mode erases the dirty region to transparent; SourceOver would leave the previous
    // frame's pixels under the new one.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(event->rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The overlay's coordinates: x from the area's left edge, y down from its top.
    const QRectF shown = area();
    // Only x shifts by the area's origin; flipping against area y plus height maps y the same way
    // toView does, so the area's top edge lands on the view's top row.
    painter.translate(-shown.x(), 0);
    paint(painter, m_frame, shown.y() + shown.height());
}

} // namespace quenmoss
