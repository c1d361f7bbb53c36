#pragma once

#include "base/date.h"

#include <nlohmann/json.hpp>
#include <QUuid>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

// Checked access to parsed JSON. nlohmann's get<> converts silently (a float to an
// int, a negative to unsigned); every read here checks the stored type and range first
// and throws JsonFormatError naming the key. An integer read also takes a float whose
// value is a whole number of magnitude at most 2^53 (1.0 is the number 1), the range in
// which a double holds every whole number; we write integers. A 64-bit unsigned
// integer (the seeds, whose every bit counts) is read only from an integer token.
namespace quenmoss::json {

using Json = nlohmann::json;

class JsonFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Arrays and objects nested deeper than this are refused; our files use at most six levels.
inline constexpr int maximumNestingDepth = 32;

// Parses bytes; throws JsonFormatError on malformed input (anything but whitespace
// after the document, a NUL byte included) or nesting deeper than maximumNestingDepth.
Json parse(std::string_view bytes);

// Pretty-printed with sorted keys, as every stored file is written.
std::string dumpPretty(const Json &value);
std::string dumpCompact(const Json &value);

const Json &requireObject(const Json &value, std::string_view context);
const Json &requireArray(const Json &value, std::string_view context);

// Converts one value; `context` names it in the error.
template <typename T> T as(const Json &value, std::string_view context);

template <> std::string as<std::string>(const Json &value, std::string_view context);
template <> bool as<bool>(const Json &value, std::string_view context);
template <> double as<double>(const Json &value, std::string_view context);
template <> int64_t as<int64_t>(const Json &value, std::string_view context);
template <> uint64_t as<uint64_t>(const Json &value, std::string_view context);
template <> Date as<Date>(const Json &value, std::string_view context);
template <> QUuid as<QUuid>(const Json &value, std::string_view context);

namespace detail {
// Reads the widest type of the same sign, then refuses what does not fit.
template <typename Narrow, typename Wide> Narrow narrowed(const Json &value, std::string_view context)
{
    const Wide wide = as<Wide>(value, context);
    if (!std::in_range<Narrow>(wide))
        throw JsonFormatError(std::string(context) + ": number out of range");
    return static_cast<Narrow>(wide);
}
} // namespace detail

template <> inline int as<int>(const Json &value, std::string_view context)
{
    return detail::narrowed<int, int64_t>(value, context);
}

// Through the signed read, so that a whole float still counts; negatives fail the range.
template <> inline uint32_t as<uint32_t>(const Json &value, std::string_view context)
{
    return detail::narrowed<uint32_t, int64_t>(value, context);
}

template <> inline uint16_t as<uint16_t>(const Json &value, std::string_view context)
{
    return detail::narrowed<uint16_t, int64_t>(value, context);
}

// A required key of an object.
template <typename T> T read(const Json &object, std::string_view key)
{
    requireObject(object, key);
    const auto it = object.find(key);
    if (it == object.end())
        throw JsonFormatError(std::string("missing key ") + std::string(key));
    return as<T>(*it, key);
}

// An optional key: absent or null reads as nothing.
template <typename T> std::optional<T> readOptional(const Json &object, std::string_view key)
{
    requireObject(object, key);
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return as<T>(*it, key);
}

// The JSON form of a stored value.
Json toJson(Date date);
Json toJson(const QUuid &uuid);

// An absent optional writes no key.
template <typename T> void writeOptional(Json &object, const char *key, const std::optional<T> &value)
{
    if (!value)
        return;
    if constexpr (std::is_same_v<T, Date> || std::is_same_v<T, QUuid>)
        object[key] = toJson(*value);
    else
        object[key] = *value;
}

} // namespace quenmoss::json
