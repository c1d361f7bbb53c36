#pragma once

#include <QPointF>
#include <QUuid>

#include <cstdint>
#include <vector>

namespace quenmoss {

// What the fall needs of a committed completion. Points in stage coordinates.
struct CompletionGardenAnimationRequest {
    QUuid taskID;
    QPointF source;
    double impactNormalizedX = 0;
    std::vector<double> landingPositions;
    uint64_t randomSeed = 0;

    bool operator==(const CompletionGardenAnimationRequest &) const = default;
};

} // namespace quenmoss
