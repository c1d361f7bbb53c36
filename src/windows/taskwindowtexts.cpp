/*
 * Builds the user-visible strings of the task window: per-task object names, dates and times taken
 * from the locale's own formats with the weekday, seconds and zone stripped out, overdue
 * durations, recall titles and the empty-list hint. Dates are floored to whole seconds before
 * being converted to milliseconds and a QDateTime in the given zone.
 */
#include "windows/taskwindowtexts.h"

#include "base/uuidtext.h"

#include <QDateTime>

#include <cmath>
#include <limits>

namespace quenmoss {

QString taskObjectName(const char *prefix, const QUuid &id)
{
    return QLatin1String(prefix) + uuidQString(id);
}

namespace {

// The locale's long date without the weekday and with abbreviated month names.
QString abbreviatedDateFormat(const QLocale &locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Removing the weekday can leave a stray comma. For example, "dddd, MMMM d, yyyy" becomes ",
    // MMM d, yyyy", and the loop below trims it to "MMM d, yyyy".
    format.remove(QStringLiteral("dddd"));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    format = format.trimmed();
    while (format.startsWith(QLatin1Char(',')) || format.endsWith(QLatin1Char(',')))
        format = (format.startsWith(QLatin1Char(',')) ? format.mid(1) : format.chopped(1)).trimmed();
    return format;
}

// The locale's short time without seconds or zone.
QString shortTimeFormat(const QLocale &locale)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // Seconds are removed with either separator, and " t" is removed before "t" so that the space
    // before the zone goes with it.
    for (const char *part : {":ss", ".ss", " t", "t"})
        format.remove(QLatin1String(part));
    return format.trimmed();
}

int64_t truncatedSeconds(double seconds)
{
    // Out-of-range and non-finite intervals clamp instead of converting undefinedly.
    if (std::isnan(seconds))
        return 0;
    // The double nearest INT64_MAX is 2^63, which lies outside int64_t, so that value must clamp
    // rather than be cast.
    constexpr double limit = 9223372036854775807.0; // rounds to 2^63
    if (seconds >= limit)
        return std::numeric_limits<int64_t>::max();
    if (seconds <= -limit)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(seconds);
}

} // namespace

QString formatTaskDate(Date date, const QLocale &locale, const QTimeZone &zone)
{
    // Flooring drops the fraction toward negative infinity: 1.9 s becomes 1000 ms, and -0.5 s
    // becomes -1000 ms.
    const auto ms = static_cast<qint64>(std::floor(date.secondsSince1970)) * 1000;
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(ms, zone);
    return locale.toString(moment.date(), abbreviatedDateFormat(locale)) + QLatin1Char(' ') +
           locale.toString(moment.time(), shortTimeFormat(locale));
}

QString formatShortTime(Date date, const QLocale &locale, const QTimeZone &zone)
{
    const auto ms = static_cast<qint64>(std::floor(date.secondsSince1970)) * 1000;
    return locale.toString(QDateTime::fromMSecsSinceEpoch(ms, zone).time(), shortTimeFormat(locale));
}

QString overdueText(double seconds)
{
    const int64_t s = truncatedSeconds(seconds);
    // A negative interval is counted as zero.
    const int64_t m = std::max<int64_t>(s, 0);
    // For example, 90061 s gives 1 day 1 hour, and 3720 s gives 1 hour 2 minutes.
    if (s >= 86400)
        return QStringLiteral("%1 天 %2 小时").arg(m / 86400).arg((m % 86400) / 3600);
    if (m >= 3600)
        return QStringLiteral("%1 小时 %2 分钟").arg(m / 3600).arg((m % 3600) / 60);
    // Anything under 60 s, including zero or a negative interval, shows 1 minute.
    return QStringLiteral("%1 分钟").arg(m >= 60 ? m / 60 : 1);
}

QString recallButtonTitle(int64_t count)
{
    // Any nonzero count is shown out of 10; the count is not clamped, so 12 reads 12/10.
    if (count == 0)
        return QStringLiteral("点击召回");
    return QStringLiteral("继续召回 %1/10").arg(count);
}

QString recallAccessibleName(const QString &title, int64_t count)
{
    return QStringLiteral("召回 ") + title + QStringLiteral("，当前 ") + QString::number(count) + QStringLiteral(" 次");
}

QString emptyActiveMessage(const QString &shortcutText)
{
    if (shortcutText.isEmpty())
        return QStringLiteral("点击右上角“新建任务”开始。");
    return QStringLiteral("点击右上角“新建任务”或按 ") + shortcutText + QStringLiteral(" 开始。");
}

} // namespace quenmoss
