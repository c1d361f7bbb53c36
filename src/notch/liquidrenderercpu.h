#pragma once

#include "notch/liquiduniforms.h"

#include <QImage>
#include <QRect>

#include <cstdint>
#include <optional>
#include <vector>

namespace quenmoss {

// The liquid's fragment computation on the CPU, pixel by pixel in single precision as the
// shader computes it, blended into a cleared 8-bit target the way an 8-bit target blends
// (colour and alpha rounded to 8 bits, then multiplied). What a frame does not owe to the
// time is kept, so that the next frame of the same uniforms at a later time recomputes
// only the pixels the edge ripple can reach. Used from one thread at a time.
class LiquidRendererCpu {
public:
    // Sides beyond this are refused, as a GL target would refuse them.
    static constexpr int maximumSize = 16384;

    struct Frame {
        QImage image;  // premultiplied B, G, R, A bytes, top row first
        QRect changed; // pixels that differ from the previous frame of this renderer; empty when none
    };

    // One frame of `uniforms` at their resolution (truncated to whole pixels), its image
    // carrying `devicePixelRatio`; nothing when a side is below one pixel or above
    // maximumSize. A frame whose uniforms differ from the previous one only in time
    // redraws just the ripple's reach.
    std::optional<Frame> render(const LiquidUniforms &uniforms, qreal devicePixelRatio = 1);

    // The 8-bit premultiplied pixel at (column, row) of a frame of `uniforms`.
    static QRgb pixel(const LiquidUniforms &uniforms, int column, int row);

    // How many pixels the last full frame left to the ripple (0 before any frame).
    std::size_t ripplePixelCount() const { return m_ripple.size(); }
    // Whether the last frame was drawn in full (not just the ripple's reach).
    bool lastFrameWasFull() const { return m_lastFull; }

private:
    // A pixel whose alpha depends on the time: its field and its colour, which do not.
    struct RipplePixel {
        int32_t index; // row * width + column
        float field;
        float red;
        float green;
        float blue;
    };

    void drawAll(const LiquidUniforms &uniforms, int width, int height, qreal devicePixelRatio);
    void drawRipple(const LiquidUniforms &uniforms, int width);

    LiquidUniforms m_uniforms;
    QImage m_image;
    QRect m_changed;
    bool m_lastFull = false;
    std::vector<RipplePixel> m_ripple;
    std::vector<float> m_rippleByColumn;
};

} // namespace quenmoss
