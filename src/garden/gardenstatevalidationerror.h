/*
 * Exception for a structurally unsound garden state, made only through one named factory per kind;
 * code can read back the kind and the number or id involved, and what() returns the message built
 * once at construction.
 */
#pragma once

#include <QUuid>

#include <cstdint>
#include <exception>
#include <string>
#include <variant>

namespace quenmoss {

// A garden state that is structurally unsound; what() is the Chinese text shown to the user.
class GardenStateValidationError : public std::exception {
public:
    enum class Kind {
        unsupportedSchema,
        invalidCellCount,
        tooManyPendingEvents,
        invalidPendingEvent,
        invalidCellDelta,
        duplicateFlower,
        invalidFlower,
    };
    using Value = std::variant<int64_t, QUuid>;

    static GardenStateValidationError unsupportedSchema(int64_t version);
    static GardenStateValidationError invalidCellCount(int64_t count);
    static GardenStateValidationError tooManyPendingEvents(int64_t count);
    static GardenStateValidationError invalidPendingEvent(const QUuid &taskID);
    static GardenStateValidationError invalidCellDelta(int64_t cellIndex);
    static GardenStateValidationError duplicateFlower(const QUuid &flowerID);
    static GardenStateValidationError invalidFlower(const QUuid &flowerID);

    Kind kind() const { return m_kind; }
    const Value &value() const { return m_value; }
    const char *what() const noexcept override { return m_description.c_str(); }

    // Ignores m_description, which is derived from kind and value anyway.
    friend bool operator==(const GardenStateValidationError &a, const GardenStateValidationError &b)
    {
        return a.m_kind == b.m_kind && a.m_value == b.m_value;
    }

private:
    // Private, so every instance comes from a factory that pairs each kind with its value type.
    GardenStateValidationError(Kind kind, Value value);

    Kind m_kind;
    Value m_value;
    // Must stay declared after m_value, because the constructor builds it from m_value.
    std::string m_description;
};

} // namespace quenmoss
