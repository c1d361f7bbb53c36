#pragma once

#include <QFont>
#include <QLocale>
#include <QProxyStyle>

namespace quenmoss {

// The locale dates and times are written in: the system's, except that the C and POSIX
// locales (a session started without LANG) give way to Simplified Chinese, the language
// of the whole interface.
QLocale interfaceLocale(const QLocale &system);

// `base` with a CJK family first, so Chinese text and its punctuation (“”、，) come from one
// face whatever the locale, and the base family after it for anything that face lacks.
QFont interfaceFont(const QFont &base);

// The application's style with room around a push button's text: Fusion leaves a few
// pixels either side, so a row of Chinese characters reads as touching the frame.
class RoomyButtonStyle : public QProxyStyle {
public:
    // From the button's outer edge to its text, each side.
    static constexpr int textInset = 14;
    using QProxyStyle::QProxyStyle;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override;
};

// Applies both to the running application (the default QLocale and the application font),
// wraps its style in RoomyButtonStyle and loads Qt's own Chinese texts. Call once, right after the application is created.
void installInterfaceConventions();

} // namespace quenmoss
