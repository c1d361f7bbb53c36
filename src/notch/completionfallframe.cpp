/*
 * Works out where a fall frame's splash particles are and how big, and the y-up box of everything
 * the frame paints. paintedBounds uses the same conditions and sizes as the view's paint, so the
 * regions and windows sized from it hold what is drawn.
 */
#include "notch/completionfallframe.h"

#include <algorithm>

namespace quenmoss {

QPointF CompletionFallFrame::particleCentre(const SplashParticleTrajectory &particle) const
{
    // A straight move from start to target plus a parabola 4q(1 − q) that peaks at arcHeight when
    // q is 0.5. With arcHeight 40, the lift is 40 at q 0.5 and 30 at q 0.25.
    const double q = std::clamp(splashProgress, 0.0, 1.0);
    return QPointF(particle.start.x() + (particle.target.x() - particle.start.x()) * q,
                   particle.start.y() + (particle.target.y() - particle.start.y()) * q
                       + particle.arcHeight * 4 * q * (1 - q));
}

double CompletionFallFrame::particleRadius(const SplashParticleTrajectory &particle) const
{
    // Shrinks linearly with progress and isn't clamped: at progress 1 a radius of 4 becomes 2.32.
    return particle.radius * (1 - 0.42 * splashProgress);
}

QRectF CompletionFallFrame::paintedBounds() const
{
    // Starts null; uniting a null rect with another yields the other, so the first shape painted
    // sets the box.
    QRectF bounds;
    if (dropletAlpha > 0)
        bounds = QRectF(dropletPoint.x() - dropletWidth / 2, dropletPoint.y() - dropletHeight / 2, dropletWidth,
                        dropletHeight);
    if (splashAlpha > 0 && splashProgress > 0) {
        for (const SplashParticleTrajectory &particle : particles) {
            const QPointF centre = particleCentre(particle);
            const double r = particleRadius(particle);
            bounds = bounds.united(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r));
        }
        const double s = ringHalfWidth();
        bounds = bounds.united(QRectF(impact.x() - s, impact.y() - 0.22 * s, 2 * s, 0.44 * s));
    }
    // Antialiasing and the ring's pen reach a little beyond the shapes.
    return bounds.isNull() ? bounds : bounds.adjusted(-2, -2, 2, 2);
}

} // namespace quenmoss
