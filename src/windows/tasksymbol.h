#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace quenmoss {

// Small line symbols of the task window, drawn with QPainter so that they look the same
// on every desktop and icon theme.
enum class TaskSymbol { checklist, checkmarkCircle, checkmarkCircleFill, hourglass, warningTriangle, clock, recallArrow };

QPixmap taskSymbolPixmap(TaskSymbol symbol, int size, const QColor &color, qreal devicePixelRatio);
QIcon taskSymbolIcon(TaskSymbol symbol, int size, const QColor &color);

} // namespace quenmoss
