#pragma once

#include <QColor>
#include <QPixmap>

namespace quenmoss {

// Small line symbols drawn by the program, for labels beside texts.
enum class SymbolGlyph {
    drop,
    trayIcon,
    keyboard,
    clockArrow,
    checkmarkCircle,
    laptopWarning,
    displaysSlashed,
    displays,
    eyeSlashed,
    warningTriangle,
};

// The symbol in `colour`, `points` device-independent pixels square.
QPixmap symbolPixmap(SymbolGlyph symbol, int points, const QColor &colour, qreal devicePixelRatio);

} // namespace quenmoss
