#pragma once

#include <functional>
#include <memory>

namespace quenmoss {

// A left mouse-down or a key-down seen by a monitor. Only whether a key was Escape is
// kept: key codes never leave the monitor.
struct MonitoredEvent {
    enum class Kind { leftMouseDown, keyDown };
    Kind kind = Kind::leftMouseDown;
    bool isEscape = false;

    bool operator==(const MonitoredEvent &) const = default;
};

// Watches left mouse-down and key-down events, of this application (the local monitor)
// and of every other one (the global monitor). Main thread only.
class EventMonitor {
public:
    using Handler = std::function<void(const MonitoredEvent &)>;

    virtual ~EventMonitor() = default;

    // Starts the local monitor and remembers where events go; events of this application
    // pass on unchanged. Later calls change nothing.
    virtual void install(Handler handler) = 0;
    virtual bool isInstalled() const = 0;

    // The global monitor subscribes to the whole desktop's input, so it runs only while
    // someone needs it. Without an installed handler it stays off.
    virtual void setGlobalMonitoring(bool enabled) = 0;
    virtual bool isGlobalMonitoring() const = 0;

    // The application's event filter and, on X11, XInput2 raw events on the root window.
    static std::unique_ptr<EventMonitor> createSystem();
};

} // namespace quenmoss
