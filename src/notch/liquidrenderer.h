#pragma once

#include "base/clock.h"
#include "notch/liquidparameters.h"
#include "notch/liquidrenderercpu.h"
#include "notch/liquidshadersource.h"
#include "notch/liquiduniforms.h"
#include "platform/gldriver.h"

#include <QImage>
#include <QRect>

#include <memory>
#include <optional>

namespace quenmoss {

// Draws the liquid offscreen into a premultiplied B,G,R,A image, top row first: with
// OpenGL 3.3 core (read back), or on the CPU where OpenGL would not pay. Main thread only;
// every frame is synchronous.
class LiquidRenderer {
public:
    // No renderer when there is no GUI application, no OpenGL 3.3 core context or the
    // program does not build. Nothing is logged. Every frame is drawn by OpenGL.
    static std::unique_ptr<LiquidRenderer> create(const Clock &clock = SystemClock::shared(),
                                                  const LiquidShaderSource &source = LiquidShaderSource::standard());
    // The same renderer with its OpenGL context and program left for later: built by
    // prepare() or the first frame, so that a caller can do it while the main loop would
    // otherwise wait. Only the ripple's time base starts now. No renderer without a GUI
    // application; a build that fails later makes every frame come out as nothing.
    static std::unique_ptr<LiquidRenderer> createDeferred(const Clock &clock = SystemClock::shared(),
                                                          const LiquidShaderSource &source = LiquidShaderSource::standard());
    // A deferred renderer that starts buildInBackground() at once.
    static std::unique_ptr<LiquidRenderer> createInBackground(
        const Clock &clock = SystemClock::shared(), const LiquidShaderSource &source = LiquidShaderSource::standard());
    // The stage's renderer. With a software driver it draws on the CPU and never loads
    // OpenGL: the driver's start-up alone costs more than many seconds of CPU frames. With
    // a hardware driver it draws on the CPU until OpenGL, built on a thread of its own
    // (the one startEarlyBuild() started, if any), is ready, and no frame waits for that.
    // Frames that differ from the last one only by the ripple's time are drawn on the CPU
    // either way: only the pixels at the liquid's edge change. No renderer without a GUI
    // application.
    // The driver is GlDriver::current(); an OpenGL build that finds a software rasteriser
    // after all is dropped, unless the driver was told.
    static std::unique_ptr<LiquidRenderer> createForScreen(const Clock &clock = SystemClock::shared(),
                                                           const LiquidShaderSource &source = LiquidShaderSource::standard());
    // With a hardware driver, starts the stage renderer's OpenGL build now, for the next
    // createForScreen() with the standard program to take over; does nothing otherwise,
    // or when one is already waiting. Main thread, with a GUI application.
    static void startEarlyBuild();
    // Whether an early build waits to be taken over; for tests.
    static bool hasEarlyBuild();

    ~LiquidRenderer();
    LiquidRenderer(const LiquidRenderer &) = delete;
    LiquidRenderer &operator=(const LiquidRenderer &) = delete;

    const LiquidParameters &parameters() const { return m_parameters; }
    void setParameters(LiquidParameters parameters) { m_parameters = std::move(parameters); }

    // While held, every frame draws the ripple at one phase: the liquid's outline moves
    // only with the drops.
    void setRippleHeld(bool held) { m_rippleHeld = held; }

    enum class Backend { openGl, cpu };

    struct Frame {
        QImage image;
        QRect changed;    // pixels that may differ from the previous frame; empty when none do
        Backend backend = Backend::openGl;
    };

    // One frame at width x height pixels (truncated to whole pixels), its image carrying
    // `devicePixelRatio`; nothing when the size is below one pixel or beyond what the
    // target can hold, or the GL reports an error.
    std::optional<Frame> makeFrame(double width, double height, qreal devicePixelRatio = 1);
    std::optional<QImage> makeImage(double width, double height);
    LiquidUniforms makeUniforms(double width, double height) const;

    // Builds a deferred renderer now (nothing when it is built or failed already); false
    // when it cannot draw with OpenGL.
    bool buildNow();
    // Builds a deferred renderer now and draws one frame at width x height that nobody
    // sees, so that the driver compiles what the first real frame needs. Once only; false
    // when the renderer cannot draw.
    bool prepare(double width, double height);
    // Does what prepare() does on a thread of its own (the driver's start-up is most of a
    // launch); the first call that needs the result waits for it, except on the stage's
    // renderer, which draws on the CPU meanwhile. Once only.
    void buildInBackground();
    bool isPrepared() const { return m_prepared; }

    // The stage's renderer: whether frames may come from OpenGL now (its build is done and
    // found a hardware driver), and whether it was ever to try.
    bool drawsWithOpenGl() const { return m_buildState == BuildState::built; }
    bool triesOpenGl() const { return !m_cpuOnly; }

    struct OpenGl;
    struct PendingBuild;

private:
    enum class BuildState { pending, built, failed };

    explicit LiquidRenderer(const Clock &clock);
    static constexpr int warmUpSize = 16;

    void adoptFinishedBuild(bool wait);
    std::optional<Frame> makeScreenFrame(int width, int height, const LiquidUniforms &uniforms, qreal devicePixelRatio);

    const Clock &m_clock;
    double m_startTime;
    LiquidParameters m_parameters;
    bool m_rippleHeld = false;
    BuildState m_buildState = BuildState::pending;
    std::optional<LiquidShaderSource> m_pendingSource;
    bool m_prepared = false;
    // The stage's renderer: CPU frames beside (or instead of) OpenGL, never waiting.
    std::unique_ptr<LiquidRendererCpu> m_cpu;
    bool m_cpuOnly = false;
    bool m_keepsSoftwareGl = false;
    std::optional<Backend> m_lastBackend;
    std::optional<LiquidUniforms> m_lastUniforms;
    QImage m_lastImage;
    std::unique_ptr<PendingBuild> m_build;
    std::unique_ptr<OpenGl> m_gl;
};

} // namespace quenmoss
