/*
 * Implements the notch stage. refreshDisplayState asks DisplayPolicy for a verdict; when visible
 * it stores the geometry, shows the render panel, places the garden strip, lays out the drops and
 * starts the repeating layout timer, and otherwise it clears the geometry and hides everything.
 * applyLayout sends NotchLayoutEngine's snapshot to the render panel, the hit-test coordinator and
 * the hover card, and keeps per-task hit frames that expirations and dropArea read after the stage
 * hides. Completion falls play one at a time from a queue, and each one updates the garden strip
 * when it lands. Display changes, screen sleep and full-screen changes cancel all animations.
 */
#include "notch/windowcoordinator.h"

#include "notch/completionfalloverlaypanel.h"
#include "notch/displaypolicy.h"
#include "notch/expirationoverlaypanel.h"
#include "notch/hittestcoordinator.h"
#include "notch/liquidrenderer.h"
#include "notch/notchlayoutengine.h"
#include "notch/notchrenderpanel.h"
#include "notch/transitionoverlaypanel.h"
#include "platform/motionpreference.h"
#include "platform/pointerlocation.h"
#include "platform/screenchangeobserver.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quenmoss {

namespace {

void assertMainThread()
{
    // The check passes while no application object exists yet.
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
}

// Left and bottom edges inside, right and top edges outside, so a point on the border
// between two screens belongs to exactly one.
bool frameContains(const QRectF &frame, QPointF point)
{
    // With screens at x 0..1512 and 1512..3024, the point x = 1512 belongs only to the second.
    return point.x() >= frame.left() && point.x() < frame.left() + frame.width() && point.y() >= frame.top()
        && point.y() < frame.top() + frame.height();
}

} // namespace

// Each service that is not given falls back to the shared or system one; the display is either
// borrowed or owned.
WindowCoordinator::WindowCoordinator(WindowCoordinatorDependencies dependencies, QObject *parent)
    : NotchStage(parent),
      m_ownedDisplay(std::move(dependencies.ownedDisplay)),
      m_display(dependencies.display ? *dependencies.display : *m_ownedDisplay),
      m_clock(dependencies.clock ? *dependencies.clock : SystemClock::shared()),
      m_scheduler(dependencies.scheduler ? *dependencies.scheduler : QtScheduler::shared()),
      m_motion(dependencies.motion ? *dependencies.motion : MotionPreference::shared()),
      m_pointer(dependencies.pointer ? *dependencies.pointer : PointerLocation::system()),
      m_screenObserver(dependencies.screenObserver ? std::move(dependencies.screenObserver)
                                                   : ScreenChangeObserver::createSystem()),
      m_eventMonitor(dependencies.eventMonitor ? std::move(dependencies.eventMonitor) : EventMonitor::createSystem()),
      m_uiTesting(dependencies.uiTesting),
      m_gardenSnapshot(GardenSnapshot::empty())
{
    assertMainThread();
    m_transitionPanel = std::make_unique<TransitionOverlayPanel>();
    m_expirationPanel = std::make_unique<ExpirationOverlayPanel>(m_scheduler);
    m_completionFallPanel = std::make_unique<CompletionFallOverlayPanel>(m_scheduler, m_clock);
    m_gardenStrip = std::move(dependencies.gardenStrip);
    // A garden strip and some display must have been supplied.
    Q_ASSERT(m_gardenStrip && (dependencies.display || m_ownedDisplay));

    // Starting values for m_currentLayout until the first applyLayout replaces it.
    m_currentLayout.generatedAt = Date::distantPast();
    m_currentLayout.contentWidth = 177;

    // Without makeRenderer the render panel gets no renderer.
    std::unique_ptr<LiquidRenderer> renderer = dependencies.makeRenderer ? dependencies.makeRenderer(m_clock) : nullptr;
    m_renderPanel = std::make_unique<NotchRenderPanel>(std::move(renderer), m_clock, m_scheduler);
    m_hitTestCoordinator = std::make_unique<HitTestCoordinator>();

    // The card sees the coordinator only through its HoverCardHost side.
    const HoverCardHost &host = *this;
    m_hoverCard = std::make_unique<HoverCardController>(host, m_clock, m_scheduler, m_pointer, *m_eventMonitor);
    // Hover and click on the hit panels go to the card; the card's hovered task comes back through
    // showHovered, which the next layout keeps among the drops.
    connect(m_hitTestCoordinator.get(), &HitTestCoordinator::dropletHovered, m_hoverCard.get(),
            &HoverCardController::handleDropletHover);
    connect(m_hitTestCoordinator.get(), &HitTestCoordinator::dropletClicked, m_hoverCard.get(),
            &HoverCardController::handleDropletClick);
    connect(m_hoverCard.get(), &HoverCardController::hoveredTaskChanged, this, &WindowCoordinator::showHovered);
    connect(m_hoverCard.get(), &HoverCardController::protectedTaskIDsChanged, this,
            &NotchStage::protectedTaskIDsChanged);
}

