/*
 * An input-only panel at screen-saver level over one drop's frame, which turns pointer enter, exit
 * and click into the coordinator's signals tagged with the drop's task ID.
 */
#include "notch/droplethitpanel.h"

#include "notch/hittestcoordinator.h"

namespace quenmoss {

namespace {
constexpr PanelStyle hitPanelStyle{
    .level = WindowLevel::screenSaver, .ignoresMouseEvents = false, .canBecomeKey = false, .inputOnly = true};
} // namespace

DropletHitPanel::DropletHitPanel(const DropletHitTarget &target, HitTestCoordinator *coordinator)
    : Panel(hitPanelStyle), m_taskID(target.id), m_coordinator(coordinator)
{
    setStageFrame(target.frame);
    connect(this, &Panel::pointerEntered, this, [this] { reportHover(true); });
    connect(this, &Panel::pointerExited, this, [this] { reportHover(false); });
    connect(this, &Panel::clicked, this, &DropletHitPanel::reportClick);
}

void DropletHitPanel::reportHover(bool hovering)
{
    // The guarded pointer becomes null once the coordinator is destroyed, so later pointer events
    // go unreported.
    if (m_coordinator)
        emit m_coordinator->dropletHovered(m_taskID, hovering);
}

void DropletHitPanel::reportClick()
{
    if (m_coordinator)
        emit m_coordinator->dropletClicked(m_taskID);
}

} // namespace quenmoss
