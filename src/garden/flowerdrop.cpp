/*
 * Carries the state behind flower drops: pity counters that grow with each completion and reset
 * when a rare enough flower opens, collected flower specimens with their checks and repeatable
 * ids, and a prepared drop bundling a specimen with the pity state that follows it. Each type
 * writes and reads its own JSON object, nested as the types nest.
 */
#include "garden/flowerdrop.h"

#include "base/splitmix64.h"
#include "base/uuidtext.h"
#include "garden/flowerdroppolicy.h"
#include "garden/gardenjson.h"
#include "garden/gardenstatevalidationerror.h"

#include <cinttypes>
#include <cstdio>
#include <limits>

namespace quenmoss {
namespace {

int64_t saturatingIncrement(int64_t value)
{
    // Stops at the maximum instead of overflowing, which for signed integers would be undefined.
    return value == std::numeric_limits<int64_t>::max() ? value : value + 1;
}

} // namespace

FlowerPityState FlowerPityState::advanced(std::optional<FlowerRarity> rarity) const
{
    // A counter restarts once a flower of at least its rarity opened.
    const auto next = [&](int64_t counter, FlowerRarity threshold) {
        // Relies on FlowerRarity's declared order: a rare flower resets the flower and rare
        // counters and raises the epic and mythic ones by one; no flower (nullopt) raises all
        // four.
        return rarity && *rarity >= threshold ? 0 : saturatingIncrement(counter);
    };
    return FlowerPityState{
        .completionsWithoutFlower = next(completionsWithoutFlower, FlowerRarity::common),
        .completionsWithoutRareOrBetter = next(completionsWithoutRareOrBetter, FlowerRarity::rare),
        .completionsWithoutEpicOrBetter = next(completionsWithoutEpicOrBetter, FlowerRarity::epic),
        .completionsWithoutMythic = next(completionsWithoutMythic, FlowerRarity::mythic),
    };
}

json::Json FlowerPityState::toJson() const
{
    json::Json object = json::Json::object();
    object["completionsWithoutFlower"] = completionsWithoutFlower;
    object["completionsWithoutRareOrBetter"] = completionsWithoutRareOrBetter;
    object["completionsWithoutEpicOrBetter"] = completionsWithoutEpicOrBetter;
    object["completionsWithoutMythic"] = completionsWithoutMythic;
    return object;
}

FlowerPityState FlowerPityState::fromJson(const json::Json &object)
{
    json::requireObject(object, "pity counters");
    return FlowerPityState{
        .completionsWithoutFlower = json::read<int64_t>(object, "completionsWithoutFlower"),
        .completionsWithoutRareOrBetter = json::read<int64_t>(object, "completionsWithoutRareOrBetter"),
        .completionsWithoutEpicOrBetter = json::read<int64_t>(object, "completionsWithoutEpicOrBetter"),
        .completionsWithoutMythic = json::read<int64_t>(object, "completionsWithoutMythic"),
    };
}

QUuid FlowerSpecimen::deterministicID(uint64_t seed)
{
    // Two outputs from seeds xored with distinct tags give 128 bits for the id.
    const uint64_t a = SplitMix64::firstOutput(seed ^ specimenIDTag1);
    const uint64_t b = SplitMix64::firstOutput(seed ^ specimenIDTag2);
    char text[40];
    // a fills the first three groups and b the last two (its top 16 and low 48 bits), as
    // upper-case hex; 36 characters and the terminator fit the buffer.
    std::snprintf(text, sizeof text, "%08" PRIX64 "-%04" PRIX64 "-%04" PRIX64 "-%04" PRIX64 "-%012" PRIX64,
                  a >> 32, (a >> 16) & 0xFFFF, a & 0xFFFF, b >> 48, static_cast<uint64_t>(b & 0xFFFFFFFFFFFFULL));
    if (const auto uuid = parseUuidText(text))
        return *uuid;
    // Reached only when the text does not parse; the id is then random, not derived from the seed.
    return QUuid::createUuid();
}

void FlowerSpecimen::validate() const
{
    // cellIndex must name one of 128 cells, anchorInCell a place within it, the species id may not
    // be empty and catalogVersion must be at least 1; an unknown but non-empty species passes.
    const bool sound = cellIndex >= 0 && cellIndex <= 127 && anchorInCell >= 0.0 && anchorInCell <= 1.0
        && !speciesID.rawValue.empty() && catalogVersion >= 1;
    if (!sound)
        throw GardenStateValidationError::invalidFlower(id);
}

json::Json FlowerSpecimen::toJson() const
{
    json::Json object = json::Json::object();
    object["id"] = json::toJson(id);
    object["speciesID"] = speciesID.rawValue;
    // Rarity is stored by its text, not its enum number.
    object["rarity"] = std::string(rawValue(rarity));
    object["cellIndex"] = cellIndex;
    object["anchorInCell"] = anchorInCell;
    object["appearanceSeed"] = appearanceSeed;
    object["obtainedAt"] = json::toJson(obtainedAt);
    object["catalogVersion"] = catalogVersion;
    return object;
}

FlowerSpecimen FlowerSpecimen::fromJson(const json::Json &object)
{
    json::requireObject(object, "flower");
    return FlowerSpecimen{
        .id = json::read<QUuid>(object, "id"),
        .speciesID = FlowerSpeciesID(json::read<std::string>(object, "speciesID")),
        .rarity = gardenjson::readRarity(object, "rarity"),
        .cellIndex = json::read<int64_t>(object, "cellIndex"),
        .anchorInCell = json::read<double>(object, "anchorInCell"),
        .appearanceSeed = json::read<uint64_t>(object, "appearanceSeed"),
        .obtainedAt = json::read<Date>(object, "obtainedAt"),
        .catalogVersion = json::read<int64_t>(object, "catalogVersion"),
    };
}

json::Json PreparedFlowerDrop::toJson() const
{
    json::Json object = json::Json::object();
    object["specimen"] = specimen.toJson();
    object["wasFlowerPity"] = wasFlowerPity;
    if (rarityPity)
        object["rarityPity"] = std::string(rawValue(*rarityPity));
    object["nextPityState"] = nextPityState.toJson();
    return object;
}

PreparedFlowerDrop PreparedFlowerDrop::fromJson(const json::Json &object)
{
    json::requireObject(object, "prepared drop");
    PreparedFlowerDrop drop;
    // Nested objects are read by their own types' fromJson.
    drop.specimen = FlowerSpecimen::fromJson(gardenjson::member(object, "specimen"));
    drop.wasFlowerPity = json::read<bool>(object, "wasFlowerPity");
    drop.rarityPity = gardenjson::readOptionalRarity(object, "rarityPity");
    drop.nextPityState = FlowerPityState::fromJson(gardenjson::member(object, "nextPityState"));
    return drop;
}

} // namespace quenmoss
