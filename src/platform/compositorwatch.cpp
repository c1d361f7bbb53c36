/*
 * Tracks whether a compositing manager runs on the X display by watching who owns the _NET_WM_CM_S
 * selection for the current screen. The shared instance is created on demand with the application
 * as parent. With XFixes it subscribes to owner changes and reads them in its native event filter;
 * without it a timer asks for the owner every two seconds. Both paths and the first query go
 * through setCompositing, which emits compositingChanged only when the value flips. Without an X
 * connection or the atom, nothing is watched.
 */
#include "platform/compositorwatch.h"

#include "platform/x11connection.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <xcb/xfixes.h>

#include <cstdlib>
#include <string>

namespace quenmoss {

namespace {

constexpr int pollMilliseconds = 2000;

// A null display name parses the DISPLAY variable. On failure screen 0 is used, and host is freed
// either way.
int screenNumber()
{
    char *host = nullptr;
    int display = 0, screen = 0;
    const bool parsed = xcb_parse_display(nullptr, &host, &display, &screen);
    std::free(host);
    return parsed ? screen : 0;
}

} // namespace

CompositorWatch &CompositorWatch::shared()
{
    // Because this is a QPointer, the next call creates a new watch after its parent has deleted
    // the old one.
    static QPointer<CompositorWatch> watch;
    if (!watch)
        watch = new CompositorWatch(QCoreApplication::instance());
    return *watch;
}

CompositorWatch::CompositorWatch(QObject *parent) : QObject(parent)
{
    xcb_connection_t *c = x11::connection();
    if (!c)
        return;
    m_selection = x11::atom("_NET_WM_CM_S" + std::to_string(screenNumber()));
    if (m_selection == XCB_ATOM_NONE)
        return;

    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (xfixes && xfixes->present) {
        // The version must be announced before XFixes requests are honoured.
        std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
        // Extension event codes are offset by first_event. nativeEventFilter compares against this
        // stored code, and zero means XFixes is not in use.
        m_selectionNotify = static_cast<uint8_t>(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
        QCoreApplication::instance()->installNativeEventFilter(this);
        xcb_xfixes_select_selection_input(c, x11::rootWindow(), m_selection,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        xcb_flush(c);
    } else {
        auto *poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, &CompositorWatch::queryOwner);
        poll->start(pollMilliseconds);
    }
    // Asked after subscribing, so a change in between is not missed.
    queryOwner();
}

CompositorWatch::~CompositorWatch()
{
    // The filter is installed only on the XFixes path, and removing it needs a live application.
    if (m_selectionNotify != 0 && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void CompositorWatch::queryOwner()
{
    xcb_connection_t *c = x11::connection();
    if (!c)
        return;
    xcb_get_selection_owner_reply_t *reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_selection), nullptr);
    // A null reply leaves the compositing state unchanged.
    if (!reply)
        return;
    setCompositing(reply->owner != XCB_WINDOW_NONE);
    std::free(reply);
}

bool CompositorWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (m_selectionNotify == 0 || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // Masking the top bit, which X sets on events sent by another client, lets those events match
    // too.
    if ((event->response_type & 0x7f) != m_selectionNotify)
        return false;
    const auto *notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
    if (notify->selection != m_selection)
        return false;
    setCompositing(notify->owner != XCB_WINDOW_NONE);
    // Qt may watch selections of its own through the same events.
    return false;
}

void CompositorWatch::setCompositing(bool compositing)
{
    // Repeated reports of the same owner state emit nothing.
    if (m_compositing == compositing)
        return;
    m_compositing = compositing;
    emit compositingChanged(compositing);
}

} // namespace quenmoss
