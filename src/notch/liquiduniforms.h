#pragma once

#include "notch/liquidparameters.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace quenmoss {

using LiquidVector4 = std::array<float, 4>;

// The block the liquid shader reads, byte for byte its std140 uniform block
// (little-endian, 256 bytes). Change it only together with the shader source.
struct alignas(16) LiquidUniforms {
    std::array<float, 2> resolution{}; // target size in pixels
    float time = 0;                    // seconds since the renderer was created
    uint32_t dropletCount = 0;
    float threshold = 0;
    float perturbation = 0;
    float colorProgress = 0;
    float padding = 0;
    float surfaceY = 0;
    float surfaceDepth = 0;
    float dropletY = 0;
    float opacity = 0;
    LiquidVector4 clearBlue{};
    LiquidVector4 deepBlue{};
    LiquidVector4 asphalt{};
    LiquidVector4 progress0To3{};
    LiquidVector4 progress4To7{};
    std::array<LiquidVector4, 8> balls{}; // centre x, centre y, horizontal radius, vertical radius

    static constexpr int ballSlots = 8;

    friend bool operator==(const LiquidUniforms &, const LiquidUniforms &) = default;

    float progress(int slot) const { return slot < 4 ? progress0To3[size_t(slot)] : progress4To7[size_t(slot - 4)]; }

    // Packs parameters for a target of width x height pixels at `time` seconds.
    static LiquidUniforms pack(const LiquidParameters &parameters, double width, double height, float time);
};

static_assert(sizeof(LiquidUniforms) == 256);
static_assert(offsetof(LiquidUniforms, resolution) == 0);
static_assert(offsetof(LiquidUniforms, time) == 8);
static_assert(offsetof(LiquidUniforms, dropletCount) == 12);
static_assert(offsetof(LiquidUniforms, threshold) == 16);
static_assert(offsetof(LiquidUniforms, perturbation) == 20);
static_assert(offsetof(LiquidUniforms, colorProgress) == 24);
static_assert(offsetof(LiquidUniforms, padding) == 28);
static_assert(offsetof(LiquidUniforms, surfaceY) == 32);
static_assert(offsetof(LiquidUniforms, surfaceDepth) == 36);
static_assert(offsetof(LiquidUniforms, dropletY) == 40);
static_assert(offsetof(LiquidUniforms, opacity) == 44);
static_assert(offsetof(LiquidUniforms, clearBlue) == 48);
static_assert(offsetof(LiquidUniforms, deepBlue) == 64);
static_assert(offsetof(LiquidUniforms, asphalt) == 80);
static_assert(offsetof(LiquidUniforms, progress0To3) == 96);
static_assert(offsetof(LiquidUniforms, progress4To7) == 112);
static_assert(offsetof(LiquidUniforms, balls) == 128);
static_assert(sizeof(LiquidVector4) == 16);

} // namespace quenmoss
