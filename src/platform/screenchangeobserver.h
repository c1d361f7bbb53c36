#pragma once

#include <QObject>

#include <memory>

namespace quenmoss {

// Tells when the screens or what is shown on them change. Main thread only.
class ScreenChangeObserver : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Begins watching. Later calls change nothing.
    virtual void start() = 0;
    virtual bool isStarted() const = 0;

    // Screens, the desktop's backing scale, the current desktop and the monitors' wake
    // (logind or the screen saver), plus the active window and its states on X11.
    static std::unique_ptr<ScreenChangeObserver> createSystem();

signals:
    // A screen was added or removed, changed its geometry or scale, the screens woke,
    // or another desktop became current.
    void displayChanged();
    // The screens went to sleep (the system suspends or the screen saver turned on).
    void screensSlept();
    // The active window, or its states, changed; a full-screen window may have come or gone.
    void activeWindowChanged();
};

} // namespace quenmoss
