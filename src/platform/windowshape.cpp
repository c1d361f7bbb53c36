/*
 * Keeps an X window's bounding shape equal to the pixels of a picture whose alpha reaches a
 * threshold, using the SHAPE extension. Each row is a sorted list of pixel runs, and m_rows holds
 * the runs the server was last sent. prepare() scans the new picture and at once cuts away the
 * pixels that disappear; commit() later adds the pixels that appear, so between the two calls the
 * shape holds only pixels that both pictures show. Rows with repeated runs are merged into taller
 * rectangles before each request. clear() gives back the plain rectangle, and shapeToNothing()
 * gives an empty shape.
 */
#include "platform/windowshape.h"

#include "platform/x11connection.h"

#include <xcb/shape.h>

#include <algorithm>
#include <atomic>

namespace quenmoss {

namespace {

// Counts shape requests from every instance; read through requestCount().
std::atomic<uint64_t> sentRequests{0};

// The pixels of `a` that are not in `b`; both sorted and apart.
template <typename Row> Row difference(const Row &a, const Row &b)
{
    // j only moves forward because both lists are sorted; for each run of a, the gaps between the
    // b runs overlapping it are emitted. Example: a = [0,10), b = [3,5),[7,12) gives [0,3) and
    // [5,7); the second b run reaches past 10, so nothing is left after it.
    Row out;
    size_t j = 0;
    for (auto run : a) {
        while (j < b.size() && b[j].end <= run.start)
            ++j;
        size_t k = j;
        while (k < b.size() && b[k].start < run.end) {
            if (b[k].start > run.start)
                out.push_back({run.start, b[k].start});
            run.start = std::max(run.start, b[k].end);
            if (run.start >= run.end)
                break;
            ++k;
        }
        if (run.start < run.end)
            out.push_back(run);
    }
    return out;
}

// Each step emits the overlap of the two current runs and drops whichever ends first. Example: a =
// [0,6), b = [2,4),[5,9) gives [2,4) and [5,6).
template <typename Row> Row intersection(const Row &a, const Row &b)
{
    Row out;
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const int start = std::max(a[i].start, b[j].start);
        const int end = std::min(a[i].end, b[j].end);
        if (start < end)
            out.push_back({start, end});
        if (a[i].end < b[j].end)
            ++i;
        else
            ++j;
    }
    return out;
}

// Rectangles of rows given top to bottom; neighbouring rows with the same runs become one
// taller rectangle per run.
class RectangleList {
public:
    template <typename Row> void addRow(int y, const Row &row)
    {
        if (row.empty())
            return;
        // A row continues the previous one only when it is the very next y and its runs match, by
        // start and width, the rectangles added for that row; those rectangles then grow one pixel
        // taller. Example: rows 4 and 5 both [2,8) give one rectangle at (2,4), 6 wide and 2 high.
        // An empty row returns before m_lastY moves, so the next row cannot join across the gap.
        const bool continues = m_lastY == y - 1 && m_lastCount == row.size()
            && std::equal(row.begin(), row.end(), rectangles.end() - long(m_lastCount),
                          [](const auto &run, const xcb_rectangle_t &r) {
                              return run.start == r.x && run.end - run.start == r.width;
                          });
        if (continues) {
            for (auto it = rectangles.end() - long(m_lastCount); it != rectangles.end(); ++it)
                ++it->height;
        } else {
            for (const auto &run : row)
                rectangles.push_back(xcb_rectangle_t{int16_t(run.start), int16_t(y), uint16_t(run.end - run.start), 1});
            m_lastCount = row.size();
        }
        m_lastY = y;
    }
    std::vector<xcb_rectangle_t> rectangles;

private:
    // Starts below any row index, so the first row added never counts as a continuation.
    int m_lastY = -2;
    size_t m_lastCount = 0;
};

} // namespace

bool WindowShape::isAvailable()
{
    xcb_connection_t *c = x11::connection();
    if (!c)
        return false;
    const xcb_query_extension_reply_t *shape = xcb_get_extension_data(c, &xcb_shape_id);
    return shape && shape->present;
}

uint64_t WindowShape::requestCount()
{
    return sentRequests.load();
}

void WindowShape::setWindow(xcb_window_t window)
{
    // The same window keeps its known shape; a different one starts unshaped with nothing pending.
    if (window == m_window)
        return;
    m_window = window;
    m_state = State::unshaped;
    m_size = QSize();
    m_rows.clear();
    m_next.clear();
    m_pending = false;
}