WindowCoordinator::~WindowCoordinator()
{
    // The timer's closure captures this, so it is stopped before anything is torn down.
    m_layoutTimer.cancel();
    // The card goes first: it reads the tasks and drops of the members below.
    m_hoverCard.reset();
    if (m_eventMonitor)
        m_eventMonitor->setGlobalMonitoring(false);
}

void WindowCoordinator::startObserving()
{
    assertMainThread();
    // A second call returns here, so the signals are never connected twice.
    if (m_isObserving)
        return;
    m_isObserving = true;
    connect(m_screenObserver.get(), &ScreenChangeObserver::displayChanged, this,
            &WindowCoordinator::handleDisplayChange);
    connect(m_screenObserver.get(), &ScreenChangeObserver::screensSlept, this,
            &WindowCoordinator::handleScreensSleep);
    connect(m_screenObserver.get(), &ScreenChangeObserver::activeWindowChanged, this,
            &WindowCoordinator::handleActiveWindowChange);
    m_screenObserver->start();
}

void WindowCoordinator::installEventMonitors()
{
    assertMainThread();
    if (m_eventMonitor->isInstalled())
        return;
    QPointer<WindowCoordinator> self(this);
    Scheduler *scheduler = &m_scheduler;
    // The monitors only hand the event on; the dismissal logic runs on a later turn of
    // the main loop, outside the platform's event delivery.
    m_eventMonitor->install([self, scheduler](const MonitoredEvent &event) {
        if (!self)
            return;
        scheduler->post([self, event] {
            if (self)
                self->m_hoverCard->handleMonitoredEvent(event);
        });
    });
}

NotchVisibilityReason WindowCoordinator::refreshDisplayState()
{
    assertMainThread();
    const DisplayEvaluation evaluation = DisplayPolicy(m_display).evaluate(m_hideInFullscreen);
    m_lastReason = evaluation.reason;
    if (evaluation.reason == NotchVisibilityReason::visible && evaluation.geometry) {
        const NotchGeometry geometry = *evaluation.geometry;
        // Stored before the steps below, because refreshGardenPanel and applyLayout both return
        // early without a geometry.
        m_currentGeometry = geometry;
        m_renderPanel->show(geometry);
        refreshGardenPanel();
        applyLayout(m_clock.now());
        updateLayoutTimer();
        emit displayStateChanged(NotchVisibilityReason::visible, geometry);
        return NotchVisibilityReason::visible;
    }

    // Cleared first, so later layout ticks and updates do nothing while hidden.
    m_currentGeometry.reset();
    hideStage();
    m_gardenStrip->hide();
    emit displayStateChanged(evaluation.reason, std::nullopt);
    return evaluation.reason;
}

void WindowCoordinator::hideStage()
{
    m_layoutTimer.cancel();
    m_hoverCard->dismiss();
    m_renderPanel->orderOut();
    m_hitTestCoordinator->removeAll();
    // Forgetting the placed targets makes the next layout resend them even when they are
    // unchanged.
    m_placedHitTargets.reset();
}

void WindowCoordinator::setHideInFullscreen(bool hide)
{
    // The value is kept either way; the display is re-evaluated only while observing.
    m_hideInFullscreen = hide;
    if (m_isObserving)
        refreshDisplayState();
}

