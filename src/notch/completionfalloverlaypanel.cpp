#include "notch/completionfalloverlaypanel.h"

#include "base/splitmix64.h"
#include "notch/completionfallanimationview.h"
#include "platform/windowlevel.h"

#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quenmoss {

namespace {

constexpr PanelStyle overlayStyle{
    .level = WindowLevel::screenSaver, .ignoresMouseEvents = true, .canBecomeKey = false, .inputOnly = false};

// Timer rounds wake a hair before a frame's moment, and a clock reading that far before it
// still counts as the frame's moment.
constexpr double wakeEarly = 1e-6;
constexpr double timeSlack = 1e-5;

// Without a compositor a pixel is shown or not: the splash ring, stroked at 45 % opacity,
// would fall under the usual one-half cut and vanish. A sixth keeps its line whole.
constexpr int shapeAlphaThreshold = 40;

// A rectangle grown out to whole points.
QRectF wholePoints(const QRectF &rect)
{
    if (rect.isNull())
        return rect;
    const double left = std::floor(rect.left()), bottom = std::floor(rect.top());
    return QRectF(left, bottom, std::ceil(rect.right()) - left, std::ceil(rect.bottom()) - bottom);
}

} // namespace

CompletionFallOverlayPanel::CompletionFallOverlayPanel()
    : CompletionFallOverlayPanel(QtScheduler::shared(), SystemClock::shared())
{
}

CompletionFallOverlayPanel::CompletionFallOverlayPanel(Scheduler &scheduler, const Clock &clock)
    : Panel(overlayStyle), m_scheduler(scheduler), m_clock(clock), m_view(new CompletionFallAnimationView(this))
{
    setObjectName(QStringLiteral("notch.completionFall"));
    setShapeAlphaThreshold(shapeAlphaThreshold);
}

CompletionFallOverlayPanel::~CompletionFallOverlayPanel() = default;

double CompletionFallOverlayPanel::impactX(double impactNormalizedX, double screenWidth)
{
    // Not a number, or at or below 0, is the left edge; above 1 the right edge.
    const double fraction = impactNormalizedX > 0 ? std::min(impactNormalizedX, 1.0) : 0.0;
    return screenWidth * fraction;
}

std::vector<SplashParticleTrajectory> CompletionFallOverlayPanel::particles(
    const CompletionGardenAnimationRequest &request, double screenWidth)
{
    const double x = impactX(request.impactNormalizedX, screenWidth);
    SplitMix64 generator(request.randomSeed);
    std::vector<SplashParticleTrajectory> result;
    result.reserve(request.landingPositions.size());
    for (const double position : request.landingPositions) {
        const double u1 = generator.nextUnit();
        const double u2 = generator.nextUnit();
        result.push_back(SplashParticleTrajectory{QPointF(x, impactHeight), QPointF(position * screenWidth, impactHeight),
                                                  22 + 52 * u1, 2.2 + 2.8 * u2});
    }
    return result;
}

CompletionFallFrame CompletionFallOverlayPanel::fallFrame(CompletionFallFrame frame, QPointF start, int step,
                                                          bool reduceMotion)
{
    const double drop = frame.impact.y() - start.y();
    if (reduceMotion) {
        const double t = double(step) / reducedFallSteps;
        frame.dropletPoint = QPointF(start.x(), start.y() + t * drop);
        frame.dropletAlpha = 1 - 0.55 * t;
        return frame;
    }
    // Accelerates, narrows and stretches mid-fall.
    const double t = std::clamp(double(step) / fallSteps, 0.0, 1.0);
    frame.dropletPoint = QPointF(start.x(), start.y() + t * t * drop);
    frame.dropletWidth = 18 - 5 * t;
    frame.dropletHeight = 24 + 22 * std::sin(std::numbers::pi * t);
    frame.dropletAlpha = 1;
    return frame;
}

CompletionFallFrame CompletionFallOverlayPanel::splashFrame(CompletionFallFrame frame, int step)
{
    const double progress = double(step) / splashSteps;
    frame.splashProgress = progress;
    frame.splashAlpha = 1 - std::max(progress - 0.78, 0.0) / 0.22;
    return frame;
}

double CompletionFallOverlayPanel::playSeconds(bool reduceMotion)
{
    if (reduceMotion)
        return (reducedFallSteps + 1) * framePeriod;
    return (fallSteps + 1) * framePeriod + squashSeconds + (splashSteps + 1) * framePeriod;
}

