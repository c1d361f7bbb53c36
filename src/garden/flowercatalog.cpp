/*
 * Holds the fixed flower catalogue and the text forms of rarity and renderer kind. The sixteen
 * rows are built once on first use and kept for the process, so definition() can hand out pointers
 * into them; lookups by id or by text are linear scans of these small lists.
 */
#include "garden/flowercatalog.h"

namespace quenmoss {

std::string_view rawValue(FlowerRarity rarity)
{
    // These texts are what FlowerSpecimen::toJson writes for a rarity, so changing one changes
    // what stored flowers carry.
    switch (rarity) {
    case FlowerRarity::common: return "common";
    case FlowerRarity::uncommon: return "uncommon";
    case FlowerRarity::rare: return "rare";
    case FlowerRarity::epic: return "epic";
    case FlowerRarity::mythic: return "mythic";
    }
    // Reached only for a value outside the enumerators, such as one cast from a stray integer;
    // such values read as common.
    return "common";
}

std::optional<FlowerRarity> flowerRarityFromRaw(std::string_view raw)
{
    // Walks the rarities through rawValue, so the two stay inverse:
    // flowerRarityFromRaw(rawValue(r)) gives r back for each rarity.
    for (auto rarity : allFlowerRarities)
        if (rawValue(rarity) == raw)
            return rarity;
    return std::nullopt;
}

std::string_view rawValue(FlowerRendererKind kind)
{
    switch (kind) {
    case FlowerRendererKind::radial: return "radial";
    case FlowerRendererKind::bellCluster: return "bellCluster";
    case FlowerRendererKind::dotCluster: return "dotCluster";
    case FlowerRendererKind::spike: return "spike";
    case FlowerRendererKind::layered: return "layered";
    case FlowerRendererKind::iris: return "iris";
    case FlowerRendererKind::geometricRose: return "geometricRose";
    case FlowerRendererKind::lily: return "lily";
    case FlowerRendererKind::epiphyllum: return "epiphyllum";
    }
    // Same fallback as for rarity: an out-of-range value is named radial.
    return "radial";
}

namespace {

std::vector<FlowerSpeciesDefinition> makeCatalog()
{
    using R = FlowerRarity;
    using K = FlowerRendererKind;
    // Each row: id, UTF-8 display name, rarity, renderer, palette as primary, secondary and centre
    // colours in 0...1, then catalogue order, which matches the row's position (0 to 15);
    // sortDiscoveries sorts by that order.
    return {
        {"five_petal", "桃色五瓣花", R::common, K::radial,
         {{0.96, 0.52, 0.68}, {1.0, 0.76, 0.83}, {1.0, 0.78, 0.25}}, 0},
        {"daisy", "小雏菊", R::common, K::radial,
         {{0.98, 0.98, 0.91}, {0.9, 0.94, 1.0}, {1.0, 0.68, 0.1}}, 1},
        {"bellflower", "蓝铃花", R::common, K::bellCluster,
         {{0.42, 0.56, 0.96}, {0.68, 0.54, 0.98}, {0.92, 0.84, 1.0}}, 2},
        {"dandelion", "蒲公英", R::common, K::dotCluster,
         {{1.0, 0.76, 0.1}, {1.0, 0.88, 0.22}, {0.88, 0.53, 0.05}}, 3},
        {"clover_bloom", "红花酢浆草", R::uncommon, K::radial,
         {{0.93, 0.36, 0.58}, {0.98, 0.66, 0.76}, {1.0, 0.82, 0.34}}, 4},
        {"forget_me_not", "勿忘我", R::uncommon, K::dotCluster,
         {{0.34, 0.66, 0.98}, {0.6, 0.82, 1.0}, {1.0, 0.86, 0.25}}, 5},
        {"marigold", "金盏花", R::uncommon, K::layered,
         {{1.0, 0.56, 0.08}, {1.0, 0.78, 0.12}, {0.78, 0.34, 0.04}}, 6},
        {"cornflower", "矢车菊", R::uncommon, K::radial,
         {{0.3, 0.46, 0.94}, {0.54, 0.68, 1.0}, {0.2, 0.28, 0.72}}, 7},
        {"lavender", "薰衣草", R::rare, K::spike,
         {{0.58, 0.4, 0.9}, {0.76, 0.62, 0.98}, {0.36, 0.48, 0.18}}, 8},
        {"lily_of_valley", "铃兰", R::rare, K::bellCluster,
         {{0.98, 0.99, 0.96}, {0.8, 0.94, 0.82}, {0.92, 0.84, 0.4}}, 9},
        {"iris", "鸢尾", R::rare, K::iris,
         {{0.46, 0.34, 0.88}, {0.72, 0.54, 0.98}, {1.0, 0.7, 0.16}}, 10},
        {"camellia", "山茶", R::rare, K::layered,
         {{0.9, 0.2, 0.34}, {0.98, 0.48, 0.56}, {1.0, 0.76, 0.3}}, 11},
        {"moonflower", "月见花", R::epic, K::layered,
         {{0.92, 0.94, 1.0}, {0.66, 0.72, 1.0}, {0.78, 0.88, 1.0}}, 12},
        {"crystal_rose", "水晶玫瑰", R::epic, K::geometricRose,
         {{0.42, 0.86, 0.96}, {0.72, 0.54, 0.98}, {0.94, 0.98, 1.0}}, 13},
        {"aurora_lily", "极光百合", R::epic, K::lily,
         {{0.28, 0.9, 0.76}, {0.66, 0.42, 0.96}, {0.98, 0.88, 0.34}}, 14},
        {"starlight_epiphyllum", "星辉昙花", R::mythic, K::epiphyllum,
         {{0.98, 0.96, 0.82}, {0.62, 0.76, 1.0}, {1.0, 0.78, 0.24}}, 15},
    };
}

} // namespace

const std::vector<FlowerSpeciesDefinition> &FlowerSpeciesDefinition::catalog()
{
    // A function-local static is built once, and C++ makes that first build thread-safe.
    static const std::vector<FlowerSpeciesDefinition> rows = makeCatalog();
    return rows;
}

const FlowerSpeciesDefinition *FlowerSpeciesDefinition::definition(const FlowerSpeciesID &id)
{
    // Returns the address of the row inside the static vector, which never changes, so the pointer
    // stays valid.
    for (const auto &row : catalog())
        if (row.id == id)
            return &row;
    return nullptr;
}

} // namespace quenmoss