void WindowCoordinator::setGardenSnapshot(const GardenSnapshot &snapshot)
{
    m_gardenSnapshot = snapshot;
    // A garden handed in directly (loaded, or emptied by clearing all data) is newer than
    // every completion still falling or waiting: their falls still play, but their ends
    // show this garden instead of bringing back the one they were committed to.
    auto supersede = [this](QueuedCompletionGardenAnimation &item) {
        item.snapshot = m_gardenSnapshot;
        item.changedCellIndices.clear();
        item.newFlowerID.reset();
    };
    if (m_playingCompletion)
        supersede(*m_playingCompletion);
    for (QueuedCompletionGardenAnimation &item : m_completionAnimationQueue)
        supersede(item);
}

void WindowCoordinator::refreshGardenPanel()
{
    assertMainThread();
    const QList<ScreenInfo> screens = m_display.screens();
    // The strip shows only while the notch is visible on exactly one screen, with no changed
    // cells, no new flower and no growth.
    if (m_currentGeometry && screens.size() == 1) {
        placeGardenStrip(screens.first(), m_gardenSnapshot, {}, std::nullopt, false);
        return;
    }
    m_gardenStrip->hide();
}

void WindowCoordinator::placeGardenStrip(const ScreenInfo &screen, const GardenSnapshot &snapshot,
                                         const std::set<int64_t> &changedCellIndices,
                                         std::optional<QUuid> newFlowerID, bool grow)
{
    // An empty garden hides the strip but still hands it the snapshot.
    if (snapshot.coverage() > 0)
        m_gardenStrip->show(screen.frame, snapshot, changedCellIndices, newFlowerID, grow);
    else
        m_gardenStrip->hideWith(snapshot);
}

void WindowCoordinator::update(const std::vector<TaskRecord> &activeTasks)
{
    assertMainThread();
    // The list is replaced before the card and the layout read it.
    m_activeTasks = activeTasks;
    m_hoverCard->handleTasksChanged();
    applyLayout(m_clock.now());
    // Starts or stops the timer to match the new task list.
    updateLayoutTimer();
}

void WindowCoordinator::applyLayout(Date now)
{
    if (!m_currentGeometry)
        return;
    const NotchGeometry geometry = *m_currentGeometry;
    QSet<QUuid> hovered;
    // The hovered set holds at most one id.
    if (m_hoveredTaskID)
        hovered.insert(*m_hoveredTaskID);
    m_currentLayout = NotchLayoutEngine().layout(m_activeTasks, geometry.renderFrame.width(), now, hovered);
    // A hovered task that got no drop, for example because it is no longer active, stops being the
    // hovered one.
    if (m_hoveredTaskID
        && std::ranges::none_of(m_currentLayout.items,
                                [&](const NotchLayoutItem &item) { return item.id == *m_hoveredTaskID; }))
        m_hoveredTaskID.reset();
    m_renderPanel->apply(m_currentLayout, m_hoveredTaskID);

    const std::vector<DropletHitTarget> targets = hitTargets(m_currentLayout, geometry);
    // The stored frames come from the partitioned targets, while sync below receives the untrimmed
    // list.
    m_currentHitTargets.clear();
    for (const DropletHitTarget &target : HitTestCoordinator::partition(targets))
        m_currentHitTargets[target.id] = target;
    // The hit-test coordinator trims what it is given itself; trimming twice would
    // narrow the panels below the areas kept here.
    if (m_uiTesting) {
        // With UI testing no hit panels are placed, but the frames above are still kept.
        m_hitTestCoordinator->removeAll();
    } else if (m_placedHitTargets != targets) {
        // A tick that moves no drop sends the X server nothing for the hit panels.
        m_hitTestCoordinator->sync(targets);
        m_placedHitTargets = targets;
    }

    m_hoverCard->handleLayoutChanged();
}

