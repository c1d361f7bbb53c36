#pragma once

#include "base/date.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>

#include <optional>
#include <stdexcept>
#include <string>

namespace quenmoss {

// A deadline choice of the quick-capture form, turned into a date against a time zone.
struct DeadlinePreset {
    enum class Kind { custom, after30Minutes, after1Hour, after2Hours, tonightAt20, tomorrowAt9 };

    Kind kind = Kind::after30Minutes;
    // Only for custom: the date the user picked.
    Date customDate;

    static DeadlinePreset custom(Date date) { return {Kind::custom, date}; }
    static DeadlinePreset after30Minutes() { return {Kind::after30Minutes, {}}; }
    static DeadlinePreset after1Hour() { return {Kind::after1Hour, {}}; }
    static DeadlinePreset after2Hours() { return {Kind::after2Hours, {}}; }
    static DeadlinePreset tonightAt20() { return {Kind::tonightAt20, {}}; }
    static DeadlinePreset tomorrowAt9() { return {Kind::tomorrowAt9, {}}; }

    friend bool operator==(const DeadlinePreset &a, const DeadlinePreset &b)
    {
        return a.kind == b.kind && (a.kind != Kind::custom || a.customDate == b.customDate);
    }

    // The deadline the preset stands for at `now` in `zone`. Throws DeadlinePresetError.
    // Checks no minimum distance from now; the task service does.
    static Date resolve(const DeadlinePreset &preset, Date now, const QTimeZone &zone);
};

// The instant at which the clocks of `zone` show `time` on `date`. A time that the
// clocks show twice resolves to its first occurrence; one that they skip, to the first
// instant after the gap. Nothing for an invalid zone, date or time.
std::optional<Date> wallClockInstant(QDate date, QTime time, const QTimeZone &zone);

class DeadlinePresetError : public std::runtime_error {
public:
    enum class Kind { tonightUnavailable, calendarCalculationFailed };

    static DeadlinePresetError tonightUnavailable() { return DeadlinePresetError(Kind::tonightUnavailable); }
    static DeadlinePresetError calendarCalculationFailed()
    {
        return DeadlinePresetError(Kind::calendarCalculationFailed);
    }

    Kind kind() const { return m_kind; }

    friend bool operator==(const DeadlinePresetError &a, const DeadlinePresetError &b) { return a.m_kind == b.m_kind; }

private:
    explicit DeadlinePresetError(Kind kind);

    Kind m_kind;
};

} // namespace quenmoss
