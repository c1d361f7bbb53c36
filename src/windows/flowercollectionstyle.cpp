/*
 * Maps rarity, renderer kind and catalogue colours to what the collection widgets draw with. Each
 * function is a pure lookup or conversion with a fallback for values outside its cases.
 */
#include "windows/flowercollectionstyle.h"

#include "windows/textstyle.h"

#include <QPalette>

#include <algorithm>
#include <array>

namespace quenmoss {

QString flowerRarityTitle(FlowerRarity rarity)
{
    switch (rarity) {
    case FlowerRarity::common: return QStringLiteral("普通");
    case FlowerRarity::uncommon: return QStringLiteral("精良");
    case FlowerRarity::rare: return QStringLiteral("稀有");
    case FlowerRarity::epic: return QStringLiteral("史诗");
    case FlowerRarity::mythic: return QStringLiteral("神话");
    }
    // This line is reached only by a rarity value outside the listed enumerators, which gets empty
    // text.
    return {};
}

QColor flowerRarityColor(FlowerRarity rarity, const QPalette &palette)
{
    switch (rarity) {
    case FlowerRarity::common: return TextStyle::secondary(palette);
    case FlowerRarity::uncommon: return QColor(52, 199, 89);
    case FlowerRarity::rare: return QColor(10, 132, 255);
    case FlowerRarity::epic: return QColor(175, 82, 222);
    case FlowerRarity::mythic: return QColor(255, 149, 0);
    }
    return TextStyle::secondary(palette);
}

int flowerGlyphPetalCount(FlowerRendererKind kind)
{
    // From dotCluster on the kinds index this table at their position minus 2.
    static constexpr std::array<int, 7> fromDotCluster{8, 8, 9, 6, 9, 6, 12};
    // Kinds below position 2 get 6 petals. Positions past the table's end reuse its last entry, so
    // position 3 gives 8 petals and position 12 gives min(10, 6), which is index 6 and 12 petals.
    const int position = static_cast<int>(kind);
    if (position < 2)
        return 6;
    return fromDotCluster[size_t(std::min(position - 2, int(fromDotCluster.size()) - 1))];
}

QColor flowerColor(const FlowerColor &color)
{
    // Clamping keeps each channel within 0 to 1, so a red of 1.2 becomes full red and -0.1 becomes
    // none.
    return QColor::fromRgbF(float(std::clamp(color.red, 0.0, 1.0)), float(std::clamp(color.green, 0.0, 1.0)),
                            float(std::clamp(color.blue, 0.0, 1.0)));
}

} // namespace quenmoss
