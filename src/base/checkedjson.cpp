#include "base/checkedjson.h"

#include "base/iso8601.h"
#include "base/uuidtext.h"

#include <cmath>

namespace quenmoss::json {
namespace {

[[noreturn]] void fail(std::string_view context, const char *what)
{
    throw JsonFormatError(std::string(context) + ": " + what);
}

} // namespace

Json parse(std::string_view bytes)
{
    try {
        return Json::parse(bytes.begin(), bytes.end());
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

template <> int64_t as<int64_t>(const Json &value, std::string_view context)
{
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<uint64_t>();
        if (unsignedValue > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            fail(context, "number out of range");
        return static_cast<int64_t>(unsignedValue);
    }
    if (value.is_number_integer())
        return value.get<int64_t>();
    fail(context, "expected an integer");
}

template <> uint64_t as<uint64_t>(const Json &value, std::string_view context)
{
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
