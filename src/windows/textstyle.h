#pragma once

#include <QColor>
#include <QFont>

class QLabel;
class QPalette;
class QWidget;

namespace quenmoss {

// The named fonts and label styles the settings and collection windows share, derived
// from the widget's palette so they read on light and dark themes alike.
struct TextStyle {
    static QFont largeTitle();
    static QFont title();
    static QFont headline();
    static QFont body();
    static QFont caption();
    static QFont captionBold();
    static QFont caption2();

    // The text colour at falling emphasis.
    static QColor secondary(const QPalette &palette);
    static QColor tertiary(const QPalette &palette);
    static QColor quaternary(const QPalette &palette);

    static QColor withOpacity(QColor color, double opacity);

    // A word-wrapped caption line in the secondary style.
    static QLabel *captionLabel(const QString &text, QWidget *parent = nullptr);
    static void makeSecondary(QLabel *label);
};

} // namespace quenmoss
