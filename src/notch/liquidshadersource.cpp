/*
 * Holds the GLSL 3.30 core text of the liquid program and hands it out as one shared
 * LiquidShaderSource. The vertex stage places the corners (-1,-1), (3,-1) and (-1,3) from
 * gl_VertexID, a triangle that contains the whole clip square, so a draw of three vertices with no
 * buffers reaches every pixel. The fragment stage reads the std140 block and computes the metaball
 * field, surface, ripple, alpha, colour and highlight per pixel. liquidrenderercpu.cpp computes
 * the same steps on the CPU.
 */
#include "notch/liquidshadersource.h"

namespace quenmoss {

namespace {

// One triangle that covers the whole target; no vertex buffers.
constexpr char vertexSource[] = R"(#version 330 core

vec4 liquidVertex(int vertexID)
{
    const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
    return vec4(corners[vertexID], 0.0, 1.0);
}

void main()
{
    gl_Position = liquidVertex(gl_VertexID);
}
)";

// The block's std140 layout is LiquidUniforms in liquiduniforms.h, byte for byte.
constexpr char fragmentSource[] = R"(#version 330 core

layout(std140) uniform LiquidUniforms {
    vec2 resolution;
    float time;
    uint dropletCount;
    float threshold;
    float perturbation;
    float colorProgress;
    float padding;
    float surfaceY;
    float surfaceDepth;
    float dropletY;
    float opacity;
    vec4 clearBlue;
    vec4 deepBlue;
    vec4 asphalt;
    vec4 progress0To3;
    vec4 progress4To7;
    vec4 balls[8];
} u;

layout(location = 0) out vec4 fragColor;

// The built-in smoothstep is undefined when a >= b; the highlight needs the reversed step.
float hermiteStep(float a, float b, float x)
{
    float t = clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

float metaballContribution(vec2 p, vec4 ball)
{
    vec2 d = (p - ball.xy) / max(ball.zw, vec2(0.001, 0.001));
    return 1.0 / max(dot(d, d), 0.01);
}

float ballProgress(int i)
{
    return i < 4 ? u.progress0To3[i] : u.progress4To7[i - 4];
}

vec3 blend(vec3 a, vec3 b, float t)
{
    return a + (b - a) * t;
}

// `pixel` is the pixel centre with the origin at the top left, y downwards.
vec4 liquidFragment(vec2 pixel)
{
    if (u.dropletCount == 0u)
        return vec4(0.0);

    vec2 p = pixel / max(u.resolution, vec2(1.0, 1.0));
    p.y = p.y * u.resolution.y / max(u.resolution.x, 1.0);

    float field = 1.35 - hermiteStep(u.surfaceY, u.surfaceY + u.surfaceDepth, p.y);
    float total = 0.0;
    float weighted = 0.0;
    int count = int(min(u.dropletCount, 8u));
    for (int i = 0; i < count; ++i) {
        float contribution = metaballContribution(p, u.balls[i]);
        field += contribution;
        total += contribution;
        weighted += contribution * ballProgress(i);
    }

    float ripple = sin(p.x * 55.0 + u.time * 1.4) * u.perturbation;
    float alpha = hermiteStep(u.threshold - 0.075, u.threshold + 0.075, field + ripple);

    float progress = total > 0.001 ? weighted / total : u.colorProgress;
    progress = clamp(progress, 0.0, 1.0);
    vec3 color = progress < 0.7
        ? blend(u.clearBlue.rgb, u.deepBlue.rgb, progress / 0.7)
        : blend(u.deepBlue.rgb, u.asphalt.rgb, (progress - 0.7) / 0.3);

    float highlight = hermiteStep(0.15, 0.0, p.y) * 0.16;
    return vec4(min(color + vec3(highlight), vec3(1.0)), alpha * u.opacity);
}

void main()
{
    // The renderer reads the target's first row back as the image's top row, so the
    // framebuffer's bottom-up row number is already the distance from the top edge.
    fragColor = liquidFragment(gl_FragCoord.xy);
}
)";

} // namespace

const LiquidShaderSource &LiquidShaderSource::standard()
{
    // A function-local static, initialised once on first call, as C++ guarantees even across
    // threads. Every call returns the same object, which compares equal to a copy through the
    // defaulted ==.
    static const LiquidShaderSource source{QByteArray(vertexSource), QByteArray(fragmentSource)};
    return source;
}

} // namespace quenmoss
