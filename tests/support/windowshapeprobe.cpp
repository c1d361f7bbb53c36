/*
 * Reads a window's bounding and input shapes from the X server through the shape extension, and
 * turns a rendered picture into the region of its mostly opaque pixels so a test can compare the
 * two. Both shape readers share rectangles(), one blocking request on the connection from
 * x11::connection(). CompositingManager runs xcompmgr as a child process until stop() or its
 * destructor ends it.
 */
#include "support/windowshapeprobe.h"

#include "platform/x11connection.h"

#include <QStandardPaths>

#include <xcb/shape.h>

#include <cstdlib>

namespace quenmoss::testing {

namespace {

QRegion rectangles(xcb_window_t window, xcb_shape_kind_t kind)
{
    xcb_connection_t *c = x11::connection();
    // Request and reply in one blocking round trip; with a null error pointer a failed request
    // yields a null reply, and then an empty region.
    xcb_shape_get_rectangles_reply_t *reply =
        xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, window, kind), nullptr);
    QRegion region;
    if (!reply)
        return region;
    const xcb_rectangle_t *rects = xcb_shape_get_rectangles_rectangles(reply);
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
        region += QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    // xcb allocates replies with malloc and leaves freeing them to the caller.
    std::free(reply);
    return region;
}

} // namespace

QRegion boundingRegion(xcb_window_t window)
{
    return rectangles(window, XCB_SHAPE_SK_BOUNDING);
}

QRegion inputRegion(xcb_window_t window)
{
    return rectangles(window, XCB_SHAPE_SK_INPUT);
}

bool isBoundingShaped(xcb_window_t window)
{
    xcb_connection_t *c = x11::connection();
    xcb_shape_query_extents_reply_t *reply =
        xcb_shape_query_extents_reply(c, xcb_shape_query_extents(c, window), nullptr);
    // No reply counts as not shaped.
    const bool shaped = reply && reply->bounding_shaped;
    std::free(reply);
    return shaped;
}

QRegion regionOfDrawnPixels(const QImage &picture)
{
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    QRegion region;
    for (int y = 0; y < argb.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        int x = 0;
        while (x < argb.width()) {
            // Alpha 0 to 127 counts as undrawn, 128 to 255 as drawn.
            if (qAlpha(row[x]) < 128) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < argb.width() && qAlpha(row[x]) >= 128)
                ++x;
            // Each run of drawn pixels becomes a one-pixel-high rectangle: alphas 0, 200, 255, 10
            // in row 3 give QRect(1, 3, 2, 1).
            region += QRect(start, y, x - start, 1);
        }
    }
    return region;
}

CompositingManager::~CompositingManager()
{
    stop();
}

bool CompositingManager::isInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty();
}

bool CompositingManager::start(const QStringList &arguments)
{
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(QStringLiteral("xcompmgr"), arguments);
    return m_process->waitForStarted(5000);
}

void CompositingManager::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        // SIGTERM first; SIGKILL only if the process has not exited within five seconds.
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
}

} // namespace quenmoss::testing
