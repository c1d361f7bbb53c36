/*
 * Implements the fake display environment's queries and two screen builders. `mainScreen`
 * range-checks the index that tests set, and the process and window queries count each call so a
 * test can see how often it was asked. `plainScreen` builds a frame, and `notchedScreen` adds two
 * equal strips on either side of a centred notch.
 */
#include "support/fakedisplayenvironment.h"

namespace quenmoss::testing {

std::optional<ScreenInfo> FakeDisplayEnvironment::mainScreen() const
{
    // Gives nothing when the index is -1 or past the end.
    if (mainScreenIndex < 0 || mainScreenIndex >= screenList.size())
        return std::nullopt;
    return screenList[mainScreenIndex];
}

std::optional<int32_t> FakeDisplayEnvironment::frontmostProcess() const
{
    // The counters are mutable, so a call through a const reference still counts.
    ++frontmostQueries;
    return frontmost;
}

std::optional<QList<WindowInfo>> FakeDisplayEnvironment::onScreenWindows() const
{
    ++windowListQueries;
    return windows;
}

ScreenInfo FakeDisplayEnvironment::plainScreen(uint32_t number, double width, double height, double x, double y)
{
    ScreenInfo screen;
    screen.frame = QRectF(x, y, width, height);
    screen.visibleFrame = screen.frame;
    screen.displayNumber = number;
    return screen;
}

ScreenInfo FakeDisplayEnvironment::notchedScreen(uint32_t number, double width, double height, double notchWidth,
                                                 double notchHeight, double x, double y)
{
    ScreenInfo screen = plainScreen(number, width, height, x, y);
    // With width 1512, height 982 and a 200x32 notch at the origin, `side` is 656 and `top` is
    // 950, giving the areas (0, 950, 656, 32) and (856, 950, 656, 32).
    const double side = (width - notchWidth) / 2.0;
    const double top = y + height - notchHeight;
    screen.topLeftArea = QRectF(x, top, side, notchHeight);
    screen.topRightArea = QRectF(x + width - side, top, side, notchHeight);
    screen.topInset = notchHeight;
    return screen;
}

} // namespace quenmoss::testing
