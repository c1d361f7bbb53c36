/*
 * Installs Qt's Chinese catalogue through a translator that retries under QFileDialog when a
 * QAbstractFileIconProvider text finds nothing.
 */
#include "platform/qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace quenmoss {

QString QtTextsTranslator::translate(const char *context, const char *sourceText, const char *disambiguation,
                                     int n) const
{
    const QString text = QTranslator::translate(context, sourceText, disambiguation, n);
    if (text.isEmpty() && qstrcmp(context, "QAbstractFileIconProvider") == 0)
        return QTranslator::translate("QFileDialog", sourceText, disambiguation, n);
    return text;
}

bool loadChineseQtTexts()
{
    auto *translator = new QtTextsTranslator(QCoreApplication::instance());
    // The translator is parented to the application, which owns it once installed; if loading or
    // installing fails, it is deleted at once rather than left to its parent.
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

} // namespace quenmoss
