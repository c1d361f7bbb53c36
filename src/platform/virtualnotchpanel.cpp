#include "platform/virtualnotchpanel.h"

#include "platform/windowlevel.h"

#include <QPainter>
#include <QRegion>

#include <algorithm>

namespace quenmoss {

namespace {

PanelStyle notchStyle()
{
    PanelStyle style;
    // In front of the drop render panel, behind the hover card and overlays.
    style.level = WindowLevel::status + 1;
    style.ignoresMouseEvents = true;
    return style;
}

} // namespace

VirtualNotchPanel::VirtualNotchPanel() : Panel(notchStyle()) {}

QPainterPath VirtualNotchPanel::outline(const QSizeF &size)
{
    const double w = size.width();
    const double h = size.height();
    const double r = std::min({h / 4.0, w / 2.0, h});
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(w, 0);
    path.lineTo(w, h - r);
    path.quadTo(w, h, w - r, h);
    path.lineTo(r, h);
    path.quadTo(0, h, 0, h - r);
    path.closeSubpath();
    return path;
}

void VirtualNotchPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(outline(QSizeF(size())), Qt::black);
}

void VirtualNotchPanel::resizeEvent(QResizeEvent *event)
{
    Panel::resizeEvent(event);
    // Shape the window to the outline, so no square corner shows where no compositor runs.
    setMask(QRegion(outline(QSizeF(size())).toFillPolygon().toPolygon()));
}

} // namespace quenmoss
