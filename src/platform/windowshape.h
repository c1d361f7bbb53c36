#pragma once

#include <QImage>

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

namespace quenmoss {

// The bounding region of one X window (X Shape extension), kept equal to the pixels of a
// picture whose alpha is at least one half. Without a compositing manager X shows the
// clear pixels of a translucent window as black; cut away, they show what lies below.
// The input region is never touched.
//
// The region travels as a one-bit mask pixmap: its size is bounded by the window's, however
// ragged the picture, and only the rows that changed since the last picture are sent.
class WindowShape {
public:
    WindowShape() = default;
    ~WindowShape();
    WindowShape(const WindowShape &) = delete;
    WindowShape &operator=(const WindowShape &) = delete;

    // Whether the X server can shape windows.
    static bool isAvailable();

    void setWindow(xcb_window_t window);
    xcb_window_t window() const { return m_window; }

    // The window shows exactly the pixels of `picture` (its top left at the window's) with
    // alpha >= 128; pixels of a window larger than the picture are cut away.
    void shapeTo(const QImage &picture, QSize windowPixels);
    // The window shows nothing (before it has drawn its first picture).
    void shapeToNothing();
    // The window is a plain rectangle again.
    void clear();

    enum class State { unshaped, nothing, picture };
    State state() const { return m_state; }

private:
    void releaseMask();

    xcb_window_t m_window = XCB_WINDOW_NONE;
    xcb_pixmap_t m_mask = XCB_PIXMAP_NONE;
    xcb_gcontext_t m_gc = 0;
    QSize m_maskSize;
    std::vector<uint8_t> m_bits; // what the mask pixmap holds now
    State m_state = State::unshaped;
};

} // namespace quenmoss
