#include "notch/completionfalloverlaypanel.h"

#include "garden/splitmix64.h"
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

} // namespace

CompletionFallOverlayPanel::CompletionFallOverlayPanel(Scheduler &scheduler)
    : Panel(overlayStyle), m_scheduler(scheduler), m_view(new CompletionFallAnimationView(this))
{
    setObjectName(QStringLiteral("notch.completionFall"));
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
    m_index = 0;

    m_frame = CompletionFallFrame{};
    m_frame.dropletPoint = m_start;
    m_frame.dropletAlpha = 1;
    m_frame.splashAlpha = 1;
    m_frame.impact = QPointF(x, impactHeight);
    m_frame.particles = particles(request, screenFrame.width());

    setStageFrame(screenFrame);
    m_view->setGeometry(rect());
    m_view->setFrame(m_frame);
    orderFront();
    sleep(generation, 0);
}

void CompletionFallOverlayPanel::sleep(int generation, double seconds)
{
    m_animationTask = m_scheduler.after(seconds, [this, generation] { step(generation); });
}

void CompletionFallOverlayPanel::step(int generation)
{
    if (generation != m_generation)
        return;
    switch (m_stage) {
    case Stage::fall: {
        const int last = m_reduceMotion ? reducedFallSteps : fallSteps;
        if (m_index <= last) {
            m_frame = fallFrame(m_frame, m_start, m_index, m_reduceMotion);
            ++m_index;
            m_view->setFrame(m_frame);
            sleep(generation, framePeriod);
            return;
        }
        if (m_reduceMotion) {
            m_frame.dropletAlpha = 0;
            m_view->setFrame(m_frame);
            finish(generation);
            return;
        }
        m_frame.dropletPoint = m_frame.impact;
        m_frame.dropletWidth = 32;
        m_frame.dropletHeight = 9;
        m_view->setFrame(m_frame);
        m_stage = Stage::squash;
        sleep(generation, squashSeconds);
        return;
    }
    case Stage::squash:
        m_frame.dropletAlpha = 0;
        m_stage = Stage::splash;
        m_index = 0;
        [[fallthrough]];
    case Stage::splash:
        if (m_index <= splashSteps) {
            m_frame = splashFrame(m_frame, m_index);
            ++m_index;
            m_view->setFrame(m_frame);
            sleep(generation, framePeriod);
            return;
        }
        finish(generation);
        return;
    }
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
