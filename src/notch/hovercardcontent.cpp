/*
 * Turns a hover card's content into its display strings: the remaining-time line, the complete
 * button's title and enabled state, and the localised deadline. Tag and urgency names are passed
 * on to the task labels' functions of the same name.
 */
#include "notch/hovercardcontent.h"

#include "tasks/tasklabels.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace quenmoss {

QString HoverCardContent::remainingTimeText() const
{
    if (isGraceExpired)
        return QStringLiteral("已到期");
    // A deadline already passed leaves frozenRemainingTime at 0, so it reads as under a minute
    // unless grace has expired.
    if (frozenRemainingTime < 60)
        return QStringLiteral("不足 1 分钟");
    // Rounds up, so 61 seconds gives 2 minutes and 120 gives 2; values below 60 never reach here,
    // so the least shown is 1.
    const auto minutes = static_cast<qint64>(std::ceil(frozenRemainingTime / 60));
    return QStringLiteral("剩余 %1 分钟").arg(minutes);
}

QString HoverCardContent::completeButtonTitle() const
{
    if (isGraceExpired)
        return QStringLiteral("已到期");
    // Expiry is checked before a pending completion; the button is disabled in both cases.
    if (isCompleting)
        return QStringLiteral("完成中\u2026");
    return QStringLiteral("完成");
}

bool HoverCardContent::isCompleteButtonEnabled() const { return !isGraceExpired && !isCompleting; }

QString HoverCardContent::deadlineText() const
{
    const QDateTime deadline =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(task.deadline.secondsSince1970 * 1000)))
            .toLocalTime();
    // The default locale: the system's, or Chinese where the system names none.
    const QLocale locale;
    // Hours and minutes only, in the locale's own order and clock.
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // Drops the seconds field and its separator, so "HH:mm:ss" becomes "HH:mm"; trimmed() below
    // removes any space left behind.
    timeFormat.remove(QRegularExpression(QStringLiteral("[:.]?s+")));
    return QStringLiteral("截止于 ") + locale.toString(deadline.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(deadline.time(), timeFormat.trimmed());
}

QString HoverCardContent::tagName(TaskTag tag)
{
    return quenmoss::tagName(tag);
}

QString HoverCardContent::urgencyName(Urgency urgency)
{
    return quenmoss::urgencyName(urgency);
}

} // namespace quenmoss
