#pragma once

#include "base/clock.h"
#include "base/scheduler.h"
#include "notch/notchgeometry.h"
#include "notch/notchlayoutsnapshot.h"
#include "platform/panel.h"

#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace quenmoss {

class LiquidBitmapView;
class LiquidRenderer;
class NotchRenderContainerView;

// The transparent, click-through panel over the render rectangle under the notch that
// shows the liquid. Ordered out by its owner when the stage hides.
class NotchRenderPanel : public Panel {
    Q_OBJECT
public:
    static constexpr const char *crossfadeKey = "visibleTaskCrossfade";
    static constexpr double crossfadeFrom = 0.35;
    static constexpr double crossfadeSeconds = 0.18;

    explicit NotchRenderPanel(const Clock &clock = SystemClock::shared(), Scheduler &scheduler = QtScheduler::shared());
    // With a given renderer, or none (a machine without OpenGL).
    NotchRenderPanel(std::unique_ptr<LiquidRenderer> renderer, const Clock &clock, Scheduler &scheduler);
    ~NotchRenderPanel() override;

    LiquidBitmapView *renderView() const { return m_renderView; }
    NotchRenderContainerView *renderContainer() const { return m_renderContainer; }
    const std::vector<QUuid> &visibleTaskIDs() const { return m_visibleTaskIDs; }

    // Places the panel over the render rectangle, orders it front and draws the current
    // frame on the next turn of the main loop.
    void show(const NotchGeometry &geometry);
    void apply(const NotchLayoutSnapshot &layout, const std::optional<QUuid> &hoveredTaskID);

protected:
    void resizeEvent(QResizeEvent *event) override;
    double pictureOpacity() const override;

private:
    Scheduler &m_scheduler;
    LiquidBitmapView *m_renderView;
    NotchRenderContainerView *m_renderContainer;
    std::vector<QUuid> m_visibleTaskIDs;
};

} // namespace quenmoss
