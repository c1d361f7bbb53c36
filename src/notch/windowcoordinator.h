#pragma once

#include "base/clock.h"
#include "base/scheduler.h"
#include "garden/gardensnapshot.h"
#include "garden/gardenstate.h"
#include "notch/completiongardenanimationrequest.h"
#include "notch/droplethittarget.h"
#include "notch/hovercardsession.h"
#include "notch/notchgeometry.h"
#include "notch/notchlayoutsnapshot.h"
#include "notch/notchvisibilityreason.h"
#include "platform/displayenvironment.h"
#include "platform/eventmonitor.h"
#include "platform/screenchangeobserver.h"
#include "tasks/taskinputs.h"
#include "tasks/taskrecord.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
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
class GardenOverlayPanel;
class HitTestCoordinator;
class HoverCardPanel;
class HoverCorridorPanel;
class LiquidRenderer;
class MotionPreference;
class NotchRenderPanel;
class PointerLocation;
class TransitionOverlayPanel;

// What the coordinator works with. Every member left empty takes the production
// choice: the X11 display environment, the system clock, the Qt scheduler, the shared
// motion preference, the real pointer, the system screen observer and event monitor,
// an OpenGL liquid renderer (none without OpenGL) and "--ui-testing" read from the
// process arguments. Objects passed by pointer must outlive the coordinator.
struct WindowCoordinatorDependencies {
    DisplayEnvironment *display = nullptr;
    const Clock *clock = nullptr;
    Scheduler *scheduler = nullptr;
    MotionPreference *motion = nullptr;
    PointerLocation *pointer = nullptr;
    std::unique_ptr<ScreenChangeObserver> screenObserver;
    std::unique_ptr<EventMonitor> eventMonitor;
    std::function<std::unique_ptr<LiquidRenderer>(const Clock &)> makeRenderer;
    std::optional<bool> uiTesting;
};

// The notch stage's hub: decides whether the stage is shown, lays the tasks in progress
// out as drops once a second with a hit area over each, drives the hover card and its
// protection, and turns completions and expirations into overlay animations. It reports
// back only through its four callbacks. One per process; main thread only.
class WindowCoordinator : public QObject {
    Q_OBJECT
public:
    static constexpr double layoutInterval = 1.0;
    static constexpr double hitAreaWidth = 24;
    static constexpr double hitAreaHeight = 25;
    // How far a hit area reaches up into the notch.
    static constexpr double hitAreaNotchOverlap = 7;
    static constexpr double dropOriginBelowNotch = 18;
    static constexpr double dropOriginBelowVisibleTop = 24;

    explicit WindowCoordinator(WindowCoordinatorDependencies dependencies = {}, QObject *parent = nullptr);
    ~WindowCoordinator() override;

    // Set once, right after creation. A callback left empty is skipped.
    std::function<void(NotchVisibilityReason, std::optional<NotchGeometry>)> onDisplayStateChange;
    std::function<void(const QString &)> onTransitionStateChange;
    std::function<void(const QSet<QUuid> &)> onProtectedTaskIDsChange;
    std::function<QCoro::Task<bool>(QUuid, QPointF)> onCompleteTask;

    // Watches screen changes and sleep, once.
    void startObserving();
    bool isObserving() const { return m_isObserving; }
    // Installs the local and global mouse-down and key-down monitors, once.
    void installEventMonitors();

    // Evaluates the screens, shows or hides the stage, reports through
    // onDisplayStateChange and returns the reason. Never fails.
    NotchVisibilityReason refreshDisplayState();

    bool hideInFullscreen() const { return m_hideInFullscreen; }
    // Re-evaluates the display at once while observing.
    void setHideInFullscreen(bool hide);

    const GardenSnapshot &gardenSnapshot() const { return m_gardenSnapshot; }
    // Call refreshGardenPanel() afterwards to show it. Completions still falling or
    // waiting end on this garden rather than on the one they were committed to.
    void setGardenSnapshot(GardenSnapshot snapshot);
    // With a notch and exactly one screen, shows the strip along that screen's bottom
    // edge while the garden has grass; hides it otherwise.
    void refreshGardenPanel();

    // The tasks in progress, in any order.
    void update(std::vector<TaskRecord> activeTasks);

    // Plays the fall of the expired drops that are on screen (at most five).
    void playExpirationAnimation(const std::vector<ExpirationSnapshot> &expirations);

    // Where a point lies across its screen (or the main screen), 0 to 1; 0.5 without one.
    double normalizedImpactX(QPointF point) const;

    // Keeps the newest garden and queues the completion's fall and growth.
    void enqueueCompletionGardenAnimation(const PendingGardenEvent &event, const GardenCommitResult &result,
                                          QPointF sourcePoint);

    // Screen frames of the task window's rows, by task id; added or replaced, never removed.
    const QHash<QUuid, QRectF> &taskRowFrames() const { return m_taskRowFrames; }
    void setTaskRowFrame(const QUuid &taskID, const QRectF &frame);

    // Where a completion started from the task window begins its fall.
    QPointF dropOrigin(const QUuid &taskID) const;

