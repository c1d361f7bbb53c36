#pragma once

#include "base/scheduler.h"
#include "platform/panel.h"
#include "platform/pointerlocation.h"

namespace quenmoss {

class GardenCanvasView;

// The strip along the bottom edge of the notched screen. It never takes clicks, focus or
// activation, sits one level above the Dock (below the drops and the overlays) and is
// placed, shown and hidden by the window coordinator.
class GardenOverlayPanel : public Panel {
    Q_OBJECT
public:
    explicit GardenOverlayPanel(Scheduler &scheduler = QtScheduler::shared(),
                                PointerLocation &pointer = PointerLocation::system());
    ~GardenOverlayPanel() override;

    GardenCanvasView *gardenView() const { return m_gardenView; }

    // Polls the pointer and lets the grass lean away from it: every frame while some
    // cell moves, ten times a second otherwise. Does nothing while already tracking.
    void startPointerTracking();
    // Stops polling and stands every cell upright at once.
    void stopPointerTracking();
    bool isTrackingPointer() const { return m_pointerTracking.isPending(); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void trackPointer();

    Scheduler &m_scheduler;
    PointerLocation &m_pointer;
    GardenCanvasView *m_gardenView;
    ScheduledWork m_pointerTracking;
};

} // namespace quenmoss
