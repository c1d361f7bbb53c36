#pragma once

#include "notch/liquidtheme.h"
#include "notch/notchlayoutsnapshot.h"

#include <QUuid>

#include <optional>
#include <vector>

namespace quenmoss {

struct LiquidDropletParameters {
    QUuid id;
    float normalizedX = 0;
    float colorProgress = 0;
    float halfLength = 0;

    friend bool operator==(const LiquidDropletParameters &, const LiquidDropletParameters &) = default;
};

// What the liquid shader draws; a new set replaces the whole set on every layout.
struct LiquidParameters {
    int dropletCount = 3;
    float radius = 0.085f;
    float threshold = 0.92f;
    float perturbation = 0.015f;
    float colorProgress = 0.25f;
    float spacing = 0.13f;
    int hoveredDroplet = -1;
    float stretch = 0;
    float fallProgress = 0;
    std::vector<LiquidDropletParameters> droplets;
    LiquidTheme theme = LiquidTheme::standard();

    friend bool operator==(const LiquidParameters &, const LiquidParameters &) = default;

    // The defaults above are what a renderer holds before its first update; they are never drawn.
    static LiquidParameters fromLayout(const NotchLayoutSnapshot &layout, const std::optional<QUuid> &hoveredTaskID);
};

} // namespace quenmoss
