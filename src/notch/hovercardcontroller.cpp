/*
 * Drives the hover card through its session. Drop hovers and clicks start or keep a session, and a
 * presentation is scheduled after a short delay. Leaving schedules a dismissal check that re-arms
 * while the pointer is still over the drop, the corridor or the card. Presenting lays out the card
 * and its corridor on the host's screen, fills the card and turns on global event monitoring.
 * Dismissing cancels all three scheduled works, hides the panels and resets the session.
 * Protection starts with the hold and is reported at hold, at expiry and at dismissal. A
 * completion runs as a coroutine, and its answer applies only if the same task is still held.
 */
#include "notch/hovercardcontroller.h"

#include "notch/hovercardcontent.h"
#include "notch/hovercardpanel.h"
#include "notch/hovercorridorpanel.h"
#include "notch/hovertaskcardview.h"

#include <QPointer>

#include <algorithm>

namespace quenmoss {

HoverCardController::HoverCardController(const HoverCardHost &host, const Clock &clock, Scheduler &scheduler,
                                         PointerLocation &pointer, EventMonitor &eventMonitor, QObject *parent)
    : QObject(parent),
      m_host(host),
      m_clock(clock),
      m_scheduler(scheduler),
      m_pointer(pointer),
      m_eventMonitor(eventMonitor),
      m_cardPanel(std::make_unique<HoverCardPanel>()),
      m_corridorPanel(std::make_unique<HoverCorridorPanel>())
{
    HoverTaskCardView *card = m_cardPanel->cardView();
    // The card and the corridor both feed handleCardHover. Moving from one to the other sends a
    // leave that schedules a dismissal check, then an enter that cancels it.
    connect(card, &HoverTaskCardView::hoverChanged, this, &HoverCardController::handleCardHover);
    connect(card, &HoverTaskCardView::dismissRequested, this, &HoverCardController::dismiss);
    connect(card, &HoverTaskCardView::completeRequested, this, &HoverCardController::completeTask);
    connect(m_cardPanel.get(), &HoverCardPanel::dismissRequested, this, &HoverCardController::dismiss);
    connect(m_corridorPanel.get(), &HoverCorridorPanel::hoverChanged, this, &HoverCardController::handleCardHover);
}

HoverCardController::~HoverCardController() = default;

bool HoverCardController::isCompleting() const
{
    return m_session.task && m_completingTaskIDs.contains(m_session.task->id);
}

// Enters hoverPending at the current time and reports the protected set. The set is empty when the
// task is not active or its deadline has passed.
void HoverCardController::hold(const TaskRecord &task)
{
    m_session.begin(task, m_clock.now());
    emit protectedTaskIDsChanged(m_session.protectedTaskIDs());
}

void HoverCardController::handleDropletHover(const QUuid &taskID, bool isHovering)
{
    if (!isHovering) {
        // Leaving any drop other than the held one is ignored.
        if (!m_session.holds(taskID))
            return;
        // With no card shown yet, leaving closes at once, which also cancels the pending
        // presentation. A shown card waits for the dismissal check. scheduleDismissal ignores
        // pinned cards, so they stay open.
        if (m_session.phase == HoverCardPhase::hoverPending)
            dismiss();
        else
            scheduleDismissal();
        return;
    }

    m_dismissalWork.cancel();
    // Re-entering the held drop only reports it again as hovered; the running presentation timer
    // and protection are kept.
    if (m_session.holds(taskID)) {
        emit hoveredTaskChanged(taskID);
        return;
    }
    // Moving to a different drop first ends the previous session. If the host has no active task
    // for the new id, the controller stays idle.
    dismiss();
    const TaskRecord *task = m_host.activeTask(taskID);
    if (!task)
        return;
    hold(*task);
    emit hoveredTaskChanged(taskID);
    schedulePresentation(taskID);
}

void HoverCardController::handleDropletClick(const QUuid &taskID)
{
    m_dismissalWork.cancel();
    if (!m_session.holds(taskID)) {
        dismiss();
        const TaskRecord *task = m_host.activeTask(taskID);
        if (!task)
            return;
        hold(*task);
    }
    // A click skips the presentation delay and shows the card now, pinned unless grace has already
    // expired.
    m_presentationWork.cancel();
    if (m_session.phase == HoverCardPhase::hoverPending)
        m_session.phase = HoverCardPhase::presented;
    m_session.pin();
    emit hoveredTaskChanged(taskID);
    // protectionEndsAt was fixed by hold, so clicking a drop that is already held does not extend
    // the protection.
    scheduleProtectionExpiry();
    present();
}

void HoverCardController::handleCardHover(bool isHovering)
{
    if (isHovering)
        m_dismissalWork.cancel();
    else
        scheduleDismissal();
}

void HoverCardController::handleMonitoredEvent(const MonitoredEvent &event)
{
    // Events are ignored while no card is shown, including during hoverPending.
    if (!m_session.isShowingCard())
        return;
    if (event.kind == MonitoredEvent::Kind::keyDown) {
        if (event.isEscape)
            dismiss();
        return;
    }
    // Any event other than a key press closes the card when the pointer is outside the drop, the
    // card and the corridor.
    const QPointF location = m_pointer.stagePosition();
    const QList<QRectF> rects = cardInteractionRects();
    if (std::ranges::none_of(rects, [&](const QRectF &rect) { return rect.contains(location); }))
        dismiss();
}

void HoverCardController::handleTasksChanged()
{
    if (!m_session.task)
        return;
    // A held task that is no longer active closes the card and ends its protection.
    if (const TaskRecord *task = m_host.activeTask(m_session.task->id))
        m_session.refresh(*task);
    else
        dismiss();
}

void HoverCardController::handleLayoutChanged()
{
    if (m_session.isShowingCard())
        present();
}

void HoverCardController::schedulePresentation(const QUuid &taskID)
{
    m_presentationWork.cancel();
    // Replaces any earlier pending presentation. The task id is captured so that a timer firing
    // for an older session does nothing.
    m_presentationWork = m_scheduler.after(presentationDelay, [this, taskID] { presentPending(taskID); });
}

void HoverCardController::presentPending(const QUuid &taskID)
{
    if (!m_session.holds(taskID))
        return;
    if (m_session.phase == HoverCardPhase::hoverPending)
        m_session.phase = HoverCardPhase::presented;
    scheduleProtectionExpiry();
    present();
}

void HoverCardController::scheduleDismissal()
{
    // Only hover-shown and grace-expired cards close on leaving. Pinned and pending sessions never
    // reach the delayed check.
    if (m_session.phase != HoverCardPhase::presented && m_session.phase != HoverCardPhase::graceExpired)
        return;
    m_dismissalWork.cancel();
    m_dismissalWork = m_scheduler.after(dismissalCheckDelay, [this] { dismissIfPointerOutside(); });
}

void HoverCardController::dismissIfPointerOutside()
{
    const QPointF location = m_pointer.stagePosition();
    const QList<QRectF> rects = cardInteractionRects();
    // While the pointer is still inside, the check re-arms every dismissalCheckDelay (0.25 s)
    // until it is outside.
    if (std::ranges::any_of(rects, [&](const QRectF &rect) { return rect.contains(location); }))
        scheduleDismissal();
    else
        dismiss();
}

void HoverCardController::scheduleProtectionExpiry()
{
    m_protectionWork.cancel();
    if (!m_session.protectionEndsAt)
        return;
    // The end was fixed when the hover began, not when the card appeared.
    const double seconds = std::max(0.0, m_session.protectionEndsAt->secondsSince(m_clock.now()));
    // For example, a hover at t = 0 ends protection at 60. Presenting at 0.15 waits 59.85 s. A
    // click at 70 gives max(0, −10) = 0, so expiry runs at once.
    m_protectionWork = m_scheduler.after(seconds, [this] { expireProtection(); });
}

void HoverCardController::expireProtection()
{
    const QSet<QUuid> before = m_session.protectedTaskIDs();
    m_session.expireProtection(m_clock.now());
    // In grace the protection stays, so no signal is sent; the card is still redrawn to show the
    // expiry.
    if (m_session.protectedTaskIDs() != before)
        emit protectedTaskIDsChanged(m_session.protectedTaskIDs());
    present();
}

QList<QRectF> HoverCardController::cardInteractionRects() const
{
    QList<QRectF> rects;
    if (m_session.task) {
        if (const std::optional<QRectF> area = m_host.dropArea(m_session.task->id))
            rects.append(*area);
    }
    if (m_cardFrame)
        rects.append(*m_cardFrame);
    if (m_corridorFrame)
        rects.append(*m_corridorFrame);
    return rects;
}

std::optional<HoverCardController::CardLayout> HoverCardController::cardLayout(const QRectF &dropArea) const
{
    const std::optional<ScreenInfo> screen = m_host.cardScreen();
    if (!screen)
        return std::nullopt;
    const QRectF visible = screen->visibleFrame;
    // The code takes top() + height() as the upper edge (visibleTop, dropTop), so y grows upward
    // here.
    const double visibleRight = visible.left() + visible.width();
    const double visibleTop = visible.top() + visible.height();
    const double dropRight = dropArea.left() + dropArea.width();
    const double dropTop = dropArea.top() + dropArea.height();

    double x = dropRight + cardGap;
    // The card goes right of the drop unless it would pass the screen's right margin. For a drop
    // at 100 wide 40, it sits at 148, or else at 100 − 8 − 280 = −188 on the left.
    if (x + cardWidth > visibleRight - cardScreenMargin)
        x = dropArea.left() - cardGap - cardWidth;
    // The card's upper edge lines up with the drop's, kept below the screen's upper margin and
    // then above its lower margin. The lower bound wins when both cannot hold.
    double y = std::min(dropTop - cardHeight, visibleTop - cardHeight - cardScreenMargin);
    y = std::max(y, visible.top() + cardScreenMargin);
    const QRectF card(x, y, cardWidth, cardHeight);

    const QRectF &left = dropArea.left() <= card.left() ? dropArea : card;
    const QRectF &right = dropArea.left() <= card.left() ? card : dropArea;
    const double leftEdge = left.left() + left.width();
    const double bottom = std::min(dropArea.top(), card.top());
    const double top = std::max(dropTop, card.top() + card.height());
    // The corridor spans the horizontal gap between drop and card and the vertical union of both.
    // For a drop ending at 140 and a card starting at 148, it is 8 wide. Overlap gives width 0.
    const QRectF corridor(leftEdge, bottom, std::max(0.0, right.left() - leftEdge), top - bottom);
    return CardLayout{card, corridor};
}

void HoverCardController::dismiss()
{
    // The protected set is read before the reset, so the signal is sent only when protection
    // actually ends. hoveredTaskChanged is always sent.
    const QSet<QUuid> wasProtected = m_session.protectedTaskIDs();
    m_presentationWork.cancel();
    m_dismissalWork.cancel();
    m_protectionWork.cancel();
    hidePanels();
    m_session = HoverCardSession{};
    if (!wasProtected.isEmpty())
        emit protectedTaskIDsChanged(m_session.protectedTaskIDs());
    emit hoveredTaskChanged(std::nullopt);
}

void HoverCardController::hidePanels()
{
    m_cardPanel->orderOut();
    m_corridorPanel->orderOut();
    // Forgetting the frames leaves only the drop's area in cardInteractionRects.
    m_cardFrame.reset();
    m_corridorFrame.reset();
    m_eventMonitor.setGlobalMonitoring(false);
}

void HoverCardController::present()
{
    std::optional<CardLayout> layout;
    if (m_session.isShowingCard() && m_session.task) {
        if (const std::optional<QRectF> area = m_host.dropArea(m_session.task->id))
            layout = cardLayout(*area);
    }
    // A session that shows no card, a drop with no area or a missing screen hides both panels
    // without resetting the session.
    if (!layout) {
        hidePanels();
        return;
    }
    // The frames are stored first so that the interaction rects match what is about to be shown.
    m_cardFrame = layout->cardFrame;
    m_corridorFrame = layout->corridorFrame;

    HoverCardContent content;
    content.task = *m_session.task;
    content.frozenRemainingTime = m_session.frozenRemainingTime;
    content.isGraceExpired = m_session.phase == HoverCardPhase::graceExpired;
    content.isCompleting = isCompleting();
    m_cardPanel->cardView()->setContent(content);
    m_cardPanel->setStageFrame(layout->cardFrame);
    // Never activated, pinned or not: the user's typing stays where it is.
    m_cardPanel->orderFront();

    // A corridor with no area (card touching or overlapping the drop) is hidden rather than shown
    // empty.
    if (layout->corridorFrame.width() > 0 && layout->corridorFrame.height() > 0) {
        m_corridorPanel->setStageFrame(layout->corridorFrame);
        m_corridorPanel->orderFront();
    } else {
        m_corridorPanel->orderOut();
    }
    // Clicks elsewhere on the desktop and Escape typed into another application close
    // the card, so the desktop's input is watched while it is shown.
    m_eventMonitor.setGlobalMonitoring(true);
}

void HoverCardController::completeTask()
{
    // Pending and grace-expired sessions cannot complete; the button is also disabled in grace.
    if (m_session.phase != HoverCardPhase::presented && m_session.phase != HoverCardPhase::pinned)
        return;
    if (!m_session.task || m_session.task->status != TaskStatus::active || !m_completeTask)
        return;
    const QUuid taskID = m_session.task->id;
    // Also refuses a second completion started after a dismissal and a new hover.
    if (m_completingTaskIDs.contains(taskID))
        return;
    // The id is recorded before present() so that the card redraws at once with the button
    // disabled as completing.
    m_completingTaskIDs.insert(taskID);
    present();
    // Without a drop area the start point is the empty rectangle's centre, (0, 0).
    const QPointF start = m_host.dropArea(taskID).value_or(QRectF()).center();
    runCompletion(taskID, start);
}

QCoro::Task<void> HoverCardController::runCompletion(QUuid taskID, QPointF start)
{
    // The controller may be destroyed while the completion is awaited; self then becomes null and
    // nothing below touches it.
    QPointer<HoverCardController> self(this);
    bool completed = false;
    try {
        // A local copy keeps the callable alive even if setCompleteTask replaces it during the
        // await.
        const CompleteTaskFunction complete = m_completeTask;
        completed = co_await complete(taskID, start);
    } catch (...) {
        // The completion command reports its own failures; here it only counts as not done.
        completed = false;
    }
    if (!self)
        co_return;
    // The id is removed whatever the session, so a later card for the same task can complete
    // again.
    self->m_completingTaskIDs.remove(taskID);
    // The answer belongs to this task's card only: after a dismissal and a new hover it
    // must not close another task's card or end that task's protection.
    if (!self->m_session.holds(taskID))
        co_return;
    // Success closes the card and ends its protection. Failure redraws the card with the button
    // enabled again.
    if (completed)
        self->dismiss();
    else
        self->present();
}

} // namespace quenmoss
