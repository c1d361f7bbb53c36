#include "shell/trayicon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quenmoss {

QImage trayIconImage(int pixels)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    // The drop fills most of the height; its rim needs one whole pixel at the small sizes.
    const qreal rim = std::max(1.0, pixels / 16.0);
    const qreal height = pixels - 2 * rim;
    const qreal width = height * 0.78;
    const QRectF box((pixels - width) / 2, rim, width, height);
    const qreal radius = width / 2;
    const QPointF centre(box.center().x(), box.bottom() - radius);
    const qreal distance = centre.y() - box.top();
    const qreal beta = std::acos(std::clamp(radius / distance, 0.0, 1.0)) * 180.0 / M_PI;
    QPainterPath drop(QPointF(box.center().x(), box.top()));
    drop.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), 90.0 + beta,
               360.0 - 2.0 * beta);
    drop.closeSubpath();

    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0.0, QColor(100, 200, 255));
    fill.setColorAt(1.0, QColor(0, 110, 235));
    painter.setBrush(fill);
    painter.setPen(QPen(QColor(0, 38, 96, 235), rim, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(drop);

    // A highlight on the belly's upper left keeps the shape round on a blue panel too.
    const qreal spot = radius * 0.5;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 200));
    painter.drawEllipse(QPointF(centre.x() - radius * 0.38, centre.y() - radius * 0.2), spot * 0.55, spot * 0.8);
    return image;
}

QIcon trayIcon()
{
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 44, 48, 64})
        icon.addPixmap(QPixmap::fromImage(trayIconImage(size)));
    return icon;
}

} // namespace quenmoss
