#include "notch/windowcoordinator.h"

#include "gardenstrip/gardencanvasview.h"
#include "gardenstrip/gardenoverlaypanel.h"
#include "gardenstrip/gardenstripgeometry.h"
#include "notch/completionfalloverlaypanel.h"
#include "notch/displaypolicy.h"
#include "notch/expirationoverlaypanel.h"
#include "notch/hittestcoordinator.h"
#include "notch/hovercardpanel.h"
#include "notch/hovercorridorpanel.h"
#include "notch/hovertaskcardview.h"
#include "notch/liquidrenderer.h"
#include "notch/notchlayoutengine.h"
#include "notch/notchrenderpanel.h"
#include "notch/transitionoverlaypanel.h"
#include "platform/motionpreference.h"
#include "platform/pointerlocation.h"
#include "platform/screenchangeobserver.h"
#include "platform/x11displayenvironment.h"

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
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
}

// Left and bottom edges inside, right and top edges outside, so a point on the border
// between two screens belongs to exactly one.
bool frameContains(const QRectF &frame, QPointF point)
{
    return point.x() >= frame.left() && point.x() < frame.left() + frame.width() && point.y() >= frame.top()
        && point.y() < frame.top() + frame.height();
}

bool processArgumentsAskForUiTesting()
{
    return QCoreApplication::instance() && QCoreApplication::arguments().contains(QStringLiteral("--ui-testing"));
}

} // namespace

WindowCoordinator::WindowCoordinator(WindowCoordinatorDependencies dependencies, QObject *parent)
    : QObject(parent),
      m_ownedDisplay(dependencies.display ? nullptr : std::make_unique<X11DisplayEnvironment>()),
      m_display(dependencies.display ? *dependencies.display : *m_ownedDisplay),
      m_clock(dependencies.clock ? *dependencies.clock : SystemClock::shared()),
      m_scheduler(dependencies.scheduler ? *dependencies.scheduler : QtScheduler::shared()),
      m_motion(dependencies.motion ? *dependencies.motion : MotionPreference::shared()),
      m_pointer(dependencies.pointer ? *dependencies.pointer : PointerLocation::system()),
      m_screenObserver(dependencies.screenObserver ? std::move(dependencies.screenObserver)
                                                   : ScreenChangeObserver::createSystem()),
      m_eventMonitor(dependencies.eventMonitor ? std::move(dependencies.eventMonitor) : EventMonitor::createSystem()),
      m_uiTesting(dependencies.uiTesting.value_or(processArgumentsAskForUiTesting())),
      m_gardenSnapshot(GardenSnapshot::empty())
{
    assertMainThread();
    m_transitionPanel = std::make_unique<TransitionOverlayPanel>();
    m_expirationPanel = std::make_unique<ExpirationOverlayPanel>(m_scheduler);
    m_completionFallPanel = std::make_unique<CompletionFallOverlayPanel>(m_scheduler, m_clock);
    m_gardenPanel = std::make_unique<GardenOverlayPanel>(m_scheduler, m_pointer);
    m_hoverCardPanel = std::make_unique<HoverCardPanel>();
    m_hoverCorridorPanel = std::make_unique<HoverCorridorPanel>();

    m_currentLayout.generatedAt = Date::distantPast();
    m_currentLayout.contentWidth = 177;

    std::unique_ptr<LiquidRenderer> renderer =
        dependencies.makeRenderer ? dependencies.makeRenderer(m_clock) : LiquidRenderer::createForScreen(m_clock);
    m_renderPanel = std::make_unique<NotchRenderPanel>(std::move(renderer), m_clock, m_scheduler);
    m_hitTestCoordinator = std::make_unique<HitTestCoordinator>();

    QPointer<WindowCoordinator> self(this);
    m_hitTestCoordinator->onHover = [self](const QUuid &id, bool hovering) {
        if (self)
            self->handleDropletHover(id, hovering);
    };
    m_hitTestCoordinator->onClick = [self](const QUuid &id) {
        if (self)
            self->handleDropletClick(id);
    };
    const auto cardHover = [self](bool hovering) {
        if (self)
            self->handleCardHover(hovering);
    };
    const auto dismiss = [self] {
        if (self)
            self->dismissCard();
    };
    HoverTaskCardView *card = m_hoverCardPanel->cardView();
    card->onHover = cardHover;
    card->onDismiss = dismiss;
    card->onComplete = [self] {
        if (self)
            self->completeCardTask();
    };
    m_hoverCorridorPanel->onHover = cardHover;
}

