#include "base/checkedjson.h"

#include "base/iso8601.h"
#include "base/uuidtext.h"

#include <cmath>
#include <optional>
#include <string>

namespace quenmoss::json {
namespace {

[[noreturn]] void fail(std::string_view context, const char *what)
{
    throw JsonFormatError(std::string(context) + ": " + what);
}

} // namespace

Json parse(std::string_view bytes)
{
    // Every array or object level costs memory far beyond its bytes (a file of "[" costs
    // about 77 times its size), so a document nested deeper than ours ever are is
    // refused before it is built.
    const Json::parser_callback_t limitDepth = [](int depth, Json::parse_event_t event, Json &) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start)
            && depth >= maximumNestingDepth)
            throw JsonFormatError("nesting deeper than " + std::to_string(maximumNestingDepth) + " levels");
        return true;
    };
    // JSON text never holds a raw NUL, yet the parser takes one for the end of its input:
    // a document followed by a NUL and anything at all would read as that document alone.
    if (bytes.find('\0') != std::string_view::npos)
        throw JsonFormatError("NUL byte in JSON text");
    try {
        return Json::parse(bytes.begin(), bytes.end(), limitDepth);
    } catch (const nlohmann::json::exception &error) {
        throw JsonFormatError(error.what());
    }
}

std::string dumpPretty(const Json &value)
{
    return value.dump(2, ' ', false, Json::error_handler_t::strict);
}

std::string dumpCompact(const Json &value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::strict);
}

const Json &requireObject(const Json &value, std::string_view context)
{
    if (!value.is_object())
        fail(context, "expected an object");
    return value;
}

const Json &requireArray(const Json &value, std::string_view context)
{
    if (!value.is_array())
        fail(context, "expected an array");
    return value;
}

template <> std::string as<std::string>(const Json &value, std::string_view context)
{
    if (!value.is_string())
        fail(context, "expected a string");
    return value.get_ref<const std::string &>();
}

template <> bool as<bool>(const Json &value, std::string_view context)
{
    if (!value.is_boolean())
        fail(context, "expected a Boolean");
    return value.get<bool>();
}

template <> double as<double>(const Json &value, std::string_view context)
{
    double result;
    if (value.is_number_float())
        result = value.get<double>();
    else if (value.is_number_unsigned())
        result = static_cast<double>(value.get<uint64_t>());
    else if (value.is_number_integer())
        result = static_cast<double>(value.get<int64_t>());
    else
        fail(context, "expected a number");
    if (!std::isfinite(result))
        fail(context, "expected a finite number");
    return result;
}

namespace {

// Every whole number up to this magnitude has a double of its own, so a float there
// means the integer it shows; beyond it the digits written may not be the ones read.
constexpr double largestExactWhole = 9007199254740992.0; // 2^53

// A float whose value is a whole number of magnitude at most 2^53: 1.0 is the number 1.
std::optional<double> wholeNumber(const Json &value)
{
    if (!value.is_number_float())
        return std::nullopt;
    const double number = value.get<double>();
    if (!(std::fabs(number) <= largestExactWhole) || std::trunc(number) != number)
        return std::nullopt;
    return number;
}

} // namespace

template <> int64_t as<int64_t>(const Json &value, std::string_view context)
{
    if (const auto whole = wholeNumber(value))
        return static_cast<int64_t>(*whole);
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<uint64_t>();
        if (unsignedValue > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            fail(context, "number out of range");
        return static_cast<int64_t>(unsignedValue);
    }
    if (value.is_number_integer())
        return value.get<int64_t>();
    fail(context, value.is_number_float() ? "expected an integer within 2^53 when written as a float"
                                          : "expected an integer");
}

template <> uint64_t as<uint64_t>(const Json &value, std::string_view context)
{
    // A float has lost the low bits of a large seed before it reaches us.
    if (value.is_number_float())
        fail(context, "expected an unsigned integer written without a fraction or exponent");
    if (value.is_number_unsigned())
        return value.get<uint64_t>();
    if (value.is_number_integer()) {
        const auto signedValue = value.get<int64_t>();
        if (signedValue < 0)
            fail(context, "number out of range");
        return static_cast<uint64_t>(signedValue);
    }
    fail(context, "expected an unsigned integer");
}

template <> Date as<Date>(const Json &value, std::string_view context)
{
    if (!value.is_string())
        fail(context, "expected a date text");
    const auto date = parseIso8601(value.get_ref<const std::string &>());
    if (!date)
        fail(context, "malformed date");
    return *date;
}

template <> QUuid as<QUuid>(const Json &value, std::string_view context)
{
    if (!value.is_string())
        fail(context, "expected a UUID text");
    const auto uuid = parseUuidText(value.get_ref<const std::string &>());
    if (!uuid)
        fail(context, "malformed UUID");
    return *uuid;
}

Json toJson(Date date)
{
    return formatIso8601(date);
}

Json toJson(const QUuid &uuid)
{
    return uuidText(uuid);
}

} // namespace quenmoss::json
