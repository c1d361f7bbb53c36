#include "notch/liquidrenderer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QThread>

#include <atomic>

namespace quenmoss {

namespace {

Q_LOGGING_CATEGORY(lcWindow, "com.fennorth.Quenmoss.window")

constexpr GLuint uniformBinding = 0;

QSurfaceFormat liquidFormat()
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setAlphaBufferSize(8);
    return format;
}

bool onGuiMainThread()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Mesa's rasterisers on the CPU, whatever the X server offered.
bool isSoftwareRenderer(const QByteArray &renderer)
{
    const QByteArray name = renderer.toLower();
    return name.contains("llvmpipe") || name.contains("softpipe") || name.contains("swrast")
        || name.contains("software rasterizer");
}

// Uniforms that differ at most in their time.
bool sameButTime(LiquidUniforms a, LiquidUniforms b)
{
    a.time = 0;
    b.time = 0;
    return a == b;
}

} // namespace

// The OpenGL side: context, offscreen surface, program and target. Built on one thread,
// then used and destroyed on the main thread.
struct LiquidRenderer::OpenGl {
    int maximumSize = 0;
    bool software = false; // the driver turned out to rasterise on the CPU
    GLuint uniformBuffer = 0;
    std::unique_ptr<QOpenGLContext> context;
    std::unique_ptr<QOffscreenSurface> surface;
    std::unique_ptr<QOpenGLShaderProgram> program;
    std::unique_ptr<QOpenGLVertexArrayObject> vertexArray;
    std::unique_ptr<QOpenGLFramebufferObject> target;

    OpenGl() = default;
    OpenGl(const OpenGl &) = delete;
    OpenGl &operator=(const OpenGl &) = delete;

    ~OpenGl()
    {
        // GL objects go while their context is current; a context that cannot be made
        // current takes them with it.
        if (context && surface && surface->isValid() && context->makeCurrent(surface.get())) {
            target.reset();
            vertexArray.reset();
            program.reset();
            if (uniformBuffer != 0)
                context->extraFunctions()->glDeleteBuffers(1, &uniformBuffer);
            context->doneCurrent();
        }
        target.reset();
        vertexArray.reset();
        program.reset();
        context.reset();
        surface.reset();
    }

