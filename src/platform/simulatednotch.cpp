/*
 * Parses a notch size from text or the environment and applies it to a screen as two top corner
 * areas beside a centred notch, plus a top inset. Y grows upward, so the top edge is at frame.y()
 * + frame.height().
 */
#include "platform/simulatednotch.h"

#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

namespace quenmoss {

std::optional<QSizeF> SimulatedNotch::parse(QStringView text)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d+(?:\\.\\d+)?)x(\\d+(?:\\.\\d+)?)$"));
    const QRegularExpressionMatch match = pattern.match(text.toString());
    if (!match.hasMatch())
        return std::nullopt;
    const double width = match.capturedView(1).toDouble();
    const double height = match.capturedView(2).toDouble();
    // The pattern admits no sign, so this rejects zero sizes and any value that does not convert
    // to a finite number.
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height))
        return std::nullopt;
    return QSizeF(width, height);
}

std::optional<QSizeF> SimulatedNotch::fromEnvironment()
{
    const QSizeF standard(defaultWidth, defaultHeight);
    if (!qEnvironmentVariableIsSet(variableName))
        return standard;
    const QString value = qEnvironmentVariable(variableName).trimmed();
    if (value == QLatin1String("none"))
        return std::nullopt;
    std::optional<QSizeF> notch = parse(value);
    if (!notch) {
        // Shared across calls and threads, so the warning appears at most once per process.
        static std::atomic_bool reported = false;
        if (!reported.exchange(true))
            std::fprintf(stderr, "%s ignored: expected WIDTHxHEIGHT in points (for example 188x32) or none\n",
                         variableName);
        return standard;
    }
    return notch;
}

void SimulatedNotch::apply(ScreenInfo &screen, const QSizeF &notch)
{
    const QRectF frame = screen.frame;
    // Each side area takes half the width left beside the notch, never negative: a 1440-wide frame
    // and a 188 notch give 626.
    const double side = std::max(0.0, (frame.width() - notch.width()) / 2.0);
    const double top = frame.y() + frame.height() - notch.height();
    screen.topLeftArea = QRectF(frame.x(), top, side, notch.height());
    screen.topRightArea = QRectF(frame.x() + frame.width() - side, top, side, notch.height());
    screen.topInset = notch.height();
}

} // namespace quenmoss
