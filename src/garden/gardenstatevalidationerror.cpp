/*
 * Builds validation errors and their user-facing text: each factory pairs a kind with the
 * offending number or id, and the constructor composes the message once from a per-kind prefix,
 * the value as text and a closing full stop.
 */
#include "garden/gardenstatevalidationerror.h"

#include "base/uuidtext.h"

namespace quenmoss {
namespace {

const char *prefix(GardenStateValidationError::Kind kind)
{
    using Kind = GardenStateValidationError::Kind;
    switch (kind) {
    case Kind::unsupportedSchema: return "不支持花园数据版本 ";
    case Kind::invalidCellCount: return "花园密度单元数量无效：";
    case Kind::tooManyPendingEvents: return "花园待提交事件过多：";
    case Kind::invalidPendingEvent: return "花园待提交事件无效：";
    case Kind::invalidCellDelta: return "花园密度单元索引无效：";
    case Kind::duplicateFlower: return "花朵实例重复：";
    case Kind::invalidFlower: return "花朵实例无效：";
    }
    // Reached only for a kind outside the enum; the message is then just the value and the full
    // stop.
    return "";
}

std::string valueText(const GardenStateValidationError::Value &value)
{
    // Numbers print in decimal; the variant's only other alternative is a QUuid, printed through
    // uuidText.
    if (const auto *number = std::get_if<int64_t>(&value))
        return std::to_string(*number);
    return uuidText(std::get<QUuid>(value));
}

} // namespace

GardenStateValidationError::GardenStateValidationError(Kind kind, Value value)
    : m_kind(kind), m_value(std::move(value)), m_description(prefix(kind) + valueText(m_value) + "。")
{
}

GardenStateValidationError GardenStateValidationError::unsupportedSchema(int64_t version)
{
    return {Kind::unsupportedSchema, version};
}

GardenStateValidationError GardenStateValidationError::invalidCellCount(int64_t count)
{
    return {Kind::invalidCellCount, count};
}

GardenStateValidationError GardenStateValidationError::tooManyPendingEvents(int64_t count)
{
    return {Kind::tooManyPendingEvents, count};
}

GardenStateValidationError GardenStateValidationError::invalidPendingEvent(const QUuid &taskID)
{
    return {Kind::invalidPendingEvent, taskID};
}

GardenStateValidationError GardenStateValidationError::invalidCellDelta(int64_t cellIndex)
{
    return {Kind::invalidCellDelta, cellIndex};
}

GardenStateValidationError GardenStateValidationError::duplicateFlower(const QUuid &flowerID)
{
    return {Kind::duplicateFlower, flowerID};
}

GardenStateValidationError GardenStateValidationError::invalidFlower(const QUuid &flowerID)
{
    return {Kind::invalidFlower, flowerID};
}

} // namespace quenmoss
