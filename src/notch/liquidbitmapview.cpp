#include "notch/liquidbitmapview.h"

#include "platform/compositorwatch.h"

#include <QPainter>

#include <algorithm>

namespace quenmoss {

namespace {

constexpr double frameInterval = 1.0 / 60.0;

} // namespace

LiquidBitmapView::LiquidBitmapView(const Clock &clock, Scheduler &scheduler, QWidget *parent)
    : LiquidBitmapView(LiquidRenderer::createForScreen(clock), clock, scheduler, parent)
{
}

LiquidBitmapView::LiquidBitmapView(std::unique_ptr<LiquidRenderer> renderer, const Clock &clock, Scheduler &scheduler,
                                   QWidget *parent)
    : QWidget(parent), m_clock(clock), m_scheduler(scheduler), m_renderer(std::move(renderer))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

LiquidBitmapView::~LiquidBitmapView() = default;

void LiquidBitmapView::updateParameters(const LiquidParameters &parameters)
{
    m_hasVisibleDroplets = parameters.dropletCount > 0;
    if (m_renderer)
        m_renderer->setParameters(parameters);
    if (m_hasVisibleDroplets)
        renderCurrentFrame();
    else
        clearContents();
}

void LiquidBitmapView::renderCurrentFrame()
{
    if (!m_hasVisibleDroplets || !m_renderer)
        return;
    const QWidget *topLevel = window();
    if (!topLevel || !topLevel->isVisible() || width() <= 0 || height() <= 0)
        return;
    // Without a compositor X shows each pixel the window keeps in its own colour, whatever
    // its alpha: the ripple, which moves only alpha, could show there only as the outline
    // changing, and every new outline uncovers pixels of the windows below, which repaint
    // them. Held, the outline moves only with the drops.
    m_renderer->setRippleHeld(!CompositorWatch::shared().isCompositing());
    const qreal scale = devicePixelRatioF();
    std::optional<LiquidRenderer::Frame> frame =
        m_renderer->makeFrame(double(width()) * scale, double(height()) * scale, scale);
    if (!frame)
        return;
    // The renderer tells what changed against its previous frame, which is what the view
    // shows unless it was cleared or resized since.
    const bool follows = !m_contents.isNull() && m_contents.size() == frame->image.size() && m_contentsScale == scale;
    if (follows && frame->changed.isEmpty())
        return;
    m_contents = std::move(frame->image);
    m_contentsScale = scale;
    if (!follows) {
        QWidget::update();
        return;
    }
    // The frame is stretched over the bounds; a changed pixel touches its neighbours once
    // smoothed.
    const double sx = double(width()) / m_contents.width();
    const double sy = double(height()) / m_contents.height();
    const QRectF changed(frame->changed.x() * sx, frame->changed.y() * sy, frame->changed.width() * sx,
                         frame->changed.height() * sy);
    QWidget::update(changed.toAlignedRect().adjusted(-1, -1, 1, 1) & rect());
}

bool LiquidBitmapView::canPrepareRenderer() const
{
    if (!m_renderer || m_renderer->isPrepared() || !m_contents.isNull())
        return false;
    const QWidget *topLevel = window();
    return topLevel && topLevel->isVisible() && width() > 0 && height() > 0;
}

void LiquidBitmapView::prepareRenderer()
{
    if (canPrepareRenderer())
        m_renderer->buildInBackground();
}

void LiquidBitmapView::clearContents()
{
    if (m_contents.isNull())
        return;
    m_contents = QImage();
    QWidget::update();
}

void LiquidBitmapView::addOpacityAnimation(const QString &key, double from, double to, double seconds,
                                           const QEasingCurve &curve)
{
    m_animation.work.cancel();
    m_animation.key = key;
    m_animation.from = from;
    m_animation.to = to;
    m_animation.duration = seconds;
    m_animation.startUptime = m_clock.uptime();
    m_animation.curve = curve;
    m_animation.work = m_scheduler.every(frameInterval, [this] { animationTick(); });
    QWidget::update();
}

double LiquidBitmapView::presentedOpacity() const
{
    if (!isAnimating())
        return 1.0;
    const OpacityAnimation &a = m_animation;
    const double elapsed = m_clock.uptime() - a.startUptime;
    const double progress = a.duration > 0 ? std::clamp(elapsed / a.duration, 0.0, 1.0) : 1.0;
    return a.from + (a.to - a.from) * a.curve.valueForProgress(progress);
}

void LiquidBitmapView::animationTick()
{
    if (m_clock.uptime() - m_animation.startUptime >= m_animation.duration)
        m_animation.work.cancel();
    QWidget::update();
}

void LiquidBitmapView::paintEvent(QPaintEvent *)
{
    if (m_contents.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    m_paintedOpacity = presentedOpacity();
    painter.setOpacity(m_paintedOpacity);
    // Stretched over the bounds, whatever size the frame was made at.
    painter.drawImage(QRectF(rect()), m_contents, QRectF(m_contents.rect()));
}

} // namespace quenmoss
