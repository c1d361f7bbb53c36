#pragma once

#include "platform/panel.h"

namespace quenmoss {

// The invisible bridge between a drop and its card, so the pointer can travel from one to
// the other without leaving both. Input only: nothing of it can ever show.
class HoverCorridorPanel : public Panel {
    Q_OBJECT
public:
    HoverCorridorPanel();

signals:
    // The pointer entered (true) or left the corridor.
    void hoverChanged(bool isHovering);
};

} // namespace quenmoss
