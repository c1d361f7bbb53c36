#pragma once

#include "base/date.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quenmoss {

// A date the stored form cannot hold; what() is the sentence shown to the user.
class DateFormatError : public std::runtime_error {
public:
    DateFormatError();
};

// Whether the stored form can hold `date`: a finite moment from 0001-01-01T00:00:00Z
// up to, not including, 10000-01-01T00:00:00Z.
bool isStorableDate(Date date);

// "YYYY-MM-DDTHH:MM:SSZ" in UTC; the fraction of a second is dropped (rounded down).
// Throws DateFormatError for a date that is not storable rather than write another one.
std::string formatIso8601(Date date);

// Reads exactly the form above: no fractions, no offsets, no lower-case separators.
std::optional<Date> parseIso8601(std::string_view text);

} // namespace quenmoss