unsigned int WindowShape::send(uint8_t operation, const std::vector<xcb_rectangle_t> &rectangles)
{
    xcb_connection_t *c = x11::connection();
    // Every request covers the bounding region at offset 0,0; the returned sequence number is what
    // noteGrowth() stores.
    const xcb_void_cookie_t cookie =
        xcb_shape_rectangles(c, operation, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, m_window, 0, 0,
                             uint32_t(rectangles.size()), rectangles.data());
    ++sentRequests;
    return cookie.sequence;
}

void WindowShape::noteGrowth(unsigned int sequence, const std::vector<xcb_rectangle_t> &rectangles)
{
    // An empty list leaves a null rectangle as the bounds.
    QRect bounds;
    for (const xcb_rectangle_t &r : rectangles)
        bounds |= QRect(r.x, r.y, r.width, r.height);
    m_growth = Growth{sequence, bounds};
}

WindowShape::Row WindowShape::scanRow(QImage &picture, int y, int width) const
{
    Row row;
    // Rows below the picture give an empty row, so the window shows nothing there.
    if (y >= picture.height())
        return row;
    // Clamped so that a fully transparent pixel is never part of the shape and a threshold above
    // 255 still admits opaque pixels.
    const int threshold = std::clamp(m_threshold, 1, 255);
    const bool premultiplied = picture.format() == QImage::Format_ARGB32_Premultiplied;
    // Writing into a picture that is shared would copy it first; only the caller's own is
    // turned into shown colours.
    const bool writable = premultiplied && picture.isDetached();
    const auto *pixels = reinterpret_cast<const uint32_t *>(picture.constScanLine(y));
    uint32_t *out = writable ? reinterpret_cast<uint32_t *>(picture.scanLine(y)) : nullptr;
    const int end = std::min(width, picture.width());
    int x = 0;
    while (x < end) {
        if (int(pixels[x] >> 24) < threshold) {
            ++x;
            continue;
        }
        const int start = x;
        for (; x < end; ++x) {
            const uint32_t p = pixels[x];
            const uint32_t alpha = p >> 24;
            if (int(alpha) < threshold)
                break;
            if (out && alpha < 255) {
                // Undoes premultiplication with rounding: alpha 128 and channel 64 give (64·255 +
                // 64) / 128 = 128, capped at 255.
                const auto own = [alpha](uint32_t channel) { return std::min<uint32_t>(255, (channel * 255 + alpha / 2) / alpha); };
                out[x] = (alpha << 24) | (own((p >> 16) & 0xff) << 16) | (own((p >> 8) & 0xff) << 8) | own(p & 0xff);
            }
        }
        row.push_back({start, x});
    }
    return row;
}

