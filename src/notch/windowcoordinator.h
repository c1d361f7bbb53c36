#pragma once

#include "base/clock.h"
#include "base/scheduler.h"
#include "garden/gardensnapshot.h"
#include "garden/gardenstate.h"
#include "notch/completiongardenanimationrequest.h"
#include "notch/droplethittarget.h"
#include "notch/gardenstrip.h"
#include "notch/hovercardcontroller.h"
#include "notch/hovercardhost.h"
#include "notch/notchgeometry.h"
#include "notch/notchlayoutsnapshot.h"
#include "notch/notchstage.h"
#include "notch/notchvisibilityreason.h"
#include "platform/displayenvironment.h"
#include "platform/eventmonitor.h"
#include "platform/screenchangeobserver.h"
#include "tasks/taskinputs.h"
#include "tasks/taskrecord.h"

#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QUuid>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace quenmoss {

class CompletionFallOverlayPanel;
class ExpirationOverlayPanel;
class HitTestCoordinator;
class LiquidRenderer;
class MotionPreference;
class NotchRenderPanel;
class PointerLocation;
class TransitionOverlayPanel;

// What the coordinator works with. The screens and the garden strip are required and
// chosen where the program is assembled. Every other member left empty takes the shared
// one: the system clock, the Qt scheduler, the shared motion preference, the real
// pointer, the system screen observer and event monitor; without `makeRenderer` the drops
// are not drawn. Objects passed by pointer must outlive the coordinator.
struct WindowCoordinatorDependencies {
    // Lent (`display`) or handed over (`ownedDisplay`).
    DisplayEnvironment *display = nullptr;
    std::unique_ptr<DisplayEnvironment> ownedDisplay;
    std::unique_ptr<GardenStrip> gardenStrip;
    const Clock *clock = nullptr;
    Scheduler *scheduler = nullptr;
    MotionPreference *motion = nullptr;
    PointerLocation *pointer = nullptr;
    std::unique_ptr<ScreenChangeObserver> screenObserver;
    std::unique_ptr<EventMonitor> eventMonitor;
    std::function<std::unique_ptr<LiquidRenderer>(const Clock &)> makeRenderer;
    // The UI tests drive the stage without hit panels over the drops.
    bool uiTesting = false;
};

// The notch stage's hub: decides whether the stage is shown, lays the tasks in progress
// out as drops once a second with a hit area over each, opens the hover card over them,
// and turns completions and expirations into overlay animations and the garden strip.
// It reports back only through the stage's signals. One per process; main thread only.
class WindowCoordinator final : public NotchStage, private HoverCardHost {
    Q_OBJECT
public:
    static constexpr double layoutInterval = 1.0;
    static constexpr double hitAreaWidth = 24;
    static constexpr double hitAreaHeight = 25;
    // How far a hit area reaches up into the notch.
    static constexpr double hitAreaNotchOverlap = 7;
    static constexpr double dropOriginBelowNotch = 18;
    static constexpr double dropOriginBelowVisibleTop = 24;

    explicit WindowCoordinator(WindowCoordinatorDependencies dependencies, QObject *parent = nullptr);
    ~WindowCoordinator() override;

    // Watches screen changes and sleep, once.
    void startObserving() override;
    bool isObserving() const override { return m_isObserving; }
    // Installs the local and global mouse-down and key-down monitors, once.
    void installEventMonitors() override;

    // Evaluates the screens, shows or hides the stage, reports through
    // displayStateChanged and returns the reason. Never fails.
    NotchVisibilityReason refreshDisplayState() override;

    bool hideInFullscreen() const { return m_hideInFullscreen; }
    // Re-evaluates the display at once while observing.
    void setHideInFullscreen(bool hide) override;

    const GardenSnapshot &gardenSnapshot() const { return m_gardenSnapshot; }
    // Call refreshGardenPanel() afterwards to show it. Completions still falling or
    // waiting end on this garden rather than on the one they were committed to.
    void setGardenSnapshot(const GardenSnapshot &snapshot) override;
    // With a notch and exactly one screen, shows the strip along that screen's bottom
    // edge while the garden has grass; hides it otherwise.
    void refreshGardenPanel() override;

    // The tasks in progress, in any order.
    void update(const std::vector<TaskRecord> &activeTasks) override;

    // Plays the fall of the expired drops that are on screen (at most five).
    void playExpirationAnimation(const std::vector<ExpirationSnapshot> &expirations) override;

    // Where a point lies across its screen (or the main screen), 0 to 1; 0.5 without one.
    double normalizedImpactX(QPointF point) const override;

    // Keeps the newest garden and queues the completion's fall and growth.
    void enqueueCompletionGardenAnimation(const PendingGardenEvent &event, const GardenCommitResult &result,
                                          QPointF sourcePoint) override;

    // Screen frames of the task window's rows, by task id; added or replaced, never removed.
    QHash<QUuid, QRectF> taskRowFrames() const override { return m_taskRowFrames; }
    void setTaskRowFrame(QUuid taskID, QRectF frame) override;

    // Where a completion started from the task window begins its fall.
    QPointF dropOrigin(QUuid taskID) const override;

    void setOnCompleteTask(CompleteTaskFunction complete) override;

