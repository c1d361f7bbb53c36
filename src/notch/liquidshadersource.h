#pragma once

#include <QByteArray>

namespace quenmoss {

// GLSL text of the liquid program, compiled when a renderer is created.
struct LiquidShaderSource {
    QByteArray vertex;
    QByteArray fragment;

    static const LiquidShaderSource &standard();

    friend bool operator==(const LiquidShaderSource &, const LiquidShaderSource &) = default;
};

} // namespace quenmoss
