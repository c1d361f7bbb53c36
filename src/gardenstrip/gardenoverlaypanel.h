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

    // Follows the pointer and lets the grass lean away from it: every frame while some
    // cell moves; otherwise ten times a second, or, where the pointer location tells its
    // motion, within a tenth of a second of a told motion and once a second besides (a
    // pointer moved by means that tell nothing, such as absolute XTEST motion, is then
    // polled ten times a second until it rests). While already tracking it only looks at
    // the pointer once more.
    void startPointerTracking();
    // Stops following and stands every cell upright at once.
    void stopPointerTracking();
    bool isTrackingPointer() const { return m_tracking; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void trackPointer();
    void pointerMoved();
    void schedule(double seconds, bool check);

    Scheduler &m_scheduler;
    PointerLocation &m_pointer;
    GardenCanvasView *m_gardenView;
    ScheduledWork m_pointerTracking;
    bool m_tracking = false;
    // The pointer as last read, and whether it may have moved since.
    QPointF m_lastPointer;
    bool m_pointerMayHaveMoved = true;
    bool m_pointerRead = false;
    bool m_watching = false;
    bool m_pendingIsCheck = false;
    int m_untoldPolls = 0; // polls left at the fast rate after a motion nobody told
};

} // namespace quenmoss
