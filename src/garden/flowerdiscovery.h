#pragma once

#include "base/date.h"
#include "garden/flowerdrop.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace quenmoss {

// Flowers grouped by species: groups in the order their species first appears, each
// group's flowers in input order.
using FlowerSpeciesGroups = std::vector<std::pair<FlowerSpeciesID, std::vector<FlowerSpecimen>>>;

FlowerSpeciesGroups groupSpecimensBySpecies(const std::vector<FlowerSpecimen> &specimens);

struct FlowerDiscovery {
    FlowerSpeciesID speciesID;
    int64_t count = 0;
    Date firstObtainedAt = Date::distantPast();
    Date latestObtainedAt = Date::distantPast();

    friend bool operator==(const FlowerDiscovery &, const FlowerDiscovery &) = default;

    // Both times are the distant past when `specimens` is empty.
    static FlowerDiscovery make(const FlowerSpeciesID &speciesID, const std::vector<FlowerSpecimen> &specimens);
};

std::vector<FlowerDiscovery> flowerDiscoveries(const FlowerSpeciesGroups &groups);

// Catalogue order; species the catalogue does not know come last, in their given order.
std::vector<FlowerDiscovery> sortDiscoveries(std::vector<FlowerDiscovery> discoveries);

} // namespace quenmoss
