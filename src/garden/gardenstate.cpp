/*
 * JSON encoding and decoding for garden cells, density deltas, pending events and the whole garden
 * state, plus the fixed starting garden and the structural checks a state must pass. Each toJson
 * and fromJson pair mirrors the other key by key, and encoded and decoded wrap them for the file's
 * bytes. Decoding checks types only; validate is the separate step that throws on the first
 * failing check, so the order of its checks decides which error a bad state reports.
 */
#include "garden/gardenstate.h"

#include "base/splitmix64.h"
#include "garden/gardenjson.h"
#include "garden/gardenstatevalidationerror.h"

#include <set>

namespace quenmoss {
namespace {

// Twice the generator's increment: the base of every new garden's style seeds.
constexpr uint64_t styleSeedBase = 0x3C6EF372FE94F82AULL;

bool inUnitRange(double value)
{
    // Both bounds are inclusive: 0 and 1 pass.
    return value >= 0.0 && value <= 1.0; // false for NaN
}

// Each element must provide toJson; the array keeps the vector's order.
template <typename T> json::Json arrayOf(const std::vector<T> &values)
{
    json::Json array = json::Json::array();
    for (const auto &value : values)
        array.push_back(value.toJson());
    return array;
}

// Each element goes through T::fromJson, so one malformed element throws and abandons the whole
// array.
template <typename T> std::vector<T> readArrayOf(const json::Json &object, std::string_view key)
{
    std::vector<T> values;
    for (const auto &element : gardenjson::arrayMember(object, key))
        values.push_back(T::fromJson(element));
    return values;
}

} // namespace

json::Json GardenCell::toJson() const
{
    json::Json object = json::Json::object();
    object["density"] = density;
    object["styleSeed"] = styleSeed;
    json::writeOptional(object, "lastWateredAt", lastWateredAt);
    return object;
}

GardenCell GardenCell::fromJson(const json::Json &object)
{
    json::requireObject(object, "cell");
    return GardenCell{
        .density = json::read<uint16_t>(object, "density"),
        .styleSeed = json::read<uint64_t>(object, "styleSeed"),
        .lastWateredAt = json::readOptional<Date>(object, "lastWateredAt"),
    };
}

json::Json CellDensityDelta::toJson() const
{
    json::Json object = json::Json::object();
    object["cellIndex"] = cellIndex;
    object["amount"] = amount;
    return object;
}

CellDensityDelta CellDensityDelta::fromJson(const json::Json &object)
{
    json::requireObject(object, "density delta");
    return CellDensityDelta{
        .cellIndex = json::read<int64_t>(object, "cellIndex"),
        .amount = json::read<uint16_t>(object, "amount"),
    };
}

json::Json PendingGardenEvent::toJson() const
{
    json::Json object = json::Json::object();
    object["taskID"] = json::toJson(taskID);
    object["completedAt"] = json::toJson(completedAt);
    object["impactNormalizedX"] = impactNormalizedX;
    object["randomSeed"] = randomSeed;
    object["landingPositions"] = landingPositions;
    object["cellDeltas"] = arrayOf(cellDeltas);
    // Without a drop the key is left out rather than written as null; fromJson accepts either
    // form.
    if (preparedFlowerDrop)
        object["preparedFlowerDrop"] = preparedFlowerDrop->toJson();
    object["nextPityState"] = nextPityState.toJson();
    object["flowerCatalogVersion"] = flowerCatalogVersion;
    object["preparedAt"] = json::toJson(preparedAt);
    return object;
}

PendingGardenEvent PendingGardenEvent::fromJson(const json::Json &object)
{
    json::requireObject(object, "pending event");
    PendingGardenEvent event;
    event.taskID = json::read<QUuid>(object, "taskID");
    event.completedAt = json::read<Date>(object, "completedAt");
    event.impactNormalizedX = json::read<double>(object, "impactNormalizedX");
    event.randomSeed = json::read<uint64_t>(object, "randomSeed");
    // Read one by one as plain doubles rather than through readArrayOf, since positions have no
    // fromJson of their own.
    for (const auto &position : gardenjson::arrayMember(object, "landingPositions"))
        event.landingPositions.push_back(json::as<double>(position, "landingPositions"));
    event.cellDeltas = readArrayOf<CellDensityDelta>(object, "cellDeltas");
    const auto drop = object.find("preparedFlowerDrop");
    // A missing key and an explicit null both leave the drop empty.
    if (drop != object.end() && !drop->is_null())
        event.preparedFlowerDrop = PreparedFlowerDrop::fromJson(*drop);
    event.nextPityState = FlowerPityState::fromJson(gardenjson::member(object, "nextPityState"));
    event.flowerCatalogVersion = json::read<int64_t>(object, "flowerCatalogVersion");
    event.preparedAt = json::read<Date>(object, "preparedAt");
    return event;
}

// Only savedAt varies between empty gardens; counts, flowers, pity state and pending events keep
// their defaults.
GardenState GardenState::empty(Date savedAt)
{
    GardenState state;
    state.savedAt = savedAt;
    state.cells.reserve(gardenCellCount);
    // Seeds depend only on the index: cell 0 gets mix(styleSeedBase), cell 1 gets
    // mix(styleSeedBase + 1), and so on up to cell 127.
    for (int i = 0; i < gardenCellCount; ++i)
        state.cells.push_back(GardenCell{.density = 0,
                                         .styleSeed = SplitMix64::mix(styleSeedBase + static_cast<uint64_t>(i)),
                                         .lastWateredAt = std::nullopt});
    return state;
}

void GardenState::validate() const
{
    // The schema is checked first, so a state of another version reports that rather than some
    // field error.
    if (schemaVersion != gardenSchemaVersion)
        throw GardenStateValidationError::unsupportedSchema(schemaVersion);
    if (cells.size() != static_cast<size_t>(gardenCellCount))
        throw GardenStateValidationError::invalidCellCount(static_cast<int64_t>(cells.size()));
    // Exactly 16 pending events pass; 17 fail.
    if (pendingEvents.size() > static_cast<size_t>(maxPendingGardenEvents))
        throw GardenStateValidationError::tooManyPendingEvents(static_cast<int64_t>(pendingEvents.size()));

    std::set<QUuid> flowerIDs;
    for (const auto &flower : flowers) {
        // insert reports false when the id is already in the set, so the second flower with a
        // repeated id throws before that flower's own check runs.
        if (!flowerIDs.insert(flower.id).second)
            throw GardenStateValidationError::duplicateFlower(flower.id);
        flower.validate();
    }

    std::set<QUuid> taskIDs;
    for (const auto &event : pendingEvents) {
        // A second event for the same task fails with invalidPendingEvent, the same error as an
        // event with out-of-range values.
        if (!taskIDs.insert(event.taskID).second)
            throw GardenStateValidationError::invalidPendingEvent(event.taskID);
        // Sound means the impact x and every landing position lie in [0, 1], there is at least one
        // landing position, and the catalogue version is at least 1.
        bool sound = inUnitRange(event.impactNormalizedX) && !event.landingPositions.empty()
            && event.flowerCatalogVersion >= 1;
        for (double position : event.landingPositions)
            sound = sound && inUnitRange(position);
        if (!sound)
            throw GardenStateValidationError::invalidPendingEvent(event.taskID);
        for (const auto &delta : event.cellDeltas) {
            // The cell count is already known to be 128 here, so each delta must target a cell
            // from 0 to 127 and add a nonzero amount.
            if (delta.cellIndex < 0 || delta.cellIndex >= static_cast<int64_t>(cells.size()) || delta.amount == 0)
                throw GardenStateValidationError::invalidCellDelta(delta.cellIndex);
        }
        if (event.preparedFlowerDrop)
            event.preparedFlowerDrop->specimen.validate();
    }
}

json::Json GardenState::toJson() const
{
    json::Json object = json::Json::object();
    object["schemaVersion"] = schemaVersion;
    object["totalCompletions"] = totalCompletions;
    object["cells"] = arrayOf(cells);
    object["flowers"] = arrayOf(flowers);
    object["pityState"] = pityState.toJson();
    object["pendingEvents"] = arrayOf(pendingEvents);
    object["savedAt"] = json::toJson(savedAt);
    return object;
}

// Does not call validate; the store's loading path validates after this returns.
GardenState GardenState::fromJson(const json::Json &object)
{
    json::requireObject(object, "garden");
    GardenState state;
    state.schemaVersion = json::read<int64_t>(object, "schemaVersion");
    state.totalCompletions = json::read<int64_t>(object, "totalCompletions");
    state.cells = readArrayOf<GardenCell>(object, "cells");
    state.flowers = readArrayOf<FlowerSpecimen>(object, "flowers");
    state.pityState = FlowerPityState::fromJson(gardenjson::member(object, "pityState"));
    state.pendingEvents = readArrayOf<PendingGardenEvent>(object, "pendingEvents");
    state.savedAt = json::read<Date>(object, "savedAt");
    return state;
}

std::string GardenState::encoded() const
{
    return json::dumpPretty(toJson());
}

// Throws on malformed text or wrong types, but like fromJson leaves structural checks to validate.
GardenState GardenState::decoded(std::string_view bytes)
{
    return fromJson(json::parse(bytes));
}

} // namespace quenmoss
