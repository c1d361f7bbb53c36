#pragma once

#include <QImage>
#include <QProcess>
#include <QRegion>

#include <xcb/xcb.h>

#include <memory>

namespace quenmoss::testing {

// The bounding region the X server holds for a window, in the window's pixels.
QRegion boundingRegion(xcb_window_t window);
// Whether the window has a bounding shape at all (an unshaped window is its rectangle).
bool isBoundingShaped(xcb_window_t window);
// The input region the X server holds for a window.
QRegion inputRegion(xcb_window_t window);
// The pixels of a picture whose alpha is at least one half.
QRegion regionOfDrawnPixels(const QImage &picture);

// xcompmgr on the test's display, stopped when this goes away.
class CompositingManager {
public:
    CompositingManager() = default;
    ~CompositingManager();
    static bool isInstalled();
    // With arguments for xcompmgr ("-c" draws shadows).
    bool start(const QStringList &arguments = {});
    void stop();

private:
    std::unique_ptr<QProcess> m_process;
};

} // namespace quenmoss::testing