void CompletionFallOverlayPanel::play(const CompletionGardenAnimationRequest &request, const ScreenInfo &screen,
                                      bool reduceMotion, std::function<void()> completion)
{
    cancel();
    const int generation = ++m_generation;
    const QRectF screenFrame = screen.frame;
    const double x = impactX(request.impactNormalizedX, screenFrame.width());
    m_start = QPointF(x, request.source.y() - screenFrame.y());
    m_reduceMotion = reduceMotion;
    m_completion = std::move(completion);
    m_stage = Stage::fall;
    m_screenOrigin = screenFrame.topLeft();

    m_frame = CompletionFallFrame{};
    m_frame.dropletPoint = m_start;
    m_frame.dropletAlpha = 1;
    m_frame.splashAlpha = 1;
    m_frame.impact = QPointF(x, impactHeight);
    m_frame.particles = particles(request, screenFrame.width());

    // Everything the play will draw, worked out ahead: the window covers that and no more.
    QRectF fall;
    const int last = reduceMotion ? reducedFallSteps : fallSteps;
    for (int i = 0; i <= last; ++i)
        fall = fall.united(fallFrame(m_frame, m_start, i, reduceMotion).paintedBounds());
    if (!reduceMotion) {
        CompletionFallFrame squash = m_frame;
        squash.dropletPoint = m_frame.impact;
        squash.dropletWidth = 32;
        squash.dropletHeight = 9;
        fall = fall.united(squash.paintedBounds());
    }
    QRectF splash;
    if (!reduceMotion) {
        CompletionFallFrame splashing = m_frame;
        splashing.dropletAlpha = 0;
        for (int i = 1; i <= splashSteps; ++i)
            splash = splash.united(splashFrame(splashing, i).paintedBounds());
    }
    const QRectF screenArea(QPointF(0, 0), screenFrame.size());
    m_fallArea = wholePoints(fall).intersected(screenArea);
    m_splashArea = wholePoints(splash).intersected(screenArea);

    m_view->setFrame(m_frame);
    coverArea(m_fallArea);
    orderFront();
    m_startUptime = m_clock.uptime();
    m_animationTask = m_scheduler.after(0, [this, generation] { step(generation); });
}

void CompletionFallOverlayPanel::coverArea(const QRectF &area)
{
    setStageFrame(area.translated(m_screenOrigin));
    m_view->setGeometry(QRect(QPoint(0, 0), size()));
    m_view->setArea(area);
}

void CompletionFallOverlayPanel::sleep(int generation, double seconds)
{
    // Woken a hair early rather than late: the round still counts as the frame's moment.
    m_animationTask = m_scheduler.after(std::max(0.0, seconds - wakeEarly), [this, generation] { step(generation); });
}

void CompletionFallOverlayPanel::step(int generation)
{
    if (generation != m_generation)
        return;
    // Where the play is by the clock: each frame has its moment on the timeline, and a late
    // round draws the latest frame that is due and skips the ones it missed.
    const double elapsed = m_clock.uptime() - m_startUptime;
    const double now = elapsed + timeSlack;
    const int last = m_reduceMotion ? reducedFallSteps : fallSteps;
    const double fallEnd = (last + 1) * framePeriod;
    if (now < fallEnd) {
        const int i = std::clamp(int(std::floor(now / framePeriod)), 0, last);
        m_frame = fallFrame(m_frame, m_start, i, m_reduceMotion);
        m_view->setFrame(m_frame);
        sleep(generation, (i + 1) * framePeriod - elapsed);
        return;
    }
    if (m_reduceMotion) {
        m_frame.dropletAlpha = 0;
        m_view->setFrame(m_frame);
        finish(generation);
        return;
    }
    const double splashStart = fallEnd + squashSeconds;
    if (now < splashStart) {
        m_stage = Stage::squash;
        m_frame.dropletPoint = m_frame.impact;
        m_frame.dropletWidth = 32;
        m_frame.dropletHeight = 9;
        m_frame.dropletAlpha = 1;
        m_view->setFrame(m_frame);
        sleep(generation, splashStart - elapsed);
        return;
    }
    const int j = int(std::floor((now - splashStart) / framePeriod));
    if (j > splashSteps) {
        finish(generation);
        return;
    }
    if (m_stage != Stage::splash) {
        // The drop is gone: the window clears, then moves over the splash area with nothing
        // in it, so no picture of the drop is ever shown in the wrong place.
        m_stage = Stage::splash;
        m_frame.dropletAlpha = 0;
        m_frame = splashFrame(m_frame, 0);
        m_view->setFrame(m_frame);
        if (isVisible())
            m_view->repaint();
        coverArea(m_splashArea);
    }
    m_frame.dropletAlpha = 0;
    m_frame = splashFrame(m_frame, j);
    m_view->setFrame(m_frame);
    sleep(generation, splashStart + (j + 1) * framePeriod - elapsed);
}

void CompletionFallOverlayPanel::finish(int generation)
{
    if (generation != m_generation)
        return;
    Panel::orderOut();
    m_animationTask = ScheduledWork();
    // Taken out first: the callback may start the next play at once.
    std::function<void()> completion = std::move(m_completion);
    m_completion = nullptr;
    if (completion)
        completion();
}

void CompletionFallOverlayPanel::cancel()
{
    ++m_generation;
    m_animationTask.cancel();
    m_completion = nullptr;
    CompletionFallFrame cleared = m_view->frame();
    cleared.dropletAlpha = 0;
    cleared.splashAlpha = 0;
    cleared.splashProgress = 0;
    cleared.particles.clear();
    m_view->setFrame(cleared);
    Panel::orderOut();
}

void CompletionFallOverlayPanel::orderOut() { cancel(); }

} // namespace quenmoss
