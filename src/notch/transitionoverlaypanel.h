#pragma once

#include "base/scheduler.h"
#include "platform/panel.h"

namespace quenmoss {

class TransitionOverlayView;

// A click-through overlay at the screen-saver level that is created and hidden but never
// shown; hiding it still stops any animation it might be running.
class TransitionOverlayPanel : public Panel {
    Q_OBJECT
public:
    TransitionOverlayPanel();
    ~TransitionOverlayPanel() override;

    TransitionOverlayView *overlayView() const { return m_overlayView; }
    int animationGeneration() const { return m_animationGeneration; }
    bool hasAnimationTask() const { return m_animationTask.isPending(); }

    // Raises the generation, cancels the running animation and orders the panel out;
    // ordering the panel out through a Panel pointer does the same.
    void orderOut() override;
    // Shadows QWidget::hide() so the overlay's own name for ordering out stops it too.
    void hide() { orderOut(); }

private:
    TransitionOverlayView *m_overlayView;
    ScheduledWork m_animationTask;
    int m_animationGeneration = 0;
};

} // namespace quenmoss
