/*
 * Builds the click-through overlay panel at the screen-saver level with its view filling it.
 * Ordering it out also raises the animation generation and cancels the scheduled animation task.
 */
#include "notch/transitionoverlaypanel.h"

#include "notch/transitionoverlayview.h"
#include "platform/windowlevel.h"

#include <QVBoxLayout>

namespace quenmoss {

TransitionOverlayPanel::TransitionOverlayPanel()
    : Panel(PanelStyle{.level = WindowLevel::screenSaver, .ignoresMouseEvents = true, .canBecomeKey = false,
                       .inputOnly = false}),
      m_overlayView(new TransitionOverlayView(this))
{
    setObjectName(QStringLiteral("notch.transition"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_overlayView);
}

TransitionOverlayPanel::~TransitionOverlayPanel() = default;

void TransitionOverlayPanel::orderOut()
{
    ++m_animationGeneration;
    m_animationTask.cancel();
    Panel::orderOut();
}

} // namespace quenmoss
