/*
 * Owns the window coordinator and the virtual notch panel. It wraps the coordinator's
 * display-state callback so that the panel is placed on every evaluation, before any callback the
 * environment set.
 */
#include "app/windowcoordinatorstage.h"

#include "platform/virtualnotchpanel.h"

namespace quenmoss {

WindowCoordinatorStage::WindowCoordinatorStage(WindowCoordinatorDependencies dependencies)
    : m_coordinator(std::make_unique<WindowCoordinator>(std::move(dependencies))),
      m_notchPanel(std::make_unique<VirtualNotchPanel>())
{
    // Installing an empty callback at construction means placeNotch runs even if the environment
    // never sets one.
    setOnDisplayStateChange({});
}

WindowCoordinatorStage::~WindowCoordinatorStage()
{
    // The callbacks are cleared first, so nothing they capture is called while the coordinator is
    // torn down. The explicit reset frees the coordinator before the panel; by member order the
    // panel would otherwise be destroyed first.
    m_coordinator->onDisplayStateChange = {};
    m_coordinator->onTransitionStateChange = {};
    m_coordinator->onProtectedTaskIDsChange = {};
    m_coordinator->onCompleteTask = {};
    m_coordinator.reset();
}

void WindowCoordinatorStage::setOnDisplayStateChange(DisplayStateCallback callback)
{
    // The virtual notch follows every evaluation, before the environment hears of it.
    m_coordinator->onDisplayStateChange = [this, callback = std::move(callback)](NotchVisibilityReason reason,
                                                                                std::optional<NotchGeometry> geometry) {
        placeNotch(reason, geometry);
        if (callback)
            callback(reason, geometry);
    };
}

void WindowCoordinatorStage::placeNotch(NotchVisibilityReason reason, const std::optional<NotchGeometry> &geometry)
{
    // The panel shows only for a visible reason with a non-empty notch frame. Any other reason, a
    // missing geometry or an empty frame hides it.
    if (reason == NotchVisibilityReason::visible && geometry && !geometry->notchFrame.isEmpty()) {
        m_notchPanel->setStageFrame(geometry->notchFrame);
        m_notchPanel->orderFront();
    } else {
        m_notchPanel->orderOut();
    }
}

} // namespace quenmoss
