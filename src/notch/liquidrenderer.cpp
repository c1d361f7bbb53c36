#include "notch/liquidrenderer.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QThread>

namespace quenmoss {

namespace {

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

} // namespace

LiquidRenderer::LiquidRenderer(const Clock &clock)
    : m_clock(clock), m_startTime(clock.uptime())
{
}

std::unique_ptr<LiquidRenderer> LiquidRenderer::create(const Clock &clock, const LiquidShaderSource &source)
{
    if (!onGuiMainThread())
        return nullptr;
    std::unique_ptr<LiquidRenderer> renderer(new LiquidRenderer(clock));
    if (!renderer->build(source))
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

void LiquidRenderer::buildInBackground()
{
    if (m_prepared || m_buildState != BuildState::pending)
        return;
    m_prepared = true;
    // Packed here: the thread must not read what the main thread may change meanwhile.
    const LiquidUniforms warmUp = LiquidUniforms::pack(LiquidParameters(), warmUpSize, warmUpSize, 0);
    QThread *mainThread = QCoreApplication::instance()->thread();
    m_buildThread.reset(QThread::create([this, mainThread, warmUp] {
        const bool built = build(*m_pendingSource);
        // One frame nobody sees: most drivers compile for the target and blend state
        // only at the first draw.
        if (built)
            draw(warmUpSize, warmUpSize, warmUp);
        handOver(mainThread);
        m_backgroundBuilt = built;
    }));
    // Current only on the build thread until that hands it back.
    m_context = std::make_unique<QOpenGLContext>();
    m_context->moveToThread(m_buildThread.get());
    m_buildThread->start();
}

void LiquidRenderer::handOver(QThread *thread)
{
    // Made on the build thread; they are used and destroyed on the main thread.
    if (m_context) {
        // The group is made by create(), on this thread; left here, its deferred deletion
        // would wait for a thread that has ended.
        if (QOpenGLContextGroup *group = m_context->shareGroup())
            group->moveToThread(thread);
        m_context->moveToThread(thread);
    }
    if (m_surface)
        m_surface->moveToThread(thread);
    if (m_program)
        m_program->moveToThread(thread);
    if (m_vertexArray)
        m_vertexArray->moveToThread(thread);
}

bool LiquidRenderer::buildNow()
{
    if (m_buildThread) {
        m_buildThread->wait();
        m_buildThread.reset();
        m_pendingSource.reset();
        m_buildState = m_backgroundBuilt ? BuildState::built : BuildState::failed;
    }
    if (m_buildState == BuildState::pending) {
        const bool built = m_pendingSource && build(*m_pendingSource);
        m_pendingSource.reset();
        m_buildState = built ? BuildState::built : BuildState::failed;
    }
    return m_buildState == BuildState::built;
}

bool LiquidRenderer::prepare(double width, double height)
{
    if (m_prepared)
        return m_buildState != BuildState::failed;
    m_prepared = true;
    if (!buildNow())
        return false;
    // The frame is thrown away: llvmpipe and most drivers compile the program for its
    // target and blend state only at the first draw.
    return makeImage(width, height).has_value();
}

bool LiquidRenderer::build(const LiquidShaderSource &source)
{
    if (!m_context)
        m_context = std::make_unique<QOpenGLContext>();
    m_context->setFormat(liquidFormat());
    if (!m_context->create())
        return false;
    const QSurfaceFormat actual = m_context->format();
    if (actual.renderableType() != QSurfaceFormat::OpenGL || actual.version() < qMakePair(3, 3))
        return false;

    m_surface = std::make_unique<QOffscreenSurface>();
    m_surface->setFormat(actual);
    m_surface->create();
    if (!m_surface->isValid() || !m_context->makeCurrent(m_surface.get()))
        return false;

    QOpenGLExtraFunctions *gl = m_context->extraFunctions();
    m_program = std::make_unique<QOpenGLShaderProgram>();
    bool built = m_program->addShaderFromSourceCode(QOpenGLShader::Vertex, source.vertex)
        && m_program->addShaderFromSourceCode(QOpenGLShader::Fragment, source.fragment) && m_program->link();
    GLuint blockIndex = GL_INVALID_INDEX;
    if (built) {
        blockIndex = gl->glGetUniformBlockIndex(m_program->programId(), "LiquidUniforms");
        built = blockIndex != GL_INVALID_INDEX;
    }
    if (built) {
        GLint blockSize = 0;
        gl->glGetActiveUniformBlockiv(m_program->programId(), blockIndex, GL_UNIFORM_BLOCK_DATA_SIZE, &blockSize);
        // A block of another size means shader and struct disagree on the layout.
        built = blockSize == GLint(sizeof(LiquidUniforms));
    }
    if (built) {
        gl->glUniformBlockBinding(m_program->programId(), blockIndex, uniformBinding);
        gl->glGenBuffers(1, &m_uniformBuffer);
        gl->glBindBuffer(GL_UNIFORM_BUFFER, m_uniformBuffer);
        gl->glBufferData(GL_UNIFORM_BUFFER, sizeof(LiquidUniforms), nullptr, GL_DYNAMIC_DRAW);
        gl->glBindBuffer(GL_UNIFORM_BUFFER, 0);
        // The core profile draws nothing without a bound vertex array, even with no attributes.
        m_vertexArray = std::make_unique<QOpenGLVertexArrayObject>();
        built = m_vertexArray->create();
    }
    if (built) {
        GLint maximumTexture = 0;
        GLint maximumRenderbuffer = 0;
        gl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maximumTexture);
        gl->glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maximumRenderbuffer);
        m_maximumSize = std::min(maximumTexture, maximumRenderbuffer);
        built = m_maximumSize > 0 && gl->glGetError() == GL_NO_ERROR;
    }
    m_context->doneCurrent();
    return built;
}