WindowCoordinator::~WindowCoordinator()
{
    // The panels' handlers hold the coordinator weakly; nothing may call back while the
    // members go away.
    m_layoutTimer.cancel();
    if (m_eventMonitor)
        m_eventMonitor->setGlobalMonitoring(false);
}

void WindowCoordinator::startObserving()
{
    assertMainThread();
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
                self->handleMonitoredEvent(event);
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
        m_currentGeometry = geometry;
        m_renderPanel->show(geometry);
        refreshGardenPanel();
        applyLayout(m_clock.now());
        updateLayoutTimer();
        if (onDisplayStateChange)
            onDisplayStateChange(NotchVisibilityReason::visible, geometry);
        return NotchVisibilityReason::visible;
    }

    m_currentGeometry.reset();
    hideStage();
    hideGardenStrip();
    if (onDisplayStateChange)
        onDisplayStateChange(evaluation.reason, std::nullopt);
    return evaluation.reason;
}

void WindowCoordinator::hideStage()
{
    m_layoutTimer.cancel();
    dismissCard();
    m_renderPanel->orderOut();
    m_hitTestCoordinator->removeAll();
    m_placedHitTargets.reset();
}

void WindowCoordinator::setHideInFullscreen(bool hide)
{
    m_hideInFullscreen = hide;
    if (m_isObserving)
        refreshDisplayState();
}

void WindowCoordinator::setGardenSnapshot(GardenSnapshot snapshot)
{
    m_gardenSnapshot = std::move(snapshot);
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
    if (m_currentGeometry && screens.size() == 1) {
        placeGardenStrip(screens.first(), m_gardenSnapshot, {}, std::nullopt, false);
        return;
    }
    hideGardenStrip();
}

void WindowCoordinator::hideGardenStrip()
{
    m_gardenPanel->stopPointerTracking();
    m_gardenPanel->gardenView()->finishGrowth();
    m_gardenPanel->orderOut();
}

void WindowCoordinator::placeGardenStrip(const ScreenInfo &screen, const GardenSnapshot &snapshot,
                                         const std::set<int64_t> &changedCellIndices,
                                         std::optional<QUuid> newFlowerID, bool grow)
{
    if (snapshot.coverage() > 0) {
        const QRectF frame = screen.frame;
        m_gardenPanel->setStageFrame(QRectF(frame.x(), frame.y(), frame.width(), gardenStripHeight));
        m_gardenPanel->gardenView()->update(snapshot, changedCellIndices, newFlowerID, !grow);
        m_gardenPanel->orderFront();
        m_gardenPanel->startPointerTracking();
        return;
    }
    m_gardenPanel->stopPointerTracking();
    m_gardenPanel->gardenView()->update(snapshot, {}, std::nullopt, true);
    m_gardenPanel->orderOut();
}

void WindowCoordinator::update(std::vector<TaskRecord> activeTasks)
{
    assertMainThread();
    m_activeTasks = std::move(activeTasks);
    if (m_cardSession.task) {
        const QUuid held = m_cardSession.task->id;
        const auto found = std::ranges::find_if(m_activeTasks, [&](const TaskRecord &task) { return task.id == held; });
        if (found != m_activeTasks.end())
            m_cardSession.refresh(*found);
        else
            dismissCard();
    }
    applyLayout(m_clock.now());
    updateLayoutTimer();
}

