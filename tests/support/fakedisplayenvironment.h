#pragma once

#include "platform/displayenvironment.h"

#include <QHash>

namespace quenmoss::testing {

// A display environment whose screens and windows a test sets directly.
class FakeDisplayEnvironment : public DisplayEnvironment {
public:
    QList<ScreenInfo> screenList;
    // Index into screenList; -1 for no main screen.
    int mainScreenIndex = 0;
    // display number -> the display it mirrors
    QHash<uint32_t, uint32_t> mirrors;
    std::optional<int32_t> frontmost;
    std::optional<QList<WindowInfo>> windows = QList<WindowInfo>{};

    mutable int windowListQueries = 0;
    mutable int frontmostQueries = 0;

    QList<ScreenInfo> screens() const override { return screenList; }
    std::optional<ScreenInfo> mainScreen() const override;
    uint32_t mirroredDisplay(uint32_t displayNumber) const override { return mirrors.value(displayNumber, 0); }
    std::optional<int32_t> frontmostProcess() const override;
    std::optional<QList<WindowInfo>> onScreenWindows() const override;

    // A screen with its frame at (x, y), visible frame equal to the frame.
    static ScreenInfo plainScreen(uint32_t number, double width, double height, double x = 0, double y = 0);
    // The same screen with a notch of the given size centred on its top edge.
    static ScreenInfo notchedScreen(uint32_t number, double width, double height, double notchWidth,
                                    double notchHeight, double x = 0, double y = 0);
};

} // namespace quenmoss::testing
