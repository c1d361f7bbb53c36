/*
 * Plays the falls of expired drops one after another on a click-through overlay, driven by
 * scheduler callbacks. play turns each source into a start point in overlay coordinates and
 * schedules the first step. step then advances m_dropIndex and m_stepIndex: frames 0 to 36 of one
 * drop at the frame period, a pause, the next drop, and finally the window is hidden. Every
 * callback carries the generation it was scheduled under; play and cancel bump m_generation so
 * that any older callback returns without effect.
 */
#include "notch/expirationoverlaypanel.h"

#include "notch/expirationoverlayview.h"
#include "platform/windowlevel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quenmoss {

namespace {

// The panel ignores the mouse and cannot become key, so clicks go through to whatever is
// underneath.
constexpr PanelStyle overlayStyle{
    .level = WindowLevel::screenSaver, .ignoresMouseEvents = true, .canBecomeKey = false, .inputOnly = false};

} // namespace

ExpirationOverlayPanel::ExpirationOverlayPanel(Scheduler &scheduler)
    : Panel(overlayStyle), m_scheduler(scheduler), m_view(new ExpirationOverlayView(this))
{
    setObjectName(QStringLiteral("notch.expiration"));
}

ExpirationOverlayPanel::~ExpirationOverlayPanel() = default;

QPointF ExpirationOverlayPanel::startPoint(QPointF source, const QRectF &frame, double backingScale)
{
    // Scales of 1 or below, and NaN, count as 1. With scale 2, a source x of 100.3 over a frame at
    // x 0 gives round(200.6) / 2 = 100.5.
    const double scale = backingScale > 1 ? backingScale : 1;
    // std::round takes halves away from zero.
    return QPointF(std::round((source.x() - frame.x()) * scale) / scale,
                   std::round((source.y() - frame.y()) * scale) / scale);
}

ExpirationDropFrame ExpirationOverlayPanel::dropFrame(QPointF start, int step)
{
    // Step 0 and below show the resting drop, 22 by 24 and fully opaque.
    if (step <= 0)
        return ExpirationDropFrame{start, 22, 24, 1};
    const double t = std::clamp(double(step) / dropSteps, 0.0, 1.0);
    // Steps 1 to 14 lie in the stretch (14/36 ≈ 0.39); from step 15 the drop falls.
    if (t < 0.4) {
        // Stretches under the notch first.
        const double p = t / 0.4;
        return ExpirationDropFrame{QPointF(start.x(), start.y() - 9 * p), 22 - 5 * p, 24 + 28 * p, 1};
    }
    // Then falls, faster and faster, to 32 points below the bottom edge, fading at the end.
    const double s = (t - 0.4) / 0.6;
    // The fall starts where the stretch ends, 9 points below the start at width 17 and height 52,
    // so the two phases meet without a jump.
    const double top = start.y() - 9;
    // Opaque until s reaches 0.78, then linear down to 0 at s = 1, so step 36 paints nothing.
    const double alpha = s >= 1 ? 0 : std::max(0.0, 1 - std::max(s - 0.78, 0.0) / 0.22);
    // At s = 0 y is top and at s = 1 it is -32, accelerating with s²; x sways ±2 points over one
    // sine period and the height shrinks from 52 to 32.
    return ExpirationDropFrame{QPointF(start.x() + 2 * std::sin(2 * std::numbers::pi * s), top + s * s * (-32 - top)),
                               17, 52 - 20 * s, alpha};
}

QRectF ExpirationOverlayPanel::dropPath(QPointF start)
{
    QRectF path;
    // Frames with zero alpha give null bounds, which add nothing to the union.
    for (int step = 0; step <= dropSteps; ++step)
        path = path.united(dropFrame(start, step).paintedBounds());
    // Whole points, so the window's edges sit on whole pixels.
    const double left = std::floor(path.left()), bottom = std::floor(path.top());
    // Low edges are floored and high edges ceiled, so the rounded rect only ever grows around the
    // path.
    return QRectF(left, bottom, std::ceil(path.right()) - left, std::ceil(path.bottom()) - bottom);
}

void ExpirationOverlayPanel::play(const std::vector<ExpirationAnimationRequest> &requests, const QRectF &frame,
                                  double backingScale)
{
    // Cancels first, so even an empty request list stops a running play and hides the window.
    cancel();
    if (requests.empty())
        return;
    // Taken after cancel's own increment, so only callbacks of this play match it.
    const int generation = ++m_generation;
    m_starts.clear();
    for (const ExpirationAnimationRequest &request : requests)
        m_starts.push_back(startPoint(request.source, frame, backingScale));
    m_dropIndex = 0;
    m_stepIndex = 0;
    m_overlayFrame = frame;
    orderFront();
    // The first step runs from the scheduler with no delay rather than inline.
    sleep(generation, 0);
}

void ExpirationOverlayPanel::sleep(int generation, double seconds)
{
    m_animationTask = m_scheduler.after(seconds, [this, generation] { step(generation); });
}

void ExpirationOverlayPanel::step(int generation)
{
    // A callback from a cancelled or replaced play returns here without touching the view.
    if (generation != m_generation)
        return;
    // After the last drop's pause: hide the frame, order out through Panel directly, since the
    // override would cancel, and drop the scheduled work.
    if (m_dropIndex >= m_starts.size()) {
        ExpirationDropFrame hidden = m_view->frame();
        hidden.alpha = 0;
        m_view->setFrame(hidden);
        Panel::orderOut();
        m_animationTask = ScheduledWork();
        return;
    }
    if (m_stepIndex == 0) {
        // The window moves over this drop's path; the last drop's final frame drew nothing.
        const QRectF path = dropPath(m_starts[m_dropIndex])
                                .intersected(QRectF(QPointF(0, 0), m_overlayFrame.size()));
        // The path is clipped to the play's frame (origin 0, 0 in overlay coordinates) so the
        // window never reaches outside it.
        m_view->setArea(path);
        // The panel is placed in stage coordinates, hence the shift by the frame's origin; the
        // view is then sized to fill the new window.
        setStageFrame(path.translated(m_overlayFrame.topLeft()));
        m_view->setGeometry(QRect(QPoint(0, 0), size()));
    }
    // Steps 0 through 36 inclusive give 37 frames, about 0.62 seconds at the frame period, before
    // the call that moves to the next drop.
    if (m_stepIndex <= dropSteps) {
        m_view->setFrame(dropFrame(m_starts[m_dropIndex], m_stepIndex));
        ++m_stepIndex;
        sleep(generation, framePeriod);
        return;
    }
    // The pause after each drop, also after the last one.
    ++m_dropIndex;
    m_stepIndex = 0;
    sleep(generation, pauseSeconds);
}

void ExpirationOverlayPanel::cancel()
{
    // Bumping the generation makes any callback that still runs see a mismatch and return.
    ++m_generation;
    m_animationTask.cancel();
    // Only alpha changes, so setFrame repaints the old drop's area and clears it.
    ExpirationDropFrame hidden = m_view->frame();
    hidden.alpha = 0;
    m_view->setFrame(hidden);
    // Panel's own orderOut, since the override would call cancel again.
    Panel::orderOut();
}

// Ordering out through the Panel interface also stops the play.
void ExpirationOverlayPanel::orderOut() { cancel(); }

} // namespace quenmoss
