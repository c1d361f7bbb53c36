/*
 * Decides whether the notch stage may show and where the notch lies, from what the environment
 * reports about screens, windows and the frontmost process. notchGeometry derives a notch from one
 * screen's top inset and the two top areas beside it. probeScreens sums up the screen count, notch
 * presence and mirroring. evaluate reads the screen list once, applies its checks in a fixed order
 * of priority and attaches geometry only when the result is visible.
 */
#include "notch/displaypolicy.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace quenmoss {

namespace {

// Passes when no application instance exists yet; otherwise the caller must be on the
// application's thread.
void assertMainThread()
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
}

} // namespace

std::optional<NotchGeometry> DisplayPolicy::notchGeometry(const ScreenInfo &screen)
{
    // A screen lacking a display number or either top area has no notch.
    if (!screen.displayNumber || !screen.topLeftArea || !screen.topRightArea)
        return std::nullopt;
    const double top = screen.topInset;
    // Written as !(top > 0) so that NaN is rejected along with zero and negative insets.
    if (!(top > 0))
        return std::nullopt;
    const QRectF frame = screen.frame;
    // The notch is what the two top areas leave of the screen's width: a 1512-point screen with
    // 660-point areas on each side gives 192.
    const double width = frame.width() - screen.topLeftArea->width() - screen.topRightArea->width();
    if (!(width > 0))
        return std::nullopt;
    NotchGeometry geometry;
    geometry.screenID = *screen.displayNumber;
    // Centred on the screen whatever the exact edges of the two areas are.
    geometry.notchFrame = QRectF(frame.center().x() - width / 2.0, frame.y() + frame.height() - top, width, top);
    const QRectF notch = geometry.notchFrame;
    // Inset 2 points on the left and 1 on the right, and 25 points taller toward lower y while
    // keeping the notch's high edge: notch (660, 950, 192, 32) gives (662, 925, 189, 57).
    geometry.renderFrame = QRectF(notch.x() + 2.0, notch.y() - 25.0, notch.width() - 3.0, notch.height() + 25.0);
    return geometry;
}

ScreenProbe DisplayPolicy::probeScreens() const
{
    assertMainThread();
    // Reads the environment's current screen list on every call.
    return probeScreens(m_environment.screens());
}

ScreenProbe DisplayPolicy::probeScreens(const QList<ScreenInfo> &screens) const
{
    ScreenProbe probe;
    probe.screenCount = static_cast<int>(screens.size());
    // An empty screen list gives a count of 0 and no notch.
    probe.hasNotch =
        std::ranges::any_of(screens, [](const ScreenInfo &screen) { return notchGeometry(screen).has_value(); });
    probe.isMirrored = std::ranges::any_of(screens, [this](const ScreenInfo &screen) {
        // Screens without a display number never count as mirrored.
        return screen.displayNumber && m_environment.mirroredDisplay(*screen.displayNumber) != 0;
    });
    return probe;
}

bool DisplayPolicy::windowCoversScreen(const WindowInfo &window, int32_t processID, const ScreenInfo &screen)
{
    // Only a known size on layer 0, owned by the given process, qualifies; any missing field
    // rejects the window.
    if (!window.ownerProcess || *window.ownerProcess != processID)
        return false;
    if (!window.layer || *window.layer != 0)
        return false;
    if (!window.size)
        return false;
    // Each side is checked on its own against the tolerance: on a 1512×982 screen a 1510×980
    // window covers it, a 1509-wide one does not.
    return std::abs(window.size->width() - screen.frame.width()) <= fullScreenTolerance
        && std::abs(window.size->height() - screen.frame.height()) <= fullScreenTolerance;
}

bool DisplayPolicy::isFrontmostAppFullScreen() const
{
    assertMainThread();
    // If any of the three reads fails, the app is treated as not full screen, so the stage stays
    // up.
    const std::optional<int32_t> process = m_environment.frontmostProcess();
    if (!process)
        return false;
    const std::optional<ScreenInfo> screen = m_environment.mainScreen();
    if (!screen)
        return false;
    const std::optional<QList<WindowInfo>> windows = m_environment.onScreenWindows();
    if (!windows)
        return false;
    for (const WindowInfo &window : *windows) {
        if (windowCoversScreen(window, *process, *screen))
            return true;
    }
    return false;
}

DisplayEvaluation DisplayPolicy::evaluate(bool hideInFullscreen) const
{
    assertMainThread();
    // Read once, so the decision and the geometry describe the same screens.
    const QList<ScreenInfo> screens = m_environment.screens();
    const ScreenProbe probe = probeScreens(screens);
    // Asked before any decision, so the window list is read whenever the preference is on.
    const bool fullScreen = hideInFullscreen && isFrontmostAppFullScreen();

    DisplayEvaluation evaluation;
    // The order sets priority: a mirrored screen reports mirroredDisplay even when it has one
    // screen or a full-screen app, and fullScreen is consulted last.
    if (!probe.hasNotch)
        evaluation.reason = NotchVisibilityReason::unsupportedNoNotch;
    else if (probe.isMirrored)
        evaluation.reason = NotchVisibilityReason::mirroredDisplay;
    else if (probe.screenCount != 1)
        evaluation.reason = NotchVisibilityReason::multipleDisplays;
    else if (fullScreen)
        evaluation.reason = NotchVisibilityReason::hiddenByFullscreenPreference;
    else
        evaluation.reason = NotchVisibilityReason::visible;

    if (evaluation.reason == NotchVisibilityReason::visible) {
        // When visible there is exactly one screen and it has a notch, so this loop finds that
        // screen's geometry.
        for (const ScreenInfo &screen : screens) {
            if (auto geometry = notchGeometry(screen)) {
                evaluation.geometry = geometry;
                break;
            }
        }
    }
    return evaluation;
}

} // namespace quenmoss
