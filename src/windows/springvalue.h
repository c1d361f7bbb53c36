#pragma once

namespace quenmoss {

// A damped spring moving one value towards a target, defined like the declarative
// framework's spring: `response` is the undamped period in seconds, `dampingFraction` the
// damping ratio. Retargeting keeps the current value and velocity, so a reversal is smooth.
class SpringValue {
public:
    SpringValue(double response, double dampingFraction, double value = 0.0);

    // Starts moving towards `target` from where the spring is at `time`.
    void setTarget(double target, double time);
    double target() const { return m_target; }
    double value(double time) const;
    double velocity(double time) const;
    // Close enough to the target, and slow enough, to stop drawing frames.
    bool isSettled(double time) const;
    // Jumps to the target at once.
    void settle(double target);

private:
    double m_omega;
    double m_zeta;
    double m_target;
    double m_startTime = 0.0;
    double m_startOffset = 0.0; // value - target at the start time
    double m_startVelocity = 0.0;
};

} // namespace quenmoss