LiquidRenderer::~LiquidRenderer()
{
    if (m_buildThread)
        m_buildThread->wait();
    // GL objects go while their context is current; a context that cannot be made current
    // takes them with it.
    if (m_context && m_surface && m_surface->isValid() && m_context->makeCurrent(m_surface.get())) {
        m_target.reset();
        m_vertexArray.reset();
        m_program.reset();
        if (m_uniformBuffer != 0)
            m_context->extraFunctions()->glDeleteBuffers(1, &m_uniformBuffer);
        m_context->doneCurrent();
    }
    m_target.reset();
    m_vertexArray.reset();
    m_program.reset();
    m_context.reset();
    m_surface.reset();
}

LiquidUniforms LiquidRenderer::makeUniforms(double width, double height) const
{
    const float time = float(m_clock.uptime() - m_startTime);
    return LiquidUniforms::pack(m_parameters, width, height, time);
}

std::optional<QImage> LiquidRenderer::makeImage(double width, double height)
{
    // Compared before truncating so that huge or non-finite sizes never reach an int.
    if (!(width >= 1) || !(height >= 1) || !buildNow() || width >= double(m_maximumSize) + 1
        || height >= double(m_maximumSize) + 1)
        return std::nullopt;
    const int w = int(width);
    const int h = int(height);
    return draw(w, h, makeUniforms(w, h));
}

std::optional<QImage> LiquidRenderer::draw(int w, int h, const LiquidUniforms &uniforms)
{
    if (!m_context->makeCurrent(m_surface.get()))
        return std::nullopt;
    QOpenGLExtraFunctions *gl = m_context->extraFunctions();

    if (!m_target || m_target->size() != QSize(w, h)) {
        m_target.reset();
        m_target = std::make_unique<QOpenGLFramebufferObject>(QSize(w, h), QOpenGLFramebufferObject::NoAttachment,
                                                              GL_TEXTURE_2D, GL_RGBA8);
    }
    std::optional<QImage> result;
    if (m_target->isValid() && m_target->bind()) {
        gl->glViewport(0, 0, w, h);
        gl->glDisable(GL_DEPTH_TEST);
        gl->glDisable(GL_SCISSOR_TEST);
        gl->glClearColor(0, 0, 0, 0);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        gl->glEnable(GL_BLEND);
        gl->glBlendEquation(GL_FUNC_ADD);
        gl->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

        m_program->bind();
        gl->glBindBuffer(GL_UNIFORM_BUFFER, m_uniformBuffer);
        gl->glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(LiquidUniforms), &uniforms);
        gl->glBindBufferBase(GL_UNIFORM_BUFFER, uniformBinding, m_uniformBuffer);
        m_vertexArray->bind();
        gl->glDrawArrays(GL_TRIANGLES, 0, 3);
        m_vertexArray->release();
        m_program->release();

        // Rows come back in framebuffer order; the shader put the top row first.
        QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
        if (!image.isNull()) {
            gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
            gl->glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, image.bits());
            if (gl->glGetError() == GL_NO_ERROR)
                result = std::move(image);
        }
        m_target->release();
    }
    // Leave no stale error behind for the next frame's check (bounded: a lost context
    // may keep reporting).
    for (int i = 0; i < 8 && gl->glGetError() != GL_NO_ERROR; ++i) {
    }
    m_context->doneCurrent();
    return result;
}

} // namespace quenmoss