void WindowCoordinator::applyLayout(Date now)
{
    if (!m_currentGeometry)
        return;
    const NotchGeometry geometry = *m_currentGeometry;
    QSet<QUuid> hovered;
    if (m_hoveredTaskID)
        hovered.insert(*m_hoveredTaskID);
    m_currentLayout = NotchLayoutEngine().layout(m_activeTasks, geometry.renderFrame.width(), now, hovered);
    if (m_hoveredTaskID
        && std::ranges::none_of(m_currentLayout.items,
                                [&](const NotchLayoutItem &item) { return item.id == *m_hoveredTaskID; }))
        m_hoveredTaskID.reset();
    m_renderPanel->apply(m_currentLayout, m_hoveredTaskID);

    const std::vector<DropletHitTarget> targets = hitTargets(m_currentLayout, geometry);
    m_currentHitTargets.clear();
    for (const DropletHitTarget &target : HitTestCoordinator::partition(targets))
        m_currentHitTargets[target.id] = target;
    // The hit-test coordinator trims what it is given itself; trimming twice would
    // narrow the panels below the areas kept here.
    if (m_uiTesting) {
        m_hitTestCoordinator->removeAll();
    } else if (m_placedHitTargets != targets) {
        // A tick that moves no drop sends the X server nothing for the hit panels.
        m_hitTestCoordinator->sync(targets);
        m_placedHitTargets = targets;
    }

    if (m_cardSession.isShowingCard())
        presentCard();
}

void WindowCoordinator::updateLayoutTimer()
{
    if (m_currentGeometry && !m_activeTasks.empty()) {
        if (m_layoutTimer.isPending())
            return;
        m_layoutTimer = m_scheduler.every(layoutInterval, [this] { applyLayout(m_clock.now()); });
        return;
    }
    m_layoutTimer.cancel();
}