    // --- What the stage shows; read by tests and diagnostics. ---
    const std::optional<NotchGeometry> &currentGeometry() const { return m_currentGeometry; }
    const NotchLayoutSnapshot &currentLayout() const { return m_currentLayout; }
    const std::vector<TaskRecord> &activeTasks() const { return m_activeTasks; }
    const std::map<QUuid, DropletHitTarget> &currentHitTargets() const { return m_currentHitTargets; }
    const std::optional<QUuid> &hoveredTaskID() const { return m_hoveredTaskID; }
    bool isLayoutTimerRunning() const { return m_layoutTimer.isPending(); }

    NotchRenderPanel *renderPanel() const { return m_renderPanel.get(); }
    HitTestCoordinator *hitTestCoordinator() const { return m_hitTestCoordinator.get(); }
    GardenStrip &gardenStrip() const { return *m_gardenStrip; }
    TransitionOverlayPanel *transitionPanel() const { return m_transitionPanel.get(); }
    HoverCardController &hoverCard() const { return *m_hoverCard; }
    ExpirationOverlayPanel *expirationPanel() const { return m_expirationPanel.get(); }
    CompletionFallOverlayPanel *completionFallPanel() const { return m_completionFallPanel.get(); }
    // Completions waiting behind the one that plays.
    std::size_t queuedCompletionCount() const { return m_completionAnimationQueue.size(); }
    bool isPlayingCompletionAnimation() const { return m_isPlayingCompletionAnimation; }

    static constexpr int maximumExpirationDrops = 5;

    // One hit target per laid-out drop, in item order, under the notch.
    static std::vector<DropletHitTarget> hitTargets(const NotchLayoutSnapshot &layout, const NotchGeometry &geometry);
    // The first screen whose frame holds the point (left and bottom edges inside).
    std::optional<ScreenInfo> screen(QPointF point) const;

    // --- Reactions, called by the observers. ---
    void handleDisplayChange();
    void handleScreensSleep();
    // The active window or its states changed: reacts only when the full-screen verdict did.
    void handleActiveWindowChange();

private:
    void applyLayout(Date now);
    void updateLayoutTimer();
    void hideStage();
    void placeGardenStrip(const ScreenInfo &screen, const GardenSnapshot &snapshot,
                          const std::set<int64_t> &changedCellIndices, std::optional<QUuid> newFlowerID,
                          bool grow);
    void reportTransition(const QString &status);
    void showHovered(std::optional<QUuid> taskID);
    void cancelAnimations();

    struct QueuedCompletionGardenAnimation {
        CompletionGardenAnimationRequest request;
        GardenSnapshot snapshot;
        std::set<int64_t> changedCellIndices;
        std::optional<QUuid> newFlowerID;
    };
    void playNextCompletionAnimation();
    void finishCompletionAnimation(const QueuedCompletionGardenAnimation &item, const ScreenInfo &screen,
                                   bool reduceMotion);

    // What the hover card reads.
    const TaskRecord *activeTask(const QUuid &taskID) const override;
    std::optional<QRectF> dropArea(const QUuid &taskID) const override;
    std::optional<ScreenInfo> cardScreen() const override;

    std::unique_ptr<DisplayEnvironment> m_ownedDisplay;
    DisplayEnvironment &m_display;
    const Clock &m_clock;
    Scheduler &m_scheduler;
    MotionPreference &m_motion;
    PointerLocation &m_pointer;
    std::unique_ptr<ScreenChangeObserver> m_screenObserver;
    std::unique_ptr<EventMonitor> m_eventMonitor;
    bool m_uiTesting = false;

    std::unique_ptr<TransitionOverlayPanel> m_transitionPanel;
    std::unique_ptr<ExpirationOverlayPanel> m_expirationPanel;
    std::unique_ptr<CompletionFallOverlayPanel> m_completionFallPanel;
    std::unique_ptr<GardenStrip> m_gardenStrip;
    std::unique_ptr<NotchRenderPanel> m_renderPanel;
    std::unique_ptr<HitTestCoordinator> m_hitTestCoordinator;

    std::optional<NotchGeometry> m_currentGeometry;
    NotchLayoutSnapshot m_currentLayout;
    std::vector<TaskRecord> m_activeTasks;
    QHash<QUuid, QRectF> m_taskRowFrames;
    std::optional<QUuid> m_hoveredTaskID;
    std::map<QUuid, DropletHitTarget> m_currentHitTargets;
    // What the hit panels were last placed at; none once they were removed.
    std::optional<std::vector<DropletHitTarget>> m_placedHitTargets;
    std::unique_ptr<HoverCardController> m_hoverCard;
    ScheduledWork m_layoutTimer;
    GardenSnapshot m_gardenSnapshot;
    std::deque<QueuedCompletionGardenAnimation> m_completionAnimationQueue;
    // The item whose fall plays; its end places the strip from it.
    std::optional<QueuedCompletionGardenAnimation> m_playingCompletion;
    bool m_isPlayingCompletionAnimation = false;
    bool m_isObserving = false;
    bool m_hideInFullscreen = true;
    // The reason of the last evaluation, so a change of the active window only acts
    // when it changes the verdict.
    std::optional<NotchVisibilityReason> m_lastReason;
};

} // namespace quenmoss