void WindowCoordinator::updateLayoutTimer()
{
    if (m_currentGeometry && !m_activeTasks.empty()) {
        // A pending timer is kept rather than restarted, so frequent updates do not keep pushing
        // the next tick back.
        if (m_layoutTimer.isPending())
            return;
        m_layoutTimer = m_scheduler.every(layoutInterval, [this] { applyLayout(m_clock.now()); });
        return;
    }
    // The timer runs only while visible with at least one task.
    m_layoutTimer.cancel();
}

std::vector<DropletHitTarget> WindowCoordinator::hitTargets(const NotchLayoutSnapshot &layout,
                                                           const NotchGeometry &geometry)
{
    std::vector<DropletHitTarget> targets;
    targets.reserve(layout.items.size());
    // With y up, notchFrame.top() is the notch's lower edge; each area reaches hitAreaHeight below
    // it, minus the part that overlaps the notch.
    const double y = geometry.notchFrame.top() - hitAreaHeight + hitAreaNotchOverlap;
    for (std::size_t i = 0; i < layout.items.size(); ++i) {
        const NotchLayoutItem &item = layout.items[i];
        // Centred on the drop; for example, with renderFrame.left() = 600 and resolvedX = 88.5,
        // the area starts at 688.5 - hitAreaWidth / 2.
        const double x = geometry.renderFrame.left() + item.resolvedX - hitAreaWidth / 2;
        // The index is the drop's place in display order.
        targets.push_back(DropletHitTarget{item.id, int(i), QRectF(x, y, hitAreaWidth, hitAreaHeight)});
    }
    return targets;
}

std::optional<ScreenInfo> WindowCoordinator::screen(QPointF point) const
{
    for (const ScreenInfo &screen : m_display.screens()) {
        if (frameContains(screen.frame, point))
            return screen;
    }
    return std::nullopt;
}

double WindowCoordinator::normalizedImpactX(QPointF point) const
{
    std::optional<ScreenInfo> screen = this->screen(point);
    if (!screen)
        screen = m_display.mainScreen();
    // Gives 0.5 when no screen is found or the width is zero or NaN, which the negated comparison
    // also catches.
    if (!screen || !(screen->frame.width() > 0))
        return 0.5;
    // On a screen starting at 0 that is 1512 wide, x = 378 gives 0.25; points off that screen
    // clamp to 0 or 1.
    return std::clamp((point.x() - screen->frame.left()) / screen->frame.width(), 0.0, 1.0);
}

void WindowCoordinator::setTaskRowFrame(QUuid taskID, QRectF frame) { m_taskRowFrames[taskID] = frame; }

QPointF WindowCoordinator::dropOrigin(QUuid taskID) const
{
    const auto row = m_taskRowFrames.constFind(taskID);
    // An empty row frame falls through to the notch, then to the main screen, then to the origin.
    if (row != m_taskRowFrames.constEnd() && !row->isEmpty())
        return row->center();
    if (m_currentGeometry) {
        const QRectF notch = m_currentGeometry->notchFrame;
        return QPointF(notch.center().x(), notch.top() - dropOriginBelowNotch);
    }
    if (const std::optional<ScreenInfo> main = m_display.mainScreen()) {
        const QRectF visible = main->visibleFrame;
        // top() + height() is the upper edge in y-up coordinates.
        return QPointF(visible.center().x(), visible.top() + visible.height() - dropOriginBelowVisibleTop);
    }
    return QPointF(0, 0);
}

void WindowCoordinator::playExpirationAnimation(const std::vector<ExpirationSnapshot> &expirations)
{
    assertMainThread();
    const QList<ScreenInfo> screens = m_display.screens();
    if (screens.size() != 1)
        return;
    // The hit targets of the last layout, so this also works after the stage hid.
    std::vector<ExpirationAnimationRequest> requests;
    for (const ExpirationSnapshot &expiration : expirations) {
        const auto target = m_currentHitTargets.find(expiration.taskID);
        // Tasks that had no drop in the last layout are skipped.
        if (target != m_currentHitTargets.end())
            requests.push_back(ExpirationAnimationRequest{expiration.taskID, target->second.frame.center()});
    }
    if (requests.empty())
        return;
    // With one screen, the union is that screen's frame.
    QRectF frame;
    for (const ScreenInfo &screen : screens)
        frame = frame.united(screen.frame);
    // Keeps the first requests in the given order.
    const std::size_t count = std::min<std::size_t>(requests.size(), maximumExpirationDrops);
    requests.resize(count);
    m_expirationPanel->play(requests, frame, screens.first().scale);
    reportTransition(QStringLiteral("在线到期：正在播放 %1 个水滴坠落").arg(count));
}