void WindowShape::prepare(QImage &picture, QSize windowPixels, int firstRow, int lastRow)
{
    xcb_connection_t *c = x11::connection();
    if (!c || m_window == XCB_WINDOW_NONE || !isAvailable())
        return;
    if (windowPixels.isEmpty()) {
        shapeToNothing();
        return;
    }
    // A picture prepared earlier has reached the server by now (each is sent right after it
    // is painted): show it in full before the next one.
    commit();
    QImage converted;
    QImage *source = &picture;
    // Other formats become a premultiplied copy, so every scanned pixel keeps its alpha in the top
    // byte.
    if (picture.format() != QImage::Format_ARGB32_Premultiplied && picture.format() != QImage::Format_ARGB32) {
        converted = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        source = &converted;
    }
    const int width = windowPixels.width();
    const int height = windowPixels.height();
    // After a resize, or from no picture at all, every row is read again.
    const bool whole = m_state != State::picture || m_size != windowPixels;
    if (whole) {
        firstRow = 0;
        lastRow = height - 1;
    }
    // A band reaching outside the window is clipped to its rows; a band that ends up empty reads
    // nothing and returns below.
    firstRow = std::max(firstRow, 0);
    lastRow = std::min(lastRow, height - 1);

    m_next.assign(size_t(std::max(0, lastRow - firstRow + 1)), Row());
    m_firstChanged = m_lastChanged = -1;
    RectangleList cut;
    for (int y = firstRow; y <= lastRow; ++y) {
        Row &row = m_next[size_t(y - firstRow)];
        row = scanRow(*source, y, width);
        if (whole)
            continue;
        const Row &shown = m_rows[size_t(y)];
        if (row == shown)
            continue;
        if (m_firstChanged < 0)
            m_firstChanged = y;
        m_lastChanged = y;
        // Pixels shown now but absent from the new row are cut before the new picture is drawn.
        cut.addRow(y, difference(shown, row));
    }

    if (whole) {
        m_firstChanged = 0;
        m_lastChanged = height - 1;
        // After shapeToNothing() no SET is sent here; commit() then sets the whole picture.
        if (m_state == State::picture || m_state == State::unshaped) {
            // What both the old and the new picture show (all of the new one after a plain
            // rectangle, whose old pixels are unknown anyway).
            RectangleList both;
            for (int y = 0; y < height; ++y) {
                const Row &next = m_next[size_t(y)];
                both.addRow(y, m_state == State::picture && size_t(y) < m_rows.size() ? intersection(m_rows[size_t(y)], next) : next);
            }
            send(XCB_SHAPE_SO_SET, both.rectangles);
            m_state = State::picture;
        }
        m_pending = true;
        m_size = windowPixels;
        // New rows start empty; the whole-picture commit overwrites every one of them.
        m_rows.resize(size_t(height));
        return;
    }
    if (m_firstChanged < 0)
        return;
    if (!cut.rectangles.empty())
        send(XCB_SHAPE_SO_SUBTRACT, cut.rectangles);
    // Keep only the changed band for commit.
    m_next.erase(m_next.begin() + (m_lastChanged - firstRow + 1), m_next.end());
    m_next.erase(m_next.begin(), m_next.begin() + (m_firstChanged - firstRow));
    m_pending = true;
}

void WindowShape::commit()
{
    if (!m_pending)
        return;
    m_pending = false;
    xcb_connection_t *c = x11::connection();
    if (!c || m_window == XCB_WINDOW_NONE)
        return;
    // A SET goes out when no picture is known yet or the band covers every row; otherwise a UNION
    // adds only the pixels each changed row did not show before.
    const bool whole = m_state != State::picture || (m_firstChanged == 0 && m_lastChanged == m_size.height() - 1
                                                     && m_next.size() == size_t(m_size.height()));
    RectangleList grow;
    for (int y = m_firstChanged; y <= m_lastChanged; ++y) {
        Row &next = m_next[size_t(y - m_firstChanged)];
        grow.addRow(y, whole ? next : difference(next, m_rows[size_t(y)]));
        // The moved rows become the shown rows that the next prepare() compares against.
        m_rows[size_t(y)] = std::move(next);
    }
    m_next.clear();
    if (whole)
        noteGrowth(send(XCB_SHAPE_SO_SET, grow.rectangles), grow.rectangles);
    else if (!grow.rectangles.empty())
        noteGrowth(send(XCB_SHAPE_SO_UNION, grow.rectangles), grow.rectangles);
    m_state = State::picture;
    xcb_flush(c);
}

void WindowShape::shapeTo(QImage picture, QSize windowPixels)
{
    // Both steps in one call, so the intermediate shape between them is never left in place.
    prepare(picture, windowPixels);
    commit();
}

void WindowShape::shapeToNothing()
{
    xcb_connection_t *c = x11::connection();
    m_pending = false;
    m_next.clear();
    if (!c || m_window == XCB_WINDOW_NONE || !isAvailable() || m_state == State::nothing)
        return;
    // An empty SET leaves the window with no shape pixels; nothing is sent when it is already
    // empty.
    send(XCB_SHAPE_SO_SET, {});
    xcb_flush(c);
    m_state = State::nothing;
    m_size = QSize();
    m_rows.clear();
}

void WindowShape::clear()
{
    xcb_connection_t *c = x11::connection();
    m_pending = false;
    m_next.clear();
    if (!c || m_window == XCB_WINDOW_NONE || !isAvailable() || m_state == State::unshaped)
        return;
    // A SET with no pixmap removes the bounding shape, giving back the window's full rectangle.
    xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, m_window, 0, 0, XCB_PIXMAP_NONE);
    ++sentRequests;
    xcb_flush(c);
    m_state = State::unshaped;
    m_size = QSize();
    m_rows.clear();
}

} // namespace quenmoss