    bool build(const LiquidShaderSource &source)
    {
        if (!context)
            context = std::make_unique<QOpenGLContext>();
        context->setFormat(liquidFormat());
        if (!context->create())
            return false;
        const QSurfaceFormat actual = context->format();
        if (actual.renderableType() != QSurfaceFormat::OpenGL || actual.version() < qMakePair(3, 3))
            return false;

        surface = std::make_unique<QOffscreenSurface>();
        surface->setFormat(actual);
        surface->create();
        if (!surface->isValid() || !context->makeCurrent(surface.get()))
            return false;

        QOpenGLExtraFunctions *gl = context->extraFunctions();
        software = isSoftwareRenderer(QByteArray(reinterpret_cast<const char *>(gl->glGetString(GL_RENDERER))));
        program = std::make_unique<QOpenGLShaderProgram>();
        bool built = program->addShaderFromSourceCode(QOpenGLShader::Vertex, source.vertex)
            && program->addShaderFromSourceCode(QOpenGLShader::Fragment, source.fragment) && program->link();
        GLuint blockIndex = GL_INVALID_INDEX;
        if (built) {
            blockIndex = gl->glGetUniformBlockIndex(program->programId(), "LiquidUniforms");
            built = blockIndex != GL_INVALID_INDEX;
        }
        if (built) {
            GLint blockSize = 0;
            gl->glGetActiveUniformBlockiv(program->programId(), blockIndex, GL_UNIFORM_BLOCK_DATA_SIZE, &blockSize);
            // A block of another size means shader and struct disagree on the layout.
            built = blockSize == GLint(sizeof(LiquidUniforms));
        }
        if (built) {
            gl->glUniformBlockBinding(program->programId(), blockIndex, uniformBinding);
            gl->glGenBuffers(1, &uniformBuffer);
            gl->glBindBuffer(GL_UNIFORM_BUFFER, uniformBuffer);
            gl->glBufferData(GL_UNIFORM_BUFFER, sizeof(LiquidUniforms), nullptr, GL_DYNAMIC_DRAW);
            gl->glBindBuffer(GL_UNIFORM_BUFFER, 0);
            // The core profile draws nothing without a bound vertex array, even with no attributes.
            vertexArray = std::make_unique<QOpenGLVertexArrayObject>();
            built = vertexArray->create();
        }
        if (built) {
            GLint maximumTexture = 0;
            GLint maximumRenderbuffer = 0;
            gl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maximumTexture);
            gl->glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maximumRenderbuffer);
            maximumSize = std::min(maximumTexture, maximumRenderbuffer);
            built = maximumSize > 0 && gl->glGetError() == GL_NO_ERROR;
        }
        context->doneCurrent();
        return built;
    }

    bool fits(int w, int h) const { return w <= maximumSize && h <= maximumSize; }

    std::optional<QImage> draw(int w, int h, const LiquidUniforms &uniforms)
    {
        if (!context->makeCurrent(surface.get()))
            return std::nullopt;
        QOpenGLExtraFunctions *gl = context->extraFunctions();

        if (!target || target->size() != QSize(w, h)) {
            target.reset();
            target = std::make_unique<QOpenGLFramebufferObject>(QSize(w, h), QOpenGLFramebufferObject::NoAttachment,
                                                                GL_TEXTURE_2D, GL_RGBA8);
        }
        std::optional<QImage> result;
        if (target->isValid() && target->bind()) {
            gl->glViewport(0, 0, w, h);
            gl->glDisable(GL_DEPTH_TEST);
            gl->glDisable(GL_SCISSOR_TEST);
            gl->glClearColor(0, 0, 0, 0);
            gl->glClear(GL_COLOR_BUFFER_BIT);
            gl->glEnable(GL_BLEND);
            gl->glBlendEquation(GL_FUNC_ADD);
            gl->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

            program->bind();
            gl->glBindBuffer(GL_UNIFORM_BUFFER, uniformBuffer);
            gl->glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(LiquidUniforms), &uniforms);
            gl->glBindBufferBase(GL_UNIFORM_BUFFER, uniformBinding, uniformBuffer);
            vertexArray->bind();
            gl->glDrawArrays(GL_TRIANGLES, 0, 3);
            vertexArray->release();
            program->release();

            // Rows come back in framebuffer order; the shader put the top row first.
            QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
            if (!image.isNull()) {
                gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
                gl->glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, image.bits());
                if (gl->glGetError() == GL_NO_ERROR)
                    result = std::move(image);
            }
            target->release();
        }
        // Leave no stale error behind for the next frame's check (bounded: a lost context
        // may keep reporting).
        for (int i = 0; i < 8 && gl->glGetError() != GL_NO_ERROR; ++i) {
        }
        context->doneCurrent();
        return result;
    }

    // Made on the build thread; used and destroyed on `thread`.
    void handOver(QThread *thread)
    {
        if (context) {
            // The group is made by create(), on the building thread; left there, its deferred
            // deletion would wait for a thread that has ended.
            if (QOpenGLContextGroup *group = context->shareGroup())
                group->moveToThread(thread);
            context->moveToThread(thread);
        }
        if (surface)
            surface->moveToThread(thread);
        if (program)
            program->moveToThread(thread);
        if (vertexArray)
            vertexArray->moveToThread(thread);
    }
};

// An OpenGL build running on a thread of its own, with one warm-up frame nobody sees:
// most drivers compile for the target and blend state only at the first draw.
struct LiquidRenderer::PendingBuild {
    std::unique_ptr<QThread> thread;
    std::unique_ptr<OpenGl> gl = std::make_unique<OpenGl>();
    bool built = false; // written by the thread, read after joining it
    std::atomic<bool> finished = false;

    explicit PendingBuild(const LiquidShaderSource &source)
    {
        // Packed here: the thread must not read what the main thread may change meanwhile.
        const LiquidUniforms warmUp = LiquidUniforms::pack(LiquidParameters(), warmUpSize, warmUpSize, 0);
        QThread *mainThread = QCoreApplication::instance()->thread();
        thread.reset(QThread::create([this, source, mainThread, warmUp] {
            const bool ok = gl->build(source);
            if (ok)
                gl->draw(warmUpSize, warmUpSize, warmUp);
            gl->handOver(mainThread);
            built = ok;
            finished.store(true, std::memory_order_release);
        }));
        thread->setObjectName(QStringLiteral("liquid-gl-build"));
        // Current only on the build thread until that hands it back.
        gl->context = std::make_unique<QOpenGLContext>();
        gl->context->moveToThread(thread.get());
        thread->start(QThread::LowPriority);
    }

