#pragma once

#include "notch/notchgeometry.h"
#include "notch/notchvisibilityreason.h"

#include <QObject>

#include <memory>
#include <optional>

namespace quenmoss {

class NotchStage;
class VirtualNotchPanel;

// The drawn notch in front of the drops, wherever the stage reports a visible notch, for
// screens that have none of their own. A child of its stage, it follows the stage's
// display reports from before anyone else hears them.
class DrawnNotch : public QObject {
    Q_OBJECT
public:
    explicit DrawnNotch(NotchStage &stage);
    ~DrawnNotch() override;

    VirtualNotchPanel &panel() const { return *m_panel; }

private:
    void place(NotchVisibilityReason reason, const std::optional<NotchGeometry> &geometry);

    std::unique_ptr<VirtualNotchPanel> m_panel;
};

} // namespace quenmoss
