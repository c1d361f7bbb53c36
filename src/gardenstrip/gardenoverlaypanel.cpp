#include "gardenstrip/gardenoverlaypanel.h"

#include "gardenstrip/gardencanvasview.h"
#include "gardenstrip/gardenstripgeometry.h"
#include "platform/windowlevel.h"

#include <QPointer>
#include <QResizeEvent>

namespace quenmoss {

namespace {

// With the pointer's motion told, a still pointer is looked at once a second only, for
// motion that tells nothing; such motion is then polled at the slow rate for two seconds
// after it was last seen.
constexpr double gardenMotionCheckInterval = 1.0;
constexpr int gardenUntoldMotionPolls = 20;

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

void GardenOverlayPanel::resizeEvent(QResizeEvent *event)
{
    Panel::resizeEvent(event);
    m_gardenView->setGeometry(rect());
}

GardenOverlayPanel::~GardenOverlayPanel()
{
    if (m_tracking)
        m_pointer.stopWatchingMotion();
}

void GardenOverlayPanel::startPointerTracking()
{
    // A strip placed anew looks at the pointer again even when it did not move.
    m_pointerMayHaveMoved = true;
    m_tracking = true;
    if (m_pointerTracking.isPending() && !m_pendingIsCheck)
        return;
    // The first round runs on the next turn of the main loop, like every later one.
    schedule(0, false);
}

void GardenOverlayPanel::stopPointerTracking()
{
    m_tracking = false;
    m_pointerRead = false;
    m_untoldPolls = 0;
    m_pointerTracking.cancel();
    m_pointer.stopWatchingMotion();
    m_gardenView->resetSway();
}

void GardenOverlayPanel::schedule(double seconds, bool check)
{
    m_pendingIsCheck = check;
    m_pointerTracking = m_scheduler.after(seconds, [this] { trackPointer(); });
}

void GardenOverlayPanel::trackPointer()
{
    const bool wasCheck = m_pendingIsCheck;
    m_pendingIsCheck = false;
    // Reading the pointer is a round trip to the window system: during the sway's frames
    // a pointer that told no motion is where it was. Watching is set up before reading,
    // so a motion right after the read is not missed.
    const bool frameRound =
        !wasCheck && m_watching && m_pointerRead && !m_pointerMayHaveMoved && m_untoldPolls == 0;
    bool untoldMotion = false;
    if (!frameRound) {
        const bool told = m_pointerMayHaveMoved;
        QPointer<GardenOverlayPanel> self(this);
        m_watching = m_pointer.watchNextMotion([self] {
            if (self)
                self->pointerMoved();
        });
        const QPointF position = m_pointer.stagePosition();
        untoldMotion = m_watching && m_pointerRead && !told && position != m_lastPointer;
        m_lastPointer = position;
        m_pointerRead = true;
        m_pointerMayHaveMoved = false;
    }
    // The canvas fills the panel, so the panel's y-up coordinates are the canvas's.
    const QPointF origin(stageFrame().x(), stageFrame().y()); // bottom left in stage coordinates
    const bool moving = m_gardenView->updateSway(m_lastPointer - origin);
    if (untoldMotion)
        m_untoldPolls = gardenUntoldMotionPolls;
    else if (!moving && m_untoldPolls > 0)
        --m_untoldPolls;
    if (moving)
        schedule(gardenFrameInterval, false);
    else if (!m_watching || m_untoldPolls > 0)
        schedule(gardenIdlePollInterval, false);
    else
        schedule(gardenMotionCheckInterval, true);
}

void GardenOverlayPanel::pointerMoved()
{
    m_pointerMayHaveMoved = true;
    if (!m_tracking || (m_pointerTracking.isPending() && !m_pendingIsCheck))
        return;
    // Within the slow poll's interval, as polling would have seen it; a pointer still on
    // the move is then read once per interval.
    schedule(gardenIdlePollInterval, false);
}

} // namespace quenmoss
