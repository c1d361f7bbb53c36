#pragma once

#include "notch/notchgeometry.h"
#include "notch/notchvisibilityreason.h"
#include "platform/displayenvironment.h"

#include <optional>

namespace quenmoss {

struct ScreenProbe {
    int screenCount = 0;
    bool hasNotch = false;
    bool isMirrored = false;

    bool operator==(const ScreenProbe &) const = default;
};

struct DisplayEvaluation {
    NotchVisibilityReason reason = NotchVisibilityReason::unsupportedNoNotch;
    // Only for `visible`.
    std::optional<NotchGeometry> geometry;

    bool operator==(const DisplayEvaluation &) const = default;
};

// Decides whether the notch stage may be shown and where the notch is. Reads the
// environment afresh on every call and keeps nothing. Main thread only.
class DisplayPolicy {
public:
    // Full-screen windows may differ from the screen by this many points.
    static constexpr double fullScreenTolerance = 2.0;

    explicit DisplayPolicy(const DisplayEnvironment &environment) : m_environment(environment) {}

    static std::optional<NotchGeometry> notchGeometry(const ScreenInfo &screen);
    ScreenProbe probeScreens() const;
    bool isFrontmostAppFullScreen() const;
    static bool windowCoversScreen(const WindowInfo &window, int32_t processID, const ScreenInfo &screen);

    // The full-screen test runs only when `hideInFullscreen` is on.
    DisplayEvaluation evaluate(bool hideInFullscreen) const;

private:
    ScreenProbe probeScreens(const QList<ScreenInfo> &screens) const;

    const DisplayEnvironment &m_environment;
};

} // namespace quenmoss
