#pragma once

#include "base/date.h"

#include <optional>
#include <string>
#include <string_view>

namespace quenmoss {

// "YYYY-MM-DDTHH:MM:SSZ" in UTC; the fraction of a second is dropped (rounded down).
std::string formatIso8601(Date date);

// Reads exactly the form above: no fractions, no offsets, no lower-case separators.
std::optional<Date> parseIso8601(std::string_view text);

} // namespace quenmoss
