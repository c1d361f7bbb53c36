/*
 * Draws a small ring with a brighter 100-degree arc that steps clockwise round it while the widget
 * is shown. showEvent starts a 50 ms timer and hideEvent stops it; each tick advances m_step and
 * repaints, and paintEvent turns the step into the arc's start angle.
 */
#include "windows/busyindicator.h"

#include <QPainter>

namespace quenmoss {

BusyIndicator::BusyIndicator(QWidget *parent) : QWidget(parent)
{
    setFixedSize(sizeHint());
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // 24 steps of 15 degrees make one turn, so a full spin takes 24 × 50 ms = 1.2 s.
        m_step = (m_step + 1) % 24;
        update();
    });
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::WindowText));
    pen.setWidthF(2.0);
    pen.setCapStyle(Qt::RoundCap);
    QColor track = pen.color();
    track.setAlphaF(0.2);
    const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.setPen(QPen(track, 2.0));
    painter.drawEllipse(ring);
    painter.setPen(pen);
    // Qt measures arcs in sixteenths of a degree, counter-clockwise.
    painter.drawArc(ring, -m_step * 15 * 16, 100 * 16);
}

void BusyIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void BusyIndicator::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

} // namespace quenmoss
