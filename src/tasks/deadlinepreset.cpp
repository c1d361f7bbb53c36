#include "tasks/deadlinepreset.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace quenmoss {

namespace {

// Far beyond any deadline a person picks, and well inside what QDateTime holds.
constexpr double maximumCalendarSeconds = 1.0e12;

std::optional<qint64> wholeSeconds(Date date)
{
    const double seconds = std::floor(date.secondsSince1970);
    if (!std::isfinite(seconds) || std::abs(seconds) > maximumCalendarSeconds)
        return std::nullopt;
    return static_cast<qint64>(seconds);
}

QDateTime zoned(Date date, const QTimeZone &zone)
{
    const auto seconds = wholeSeconds(date);
    if (!seconds || !zone.isValid())
        throw DeadlinePresetError::calendarCalculationFailed();
    QDateTime local = QDateTime::fromSecsSinceEpoch(*seconds, zone);
    if (!local.isValid())
        throw DeadlinePresetError::calendarCalculationFailed();
    return local;
}

Date wallClockOn(QDate day, QTime time, const QTimeZone &zone)
{
    const auto instant = wallClockInstant(day, time, zone);
    if (!instant)
        throw DeadlinePresetError::calendarCalculationFailed();
    return *instant;
}

} // namespace

std::optional<Date> wallClockInstant(QDate date, QTime time, const QTimeZone &zone)
{
    if (!zone.isValid() || !date.isValid() || !time.isValid())
        return std::nullopt;
    // The wall clock read as if it were UTC; each offset in force near it gives one
    // candidate instant, which is real only when that offset is in force there.
    const qint64 wallMs = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
    const auto offsetAt = [&zone](qint64 ms) {
        return zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
    };
    constexpr qint64 dayMs = 86'400'000;
    const int offsets[] = {offsetAt(wallMs - dayMs), offsetAt(wallMs + dayMs)};
    std::optional<qint64> first;
    for (const int offset : offsets) {
        const qint64 candidate = wallMs - qint64(offset) * 1000;
        if (offsetAt(candidate) == offset && (!first || candidate < *first))
            first = candidate;
    }
    if (!first) {
        // Skipped by a clock change: the clocks resume at the transition.
        const int widest = std::max(offsets[0], offsets[1]);
        const auto transition =
            zone.nextTransition(QDateTime::fromMSecsSinceEpoch(wallMs - qint64(widest) * 1000, Qt::UTC));
        if (!transition.atUtc.isValid())
            return std::nullopt;
        first = transition.atUtc.toMSecsSinceEpoch();
    }
    return Date{static_cast<double>(*first) / 1000.0};
}

Date DeadlinePreset::resolve(const DeadlinePreset &preset, Date now, const QTimeZone &zone)
{
    switch (preset.kind) {
    case Kind::after30Minutes:
        return now.adding(1800);
    case Kind::after1Hour:
        return now.adding(3600);
    case Kind::after2Hours:
        return now.adding(7200);
    case Kind::tonightAt20: {
        const QDateTime local = zoned(now, zone);
        const Date tonight = wallClockOn(local.date(), QTime(20, 0), zone);
        if (!(tonight > now))
            throw DeadlinePresetError::tonightUnavailable();
        return tonight;
    }
    case Kind::tomorrowAt9: {
        const QDateTime local = zoned(now, zone);
        // Day arithmetic on the calendar date: the wall-clock time of now plays no part,
        // so a day that a clock change shortens or skips cannot push it off.
        return wallClockOn(local.date().addDays(1), QTime(9, 0), zone);
    }
    case Kind::custom: {
        // The start of the minute in the zone. Subtracting the seconds shown keeps a
        // time the clocks show twice in the occurrence it was picked in.
        const QDateTime local = zoned(preset.customDate, zone);
        return Date{static_cast<double>(local.toSecsSinceEpoch() - local.time().second())};
    }
    }
    throw DeadlinePresetError::calendarCalculationFailed();
}

DeadlinePresetError::DeadlinePresetError(Kind kind)
    : std::runtime_error(kind == Kind::tonightUnavailable ? "今天 20:00 已经过期，请选择其他时间。"
                                                          : "无法根据当前日历计算截止时间。"),
      m_kind(kind)
{
}

} // namespace quenmoss