void WindowCoordinator::enqueueCompletionGardenAnimation(const PendingGardenEvent &event,
                                                         const GardenCommitResult &result, QPointF sourcePoint)
{
    assertMainThread();
    // Every later strip placement shows the newest garden, whatever still plays.
    m_gardenSnapshot = result.snapshot;
    QueuedCompletionGardenAnimation item;
    item.request = CompletionGardenAnimationRequest{event.taskID, sourcePoint, event.impactNormalizedX,
                                                    result.landingPositions, event.randomSeed};
    // The item carries this commit's garden and changes, so the strip shows them when the fall
    // lands.
    item.snapshot = result.snapshot;
    item.changedCellIndices = result.changedCellIndices;
    if (result.newFlower)
        item.newFlowerID = result.newFlower->id;
    m_completionAnimationQueue.push_back(std::move(item));
    playNextCompletionAnimation();
}

void WindowCoordinator::playNextCompletionAnimation()
{
    // Plays at most one fall and returns; items that cannot fall are applied at once and the loop
    // goes on. finishCompletionAnimation calls back in for the next one.
    while (!m_isPlayingCompletionAnimation && !m_completionAnimationQueue.empty()) {
        const QueuedCompletionGardenAnimation item = std::move(m_completionAnimationQueue.front());
        m_completionAnimationQueue.pop_front();
        const QList<ScreenInfo> screens = m_display.screens();

        // A fall plays only while visible on exactly one screen.
        if (m_currentGeometry && screens.size() == 1) {
            std::optional<ScreenInfo> screen = this->screen(item.request.source);
            if (!screen)
                screen = m_display.mainScreen();
            if (screen) {
                m_isPlayingCompletionAnimation = true;
                // A copy is kept here so setGardenSnapshot can supersede it during the fall.
                m_playingCompletion = item;
                const bool reduceMotion = m_motion.reduceMotion();
                reportTransition(QStringLiteral("正在播放：完成水滴 → 屏幕底边花园"));
                QPointer<WindowCoordinator> self(this);
                const ScreenInfo playedOn = *screen;
                m_completionFallPanel->play(item.request, playedOn, reduceMotion, [self, playedOn, reduceMotion] {
                    // cancelAnimations resets m_playingCompletion, so a cancelled fall's ending
                    // does nothing here.
                    if (self && self->m_playingCompletion) {
                        // Read at the end: a newer garden may have replaced the item's meanwhile.
                        const QueuedCompletionGardenAnimation played = *std::exchange(self->m_playingCompletion, std::nullopt);
                        self->finishCompletionAnimation(played, playedOn, reduceMotion);
                    }
                });
                return;
            }
        }

        // No fall: the garden still takes the item's changes, at full size at once.
        std::optional<ScreenInfo> screen = m_display.mainScreen();
        if (!screen && !screens.isEmpty())
            screen = screens.first();
        if (!screen)
            return; // the rest waits for the next completion
        // While hidden the item is consumed without placing the strip; m_gardenSnapshot already
        // holds the newest garden.
        if (m_currentGeometry)
            placeGardenStrip(*screen, item.snapshot, item.changedCellIndices, item.newFlowerID, false);
    }
}

