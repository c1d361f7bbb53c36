#pragma once

#include "garden/flowercatalog.h"
#include "gardenstrip/stripshapes.h"

#include <cstdint>
#include <vector>

class QPainter;

namespace quenmoss {

// A flower head drawn at (x, y) in the strip's y-up coordinates, with `radius` as the
// unit of every size. The species gives layout, petal count and colours; the specimen's
// seed gives the rotation ((seed mod 360) degrees, counter-clockwise), so two flowers of
// one species usually face different ways while one flower always looks the same.
// Heads with a radius of 0.02 or less are not drawn.
void appendFlowerShapes(std::vector<StripShape> &shapes, const FlowerSpeciesDefinition &definition, uint64_t seed,
                        double x, double y, double radius);

std::vector<StripShape> flowerShapes(const FlowerSpeciesDefinition &definition, uint64_t seed, double x, double y,
                                     double radius);

// Paints the head; the painter must already map the strip's y-up coordinates.
void drawFlower(QPainter &painter, const FlowerSpeciesDefinition &definition, uint64_t seed, double x, double y,
                double radius);

// The head's rotation in radians.
double flowerRotation(uint64_t seed);

} // namespace quenmoss
