/*
 * Watches for anything that may change how screens should be laid out or used, and turns it into
 * three signals. Qt screen signals, wake from sleep, the screen saver ending and a desktop switch
 * become displayChanged, merged into one report per turn of the event loop. Going to sleep or the
 * screen saver starting emits screensSlept, and changes of the active window or its _NET_WM_STATE
 * emit activeWindowChanged. Sleep and the screen saver are heard over D-Bus, and X property
 * changes through a native event filter on the root and on whichever window is active. start()
 * wires everything once.
 */
#include "platform/systemscreenobserver.h"

#include "platform/x11connection.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace quenmoss {

namespace {

Q_LOGGING_CATEGORY(lcWindow, "com.fennorth.Quenmoss.window")

using x11::Reply;

// Reads one 32-bit value of _NET_ACTIVE_WINDOW from the root. A missing property, a wrong type or
// format, or a value shorter than four bytes gives XCB_WINDOW_NONE.
uint32_t readActiveWindow(xcb_connection_t *c)
{
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(c, 0, x11::rootWindow(), x11::atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
    if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return XCB_WINDOW_NONE;
    return *static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
}

// Adds property-change events to what this client already selects on the window, so
// Qt's own selection on its windows and on the root stays intact.
void selectPropertyChanges(xcb_connection_t *c, uint32_t window)
{
    const xcb_get_window_attributes_cookie_t cookie = xcb_get_window_attributes(c, window);
    Reply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(c, cookie, nullptr));
    // When the attributes cannot be read, for example because the window is gone, nothing is
    // selected.
    if (!reply)
        return;
    const uint32_t mask = reply->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The request is checked and its reply discarded, so an error on a window that vanished
    // meanwhile is dropped instead of reaching the event loop.
    xcb_discard_reply(c, xcb_change_window_attributes_checked(c, window, XCB_CW_EVENT_MASK, &mask).sequence);
}

bool isOwnWindow(uint32_t window)
{
    for (QWindow *own : QGuiApplication::allWindows()) {
        // handle() is tested first because winId() would create a native window for one that has
        // none.
        if (own->handle() && own->winId() == window)
            return true;
    }
    return false;
}

} // namespace

SystemScreenObserver::SystemScreenObserver(QObject *parent) : ScreenChangeObserver(parent) {}

SystemScreenObserver::~SystemScreenObserver()
{
    if (m_started && qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
}

void SystemScreenObserver::start()
{
    // Runs once, and only with a QGuiApplication.
    if (m_started || !qGuiApp)
        return;
    m_started = true;
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        // A new screen's own signals are connected before the change is reported. Connections to a
        // removed screen end when its QScreen object is destroyed.
        watchScreen(screen);
        scheduleDisplayChanged();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &SystemScreenObserver::scheduleDisplayChanged);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &SystemScreenObserver::scheduleDisplayChanged);
    for (QScreen *screen : QGuiApplication::screens())
        watchScreen(screen);
    watchSleep();
    watchWindowProperties();
}

void SystemScreenObserver::watchScreen(QScreen *screen)
{
    connect(screen, &QScreen::geometryChanged, this, &SystemScreenObserver::scheduleDisplayChanged);
    connect(screen, &QScreen::availableGeometryChanged, this, &SystemScreenObserver::scheduleDisplayChanged);
    connect(screen, &QScreen::logicalDotsPerInchChanged, this, &SystemScreenObserver::scheduleDisplayChanged);
    connect(screen, &QScreen::physicalDotsPerInchChanged, this, &SystemScreenObserver::scheduleDisplayChanged);
}

// One change of the screens arrives as several Qt signals; they become one report on the
// next turn of the main loop.
void SystemScreenObserver::scheduleDisplayChanged()
{
    if (m_displayChangePending)
        return;
    m_displayChangePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The flag is cleared before the emit, so a change raised while receivers run
            // schedules a fresh report instead of being lost.
            m_displayChangePending = false;
            emit displayChanged();
        },
        Qt::QueuedConnection);
}

