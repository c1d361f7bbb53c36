/*
 * Evaluates a damped spring in closed form from the moment of the last retarget, so value and
 * velocity at any time come straight from the formula without stepping a simulation. setTarget
 * restarts the curve from the current position and speed, and settle zeroes both so value()
 * returns the target exactly.
 */
#include "windows/springvalue.h"

#include <cmath>
#include <numbers>

namespace quenmoss {

// omega is the angular frequency 2π/response, e.g. a response of 0.5 s gives about 12.57 rad/s.
SpringValue::SpringValue(double response, double dampingFraction, double value)
    : m_omega(2.0 * std::numbers::pi / response), m_zeta(dampingFraction), m_target(value)
{
}

void SpringValue::setTarget(double target, double time)
{
    const double current = value(time);
    const double speed = velocity(time);
    m_target = target;
    m_startTime = time;
    // The offset is measured from the new target: a spring at 0.3 retargeted to 1 starts at -0.7.
    m_startOffset = current - target;
    m_startVelocity = speed;
}

void SpringValue::settle(double target)
{
    m_target = target;
    m_startOffset = 0.0;
    m_startVelocity = 0.0;
}

// Under-damped solution (the ratios used here are below 1); x(t) = e^(-ζωt)(A cos ωd t + B sin ωd t).
double SpringValue::value(double time) const
{
    // Times before the start are clamped to it, so the curve never runs backwards.
    const double t = std::max(0.0, time - m_startTime);
    if (m_startOffset == 0.0 && m_startVelocity == 0.0)
        return m_target;
    const double decay = m_zeta * m_omega;
    // The 1e-9 floor keeps damped above zero for ratios of 1 or more, so the division in b stays
    // finite.
    const double damped = m_omega * std::sqrt(std::max(1e-9, 1.0 - m_zeta * m_zeta));
    const double a = m_startOffset;
    // b makes the derivative at t = 0, -decay·a + damped·b, equal the start velocity.
    const double b = (m_startVelocity + decay * a) / damped;
    return m_target + std::exp(-decay * t) * (a * std::cos(damped * t) + b * std::sin(damped * t));
}

double SpringValue::velocity(double time) const
{
    const double t = std::max(0.0, time - m_startTime);
    if (m_startOffset == 0.0 && m_startVelocity == 0.0)
        return 0.0;
    const double decay = m_zeta * m_omega;
    const double damped = m_omega * std::sqrt(std::max(1e-9, 1.0 - m_zeta * m_zeta));
    const double a = m_startOffset;
    const double b = (m_startVelocity + decay * a) / damped;
    const double c = std::cos(damped * t);
    const double s = std::sin(damped * t);
    return std::exp(-decay * t) * (-decay * (a * c + b * s) + damped * (-a * s + b * c));
}

bool SpringValue::isSettled(double time) const
{
    // Both thresholds are in the units of the value itself.
    return std::abs(value(time) - m_target) < 0.002 && std::abs(velocity(time)) < 0.02;
}

} // namespace quenmoss
