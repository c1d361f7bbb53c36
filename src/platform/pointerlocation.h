#pragma once

#include <QPointF>

#include <functional>

namespace quenmoss {

// Where the pointer is, in stage coordinates (points, origin at the bottom left of the
// primary screen, y up). Tests replace it with a point of their choosing.
class PointerLocation {
public:
    virtual ~PointerLocation() = default;
    virtual QPointF stagePosition() const = 0;

    // Calls `moved` once at the pointer's next motion, so that a caller need not read a
    // still pointer again; false where this location cannot tell, and the caller polls.
    virtual bool watchNextMotion(std::function<void()> moved)
    {
        (void)moved;
        return false;
    }
    virtual void stopWatchingMotion() {}

    // The real pointer, read from the window system at each call; its motion is told by
    // XInput2 raw events.
    static PointerLocation &system();
};

} // namespace quenmoss
