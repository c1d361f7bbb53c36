/*
 * Carries the garden strip calls over to a GardenOverlayPanel it owns. show() sizes the panel to a
 * band of gardenStripHeight at the frame's x and y with its full width, updates the garden view,
 * brings the panel forward and starts pointer tracking. Both hide paths stop tracking before
 * ordering the panel out.
 */
#include "shell/gardenoverlaystrip.h"

#include "gardenstrip/gardencanvasview.h"
#include "gardenstrip/gardenoverlaypanel.h"
#include "gardenstrip/gardenstripgeometry.h"

namespace quenmoss {

GardenOverlayStrip::GardenOverlayStrip(Scheduler &scheduler, PointerLocation &pointer)
    : m_panel(std::make_unique<GardenOverlayPanel>(scheduler, pointer))
{
}

GardenOverlayStrip::~GardenOverlayStrip() = default;

void GardenOverlayStrip::show(const QRectF &screenFrame, const GardenSnapshot &snapshot,
                              const std::set<int64_t> &changedCellIndices, std::optional<QUuid> newFlowerID, bool grow)
{
    m_panel->setStageFrame(QRectF(screenFrame.x(), screenFrame.y(), screenFrame.width(), gardenStripHeight));
    // The view's last argument is the negation of grow, so grow = true passes false; hideWith
    // always passes true.
    m_panel->gardenView()->update(snapshot, changedCellIndices, newFlowerID, !grow);
    m_panel->orderFront();
    m_panel->startPointerTracking();
}

void GardenOverlayStrip::hideWith(const GardenSnapshot &snapshot)
{
    m_panel->stopPointerTracking();
    m_panel->gardenView()->update(snapshot, {}, std::nullopt, true);
    m_panel->orderOut();
}

void GardenOverlayStrip::hide()
{
    m_panel->stopPointerTracking();
    m_panel->gardenView()->finishGrowth();
    m_panel->orderOut();
}

} // namespace quenmoss
