/*
 * Turns a layout snapshot into the liquid shader's parameters. Each layout item becomes a droplet:
 * its x is the resolved position over the content width, and its half length comes from the
 * standard theme by urgency. The radius shrinks as droplets grow in number, and the overall colour
 * progress is the highest of any droplet.
 */
#include "notch/liquidparameters.h"

#include <algorithm>

namespace quenmoss {

namespace {

float halfLength(const LiquidTheme &theme, Urgency importance)
{
    switch (importance) {
    case Urgency::low:
        return theme.lowImportanceHalfLength;
    case Urgency::medium:
        return theme.mediumImportanceHalfLength;
    case Urgency::high:
        return theme.highImportanceHalfLength;
    }
    // Reached only by an urgency value that matches none of the cases.
    return theme.mediumImportanceHalfLength;
}

} // namespace

LiquidParameters LiquidParameters::fromLayout(const NotchLayoutSnapshot &layout,
                                              const std::optional<QUuid> &hoveredTaskID)
{
    const LiquidTheme &theme = LiquidTheme::standard();
    LiquidParameters parameters;
    parameters.theme = theme;

    // Clamped to 1 so that a zero content width never divides by zero.
    const double width = std::max(layout.contentWidth, 1.0);
    parameters.droplets.reserve(layout.items.size());
    for (const NotchLayoutItem &item : layout.items) {
        parameters.droplets.push_back(LiquidDropletParameters{
            .id = item.id,
            .normalizedX = float(item.resolvedX / width),
            .colorProgress = item.colorProgress,
            .halfLength = halfLength(theme, item.importance),
        });
    }

    const int count = int(parameters.droplets.size());
    parameters.dropletCount = count;
    // For example, 4 droplets take the medium-density radius and 6 take the high-density one.
    parameters.radius = count <= 3 ? theme.radius : count <= 5 ? theme.mediumDensityRadius : theme.highDensityRadius;
    parameters.threshold = theme.threshold;
    parameters.perturbation = theme.perturbation;

    // With no droplets this stays 0, not the struct's default.
    parameters.colorProgress = 0;
    for (const LiquidDropletParameters &droplet : parameters.droplets)
        parameters.colorProgress = std::max(parameters.colorProgress, droplet.colorProgress);

    parameters.spacing = 0.13f;
    parameters.hoveredDroplet = -1;
    // An id that is absent leaves -1; with duplicate ids, the first one wins.
    if (hoveredTaskID) {
        for (int i = 0; i < count; ++i) {
            if (parameters.droplets[size_t(i)].id == *hoveredTaskID) {
                parameters.hoveredDroplet = i;
                break;
            }
        }
    }
    parameters.stretch = 0;
    parameters.fallProgress = 0;
    return parameters;
}

} // namespace quenmoss