void WindowCoordinator::finishCompletionAnimation(const QueuedCompletionGardenAnimation &item,
                                                  const ScreenInfo &screen, bool reduceMotion)
{
    // The strip grows into place unless reduced motion was on when the fall started.
    placeGardenStrip(screen, item.snapshot, item.changedCellIndices, item.newFlowerID, !reduceMotion);
    // Cleared before playNextCompletionAnimation, which would otherwise stop at once.
    m_isPlayingCompletionAnimation = false;
    // Coverage is truncated to a whole percentage; for example, 0.457 reports 45.
    QString status = QStringLiteral("完成：水花落点 %1 个，花园覆盖 %2%")
                         .arg(item.request.landingPositions.size())
                         .arg(static_cast<qint64>(item.snapshot.coverage() * 100));
    if (item.newFlowerID)
        status += QStringLiteral("，开出一朵新花");
    reportTransition(status);
    playNextCompletionAnimation();
}

void WindowCoordinator::cancelAnimations()
{
    m_transitionPanel->hide();
    m_expirationPanel->cancel();
    m_completionFallPanel->cancel();
    // The dropped items' garden changes are not replayed: the strip shows the newest garden.
    m_completionAnimationQueue.clear();
    m_playingCompletion.reset();
    // Reset so the next enqueued completion plays at once.
    m_isPlayingCompletionAnimation = false;
}

void WindowCoordinator::handleDisplayChange()
{
    assertMainThread();
    cancelAnimations();
    refreshGardenPanel();
    reportTransition(QStringLiteral("屏幕配置变化，跨窗口动画已安全取消。"));
    // Cancellation comes first, so no fall ends on a panel laid out for the old screens.
    refreshDisplayState();
}

void WindowCoordinator::handleScreensSleep()
{
    // Hides the stage and cancels every animation but keeps the geometry and the last reason; only
    // a later refreshDisplayState shows the render panel again.
    assertMainThread();
    m_layoutTimer.cancel();
    m_hoverCard->dismiss();
    m_renderPanel->orderOut();
    m_hitTestCoordinator->removeAll();
    m_placedHitTargets.reset();
    cancelAnimations();
    refreshGardenPanel();
    m_gardenStrip->hide();
    reportTransition(QStringLiteral("屏幕休眠，跨窗口动画已安全取消。"));
}

void WindowCoordinator::handleActiveWindowChange()
{
    assertMainThread();
    // Only the full-screen test can change with the active window; the card taking focus
    // must not cancel the animations it started.
    const NotchVisibilityReason reason = DisplayPolicy(m_display).evaluate(m_hideInFullscreen).reason;
    // With no earlier evaluation there is nothing to compare with, so the change is always
    // handled.
    if (m_lastReason && reason == *m_lastReason)
        return;
    handleDisplayChange();
}

void WindowCoordinator::setOnCompleteTask(CompleteTaskFunction complete)
{
    m_hoverCard->setCompleteTask(std::move(complete));
}

const TaskRecord *WindowCoordinator::activeTask(const QUuid &taskID) const
{
    const auto found = std::ranges::find_if(m_activeTasks, [&](const TaskRecord &task) { return task.id == taskID; });
    // Points into m_activeTasks, which the next update replaces.
    return found == m_activeTasks.end() ? nullptr : &*found;
}

std::optional<QRectF> WindowCoordinator::dropArea(const QUuid &taskID) const
{
    // Reads the last layout's trimmed frames, which are kept after the stage hides.
    const auto target = m_currentHitTargets.find(taskID);
    if (target == m_currentHitTargets.end())
        return std::nullopt;
    return target->second.frame;
}

void WindowCoordinator::showHovered(std::optional<QUuid> taskID)
{
    m_hoveredTaskID = taskID;
    // Redraws the current layout without laying it out again; the hovered task is kept among the
    // drops only from the next applyLayout.
    m_renderPanel->apply(m_currentLayout, m_hoveredTaskID);
}

void WindowCoordinator::reportTransition(const QString &status) { emit transitionStateChanged(status); }

std::optional<ScreenInfo> WindowCoordinator::cardScreen() const
{
    if (m_currentGeometry) {
        for (const ScreenInfo &screen : m_display.screens()) {
            // The screen whose displayNumber matches the notch geometry's screenID, otherwise the
            // main screen.
            if (screen.displayNumber == m_currentGeometry->screenID)
                return screen;
        }
    }
    return m_display.mainScreen();
}

} // namespace quenmoss
