#pragma once

#include <QPointF>

namespace quenmoss {

// Where the pointer is, in stage coordinates (points, origin at the bottom left of the
// primary screen, y up). Tests replace it with a point of their choosing.
class PointerLocation {
public:
    virtual ~PointerLocation() = default;
    virtual QPointF stagePosition() const = 0;

    // The real pointer, read from the window system at each call.
    static PointerLocation &system();
};

} // namespace quenmoss
