/*
 * Summarises collected flowers per species for a discovery list: specimens are grouped by species
 * in first-seen order, each group becomes a count with first and latest times, and the list is
 * then ordered by catalogue position.
 */
#include "garden/flowerdiscovery.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace quenmoss {

FlowerSpeciesGroups groupSpecimensBySpecies(const std::vector<FlowerSpecimen> &specimens)
{
    FlowerSpeciesGroups groups;
    std::unordered_map<FlowerSpeciesID, size_t> groupIndex;
    for (const auto &specimen : specimens) {
        // The index to use is the groups' current size, valid only because a new group is appended
        // right after.
        const auto [it, inserted] = groupIndex.try_emplace(specimen.speciesID, groups.size());
        if (inserted)
            groups.emplace_back(specimen.speciesID, std::vector<FlowerSpecimen>{});
        groups[it->second].second.push_back(specimen);
    }
    return groups;
}

FlowerDiscovery FlowerDiscovery::make(const FlowerSpeciesID &speciesID, const std::vector<FlowerSpecimen> &specimens)
{
    // The count comes from the vector's size, whatever species the specimens themselves carry.
    FlowerDiscovery discovery{.speciesID = speciesID, .count = static_cast<int64_t>(specimens.size())};
    if (specimens.empty())
        return discovery;
    // minmax_element keeps the first of equal earliest times and the last of equal latest ones.
    const auto [first, latest] = std::minmax_element(
        specimens.begin(), specimens.end(),
        [](const FlowerSpecimen &a, const FlowerSpecimen &b) { return a.obtainedAt < b.obtainedAt; });
    discovery.firstObtainedAt = first->obtainedAt;
    discovery.latestObtainedAt = latest->obtainedAt;
    return discovery;
}

std::vector<FlowerDiscovery> flowerDiscoveries(const FlowerSpeciesGroups &groups)
{
    std::vector<FlowerDiscovery> discoveries;
    discoveries.reserve(groups.size());
    for (const auto &[speciesID, specimens] : groups)
        discoveries.push_back(FlowerDiscovery::make(speciesID, specimens));
    return discoveries;
}

std::vector<FlowerDiscovery> sortDiscoveries(std::vector<FlowerDiscovery> discoveries)
{
    const auto key = [](const FlowerDiscovery &discovery) -> int64_t {
        const auto *definition = FlowerSpeciesDefinition::definition(discovery.speciesID);
        // Unknown species get the largest key; the stable sort keeps their given order.
        return definition ? definition->catalogOrder : std::numeric_limits<int64_t>::max();
    };
    std::stable_sort(discoveries.begin(), discoveries.end(),
                     [&](const FlowerDiscovery &a, const FlowerDiscovery &b) { return key(a) < key(b); });
    return discoveries;
}

} // namespace quenmoss
