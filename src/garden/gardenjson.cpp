/*
 * Shared readers for garden JSON that throw `json::JsonFormatError` naming the offending key. They
 * cover a required member, a required array member, and required or optional rarity text.
 */
#include "garden/gardenjson.h"

#include <string>

namespace quenmoss::gardenjson {

const json::Json &member(const json::Json &object, std::string_view key)
{
    json::requireObject(object, key);
    const auto it = object.find(key);
    // A key that is present but holds null is returned, not treated as missing.
    if (it == object.end())
        throw json::JsonFormatError("missing key " + std::string(key));
    return *it;
}

const json::Json &arrayMember(const json::Json &object, std::string_view key)
{
    // The key must be present, and its value must pass `json::requireArray`.
    return json::requireArray(member(object, key), key);
}

namespace {

FlowerRarity rarityFrom(std::string_view raw, std::string_view key)
{
    const auto rarity = flowerRarityFromRaw(raw);
    // Text that `flowerRarityFromRaw` does not recognise throws an error naming the key.
    if (!rarity)
        throw json::JsonFormatError(std::string(key) + ": unknown rarity");
    return *rarity;
}

} // namespace

FlowerRarity readRarity(const json::Json &object, std::string_view key)
{
    return rarityFrom(json::read<std::string>(object, key), key);
}

std::optional<FlowerRarity> readOptionalRarity(const json::Json &object, std::string_view key)
{
    const auto raw = json::readOptional<std::string>(object, key);
    if (!raw)
        return std::nullopt;
    // A present value goes through the same check as `readRarity`, so unknown text throws instead
    // of reading as absent.
    return rarityFrom(*raw, key);
}

} // namespace quenmoss::gardenjson
