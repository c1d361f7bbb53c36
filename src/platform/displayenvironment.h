#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <optional>

namespace quenmoss {

// One connected screen as the display policy sees it; rectangles in stage coordinates.
struct ScreenInfo {
    QRectF frame;
    QRectF visibleFrame;
    double scale = 1.0;
    // The screen's display number; absent when the platform gives it none.
    std::optional<uint32_t> displayNumber;
    // The strips left and right of a notch along the top edge; both absent without one.
    std::optional<QRectF> topLeftArea;
    std::optional<QRectF> topRightArea;
    // How far the notch reaches down from the top edge; 0 without one.
    double topInset = 0.0;

    bool operator==(const ScreenInfo &) const = default;
};

// One entry of the on-screen window list; a field the platform could not read is absent.
struct WindowInfo {
    std::optional<int32_t> ownerProcess;
    // 0 is an ordinary application window; panels, docks and overlays sit elsewhere.
    std::optional<int> layer;
    // In points.
    std::optional<QSizeF> size;

    bool operator==(const WindowInfo &) const = default;
};

// What the display policy reads about screens and windows, asked afresh on every call.
class DisplayEnvironment {
public:
    virtual ~DisplayEnvironment() = default;

    // In the platform's order, the primary screen first.
    virtual QList<ScreenInfo> screens() const = 0;
    // The screen that holds the active window (the primary screen when none does).
    virtual std::optional<ScreenInfo> mainScreen() const = 0;
    // The display number that the given display mirrors or is mirrored with; 0 for none.
    virtual uint32_t mirroredDisplay(uint32_t displayNumber) const = 0;
    // The process that owns the active window.
    virtual std::optional<int32_t> frontmostProcess() const = 0;
    // Front to back; absent when the platform has no window list to give.
    virtual std::optional<QList<WindowInfo>> onScreenWindows() const = 0;
};

} // namespace quenmoss
