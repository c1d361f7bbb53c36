#pragma once

#include "platform/eventmonitor.h"
#include "platform/pointerlocation.h"
#include "platform/screenchangeobserver.h"

#include <QPointF>

namespace quenmoss::testing {

// Screen notifications that a test sends itself.
class FakeScreenObserver final : public ScreenChangeObserver {
public:
    int startCount = 0;
    void start() override { ++startCount; }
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

    void install(Handler h) override
    {
        ++installCount;
        if (!handler)
            handler = std::move(h);
    }
    bool isInstalled() const override { return static_cast<bool>(handler); }
    void setGlobalMonitoring(bool enabled) override
    {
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
    QPointF position{-1000, -1000};
    QPointF stagePosition() const override { return position; }
};

} // namespace quenmoss::testing
