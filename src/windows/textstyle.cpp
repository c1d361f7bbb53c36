/*
 * Derives named fonts from the application's default font using a size factor and a weight, and
 * derives text colours by scaling the alpha of the palette's window text. captionLabel combines
 * the caption font, word wrap and the secondary colour.
 */
#include "windows/textstyle.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>

namespace quenmoss {

namespace {

QFont sized(double factor, QFont::Weight weight = QFont::Normal)
{
    QFont font = QApplication::font();
    // A pixel-sized font reports a point size of -1, so 10 points is used as the base instead;
    // with that base, title's factor of 1.6 gives 16 points.
    const double base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    font.setPointSizeF(base * factor);
    font.setWeight(weight);
    return font;
}

} // namespace

QFont TextStyle::largeTitle() { return sized(2.0, QFont::Bold); }
QFont TextStyle::title() { return sized(1.6, QFont::Bold); }
QFont TextStyle::headline() { return sized(1.0, QFont::DemiBold); }
QFont TextStyle::body() { return sized(1.0); }
QFont TextStyle::caption() { return sized(0.88); }
QFont TextStyle::captionBold() { return sized(0.88, QFont::Bold); }
QFont TextStyle::caption2() { return sized(0.8); }

QColor TextStyle::withOpacity(QColor color, double opacity)
{
    // The existing alpha is multiplied rather than replaced, so opacity 0.6 on a half-transparent
    // colour gives 0.3.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QColor TextStyle::secondary(const QPalette &palette) { return withOpacity(palette.color(QPalette::WindowText), 0.6); }
QColor TextStyle::tertiary(const QPalette &palette) { return withOpacity(palette.color(QPalette::WindowText), 0.4); }
QColor TextStyle::quaternary(const QPalette &palette) { return withOpacity(palette.color(QPalette::WindowText), 0.16); }

void TextStyle::makeSecondary(QLabel *label)
{
    QPalette palette = label->palette();
    // This reads the label's current text colour, so calling it twice compounds the fade: 0.6 the
    // first time, 0.36 the second.
    palette.setColor(QPalette::WindowText, secondary(label->palette()));
    label->setPalette(palette);
}

QLabel *TextStyle::captionLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(caption());
    label->setWordWrap(true);
    makeSecondary(label);
    return label;
}

} // namespace quenmoss
