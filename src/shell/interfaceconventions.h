#pragma once

#include <QFont>
#include <QLocale>

namespace quenmoss {

// The locale dates and times are written in: the system's, except that the C and POSIX
// locales (a session started without LANG) give way to Simplified Chinese, the language
// of the whole interface.
QLocale interfaceLocale(const QLocale &system);

// `base` with a CJK family first, so Chinese text and its punctuation (“”、，) come from one
// face whatever the locale, and the base family after it for anything that face lacks.
QFont interfaceFont(const QFont &base);

// Applies both to the running application (the default QLocale and the application font)
// and loads Qt's own Chinese texts. Call once, right after the application is created.
void installInterfaceConventions();

} // namespace quenmoss
