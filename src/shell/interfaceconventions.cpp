#include "shell/interfaceconventions.h"

#include "platform/qttranslations.h"

#include <QApplication>
#include <QStringList>

namespace quenmoss {

QLocale interfaceLocale(const QLocale &system)
{
    if (system.language() == QLocale::C)
        return QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
    return system;
}

QFont interfaceFont(const QFont &base)
{
    // Debian's fonts-noto-cjk gives the first; the others are what other desktops ship.
    QStringList families{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Source Han Sans SC"),
                         QStringLiteral("WenQuanYi Micro Hei")};
    for (const QString &family : base.families().isEmpty() ? QStringList{base.family()} : base.families()) {
        if (!families.contains(family))
            families << family;
    }
    QFont font = base;
    font.setFamilies(families);
    return font;
}

void installInterfaceConventions()
{
    QLocale::setDefault(interfaceLocale(QLocale::system()));
    QApplication::setFont(interfaceFont(QApplication::font()));
    loadChineseQtTexts();
}

} // namespace quenmoss
