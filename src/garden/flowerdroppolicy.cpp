/*
 * Decides, from a seed and the current pity counters, whether a task completion opens a flower
 * and, if so, which species, where it lands and the counters that follow. `decide` runs one seeded
 * SplitMix64 stream through three stages in a fixed order: bloom, rarity and species, then place.
 * `rollRarity` and the pity helpers feed the rarity stage. Every draw comes from that one stream,
 * so the same inputs always give the same decision.
 */
#include "garden/flowerdroppolicy.h"

#include <algorithm>

namespace quenmoss {

const FlowerDropPolicy &FlowerDropPolicy::standard()
{
    // A function-local static, built once on first call; every caller gets a reference to the same
    // object.
    static const FlowerDropPolicy policy{
        .bloomProbability = 0.10,
        .rarityWeights = {{FlowerRarity::common, 0.40},
                          {FlowerRarity::uncommon, 0.32},
                          {FlowerRarity::rare, 0.20},
                          {FlowerRarity::epic, 0.07},
                          {FlowerRarity::mythic, 0.01}},
        .flowerPityThreshold = 8,
        .rarePityThreshold = 30,
        .epicPityThreshold = 100,
        .mythicPityThreshold = 300,
    };
    return policy;
}

FlowerRarity rollRarity(const std::map<FlowerRarity, double> &weights, SplitMix64 &rng)
{
    // Walks the rarities in `allFlowerRarities` order, subtracting each weight, and stops at the
    // first where the remainder reaches zero. With the standard weights and u = 0.75: 0.75 − 0.40
    // = 0.35, − 0.32 = 0.03, − 0.20 = −0.17, giving rare.
    double u = rng.nextUnit();
    for (auto rarity : allFlowerRarities) {
        if (const auto it = weights.find(rarity); it != weights.end())
            u -= it->second;
        if (u <= 0)
            return rarity;
    }
    // Reached when the weights sum to less than the draw. Empty weights give common; otherwise the
    // map's greatest key is returned.
    return weights.empty() ? FlowerRarity::common : weights.rbegin()->first;
}

namespace {

bool reached(const std::optional<int64_t> &threshold, int64_t counter)
{
    // An absent threshold never forces a rarity.
    return threshold && counter >= *threshold;
}

std::optional<FlowerRarity> forcedRarity(const FlowerDropPolicy &policy, const FlowerPityState &pity)
{
    // The rarest reached threshold wins.
    if (reached(policy.mythicPityThreshold, pity.completionsWithoutMythic))
        return FlowerRarity::mythic;
    // With rare and epic both reached (say 30 and 100 completions), this returns epic before rare
    // is checked.
    if (reached(policy.epicPityThreshold, pity.completionsWithoutEpicOrBetter))
        return FlowerRarity::epic;
    if (reached(policy.rarePityThreshold, pity.completionsWithoutRareOrBetter))
        return FlowerRarity::rare;
    return std::nullopt;
}

} // namespace

FlowerDropDecision FlowerDropDecision::decide(uint64_t randomSeed, const std::vector<double> &landingPositions,
                                              const FlowerPityState &pityState, Date obtainedAt,
                                              int64_t catalogVersion,
                                              const std::vector<FlowerSpeciesDefinition> &catalog,
                                              const std::optional<FlowerDropPolicy> &policyOverride)
{
    const FlowerDropPolicy &policy = policyOverride ? *policyOverride : FlowerDropPolicy::standard();
    // Built up front so every early return advances the counters as a completion without a flower.
    const FlowerDropDecision noFlower{.preparedDrop = std::nullopt, .nextPityState = pityState.advanced(std::nullopt)};

    const uint64_t dropSeed =
        SplitMix64::firstOutput(randomSeed ^ 2 ^ static_cast<uint64_t>(catalogVersion) ^ flowerDropTag);
    // The draw order below is part of the result. A flower pity skips the bloom draw, and a rarity
    // pity skips the rarity draw, which shifts every later draw.
    SplitMix64 g(dropSeed);

    // Bloom: the flower pity opens a flower without a draw.
    const bool wasFlowerPity = pityState.completionsWithoutFlower >= policy.flowerPityThreshold;
    if (!wasFlowerPity && !(g.nextUnit() < policy.bloomProbability))
        return noFlower;

    const std::optional<FlowerRarity> rarityPity = forcedRarity(policy, pityState);
    // The rolled rarity only filters the catalog. The specimen and the next counters take the
    // chosen species' own rarity, which differs when the fallback to all rows is used.
    const FlowerRarity rarity = rarityPity ? *rarityPity : rollRarity(policy.rarityWeights, g);

    // Species: among the chosen rarity, or among all rows when no row has it.
    std::vector<const FlowerSpeciesDefinition *> candidates;
    for (const auto &row : catalog)
        if (row.rarity == rarity)
            candidates.push_back(&row);
    if (candidates.empty()) {
        for (const auto &row : catalog)
            candidates.push_back(&row);
    }
    // Reached only with an empty catalog: no flower opens, even under pity.
    if (candidates.empty())
        return noFlower;
    const FlowerSpeciesDefinition &species = *candidates[g.nextIndex(candidates.size())];

    // Place: one draw picks a landing position, or is itself the position without any.
    const uint64_t placeDraw = g.next();
    const double position = landingPositions.empty() ? SplitMix64::unitFromOutput(placeDraw)
                                                     : landingPositions[placeDraw % landingPositions.size()];
    // Spreads positions over cells 0 to 127. For position 0.5, x = 64, cell 64, anchor 0 clamped
    // to 0.08. For position 1.0, x = 128, cell 127, anchor 1 clamped to 0.92.
    const double x = position <= 0 ? 0.0 : std::min(position, 1.0) * 128;
    const int64_t cellIndex = std::min<int64_t>(static_cast<int64_t>(x), 127);
    const double anchorInCell = std::clamp(x - static_cast<double>(cellIndex), 0.08, 0.92);

    // The id and the appearance seed both derive from `dropSeed`, so deciding the same drop again
    // yields the same specimen.
    FlowerSpecimen specimen{
        .id = FlowerSpecimen::deterministicID(dropSeed),
        .speciesID = species.id,
        .rarity = species.rarity,
        .cellIndex = cellIndex,
        .anchorInCell = anchorInCell,
        .appearanceSeed = SplitMix64::firstOutput(dropSeed ^ specimenAppearanceTag),
        .obtainedAt = obtainedAt,
        .catalogVersion = catalogVersion,
    };
    const FlowerPityState next = pityState.advanced(species.rarity);
    return FlowerDropDecision{
        .preparedDrop = PreparedFlowerDrop{.specimen = std::move(specimen),
                                           .wasFlowerPity = wasFlowerPity,
                                           .rarityPity = rarityPity,
                                           .nextPityState = next},
        .nextPityState = next,
    };
}

} // namespace quenmoss
