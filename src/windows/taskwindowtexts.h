#pragma once

#include "base/date.h"
#include "tasks/tasklabels.h"
#include "tasks/taskrecord.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <cstdint>

namespace quenmoss {

// A per-task object name: the prefix followed by the upper-case id.
QString taskObjectName(const char *prefix, const QUuid &id);

// An abbreviated date and a short time in `locale`, at `zone`.
QString formatTaskDate(Date date, const QLocale &locale, const QTimeZone &zone);
// The time of day alone, in the locale's short form without seconds ("14:00", "2:00 PM").
QString formatShortTime(Date date, const QLocale &locale, const QTimeZone &zone);

// How long a ruin has been overdue: days and hours from a day on, hours and minutes from
// an hour on, otherwise minutes, never less than one.
QString overdueText(double seconds);

// "点击召回" before the first counted tap, then "继续召回 c/10".
QString recallButtonTitle(int64_t count);
QString recallAccessibleName(const QString &title, int64_t count);

// The hint under an empty in-progress list, naming the hot key when one is set.
QString emptyActiveMessage(const QString &shortcutText);

} // namespace quenmoss
