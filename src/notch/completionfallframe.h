#pragma once

#include <QPointF>
#include <QRectF>

#include <vector>

namespace quenmoss {

// One splash droplet, in the overlay's coordinates (y up from the screen's bottom edge).
struct SplashParticleTrajectory {
    QPointF start;
    QPointF target;
    double arcHeight = 0;
    double radius = 0;

    bool operator==(const SplashParticleTrajectory &) const = default;
};

// Everything one frame of the fall draws.
struct CompletionFallFrame {
    QPointF dropletPoint{0, 0};
    double dropletWidth = 18;
    double dropletHeight = 24;
    double dropletAlpha = 0;
    double splashProgress = 0;
    double splashAlpha = 0;
    QPointF impact{0, 0};
    std::vector<SplashParticleTrajectory> particles;

    bool operator==(const CompletionFallFrame &) const = default;

    // Where a particle is and how big, at the frame's splash progress.
    QPointF particleCentre(const SplashParticleTrajectory &particle) const;
    double particleRadius(const SplashParticleTrajectory &particle) const;
    // Half the ring's width.
    double ringHalfWidth() const { return 8 + 24 * splashProgress; }
    // The area the frame paints on, in the overlay's y-up coordinates.
    QRectF paintedBounds() const;
};

} // namespace quenmoss
