#include "garden/gardenoverlaypanel.h"

#include "garden/gardencanvasview.h"
#include "garden/gardenstripgeometry.h"
#include "platform/windowlevel.h"

#include <QResizeEvent>

namespace quenmoss {

namespace {

PanelStyle gardenPanelStyle()
{
    PanelStyle style;
    style.level = WindowLevel::dock + 1;
    style.ignoresMouseEvents = true;
    style.canBecomeKey = false;
    return style;
}

} // namespace

GardenOverlayPanel::GardenOverlayPanel(Scheduler &scheduler, PointerLocation &pointer)
    : Panel(gardenPanelStyle()), m_scheduler(scheduler), m_pointer(pointer),
      m_gardenView(new GardenCanvasView(scheduler, this))
{
    m_gardenView->setGeometry(rect());
}

GardenOverlayPanel::~GardenOverlayPanel() = default;

void GardenOverlayPanel::resizeEvent(QResizeEvent *event)
{
    Panel::resizeEvent(event);
    m_gardenView->setGeometry(rect());
}

void GardenOverlayPanel::startPointerTracking()
{
    if (isTrackingPointer())
        return;
    // The first round runs on the next turn of the main loop, like every later one.
    m_pointerTracking = m_scheduler.after(0, [this] { trackPointer(); });
}

void GardenOverlayPanel::stopPointerTracking()
{
    m_pointerTracking.cancel();
    m_gardenView->resetSway();
}

void GardenOverlayPanel::trackPointer()
{
    // The canvas fills the panel, so the panel's y-up coordinates are the canvas's.
    const QPointF stage = m_pointer.stagePosition();
    const QPointF origin(stageFrame().x(), stageFrame().y()); // bottom left in stage coordinates
    const bool moving = m_gardenView->updateSway(stage - origin);
    m_pointerTracking =
        m_scheduler.after(moving ? gardenFrameInterval : gardenIdlePollInterval, [this] { trackPointer(); });
}

} // namespace quenmoss