    ~PendingBuild()
    {
        if (thread)
            thread->wait();
    }

    bool isFinished() const { return finished.load(std::memory_order_acquire); }
};

namespace {

std::unique_ptr<LiquidRenderer::PendingBuild> &earlyBuild()
{
    static std::unique_ptr<LiquidRenderer::PendingBuild> build;
    return build;
}

// Before the GUI goes: its GL objects need the platform integration.
void discardEarlyBuild() { earlyBuild().reset(); }

} // namespace

LiquidRenderer::LiquidRenderer(const Clock &clock)
    : m_clock(clock), m_startTime(clock.uptime())
{
}

LiquidRenderer::~LiquidRenderer() = default;

std::unique_ptr<LiquidRenderer> LiquidRenderer::create(const Clock &clock, const LiquidShaderSource &source)
{
    if (!onGuiMainThread())
        return nullptr;
    std::unique_ptr<LiquidRenderer> renderer(new LiquidRenderer(clock));
    renderer->m_gl = std::make_unique<OpenGl>();
    if (!renderer->m_gl->build(source))
        return nullptr;
    renderer->m_buildState = BuildState::built;
    return renderer;
}

std::unique_ptr<LiquidRenderer> LiquidRenderer::createDeferred(const Clock &clock, const LiquidShaderSource &source)
{
    if (!onGuiMainThread())
        return nullptr;
    std::unique_ptr<LiquidRenderer> renderer(new LiquidRenderer(clock));
    renderer->m_pendingSource = source;
    return renderer;
}

std::unique_ptr<LiquidRenderer> LiquidRenderer::createInBackground(const Clock &clock, const LiquidShaderSource &source)
{
    std::unique_ptr<LiquidRenderer> renderer = createDeferred(clock, source);
    if (renderer)
        renderer->buildInBackground();
    return renderer;
}

std::unique_ptr<LiquidRenderer> LiquidRenderer::createForScreen(const Clock &clock, const LiquidShaderSource &source)
{
    if (!onGuiMainThread())
        return nullptr;
    const GlDriver::Kind driver = GlDriver::current();
    std::unique_ptr<LiquidRenderer> renderer(new LiquidRenderer(clock));
    renderer->m_cpu = std::make_unique<LiquidRendererCpu>();
    renderer->m_prepared = true;
    renderer->m_keepsSoftwareGl = GlDriver::isTold();
    if (driver == GlDriver::Kind::software) {
        renderer->m_cpuOnly = true;
        renderer->m_buildState = BuildState::failed;
        discardEarlyBuild();
        return renderer;
    }
    if (earlyBuild() && source == LiquidShaderSource::standard())
        renderer->m_build = std::move(earlyBuild());
    else
        renderer->m_build = std::make_unique<PendingBuild>(source);
    return renderer;
}

void LiquidRenderer::startEarlyBuild()
{
    if (earlyBuild() || !onGuiMainThread() || GlDriver::current() == GlDriver::Kind::software)
        return;
    static bool routineAdded = false;
    if (!routineAdded)
        qAddPostRoutine(discardEarlyBuild);
    routineAdded = true;
    earlyBuild() = std::make_unique<PendingBuild>(LiquidShaderSource::standard());
}

bool LiquidRenderer::hasEarlyBuild() { return earlyBuild() != nullptr; }

void LiquidRenderer::buildInBackground()
{
    if (m_prepared || m_buildState != BuildState::pending || !m_pendingSource)
        return;
    m_prepared = true;
    m_build = std::make_unique<PendingBuild>(*m_pendingSource);
}

void LiquidRenderer::adoptFinishedBuild(bool wait)
{
    if (!m_build || (!wait && !m_build->isFinished()))
        return;
    m_build->thread->wait();
    const bool built = m_build->built;
    std::unique_ptr<OpenGl> gl = std::move(m_build->gl);
    m_build.reset();
    m_pendingSource.reset();
    if (built && m_cpu && gl->software && !m_keepsSoftwareGl) {
        // The server offered a GPU this client cannot use; frames stay on the CPU.
        qCInfo(lcWindow) << "liquid_renderer backend=cpu reason=software_gl";
        m_buildState = BuildState::failed;
        return;
    }
    if (built)
        m_gl = std::move(gl);
    m_buildState = built ? BuildState::built : BuildState::failed;
}

