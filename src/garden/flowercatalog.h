#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenmoss {

// A species identifier. Any text is a valid identifier, also one no catalogue row
// carries: stored gardens keep species the running program may not know.
struct FlowerSpeciesID {
    std::string rawValue;

    FlowerSpeciesID() = default;
    FlowerSpeciesID(std::string raw) : rawValue(std::move(raw)) {}
    FlowerSpeciesID(const char *raw) : rawValue(raw) {}

    friend bool operator==(const FlowerSpeciesID &, const FlowerSpeciesID &) = default;
    friend auto operator<=>(const FlowerSpeciesID &, const FlowerSpeciesID &) = default;
};

// Ordered by rarity; the position doubles as a number (head size, strip order).
enum class FlowerRarity { common = 0, uncommon = 1, rare = 2, epic = 3, mythic = 4 };

inline constexpr std::array<FlowerRarity, 5> allFlowerRarities{
    FlowerRarity::common, FlowerRarity::uncommon, FlowerRarity::rare, FlowerRarity::epic, FlowerRarity::mythic};

constexpr int rarityIndex(FlowerRarity rarity) { return static_cast<int>(rarity); }
std::string_view rawValue(FlowerRarity rarity);
// Exact, case-sensitive matches only.
std::optional<FlowerRarity> flowerRarityFromRaw(std::string_view raw);

enum class FlowerRendererKind { radial, bellCluster, dotCluster, spike, layered, iris, geometricRose, lily, epiphyllum };

inline constexpr std::array<FlowerRendererKind, 9> allFlowerRendererKinds{
    FlowerRendererKind::radial, FlowerRendererKind::bellCluster, FlowerRendererKind::dotCluster,
    FlowerRendererKind::spike, FlowerRendererKind::layered, FlowerRendererKind::iris,
    FlowerRendererKind::geometricRose, FlowerRendererKind::lily, FlowerRendererKind::epiphyllum};

std::string_view rawValue(FlowerRendererKind kind);

// Red, green and blue in 0...1.
struct FlowerColor {
    double red = 0;
    double green = 0;
    double blue = 0;

    friend bool operator==(const FlowerColor &, const FlowerColor &) = default;
};

struct FlowerPalette {
    FlowerColor primary;
    FlowerColor secondary;
    FlowerColor center;

    friend bool operator==(const FlowerPalette &, const FlowerPalette &) = default;
};

struct FlowerSpeciesDefinition {
    FlowerSpeciesID id;
    std::string displayName; // UTF-8
    FlowerRarity rarity = FlowerRarity::common;
    FlowerRendererKind renderer = FlowerRendererKind::radial;
    FlowerPalette palette;
    int catalogOrder = 0;

    friend bool operator==(const FlowerSpeciesDefinition &, const FlowerSpeciesDefinition &) = default;

    // Written into every flower and pending event and mixed into the drop seed.
    static constexpr int64_t catalogVersion = 1;

    // The sixteen species in catalogue order; built once, never changed.
    static const std::vector<FlowerSpeciesDefinition> &catalog();

    // The first row whose id equals `id` exactly (no case folding), or null.
    // The pointer refers into catalog() and stays valid for the whole process.
    static const FlowerSpeciesDefinition *definition(const FlowerSpeciesID &id);
};

} // namespace quenmoss

template <> struct std::hash<quenmoss::FlowerSpeciesID> {
    std::size_t operator()(const quenmoss::FlowerSpeciesID &id) const noexcept
    {
        return std::hash<std::string>{}(id.rawValue);
    }
};
