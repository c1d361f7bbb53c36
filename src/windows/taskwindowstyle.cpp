/*
 * Provides fixed accent colours, fonts derived from a base font, and helpers that recolour a
 * widget. Each helper copies the widget's palette, changes a few roles and sets the palette back,
 * so every other role is left as it was.
 */
#include "windows/taskwindowstyle.h"

#include <QWidget>

namespace quenmoss::TaskWindowStyle {

QColor blue() { return QColor(0, 122, 255); }
QColor green() { return QColor(40, 167, 69); }
QColor orange() { return QColor(255, 149, 0); }
QColor red() { return QColor(230, 50, 40); }

QColor secondary(const QPalette &palette)
{
    QColor color = palette.color(QPalette::WindowText);
    // Secondary text is the window text at 60% opacity, replacing any alpha the colour had.
    color.setAlphaF(0.6f);
    return color;
}

QFont headline(const QFont &base)
{
    QFont font = base;
    font.setBold(true);
    return font;
}

QFont caption(const QFont &base)
{
    QFont font = base;
    // The caption shrinks to 85% but never below 7 points: a 10-point base gives 8.5, and a
    // pixel-sized font, whose point size reads -1, ends up at 7.
    font.setPointSizeF(std::max(7.0, base.pointSizeF() * 0.85));
    return font;
}

QFont callout(const QFont &base)
{
    QFont font = base;
    // The callout is 95% of the base, with a floor of 8 points.
    font.setPointSizeF(std::max(8.0, base.pointSizeF() * 0.95));
    return font;
}

void makeSecondary(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, secondary(palette));
    widget->setPalette(palette);
}

void makeProminent(QWidget *button, const QColor &color)
{
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, color);
    palette.setColor(QPalette::ButtonText, Qt::white);
    // When disabled, the button gets a lighter background and translucent white text.
    palette.setColor(QPalette::Disabled, QPalette::Button, color.lighter(150));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(255, 255, 255, 170));
    button->setPalette(palette);
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::WindowText, color);
    QColor faded = color;
    // Disabled text is the same colour at 45% alpha.
    faded.setAlphaF(0.45f);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, faded);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, faded);
    widget->setPalette(palette);
}

} // namespace quenmoss::TaskWindowStyle
