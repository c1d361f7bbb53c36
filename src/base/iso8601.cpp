/*
 * Converts a Date to and from the single text form YYYY-MM-DDTHH:MM:SSZ in UTC, using the chrono
 * civil-calendar types. Formatting refuses dates outside years 1 to 9999, and parsing accepts only
 * well-formed fields within range.
 */
#include "base/iso8601.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace quenmoss {
namespace {

bool readDigits(std::string_view text, size_t at, size_t count, int &out)
{
    int value = 0;
    // The caller has already checked the length, so every index read here exists; only digits
    // pass, so a sign or a space fails, and four digits keep the value below 10000.
    for (size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

constexpr double firstStorableSecond = -62135596800.0; // 0001-01-01T00:00:00Z
// An exclusive end: the first second of year 10000, which would need five year digits.
constexpr double endOfStorableSeconds = 253402300800.0; // 10000-01-01T00:00:00Z

} // namespace

DateFormatError::DateFormatError() : std::runtime_error("日期超出可保存的范围（公元 1 年至 9999 年）。") {}

bool isStorableDate(Date date)
{
    const double value = date.secondsSince1970;
    // Comparisons with not-a-number are false, so it is refused too.
    return value >= firstStorableSecond && value < endOfStorableSeconds;
}

std::string formatIso8601(Date date)
{
    if (!isStorableDate(date))
        throw DateFormatError();
    const double value = date.secondsSince1970;
    // floor rather than a cast, so -0.5 becomes second -1, that is 1969-12-31T23:59:59Z, not
    // 1970-01-01T00:00:00Z.
    const std::chrono::sys_seconds instant{std::chrono::seconds{static_cast<int64_t>(std::floor(value))}};
    const auto day = std::chrono::floor<std::chrono::days>(instant);
    const std::chrono::year_month_day civil{day};
    // Seconds into the day, 0 to 86399; 3725 prints as 01:02:05.
    const auto rest = static_cast<int>((instant - day).count());
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(civil.year()),
                  static_cast<unsigned>(civil.month()), static_cast<unsigned>(civil.day()), rest / 3600, rest / 60 % 60,
                  rest % 60);
    return buffer;
}

std::optional<Date> parseIso8601(std::string_view text)
{
    // 0123456789012345678 9
    // YYYY-MM-DDTHH:MM:SSZ
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':'
        || text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    int year, month, day, hour, minute, second;
    if (!readDigits(text, 0, 4, year) || !readDigits(text, 5, 2, month) || !readDigits(text, 8, 2, day)
        || !readDigits(text, 11, 2, hour) || !readDigits(text, 14, 2, minute) || !readDigits(text, 17, 2, second))
        return std::nullopt;
    const std::chrono::year_month_day civil{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                            std::chrono::day{static_cast<unsigned>(day)}};
    // civil.ok() refuses a 30 February or a month 13; year 0000 reads as digits but is refused,
    // and second 60 is refused, so a leap second cannot be read.
    if (year < 1 || !civil.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const int64_t days = std::chrono::sys_days{civil}.time_since_epoch().count();
    // Day count times 86400 is done in int64; the time-of-day part stays below 86400 and fits an
    // int.
    return Date{static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second)};
}

} // namespace quenmoss
