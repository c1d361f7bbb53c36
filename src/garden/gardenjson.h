#pragma once

#include "base/checkedjson.h"
#include "garden/flowercatalog.h"

#include <optional>
#include <string_view>

// Reading helpers shared by the garden's records.
namespace quenmoss::gardenjson {

// A required key whose value is itself an object or array; throws json::JsonFormatError.
const json::Json &member(const json::Json &object, std::string_view key);
const json::Json &arrayMember(const json::Json &object, std::string_view key);

FlowerRarity readRarity(const json::Json &object, std::string_view key);
// Absent or null -> nullopt; unknown text throws like readRarity.
std::optional<FlowerRarity> readOptionalRarity(const json::Json &object, std::string_view key);

} // namespace quenmoss::gardenjson
