#pragma once

#include "base/clock.h"
#include "notch/liquidparameters.h"
#include "notch/liquidshadersource.h"
#include "notch/liquiduniforms.h"

#include <QImage>

#include <memory>
#include <optional>

class QOffscreenSurface;
class QThread;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class QOpenGLShaderProgram;
class QOpenGLVertexArrayObject;

namespace quenmoss {

// Draws the liquid offscreen with OpenGL 3.3 core and reads each frame back into a
// premultiplied B,G,R,A image, top row first. Main thread only; every frame is synchronous.
class LiquidRenderer {
public:
    // No renderer when there is no GUI application, no OpenGL 3.3 core context or the
    // program does not build. Nothing is logged.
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
    ~LiquidRenderer();
    LiquidRenderer(const LiquidRenderer &) = delete;
    LiquidRenderer &operator=(const LiquidRenderer &) = delete;

    const LiquidParameters &parameters() const { return m_parameters; }
    void setParameters(LiquidParameters parameters) { m_parameters = std::move(parameters); }

    // One frame at width x height pixels (truncated to whole pixels); nothing when the size
    // is below one pixel or beyond what the GL can hold, or the GL reports an error.
    std::optional<QImage> makeImage(double width, double height);
    LiquidUniforms makeUniforms(double width, double height) const;

    // Builds a deferred renderer now (nothing when it is built or failed already); false
    // when it cannot draw.
    bool buildNow();
    // Builds a deferred renderer now and draws one frame at width x height that nobody
    // sees, so that the driver compiles what the first real frame needs. Once only; false
    // when the renderer cannot draw.
    bool prepare(double width, double height);
    // Does what prepare() does on a thread of its own (the driver's start-up is most of a
    // launch); the first call that needs the result waits for it. Once only.
    void buildInBackground();
    bool isPrepared() const { return m_prepared; }

private:
    enum class BuildState { pending, built, failed };

    explicit LiquidRenderer(const Clock &clock);
    static constexpr int warmUpSize = 16;

    bool build(const LiquidShaderSource &source);
    std::optional<QImage> draw(int width, int height, const LiquidUniforms &uniforms);
    void handOver(QThread *thread);

    const Clock &m_clock;
    double m_startTime;
    LiquidParameters m_parameters;
    BuildState m_buildState = BuildState::pending;
    std::optional<LiquidShaderSource> m_pendingSource;
    bool m_prepared = false;
    std::unique_ptr<QThread> m_buildThread;
    bool m_backgroundBuilt = false; // written by the build thread, read after joining it
    int m_maximumSize = 0;
    unsigned int m_uniformBuffer = 0;
    std::unique_ptr<QOpenGLContext> m_context;
    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QOpenGLShaderProgram> m_program;
    std::unique_ptr<QOpenGLVertexArrayObject> m_vertexArray;
    std::unique_ptr<QOpenGLFramebufferObject> m_target;
};

} // namespace quenmoss