std::vector<DropletHitTarget> WindowCoordinator::hitTargets(const NotchLayoutSnapshot &layout,
                                                           const NotchGeometry &geometry)
{
    std::vector<DropletHitTarget> targets;
    targets.reserve(layout.items.size());
    const double y = geometry.notchFrame.top() - hitAreaHeight + hitAreaNotchOverlap;
    for (std::size_t i = 0; i < layout.items.size(); ++i) {
        const NotchLayoutItem &item = layout.items[i];
        const double x = geometry.renderFrame.left() + item.resolvedX - hitAreaWidth / 2;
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
    if (!screen || !(screen->frame.width() > 0))
        return 0.5;
    return std::clamp((point.x() - screen->frame.left()) / screen->frame.width(), 0.0, 1.0);
}

void WindowCoordinator::setTaskRowFrame(const QUuid &taskID, const QRectF &frame) { m_taskRowFrames[taskID] = frame; }

QPointF WindowCoordinator::dropOrigin(const QUuid &taskID) const
{
    const auto row = m_taskRowFrames.constFind(taskID);
    if (row != m_taskRowFrames.constEnd() && !row->isEmpty())
        return row->center();
    if (m_currentGeometry) {
        const QRectF notch = m_currentGeometry->notchFrame;
        return QPointF(notch.center().x(), notch.top() - dropOriginBelowNotch);
    }
    if (const std::optional<ScreenInfo> main = m_display.mainScreen()) {
        const QRectF visible = main->visibleFrame;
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
        if (target != m_currentHitTargets.end())
            requests.push_back(ExpirationAnimationRequest{expiration.taskID, target->second.frame.center()});
    }
    if (requests.empty())
        return;
    QRectF frame;
    for (const ScreenInfo &screen : screens)
        frame = frame.united(screen.frame);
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
    item.snapshot = result.snapshot;
    item.changedCellIndices = result.changedCellIndices;
    if (result.newFlower)
        item.newFlowerID = result.newFlower->id;
    m_completionAnimationQueue.push_back(std::move(item));
    playNextCompletionAnimation();
}

void WindowCoordinator::playNextCompletionAnimation()
{
    while (!m_isPlayingCompletionAnimation && !m_completionAnimationQueue.empty()) {
        const QueuedCompletionGardenAnimation item = std::move(m_completionAnimationQueue.front());
        m_completionAnimationQueue.pop_front();
        const QList<ScreenInfo> screens = m_display.screens();

        if (m_currentGeometry && screens.size() == 1) {
            std::optional<ScreenInfo> screen = this->screen(item.request.source);
            if (!screen)
                screen = m_display.mainScreen();
            if (screen) {
                m_isPlayingCompletionAnimation = true;
                m_playingCompletion = item;
                const bool reduceMotion = m_motion.reduceMotion();
                reportTransition(QStringLiteral("正在播放：完成水滴 → 屏幕底边花园"));
                QPointer<WindowCoordinator> self(this);
                const ScreenInfo playedOn = *screen;
                m_completionFallPanel->play(item.request, playedOn, reduceMotion, [self, playedOn, reduceMotion] {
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
        if (m_currentGeometry)
            placeGardenStrip(*screen, item.snapshot, item.changedCellIndices, item.newFlowerID, false);
    }
}

void WindowCoordinator::finishCompletionAnimation(const QueuedCompletionGardenAnimation &item,
                                                  const ScreenInfo &screen, bool reduceMotion)
{
    placeGardenStrip(screen, item.snapshot, item.changedCellIndices, item.newFlowerID, !reduceMotion);
    m_isPlayingCompletionAnimation = false;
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
    m_isPlayingCompletionAnimation = false;
}

void WindowCoordinator::handleDisplayChange()
{
    assertMainThread();
    cancelAnimations();
    refreshGardenPanel();
    reportTransition(QStringLiteral("屏幕配置变化，跨窗口动画已安全取消。"));
    refreshDisplayState();
}

void WindowCoordinator::handleScreensSleep()
{
    assertMainThread();
    m_layoutTimer.cancel();
    dismissCard();
    m_renderPanel->orderOut();
    m_hitTestCoordinator->removeAll();
    m_placedHitTargets.reset();
    cancelAnimations();
    refreshGardenPanel();
    hideGardenStrip();
    reportTransition(QStringLiteral("屏幕休眠，跨窗口动画已安全取消。"));
}

void WindowCoordinator::handleActiveWindowChange()
{
    assertMainThread();
    // Only the full-screen test can change with the active window; the card taking focus
    // must not cancel the animations it started.
    const NotchVisibilityReason reason = DisplayPolicy(m_display).evaluate(m_hideInFullscreen).reason;
    if (m_lastReason && reason == *m_lastReason)
        return;
    handleDisplayChange();
}

const TaskRecord *WindowCoordinator::findActiveTask(const QUuid &taskID) const
{
    const auto found = std::ranges::find_if(m_activeTasks, [&](const TaskRecord &task) { return task.id == taskID; });
    return found == m_activeTasks.end() ? nullptr : &*found;
}

void WindowCoordinator::showHovered(std::optional<QUuid> taskID)
{
    m_hoveredTaskID = taskID;
    m_renderPanel->apply(m_currentLayout, m_hoveredTaskID);
}

void WindowCoordinator::handleDropletHover(const QUuid &taskID, bool isHovering)
{
    assertMainThread();
    if (!isHovering) {
        if (!m_cardSession.holds(taskID))
            return;
        if (m_cardSession.phase == HoverCardPhase::hoverPending)
            dismissCard();
        else
            scheduleDismissal();
        return;
    }

    m_dismissalWork.cancel();
    if (m_cardSession.holds(taskID)) {
        showHovered(taskID);
        return;
    }
    dismissCard();
    const TaskRecord *task = findActiveTask(taskID);
    if (!task)
        return;
    m_cardSession.begin(*task, m_clock.now());
    announceProtectedTaskIDs();
    showHovered(taskID);
    schedulePresentation(taskID);
}

void WindowCoordinator::handleDropletClick(const QUuid &taskID)
{
    assertMainThread();
    m_dismissalWork.cancel();
    if (!m_cardSession.holds(taskID)) {
        dismissCard();
        const TaskRecord *task = findActiveTask(taskID);
        if (!task)
            return;
        m_cardSession.begin(*task, m_clock.now());
        announceProtectedTaskIDs();
    }
    m_presentationWork.cancel();
    if (m_cardSession.phase == HoverCardPhase::hoverPending)
        m_cardSession.phase = HoverCardPhase::presented;
    m_cardSession.pin();
    showHovered(taskID);
    scheduleProtectionExpiry();
    presentCard();
}

void WindowCoordinator::handleCardHover(bool isHovering)
{
    if (isHovering)
        m_dismissalWork.cancel();
    else
        scheduleDismissal();
}

void WindowCoordinator::schedulePresentation(const QUuid &taskID)
{
    m_presentationWork.cancel();
    m_presentationWork = m_scheduler.after(presentationDelay, [this, taskID] { presentPendingCard(taskID); });
}

void WindowCoordinator::presentPendingCard(const QUuid &taskID)
{
    if (!m_cardSession.holds(taskID))
        return;
    if (m_cardSession.phase == HoverCardPhase::hoverPending)
        m_cardSession.phase = HoverCardPhase::presented;
    scheduleProtectionExpiry();
    presentCard();
}

void WindowCoordinator::scheduleDismissal()
{
    if (m_cardSession.phase != HoverCardPhase::presented && m_cardSession.phase != HoverCardPhase::graceExpired)
        return;
    m_dismissalWork.cancel();
    m_dismissalWork = m_scheduler.after(dismissalCheckDelay, [this] { dismissCardIfPointerOutside(); });
}

void WindowCoordinator::dismissCardIfPointerOutside()
{
    const QPointF location = m_pointer.stagePosition();
    const QList<QRectF> rects = cardInteractionRects();
    if (std::ranges::any_of(rects, [&](const QRectF &rect) { return rect.contains(location); }))
        scheduleDismissal();
    else
        dismissCard();
}

void WindowCoordinator::scheduleProtectionExpiry()
{
    m_protectionWork.cancel();
    if (!m_cardSession.protectionEndsAt)
        return;
    // The end was fixed when the hover began, not when the card appeared.
    const double seconds = std::max(0.0, m_cardSession.protectionEndsAt->secondsSince(m_clock.now()));
    m_protectionWork = m_scheduler.after(seconds, [this] { expireCardProtection(); });
}

void WindowCoordinator::expireCardProtection()
{
    const QSet<QUuid> before = m_cardSession.protectedTaskIDs();
    m_cardSession.expireProtection(m_clock.now());
    if (m_cardSession.protectedTaskIDs() != before)
        announceProtectedTaskIDs();
    presentCard();
}

QList<QRectF> WindowCoordinator::cardInteractionRects() const
{
    QList<QRectF> rects;
    if (m_cardSession.task) {
        const auto target = m_currentHitTargets.find(m_cardSession.task->id);
        if (target != m_currentHitTargets.end())
            rects.append(target->second.frame);
    }
    if (m_cardFrame)
        rects.append(*m_cardFrame);
    if (m_corridorFrame)
        rects.append(*m_corridorFrame);
    return rects;
}

void WindowCoordinator::handleMonitoredEvent(const MonitoredEvent &event)
{
    assertMainThread();
    if (!m_cardSession.isShowingCard())
        return;
    if (event.kind == MonitoredEvent::Kind::keyDown) {
        if (event.isEscape)
            dismissCard();
        return;
    }
    const QPointF location = m_pointer.stagePosition();
    const QList<QRectF> rects = cardInteractionRects();
    if (std::ranges::none_of(rects, [&](const QRectF &rect) { return rect.contains(location); }))
        dismissCard();
}

std::optional<WindowCoordinator::CardLayout> WindowCoordinator::cardLayout(const QRectF &dropArea) const
{
    const std::optional<ScreenInfo> screen = screenForGeometry();
    if (!screen)
        return std::nullopt;
    const QRectF visible = screen->visibleFrame;
    const double visibleRight = visible.left() + visible.width();
    const double visibleTop = visible.top() + visible.height();
    const double dropRight = dropArea.left() + dropArea.width();
    const double dropTop = dropArea.top() + dropArea.height();

    double x = dropRight + cardGap;
    if (x + cardWidth > visibleRight - cardScreenMargin)
        x = dropArea.left() - cardGap - cardWidth;
    double y = std::min(dropTop - cardHeight, visibleTop - cardHeight - cardScreenMargin);
    y = std::max(y, visible.top() + cardScreenMargin);
    const QRectF card(x, y, cardWidth, cardHeight);

    const QRectF &left = dropArea.left() <= card.left() ? dropArea : card;
    const QRectF &right = dropArea.left() <= card.left() ? card : dropArea;
    const double leftEdge = left.left() + left.width();
    const double bottom = std::min(dropArea.top(), card.top());
    const double top = std::max(dropTop, card.top() + card.height());
    const QRectF corridor(leftEdge, bottom, std::max(0.0, right.left() - leftEdge), top - bottom);
    return CardLayout{card, corridor};
}

bool WindowCoordinator::isCompleting() const
{
    return m_cardSession.task && m_completingTaskIDs.contains(m_cardSession.task->id);
}

void WindowCoordinator::dismissCard()
{
    const QSet<QUuid> wasProtected = m_cardSession.protectedTaskIDs();
    m_presentationWork.cancel();
    m_dismissalWork.cancel();
    m_protectionWork.cancel();
    hideCardPanels();
    m_cardSession = HoverCardSession{};
    if (!wasProtected.isEmpty())
        announceProtectedTaskIDs();
    showHovered(std::nullopt);
}

void WindowCoordinator::hideCardPanels()
{
    m_hoverCardPanel->orderOut();
    m_hoverCorridorPanel->orderOut();
    m_cardFrame.reset();
    m_corridorFrame.reset();
    m_eventMonitor->setGlobalMonitoring(false);
}

void WindowCoordinator::presentCard()
{
    const bool showable = m_cardSession.isShowingCard() && m_cardSession.task;
    std::optional<CardLayout> layout;
    if (showable) {
        const auto target = m_currentHitTargets.find(m_cardSession.task->id);
        if (target != m_currentHitTargets.end())
            layout = cardLayout(target->second.frame);
    }
    if (!layout) {
        hideCardPanels();
        return;
    }
    m_cardFrame = layout->cardFrame;
    m_corridorFrame = layout->corridorFrame;

    HoverCardContent content;
    content.task = *m_cardSession.task;
    content.frozenRemainingTime = m_cardSession.frozenRemainingTime;
    content.isGraceExpired = m_cardSession.phase == HoverCardPhase::graceExpired;
    content.isCompleting = isCompleting();
    QPointer<WindowCoordinator> self(this);
    m_hoverCardPanel->onDismiss = [self] {
        if (self)
            self->dismissCard();
    };
    m_hoverCardPanel->cardView()->setContent(content);
    m_hoverCardPanel->setStageFrame(layout->cardFrame);
    // Never activated, pinned or not: the user's typing stays where it is.
    m_hoverCardPanel->orderFront();

    if (layout->corridorFrame.width() > 0 && layout->corridorFrame.height() > 0) {
        m_hoverCorridorPanel->setStageFrame(layout->corridorFrame);
        m_hoverCorridorPanel->orderFront();
    } else {
        m_hoverCorridorPanel->orderOut();
    }
    // Clicks elsewhere on the desktop and Escape typed into another application close
    // the card, so the desktop's input is watched while it is shown.
    m_eventMonitor->setGlobalMonitoring(true);
}

void WindowCoordinator::completeCardTask()
{
    if (m_cardSession.phase != HoverCardPhase::presented && m_cardSession.phase != HoverCardPhase::pinned)
        return;
    if (!m_cardSession.task || m_cardSession.task->status != TaskStatus::active || !onCompleteTask)
        return;
    const QUuid taskID = m_cardSession.task->id;
    // Also refuses a second completion started after a dismissal and a new hover.
    if (m_completingTaskIDs.contains(taskID))
        return;
    m_completingTaskIDs.insert(taskID);
    presentCard();
    QPointF start(0, 0);
    if (const auto target = m_currentHitTargets.find(taskID); target != m_currentHitTargets.end())
        start = target->second.frame.center();
    runCompletion(taskID, start);
}

QCoro::Task<void> WindowCoordinator::runCompletion(QUuid taskID, QPointF start)
{
    QPointer<WindowCoordinator> self(this);
    bool completed = false;
    try {
        const auto complete = onCompleteTask;
        completed = co_await complete(taskID, start);
    } catch (...) {
        // The completion command reports its own failures; here it only counts as not done.
        completed = false;
    }
    if (!self)
        co_return;
    self->m_completingTaskIDs.remove(taskID);
    // The answer belongs to this task's card only: after a dismissal and a new hover it
    // must not close another task's card or end that task's protection.
    if (!self->m_cardSession.holds(taskID))
        co_return;
    if (completed)
        self->dismissCard();
    else
        self->presentCard();
}

void WindowCoordinator::announceProtectedTaskIDs()
{
    if (onProtectedTaskIDsChange)
        onProtectedTaskIDsChange(m_cardSession.protectedTaskIDs());
}

void WindowCoordinator::reportTransition(const QString &status)
{
    if (onTransitionStateChange)
        onTransitionStateChange(status);
}

std::optional<ScreenInfo> WindowCoordinator::screenForGeometry() const
{
    if (m_currentGeometry) {
        for (const ScreenInfo &screen : m_display.screens()) {
            if (screen.displayNumber == m_currentGeometry->screenID)
                return screen;
        }
    }
    return m_display.mainScreen();
}

} // namespace quenmoss
