#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

namespace quenmoss {

// Colours and type of the task window, read from the widget's palette so that they work
// on light and dark themes.
namespace TaskWindowStyle {

QColor blue();
QColor green();
QColor orange();
QColor red();
QColor secondary(const QPalette &palette);

QFont headline(const QFont &base);
QFont caption(const QFont &base);
QFont callout(const QFont &base);

// Secondary text colour on a label.
void makeSecondary(QWidget *widget);
// A filled button in `color` with white text, as the prominent style.
void makeProminent(QWidget *button, const QColor &color);
// Text in `color` on the platform's button.
void setTextColor(QWidget *widget, const QColor &color);

} // namespace TaskWindowStyle

} // namespace quenmoss
