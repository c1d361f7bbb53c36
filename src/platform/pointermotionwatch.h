#pragma once

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <functional>

namespace quenmoss {

// Tells that the pointer moved, anywhere on the screen, without asking the X server where
// it is: XInput2 raw motion of the client's pointer on the root window (where raw events
// are delivered), selected only while armed. The first motion disarms it, so a moving
// pointer costs one event per arming and a still one nothing at all. Main thread only.
class PointerMotionWatch final : public QAbstractNativeEventFilter {
public:
    static PointerMotionWatch &shared();

    // Calls `moved` once, from the event delivery, at the first motion after this call; a
    // later arm() replaces it. False where the X server has no XInput2 (nothing is called).
    bool arm(std::function<void()> moved);
    void disarm();
    bool isArmed() const { return m_armed; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    PointerMotionWatch() = default;
    bool ensureReady();
    void select(bool enabled);

    enum class Readiness { unknown, ready, unavailable };
    Readiness m_readiness = Readiness::unknown;
    uint8_t m_xinputOpcode = 0;
    uint16_t m_pointerDevice = 0;
    bool m_armed = false;
    std::function<void()> m_moved;
};

} // namespace quenmoss
