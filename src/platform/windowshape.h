#pragma once

#include <QImage>
#include <QRect>

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

namespace quenmoss {

// The bounding region of one X window (X Shape extension), kept equal to the pixels of a
// picture whose alpha reaches a threshold (one half unless told otherwise). Without a
// compositing manager X shows the clear pixels of a translucent window as black; cut away,
// they show what lies below.
//
// A new picture reaches the region in two steps around the moment its pixels go to the
// server: prepare() cuts away, before, what the new picture no longer draws, and commit()
// adds, after, what it newly draws. In between the window shows only pixels that both
// pictures draw, so no frame ever shows a cleared pixel (black) or a stale one. Only the
// rows that changed travel, as rectangles: the server's work follows what moved, not the
// window's size. The input region is never touched.
class WindowShape {
public:
    WindowShape() = default;
    ~WindowShape() = default;
    WindowShape(const WindowShape &) = delete;
    WindowShape &operator=(const WindowShape &) = delete;

    // Whether the X server can shape windows.
    static bool isAvailable();
    // Shape requests sent by every WindowShape so far (tests and benchmarks read it).
    static uint64_t requestCount();

    void setWindow(xcb_window_t window);
    xcb_window_t window() const { return m_window; }

    // The least alpha (0 to 255) a pixel needs to be shown; 128 unless set.
    void setAlphaThreshold(int alpha) { m_threshold = alpha; }
    int alphaThreshold() const { return m_threshold; }

    // Reads rows firstRow to lastRow of the new picture (its top left at the window's; the
    // other rows are as before) and cuts away what it no longer draws. The server shows the
    // kept pixels as they are, without blending; those that are partly transparent are
    // turned from premultiplied to their own colour in `picture`, so they do not show
    // darkened towards black. A window larger than the picture shows nothing beyond it.
    void prepare(QImage &picture, QSize windowPixels, int firstRow, int lastRow);
    void prepare(QImage &picture, QSize windowPixels) { prepare(picture, windowPixels, 0, windowPixels.height() - 1); }
    // After the picture's pixels went to the server: shows what it draws.
    void commit();
    bool hasPendingCommit() const { return m_pending; }
    // Both steps at once, for a picture that is already on the server.
    void shapeTo(QImage picture, QSize windowPixels);

    // The window shows nothing (before it has drawn its first picture).
    void shapeToNothing();
    // The window is a plain rectangle again.
    void clear();

    enum class State { unshaped, nothing, picture };
    State state() const { return m_state; }

    // The last request that showed more of the window: X reports the newly shown part as
    // exposed, with the sequence number of that request. Empty before any.
    struct Growth {
        unsigned int sequence = 0;
        QRect bounds; // in the window's pixels
    };
    const Growth &lastGrowth() const { return m_growth; }

private:
    struct Run {
        int start;
        int end; // one past the last pixel
        bool operator==(const Run &) const = default;
    };
    using Row = std::vector<Run>;

    Row scanRow(QImage &picture, int y, int width) const;
    unsigned int send(uint8_t operation, const std::vector<xcb_rectangle_t> &rectangles);
    void noteGrowth(unsigned int sequence, const std::vector<xcb_rectangle_t> &rectangles);

    xcb_window_t m_window = XCB_WINDOW_NONE;
    int m_threshold = 128;
    State m_state = State::unshaped;
    QSize m_size;              // the window's pixels that m_rows describe
    std::vector<Row> m_rows;   // what the server shows now, one list of runs per row
    std::vector<Row> m_next;   // the prepared picture's rows
    int m_firstChanged = -1;   // the prepared rows that differ from m_rows
    int m_lastChanged = -1;
    bool m_pending = false;
    Growth m_growth;
};

} // namespace quenmoss
