#pragma once

#include <QTranslator>

namespace quenmoss {

// Qt's own catalogue of a language, also for the texts Qt 6 moved to a context of their
// own: the file dialog's type names ("Folder", "Drive") live under QAbstractFileIconProvider
// in Qt 6, while the catalogues Debian ships still carry them under QFileDialog.
class QtTextsTranslator : public QTranslator {
    Q_OBJECT
public:
    using QTranslator::QTranslator;

    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
                      int n = -1) const override;
};

// Qt's own dialogs (the save panel's buttons, labels and columns) in Chinese, like the
// rest of the program, whatever the desktop's language. Call once the application exists.
// False when Qt's translation files are not installed; the dialogs then stay in English.
bool loadChineseQtTexts();

} // namespace quenmoss