    // --- What the stage shows; read by tests and diagnostics. ---
    const std::optional<NotchGeometry> &currentGeometry() const { return m_currentGeometry; }
    const NotchLayoutSnapshot &currentLayout() const { return m_currentLayout; }
    const std::vector<TaskRecord> &activeTasks() const { return m_activeTasks; }
    const std::map<QUuid, DropletHitTarget> &currentHitTargets() const { return m_currentHitTargets; }
    const std::optional<QUuid> &hoveredTaskID() const { return m_hoveredTaskID; }
    const HoverCardSession &cardSession() const { return m_cardSession; }
    bool isLayoutTimerRunning() const { return m_layoutTimer.isPending(); }

    NotchRenderPanel *renderPanel() const { return m_renderPanel.get(); }
    HitTestCoordinator *hitTestCoordinator() const { return m_hitTestCoordinator.get(); }
    GardenOverlayPanel *gardenPanel() const { return m_gardenPanel.get(); }
    TransitionOverlayPanel *transitionPanel() const { return m_transitionPanel.get(); }
    HoverCardPanel *hoverCardPanel() const { return m_hoverCardPanel.get(); }
    HoverCorridorPanel *hoverCorridorPanel() const { return m_hoverCorridorPanel.get(); }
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

    // --- Reactions, called by the panels, monitors and observers. ---
    void handleDropletHover(const QUuid &taskID, bool isHovering);
    void handleDropletClick(const QUuid &taskID);
    // The pointer entering (true) or leaving the card or its corridor.
    void handleCardHover(bool isHovering);
    void handleMonitoredEvent(const MonitoredEvent &event);
    void handleDisplayChange();
    void handleScreensSleep();
    // The active window or its states changed: reacts only when the full-screen verdict did.
    void handleActiveWindowChange();

    // Closes the card and ends its protection.
    void dismissCard();
    // The card's complete button.
    void completeCardTask();

    // --- The hover card. ---
    static constexpr double presentationDelay = 0.15;
    static constexpr double dismissalCheckDelay = 0.25;
    static constexpr double cardWidth = 280;
    static constexpr double cardHeight = 172;
    static constexpr double cardGap = 8;
    static constexpr double cardScreenMargin = 8;

    struct CardLayout {
        QRectF cardFrame;
        QRectF corridorFrame;
        bool operator==(const CardLayout &) const = default;
    };
    // Where the card and its corridor go beside a drop's hit area; none without a screen.
    std::optional<CardLayout> cardLayout(const QRectF &dropArea) const;
    // The rectangles that keep the card open: the held drop's area, the card, the corridor.
    QList<QRectF> cardInteractionRects() const;
    const std::optional<QRectF> &cardFrame() const { return m_cardFrame; }
    const std::optional<QRectF> &corridorFrame() const { return m_corridorFrame; }
    // A completion from the card is awaited for the held task.
    bool isCompleting() const;

private:
    void applyLayout(Date now);
    void updateLayoutTimer();
    void hideStage();
    void hideGardenStrip();
    void placeGardenStrip(const ScreenInfo &screen, const GardenSnapshot &snapshot,
                          const std::set<int64_t> &changedCellIndices, std::optional<QUuid> newFlowerID,
                          bool grow);
    void announceProtectedTaskIDs();
    void reportTransition(const QString &status);
    void presentCard();
    void hideCardPanels();
    void schedulePresentation(const QUuid &taskID);
    void presentPendingCard(const QUuid &taskID);
    void scheduleDismissal();
    void dismissCardIfPointerOutside();
    void scheduleProtectionExpiry();
    void expireCardProtection();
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
    const TaskRecord *findActiveTask(const QUuid &taskID) const;
    QCoro::Task<void> runCompletion(QUuid taskID, QPointF start);
    std::optional<ScreenInfo> screenForGeometry() const;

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
    std::unique_ptr<GardenOverlayPanel> m_gardenPanel;
    std::unique_ptr<HoverCardPanel> m_hoverCardPanel;
    std::unique_ptr<HoverCorridorPanel> m_hoverCorridorPanel;
    std::unique_ptr<NotchRenderPanel> m_renderPanel;
    std::unique_ptr<HitTestCoordinator> m_hitTestCoordinator;

    std::optional<NotchGeometry> m_currentGeometry;
    NotchLayoutSnapshot m_currentLayout;
    std::vector<TaskRecord> m_activeTasks;
    QHash<QUuid, QRectF> m_taskRowFrames;
    std::optional<QUuid> m_hoveredTaskID;
    std::map<QUuid, DropletHitTarget> m_currentHitTargets;
    HoverCardSession m_cardSession;
    std::optional<QRectF> m_cardFrame;
    std::optional<QRectF> m_corridorFrame;
    // Tasks whose completion was asked for and not yet answered; a second one is refused.
    QSet<QUuid> m_completingTaskIDs;
    ScheduledWork m_presentationWork;
    ScheduledWork m_dismissalWork;
    ScheduledWork m_protectionWork;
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
