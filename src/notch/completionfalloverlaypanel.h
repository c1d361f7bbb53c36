#pragma once

#include "base/clock.h"
#include "base/scheduler.h"
#include "notch/completionfallframe.h"
#include "notch/completiongardenanimationrequest.h"
#include "platform/displayenvironment.h"
#include "platform/panel.h"

#include <functional>
#include <vector>

namespace quenmoss {

class CompletionFallAnimationView;

// The click-through overlay on which a completed task's water drop falls to the bottom edge,
// squashes and splashes. One play at a time; a new play or a cancel stops the running one
// without its completion callback.
//
// The window covers only what is drawn: the drop's path while it falls, then the splash
// area. The frames follow the clock, not a count of timer rounds: a frame that comes late
// shows where the drop is by then, so the fall lasts its time however slow a frame is.
class CompletionFallOverlayPanel : public Panel {
    Q_OBJECT
public:
    static constexpr double framePeriod = 0.016666667;
    static constexpr double impactHeight = 3;
    static constexpr int fallSteps = 40;
    static constexpr int splashSteps = 30;
    static constexpr int reducedFallSteps = 10;
    static constexpr double squashSeconds = 0.08;

    CompletionFallOverlayPanel();
    CompletionFallOverlayPanel(Scheduler &scheduler, const Clock &clock);
    ~CompletionFallOverlayPanel() override;

    CompletionFallAnimationView *animationView() const { return m_view; }
    int generation() const { return m_generation; }
    bool isPlaying() const { return m_animationTask.isPending(); }

    void play(const CompletionGardenAnimationRequest &request, const ScreenInfo &screen, bool reduceMotion,
              std::function<void()> completion);
    void cancel();
    void orderOut() override;

    // The particles of a request on a screen `screenWidth` points wide.
    static std::vector<SplashParticleTrajectory> particles(const CompletionGardenAnimationRequest &request,
                                                           double screenWidth);
    // Where the drop falls, across a screen `screenWidth` points wide.
    static double impactX(double impactNormalizedX, double screenWidth);
    // The drop at fall step i (0 to 40), or at step i of the reduced slide (0 to 10).
    static CompletionFallFrame fallFrame(CompletionFallFrame frame, QPointF start, int step, bool reduceMotion);
    // The splash at step i (0 to 30).
    static CompletionFallFrame splashFrame(CompletionFallFrame frame, int step);
    // Seconds from the start of a play to its end.
    static double playSeconds(bool reduceMotion);

    // What the window covers while the drop falls and while it splashes, in the overlay's
    // coordinates (y up from the screen's bottom edge), for the running play.
    QRectF fallArea() const { return m_fallArea; }
    QRectF splashArea() const { return m_splashArea; }

private:
    enum class Stage { fall, squash, splash };

    void step(int generation);
    void sleep(int generation, double seconds);
    void finish(int generation);
    void coverArea(const QRectF &area);

    Scheduler &m_scheduler;
    const Clock &m_clock;
    CompletionFallAnimationView *m_view;
    ScheduledWork m_animationTask;
    int m_generation = 0;

    // The running play.
    Stage m_stage = Stage::fall;
    double m_startUptime = 0;
    bool m_reduceMotion = false;
    QPointF m_screenOrigin;
    QRectF m_fallArea;
    QRectF m_splashArea;
    QPointF m_start;
    CompletionFallFrame m_frame;
    std::function<void()> m_completion;
};

} // namespace quenmoss
