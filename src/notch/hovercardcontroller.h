#pragma once

#include "base/clock.h"
#include "base/scheduler.h"
#include "notch/hovercardhost.h"
#include "notch/hovercardsession.h"
#include "platform/eventmonitor.h"
#include "platform/pointerlocation.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace quenmoss {

class HoverCardPanel;
class HoverCorridorPanel;

// The hover card beside a drop: its session (which task it holds and in which phase),
// where the card and its corridor go, the three delayed steps (presentation, dismissal
// check, end of protection), the complete button and the protection it grants. Reads the
// tasks, the drops' areas and the screen from its host; reports the protected tasks and
// the drop to draw as hovered through signals. Main thread only.
class HoverCardController : public QObject {
    Q_OBJECT
public:
    using CompleteTaskFunction = std::function<QCoro::Task<bool>(QUuid, QPointF)>;

    static constexpr double presentationDelay = 0.15;
    static constexpr double dismissalCheckDelay = 0.25;
    static constexpr double cardWidth = 280;
    static constexpr double cardHeight = 172;
    static constexpr double cardGap = 8;
    static constexpr double cardScreenMargin = 8;

    // Everything passed by reference must outlive the controller.
    HoverCardController(const HoverCardHost &host, const Clock &clock, Scheduler &scheduler,
                        PointerLocation &pointer, EventMonitor &eventMonitor, QObject *parent = nullptr);
    ~HoverCardController() override;

    // What the complete button runs; without one the button does nothing.
    void setCompleteTask(CompleteTaskFunction complete) { m_completeTask = std::move(complete); }

    const HoverCardSession &session() const { return m_session; }
    HoverCardPanel *cardPanel() const { return m_cardPanel.get(); }
    HoverCorridorPanel *corridorPanel() const { return m_corridorPanel.get(); }
    const std::optional<QRectF> &cardFrame() const { return m_cardFrame; }
    const std::optional<QRectF> &corridorFrame() const { return m_corridorFrame; }
    // A completion from the card is awaited for the held task.
    bool isCompleting() const;

    struct CardLayout {
        QRectF cardFrame;
        QRectF corridorFrame;
        bool operator==(const CardLayout &) const = default;
    };
    // Where the card and its corridor go beside a drop's hit area; none without a screen.
    std::optional<CardLayout> cardLayout(const QRectF &dropArea) const;
    // The rectangles that keep the card open: the held drop's area, the card, the corridor.
    QList<QRectF> cardInteractionRects() const;

    // --- Reactions ---
    void handleDropletHover(const QUuid &taskID, bool isHovering);
    void handleDropletClick(const QUuid &taskID);
    // The pointer entering (true) or leaving the card or its corridor.
    void handleCardHover(bool isHovering);
    void handleMonitoredEvent(const MonitoredEvent &event);
    // The tasks in progress changed: the held task takes its newer record, or the card
    // closes when it is gone.
    void handleTasksChanged();
    // The drops were laid out again: a shown card follows its drop.
    void handleLayoutChanged();

    // Closes the card and ends its protection.
    void dismiss();
    // The card's complete button.
    void completeTask();

signals:
    void protectedTaskIDsChanged(const QSet<QUuid> &taskIDs);
    // The drop to draw as hovered, or none.
    void hoveredTaskChanged(std::optional<QUuid> taskID);

private:
    void present();
    void hidePanels();
    void hold(const TaskRecord &task);
    void schedulePresentation(const QUuid &taskID);
    void presentPending(const QUuid &taskID);
    void scheduleDismissal();
    void dismissIfPointerOutside();
    void scheduleProtectionExpiry();
    void expireProtection();
    QCoro::Task<void> runCompletion(QUuid taskID, QPointF start);

    const HoverCardHost &m_host;
    const Clock &m_clock;
    Scheduler &m_scheduler;
    PointerLocation &m_pointer;
    EventMonitor &m_eventMonitor;
    CompleteTaskFunction m_completeTask;

    HoverCardSession m_session;
    std::optional<QRectF> m_cardFrame;
    std::optional<QRectF> m_corridorFrame;
    // The card's own completion requests still awaiting their answer: drawn as under way
    // and not sent twice. Whether a task may be completed at all is the application's.
    QSet<QUuid> m_completingTaskIDs;
    ScheduledWork m_presentationWork;
    ScheduledWork m_dismissalWork;
    ScheduledWork m_protectionWork;
    // Last, so they go while the state their reports reach is still whole.
    std::unique_ptr<HoverCardPanel> m_cardPanel;
    std::unique_ptr<HoverCorridorPanel> m_corridorPanel;
};

} // namespace quenmoss
