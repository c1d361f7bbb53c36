#pragma once

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QObject>

#include <xcb/xcb.h>

#include <functional>

namespace quenmoss {

// Notices another window coming to lie over windows of ours. Our panels bypass the window
// manager, which raises the windows it manages over them; so the stacking of the root
// window's children is followed (ConfigureNotify, MapNotify and CirculateNotify on the
// root) and, after such a change, the watched windows are compared with what now lies
// above them. Nothing is asked of the X server while the stacking does not change.
//
// Counted as another window: an ordinary window, or a window manager's frame around one.
// Override-redirect windows of other programs (menus, tooltips, drag icons) are passing
// things that open over everything, and stay over the stage, as menus do.
class StackingWatch : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // The application's watch, created on first use and owned by the application object.
    static StackingWatch &shared();

    explicit StackingWatch(QObject *parent = nullptr);
    ~StackingWatch() override;

    // The windows to keep clear, asked at each check; every other window counts as another.
    void setWatchedWindows(std::function<QList<xcb_window_t>()> windows);

    // Compares the stacking now; emits covered() when another mapped window lies over a
    // watched one and overlaps it.
    void check();

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    // Another window came over one of the watched windows.
    void covered();

private:
    void scheduleCheck();

    std::function<QList<xcb_window_t>()> m_windows;
    bool m_selected = false;
    bool m_checkPosted = false;
};

} // namespace quenmoss
