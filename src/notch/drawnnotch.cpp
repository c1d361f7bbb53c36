/*
 * Shows a virtual notch panel over the notch frame whenever the stage reports a visible notch, and
 * hides it for every other report.
 */
#include "notch/drawnnotch.h"

#include "notch/notchstage.h"
#include "platform/virtualnotchpanel.h"

namespace quenmoss {

DrawnNotch::DrawnNotch(NotchStage &stage) : QObject(&stage), m_panel(std::make_unique<VirtualNotchPanel>())
{
    connect(&stage, &NotchStage::displayStateChanged, this, &DrawnNotch::place);
}

DrawnNotch::~DrawnNotch() = default;

void DrawnNotch::place(NotchVisibilityReason reason, const std::optional<NotchGeometry> &geometry)
{
    // Any other reason, a missing geometry or an empty notch frame orders the panel out.
    if (reason == NotchVisibilityReason::visible && geometry && !geometry->notchFrame.isEmpty()) {
        m_panel->setStageFrame(geometry->notchFrame);
        m_panel->orderFront();
    } else {
        m_panel->orderOut();
    }
}

} // namespace quenmoss
