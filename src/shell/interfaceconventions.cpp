/*
 * Provides the interface locale, the font with CJK families first and the button-widening style,
 * and installs all three on the running application with one call, which then loads Qt's Chinese
 * texts.
 */
#include "shell/interfaceconventions.h"

#include "platform/qttranslations.h"

#include <QApplication>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStringList>

#include <algorithm>

namespace quenmoss {

QLocale interfaceLocale(const QLocale &system)
{
    // Only the C language is replaced; any other system locale passes through unchanged.
    if (system.language() == QLocale::C)
        return QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
    return system;
}

QFont interfaceFont(const QFont &base)
{
    // Debian's fonts-noto-cjk gives the first; the others are what other desktops ship.
    QStringList families{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Source Han Sans SC"),
                         QStringLiteral("WenQuanYi Micro Hei")};
    // When families() is empty, the single family() stands in. Base families already in the CJK
    // list are skipped, so a base of Noto Sans CJK SC keeps one entry.
    for (const QString &family : base.families().isEmpty() ? QStringList{base.family()} : base.families()) {
        if (!families.contains(family))
            families << family;
    }
    QFont font = base;
    font.setFamilies(families);
    return font;
}

QSize RoomyButtonStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                         const QWidget *widget) const
{
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    // Only non-flat buttons with text are widened, and only upward. With 60-pixel text the width
    // becomes at least 60 + 2 × 14 = 88.
    if (type == CT_PushButton) {
        const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
        // `size` is the text (and icon); the frame and the text's margin come on top.
        if (button && !button->text.isEmpty() && !(button->features & QStyleOptionButton::Flat))
            result.setWidth(std::max(result.width(), size.width() + 2 * textInset));
    }
    return result;
}

void installInterfaceConventions()
{
    QLocale::setDefault(interfaceLocale(QLocale::system()));
    QApplication::setFont(interfaceFont(QApplication::font()));
    QApplication::setStyle(new RoomyButtonStyle(QApplication::style()->name()));
    loadChineseQtTexts();
}

} // namespace quenmoss
