/*
 * Test doubles for the notch stage's platform interfaces: screen notifications, event monitoring,
 * the pointer and the garden strip. Each keeps what the code under test asked of it in public
 * fields or getters. The screen observer and the event monitor also let the test emit signals or
 * events whenever it chooses.
 */
#pragma once

#include "notch/gardenstrip.h"
#include "platform/eventmonitor.h"
#include "platform/pointerlocation.h"
#include "platform/screenchangeobserver.h"

#include <QPointF>
#include <QRectF>

#include <set>

namespace quenmoss::testing {

// Screen notifications that a test sends itself.
class FakeScreenObserver final : public ScreenChangeObserver {
public:
    int startCount = 0;
    void start() override { ++startCount; }
    // Counts as started after the first start call; startCount tells repeated calls apart.
    bool isStarted() const override { return startCount > 0; }

    void sendDisplayChanged() { emit displayChanged(); }
    void sendScreensSlept() { emit screensSlept(); }
    void sendActiveWindowChanged() { emit activeWindowChanged(); }
};

// Monitored events that a test sends itself; it records the global subscription.
class FakeEventMonitor final : public EventMonitor {
public:
    int installCount = 0;
    Handler handler;
    bool global = false;
    int globalChanges = 0;

    // Every call is counted but only the first handler is kept, so send always reaches the handler
    // installed first.
    void install(Handler h) override
    {
        ++installCount;
        if (!handler)
            handler = std::move(h);
    }
    bool isInstalled() const override { return static_cast<bool>(handler); }
    void setGlobalMonitoring(bool enabled) override
    {
        // Nothing changes when the state already matches, or when enabling before a handler is
        // installed; globalChanges counts only real switches.
        if (enabled == global || (enabled && !handler))
            return;
        global = enabled;
        ++globalChanges;
    }
    bool isGlobalMonitoring() const override { return global; }

    void send(MonitoredEvent event)
    {
        if (handler)
            handler(event);
    }
};

// The pointer where the test puts it.
class FakePointer final : public PointerLocation {
public:
    // Starts at (-1000, -1000) until a test moves it.
    QPointF position{-1000, -1000};
    QPointF stagePosition() const override { return position; }
};

// The garden strip as the stage last told it: shown or not, on which screen, with which
// garden, and which cells grow.
class FakeGardenStrip final : public GardenStrip {
public:
    void show(const QRectF &screenFrame, const GardenSnapshot &snapshot, const std::set<int64_t> &changedCellIndices,
              std::optional<QUuid> newFlowerID, bool grow) override
    {
        m_shown = true;
        m_screenFrame = screenFrame;
        m_snapshot = snapshot;
        // Changed cells count as growing only when grow is true; otherwise the set is emptied.
        m_growing = grow ? changedCellIndices : std::set<int64_t>{};
        m_newFlowerID = newFlowerID;
    }
    // Unlike hide, keeps the given snapshot; both end growth and leave the frame and new flower id
    // as they were.
    void hideWith(const GardenSnapshot &snapshot) override
    {
        m_shown = false;
        m_snapshot = snapshot;
        m_growing.clear();
    }
    void hide() override
    {
        m_shown = false;
        m_growing.clear();
    }

    bool isOrderedFront() const { return m_shown; }
    const QRectF &screenFrame() const { return m_screenFrame; }
    const GardenSnapshot &snapshot() const { return m_snapshot; }
    bool isGrowing() const { return !m_growing.empty(); }
    const std::set<int64_t> &growingCellIndices() const { return m_growing; }
    const std::optional<QUuid> &newFlowerID() const { return m_newFlowerID; }

private:
    bool m_shown = false;
    QRectF m_screenFrame;
    GardenSnapshot m_snapshot = GardenSnapshot::empty();
    std::set<int64_t> m_growing;
    std::optional<QUuid> m_newFlowerID;
};

} // namespace quenmoss::testing
