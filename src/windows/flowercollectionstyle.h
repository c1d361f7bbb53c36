#pragma once

#include "garden/flowercatalog.h"

#include <QColor>
#include <QString>

class QPalette;

namespace quenmoss {

// "普通", "精良", "稀有", "史诗", "神话".
QString flowerRarityTitle(FlowerRarity rarity);

// Common takes the palette's secondary text colour; the others green, blue, purple, orange.
QColor flowerRarityColor(FlowerRarity rarity, const QPalette &palette);

// Petals of a species' glyph in the collection.
int flowerGlyphPetalCount(FlowerRendererKind kind);

QColor flowerColor(const FlowerColor &color);

} // namespace quenmoss