bool LiquidRenderer::buildNow()
{
    adoptFinishedBuild(true);
    if (m_buildState == BuildState::pending) {
        auto gl = std::make_unique<OpenGl>();
        const bool built = m_pendingSource && gl->build(*m_pendingSource);
        m_pendingSource.reset();
        if (built)
            m_gl = std::move(gl);
        m_buildState = built ? BuildState::built : BuildState::failed;
    }
    return m_buildState == BuildState::built;
}

bool LiquidRenderer::prepare(double width, double height)
{
    if (m_prepared)
        return m_cpu || m_buildState != BuildState::failed;
    m_prepared = true;
    if (!buildNow())
        return false;
    // The frame is thrown away: llvmpipe and most drivers compile the program for its
    // target and blend state only at the first draw.
    return makeImage(width, height).has_value();
}

LiquidUniforms LiquidRenderer::makeUniforms(double width, double height) const
{
    const float time = m_rippleHeld ? 0.0f : float(m_clock.uptime() - m_startTime);
    return LiquidUniforms::pack(m_parameters, width, height, time);
}

std::optional<QImage> LiquidRenderer::makeImage(double width, double height)
{
    std::optional<Frame> frame = makeFrame(width, height);
    if (!frame)
        return std::nullopt;
    return std::move(frame->image);
}

std::optional<LiquidRenderer::Frame> LiquidRenderer::makeFrame(double width, double height, qreal devicePixelRatio)
{
    // Compared before truncating so that huge or non-finite sizes never reach an int.
    if (!(width >= 1) || !(height >= 1))
        return std::nullopt;
    if (m_cpu) {
        if (width >= double(LiquidRendererCpu::maximumSize) + 1 || height >= double(LiquidRendererCpu::maximumSize) + 1)
            return std::nullopt;
        const int w = int(width);
        const int h = int(height);
        return makeScreenFrame(w, h, makeUniforms(w, h), devicePixelRatio);
    }
    if (!buildNow() || width >= double(m_gl->maximumSize) + 1 || height >= double(m_gl->maximumSize) + 1)
        return std::nullopt;
    const int w = int(width);
    const int h = int(height);
    std::optional<QImage> image = m_gl->draw(w, h, makeUniforms(w, h));
    if (!image)
        return std::nullopt;
    image->setDevicePixelRatio(devicePixelRatio);
    return Frame{std::move(*image), QRect(0, 0, w, h), Backend::openGl};
}

std::optional<LiquidRenderer::Frame> LiquidRenderer::makeScreenFrame(int w, int h, const LiquidUniforms &uniforms,
                                                                       qreal devicePixelRatio)
{
    adoptFinishedBuild(false);
    const QRect whole(0, 0, w, h);
    // The very uniforms of the last frame (a tick that moved nothing, the ripple held) make
    // the very same frame, whichever side drew it.
    if (m_lastUniforms == uniforms && m_lastImage.size() == whole.size()
        && m_lastImage.devicePixelRatio() == devicePixelRatio)
        return Frame{m_lastImage, QRect(), *m_lastBackend};
    // A frame that differs from the last one only by its time moves nothing but the
    // ripple along the liquid's edge: the CPU redraws those pixels on this thread, which
    // costs less than waking a GL driver and reading a whole target back.
    const bool rippleOnly = m_lastUniforms && sameButTime(*m_lastUniforms, uniforms);
    if (m_gl && !rippleOnly && m_gl->fits(w, h)) {
        if (std::optional<QImage> image = m_gl->draw(w, h, uniforms)) {
            image->setDevicePixelRatio(devicePixelRatio);
            m_lastBackend = Backend::openGl;
            m_lastUniforms = uniforms;
            m_lastImage = *image;
            return Frame{std::move(*image), whole, Backend::openGl};
        }
    }
    std::optional<LiquidRendererCpu::Frame> frame = m_cpu->render(uniforms, devicePixelRatio);
    if (!frame)
        return std::nullopt;
    // The CPU knows what changed against its own last frame, which is the last frame
    // only when OpenGL drew none since.
    const QRect changed = m_lastBackend == Backend::cpu ? frame->changed : whole;
    m_lastBackend = Backend::cpu;
    m_lastUniforms = uniforms;
    m_lastImage = frame->image;
    return Frame{std::move(frame->image), changed, Backend::cpu};
}

} // namespace quenmoss
