/*
 * A translucent widget that mouse clicks pass through, which paints one completion fall frame: a
 * gradient drop, splash particles and a flat ring. Frames are in y-up overlay coordinates. setArea
 * chooses which part of the overlay the widget shows. setFrame stores a frame and schedules a
 * repaint of only the union of the old and new painted bounds, mapped through toView. paintEvent
 * clears the dirty rectangle and calls the static paint, shifting x so that the overlay lines up
 * with the area's left edge.
 */
#include "notch/completionfallanimationview.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

namespace quenmoss {

namespace {

// The system cyan and blue of the desktop the drop was designed on.
const QColor cyan(50, 173, 230);
const QColor blue(0, 122, 255);

QColor withAlpha(QColor color, double alpha)
{
    // Clamped to 0...1, so a derived alpha outside that range, such as -0.2, becomes a valid 0.
    color.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return color;
}

// A y-up rectangle of the overlay as Qt's y-down one.
QRectF flipped(const QRectF &rect, double viewHeight)
{
    // With viewHeight 100, a y-up rect at y 10 with height 20 becomes a y-down rect at y 70.
    return QRectF(rect.x(), viewHeight - rect.y() - rect.height(), rect.width(), rect.height());
}

} // namespace

CompletionFallAnimationView::CompletionFallAnimationView(QWidget *parent) : QWidget(parent)
{
    // A translucent background lets unpainted pixels show through, and ignoring mouse events sends
    // clicks to whatever lies beneath.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QRectF CompletionFallAnimationView::area() const
{
    // An unset, null area means the whole widget from the overlay's origin.
    return m_area.isNull() ? QRectF(0, 0, width(), height()) : m_area;
}

void CompletionFallAnimationView::setArea(const QRectF &area)
{
    // An unchanged area skips the repaint.
    if (area == m_area)
        return;
    m_area = area;
    update();
}

QRectF CompletionFallAnimationView::toView(const QRectF &overlayRect) const
{
    const QRectF shown = area();
    // Area (100, 50, 200, 80) and overlay rect (120, 60, 10, 10) become (20, 10, 10, 10) after the
    // shift, then (20, 60, 10, 10) after flipping within height 80.
    return flipped(overlayRect.translated(-shown.x(), -shown.y()), shown.height());
}

void CompletionFallAnimationView::setFrame(CompletionFallFrame frame)
{
    const QRectF before = m_frame.paintedBounds();
    m_frame = std::move(frame);
    const QRectF after = m_frame.paintedBounds();
    // When only one frame paints anything, only its bounds are dirtied; when neither does, nothing
    // is repainted.
    const QRectF dirty = before.isNull() ? after : (after.isNull() ? before : before.united(after));
    if (!dirty.isNull())
        update(toView(dirty).toAlignedRect());
}

void CompletionFallAnimationView::paint(QPainter &painter, const CompletionFallFrame &frame, double viewHeight)
{
    painter.setRenderHint(QPainter::Antialiasing);
    if (frame.dropletAlpha > 0) {
        const QRectF drop = flipped(QRectF(frame.dropletPoint.x() - frame.dropletWidth / 2,
                                           frame.dropletPoint.y() - frame.dropletHeight / 2, frame.dropletWidth,
                                           frame.dropletHeight),
                                    viewHeight);
        // The gradient runs down the drop on screen: cyan at its top, blue at its bottom.
        QLinearGradient gradient(drop.topLeft(), drop.bottomLeft());
        gradient.setColorAt(0, withAlpha(cyan, frame.dropletAlpha));
        gradient.setColorAt(1, withAlpha(blue, frame.dropletAlpha));
        QPainterPath path;
        path.addRoundedRect(drop, frame.dropletWidth / 2, frame.dropletWidth / 2);
        painter.fillPath(path, gradient);
    }
    // The same conditions as paintedBounds, so nothing is drawn outside the region that setFrame
    // dirtied.
    if (frame.splashAlpha > 0 && frame.splashProgress > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(cyan, frame.splashAlpha * 0.88));
        for (const SplashParticleTrajectory &particle : frame.particles) {
            const QPointF centre = frame.particleCentre(particle);
            const double r = frame.particleRadius(particle);
            painter.drawEllipse(QPointF(centre.x(), viewHeight - centre.y()), r, r);
        }
        const double s = frame.ringHalfWidth();
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withAlpha(blue, frame.splashAlpha * 0.45), 1.5));
        // The ring is centred on the impact, 2s wide and 0.44s tall: at progress 0.5, s is 20,
        // giving 40 by 8.8.
        painter.drawEllipse(flipped(QRectF(frame.impact.x() - s, frame.impact.y() - 0.22 * s, 2 * s, 0.44 * s), viewHeight));
    }
}

void CompletionFallAnimationView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // Source mode replaces the old pixels with transparent ones instead of blending over them;
    // SourceOver then composites the shapes.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(event->rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setClipRect(event->rect());
    // The overlay's coordinates: x from the area's left edge, y down from its top.
    const QRectF shown = area();
    painter.translate(-shown.x(), 0);
    // Passing the area's top plus its height as the view height flips y, so overlay y maps to the
    // same place toView gives.
    paint(painter, m_frame, shown.y() + shown.height());
}

} // namespace quenmoss