namespace {

// Subscribes to a signal of a service; a missing bus or service costs one log line. The
// subscription stays, so a service that starts later is still heard.
void subscribe(QDBusConnection bus, const char *busName, const QString &service, const QString &path,
               const QString &interface, const QString &signal, QObject *receiver, const char *slot)
{
    if (!bus.isConnected()) {
        qCInfo(lcWindow).noquote() << QStringLiteral("sleep_watch_unavailable bus=%1").arg(QLatin1String(busName));
        return;
    }
    if (!bus.connect(service, path, interface, signal, receiver, slot)) {
        qCInfo(lcWindow).noquote() << QStringLiteral("sleep_watch_unavailable bus=%1").arg(QLatin1String(busName));
        return;
    }
    // The session subscription names no service, so the interface name is checked as the bus name
    // instead. The check only logs: the subscription made above stays either way.
    const QString owner = service.isEmpty() ? interface : service;
    if (bus.interface() && !bus.interface()->isServiceRegistered(owner).value())
        qCInfo(lcWindow).noquote() << QStringLiteral("sleep_watch_service_absent service=%1").arg(owner);
}

} // namespace

void SystemScreenObserver::watchSleep()
{
    subscribe(QDBusConnection::systemBus(), "system", QStringLiteral("org.freedesktop.login1"),
              QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
              QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    // GNOME announces on /org/freedesktop/ScreenSaver, KDE also on /ScreenSaver: any
    // sender and any path.
    subscribe(QDBusConnection::sessionBus(), "session", QString(), QString(),
              QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"), this,
              SLOT(screenSaverActiveChanged(bool)));
}

void SystemScreenObserver::prepareForSleep(bool sleeping)
{
    // Waking is reported as a display change, since screens may have come or gone during sleep.
    if (sleeping)
        emit screensSlept();
    else
        scheduleDisplayChanged();
}

void SystemScreenObserver::screenSaverActiveChanged(bool active)
{
    if (active)
        emit screensSlept();
    else
        scheduleDisplayChanged();
}

void SystemScreenObserver::watchWindowProperties()
{
    xcb_connection_t *c = x11::connection();
    if (!c)
        return;
    // On the root, the filter uses _NET_CURRENT_DESKTOP and _NET_ACTIVE_WINDOW.
    selectPropertyChanges(c, x11::rootWindow());
    // The native filter is installed only when an X connection exists, so the destructor's removal
    // without one does nothing.
    qGuiApp->installNativeEventFilter(this);
    followActiveWindow();
    xcb_flush(c);
}

// Watches the active window's own properties for _NET_WM_STATE; a window of another
// client stops being watched when it stops being active.
void SystemScreenObserver::followActiveWindow()
{
    xcb_connection_t *c = x11::connection();
    if (!c)
        return;
    const uint32_t active = readActiveWindow(c);
    // An unchanged active window is left as it is, so its selection is not redone for every root
    // notification.
    if (active == m_activeWindow)
        return;
    // Setting NO_EVENT replaces this client's whole mask on that window. It is done only for other
    // clients' windows, because on our own windows Qt's selection must stay.
    if (m_activeWindow != XCB_WINDOW_NONE && !isOwnWindow(m_activeWindow)) {
        // The window may be gone already; its error is dropped, not reported.
        const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_discard_reply(c, xcb_change_window_attributes_checked(c, m_activeWindow, XCB_CW_EVENT_MASK, &none).sequence);
    }
    m_activeWindow = active;
    if (active != XCB_WINDOW_NONE)
        selectPropertyChanges(c, active);
    xcb_flush(c);
}

bool SystemScreenObserver::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The high bit only marks events sent by another client, so masking it lets such notifications
    // through as well.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto *property = reinterpret_cast<const xcb_property_notify_event_t *>(event);
    if (property->window == x11::rootWindow()) {
        if (property->atom == x11::atom("_NET_CURRENT_DESKTOP")) {
            scheduleDisplayChanged();
        } else if (property->atom == x11::atom("_NET_ACTIVE_WINDOW")) {
            // The selection moves to the new window before the signal, so its later _NET_WM_STATE
            // changes are caught.
            followActiveWindow();
            emit activeWindowChanged();
        }
    } else if (property->window == m_activeWindow && property->atom == x11::atom("_NET_WM_STATE")) {
        // A _NET_WM_STATE change on the active window, such as it going fullscreen, counts as an
        // active window change as well.
        emit activeWindowChanged();
    }
    // Qt keeps handling every property change itself.
    return false;
}

std::unique_ptr<ScreenChangeObserver> ScreenChangeObserver::createSystem()
{
    // The factory gives the X11 and D-Bus observer; start() still has to be called on it.
    return std::make_unique<SystemScreenObserver>();
}

} // namespace quenmoss
