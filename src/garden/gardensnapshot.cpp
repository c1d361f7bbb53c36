/*
 * Builds read-only snapshots from a garden state and derives what views need from them: the share
 * of watered cells, a bounded flower list for the strip that first keeps one flower per species,
 * and the sorted species discoveries.
 */
#include "garden/gardensnapshot.h"

#include "base/uuidtext.h"

#include <algorithm>

namespace quenmoss {

GardenSnapshot GardenSnapshot::of(const GardenState &state)
{
    return GardenSnapshot{
        .totalCompletions = state.totalCompletions,
        .cells = state.cells,
        .flowers = state.flowers,
        .pityState = state.pityState,
    };
}

const GardenSnapshot &GardenSnapshot::empty()
{
    // A function-local static, so the empty snapshot is built once on first call, and the language
    // makes that first initialization thread-safe.
    static const GardenSnapshot snapshot = of(GardenState::empty(Date::distantPast()));
    return snapshot;
}

double GardenSnapshot::coverage() const
{
    if (cells.empty())
        return 0;
    // A cell counts as watered when its density is above zero; for example 32 watered of 128 cells
    // gives 0.25.
    const auto watered = std::count_if(cells.begin(), cells.end(), [](const GardenCell &cell) { return cell.density > 0; });
    return static_cast<double>(watered) / static_cast<double>(cells.size());
}

std::vector<FlowerSpecimen> GardenSnapshot::flowersForCanvas(int64_t limit) const
{
    // At or under the limit every flower is returned in stored order, with no per-species pick or
    // sorting.
    if (static_cast<int64_t>(flowers.size()) <= limit)
        return flowers;

    // The latest flower of each species, by stored index: the greatest time, the
    // earliest stored among equal times. Species in the order they first appear.
    std::vector<size_t> latestIndices;
    for (size_t i = 0; i < flowers.size(); ++i) {
        // Linear search over the species seen so far; the strict greater-than keeps the earlier
        // index when times are equal.
        auto it = std::find_if(latestIndices.begin(), latestIndices.end(),
                               [&](size_t latest) { return flowers[latest].speciesID == flowers[i].speciesID; });
        if (it == latestIndices.end())
            latestIndices.push_back(i);
        else if (flowers[i].obtainedAt > flowers[*it].obtainedAt)
            *it = i;
    }

    std::vector<FlowerSpecimen> result;
    std::vector<bool> isLatest(flowers.size(), false);
    for (size_t index : latestIndices) {
        isLatest[index] = true;
        result.push_back(flowers[index]);
    }

    std::vector<const FlowerSpecimen *> remainder;
    for (size_t i = 0; i < flowers.size(); ++i)
        if (!isLatest[i])
            remainder.push_back(&flowers[i]);
    // The id text is needed only for ties, which are rare; the strip asks on every redraw.
    std::stable_sort(remainder.begin(), remainder.end(), [](const FlowerSpecimen *a, const FlowerSpecimen *b) {
        if (a->rarity != b->rarity)
            return a->rarity > b->rarity;
        if (a->obtainedAt != b->obtainedAt)
            return a->obtainedAt > b->obtainedAt;
        return uuidText(a->id) < uuidText(b->id);
    });

    // Zero or negative when the species alone fill the limit, in which case nothing from the
    // remainder is added.
    const int64_t room = limit - static_cast<int64_t>(result.size());
    for (int64_t i = 0; i < room && i < static_cast<int64_t>(remainder.size()); ++i)
        result.push_back(*remainder[static_cast<size_t>(i)]);
    // Only when there are more species than the limit: the latest-per-species list is cut, keeping
    // the species that appeared first (limit 3 with species A, B, C, D keeps A, B, C), and a
    // negative limit gives an empty list.
    if (static_cast<int64_t>(result.size()) > limit)
        result.resize(static_cast<size_t>(std::max<int64_t>(limit, 0)));
    return result;
}

std::vector<FlowerDiscovery> GardenSnapshot::discoveries() const
{
    // Groups the specimens by species, builds one discovery per group, then sorts them.
    return sortDiscoveries(flowerDiscoveries(groupSpecimensBySpecies(flowers)));
}

} // namespace quenmoss
