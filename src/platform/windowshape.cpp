#include "platform/windowshape.h"

#include "platform/x11connection.h"

#include <xcb/shape.h>

#include <algorithm>
#include <cstring>

namespace quenmoss {

namespace {

// Where pixel x of a scanline sits in the server's bitmap layout.
struct BitmapLayout {
    int unitBits = 32;
    int padBits = 32;
    bool leastSignificantBitFirst = true;
    bool leastSignificantByteFirst = true;

    int stride(int width) const { return ((width + padBits - 1) / padBits) * padBits / 8; }

    void set(uint8_t *row, int x) const
    {
        const int unit = x / unitBits, within = x % unitBits;
        const int bit = leastSignificantBitFirst ? within : unitBits - 1 - within;
        const int unitBytes = unitBits / 8;
        const int byte = leastSignificantByteFirst ? bit / 8 : unitBytes - 1 - bit / 8;
        row[unit * unitBytes + byte] |= uint8_t(1u << (bit % 8));
    }
};

BitmapLayout serverLayout(xcb_connection_t *c)
{
    const xcb_setup_t *setup = xcb_get_setup(c);
    BitmapLayout layout;
    layout.unitBits = std::max<int>(8, setup->bitmap_format_scanline_unit);
    layout.padBits = std::max<int>(8, setup->bitmap_format_scanline_pad);
    layout.leastSignificantBitFirst = setup->bitmap_format_bit_order == XCB_IMAGE_ORDER_LSB_FIRST;
    layout.leastSignificantByteFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    return layout;
}

// One bit per pixel whose alpha reaches one half, in the server's bitmap layout.
std::vector<uint8_t> maskBits(const QImage &picture, QSize size, const BitmapLayout &layout)
{
    const int stride = layout.stride(size.width());
    std::vector<uint8_t> bits(size_t(stride) * size_t(size.height()), 0);
    if (picture.isNull())
        return bits;
    const QImage argb = picture.format() == QImage::Format_ARGB32_Premultiplied || picture.format() == QImage::Format_ARGB32
        ? picture
        : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = std::min(size.width(), argb.width());
    const int height = std::min(size.height(), argb.height());
    for (int y = 0; y < height; ++y) {
        const auto *pixels = reinterpret_cast<const uint32_t *>(argb.constScanLine(y));
        uint8_t *row = bits.data() + size_t(y) * size_t(stride);
        for (int x = 0; x < width; ++x) {
            if ((pixels[x] >> 24) >= 128)
                layout.set(row, x);
        }
    }
    return bits;
}

} // namespace

WindowShape::~WindowShape()
{
    releaseMask();
}

bool WindowShape::isAvailable()
{
    xcb_connection_t *c = x11::connection();
    if (!c)
        return false;
    const xcb_query_extension_reply_t *shape = xcb_get_extension_data(c, &xcb_shape_id);
    return shape && shape->present;
}

void WindowShape::setWindow(xcb_window_t window)
{
    if (window == m_window)
        return;
    releaseMask();
    m_window = window;
    m_state = State::unshaped;
}

void WindowShape::releaseMask()
{
    xcb_connection_t *c = x11::connection();
    if (c && m_mask != XCB_PIXMAP_NONE) {
        xcb_free_gc(c, m_gc);
        xcb_free_pixmap(c, m_mask);
    }
    m_mask = XCB_PIXMAP_NONE;
    m_gc = 0;
    m_maskSize = QSize();
    m_bits.clear();
}

void WindowShape::shapeTo(const QImage &picture, QSize windowPixels)
{
    xcb_connection_t *c = x11::connection();
    if (!c || m_window == XCB_WINDOW_NONE || !isAvailable())
        return;
    if (windowPixels.isEmpty()) {
        shapeToNothing();
        return;
    }
    const BitmapLayout layout = serverLayout(c);
    std::vector<uint8_t> bits = maskBits(picture, windowPixels, layout);
    const int stride = layout.stride(windowPixels.width());

    if (m_maskSize != windowPixels) {
        releaseMask();
        m_mask = xcb_generate_id(c);
        xcb_create_pixmap(c, 1, m_mask, m_window, uint16_t(windowPixels.width()), uint16_t(windowPixels.height()));
        m_gc = xcb_generate_id(c);
        xcb_create_gc(c, m_gc, m_mask, 0, nullptr);
        m_maskSize = windowPixels;
        m_bits.assign(bits.size(), 0xff); // unknown contents: every row differs
    }

    // Only the band of rows that differ from what the pixmap holds.
    int first = -1, last = -1;
    for (int y = 0; y < windowPixels.height(); ++y) {
        const size_t offset = size_t(y) * size_t(stride);
        if (std::memcmp(bits.data() + offset, m_bits.data() + offset, size_t(stride)) != 0) {
            if (first < 0)
                first = y;
            last = y;
        }
    }
    if (first < 0 && m_state == State::picture)
        return;
    if (first >= 0) {
        // Stay under the server's request size, with room for the request header.
        const uint32_t maximumBytes = xcb_get_maximum_request_length(c) * 4u - 64u;
        const int rowsPerRequest = std::max(1, int(maximumBytes / uint32_t(stride)));
        for (int y = first; y <= last; y += rowsPerRequest) {
            const int rows = std::min(rowsPerRequest, last + 1 - y);
            xcb_put_image(c, XCB_IMAGE_FORMAT_XY_PIXMAP, m_mask, m_gc, uint16_t(windowPixels.width()), uint16_t(rows), 0,
                          int16_t(y), 0, 1, uint32_t(stride * rows), bits.data() + size_t(y) * size_t(stride));
        }
    }
    xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, m_window, 0, 0, m_mask);
    xcb_flush(c);
    m_bits = std::move(bits);
    m_state = State::picture;
}

void WindowShape::shapeToNothing()
{
    xcb_connection_t *c = x11::connection();
    if (!c || m_window == XCB_WINDOW_NONE || !isAvailable() || m_state == State::nothing)
        return;
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, m_window, 0, 0, 0,
                         nullptr);
    xcb_flush(c);
    m_state = State::nothing;
}

void WindowShape::clear()
{
    xcb_connection_t *c = x11::connection();
    if (!c || m_window == XCB_WINDOW_NONE || !isAvailable() || m_state == State::unshaped)
        return;
    xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, m_window, 0, 0, XCB_PIXMAP_NONE);
    xcb_flush(c);
    m_state = State::unshaped;
}

} // namespace quenmoss
