#include "platform/stackingwatch.h"

#include "platform/x11connection.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QRect>
#include <QSet>

#include <cstdlib>
#include <memory>

namespace quenmoss {

namespace {

using x11::Reply;

// Whether an override-redirect window is a window manager's frame: one of its children is
// a client (has WM_STATE). Other such windows are menus, tooltips and the like of other
// programs, which open over everything for a moment and are left alone.
bool holdsClient(xcb_connection_t *c, xcb_window_t window)
{
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!tree)
        return false;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    const xcb_atom_t wmState = x11::atom("WM_STATE");
    QList<xcb_get_property_cookie_t> cookies;
    for (int i = 0; i < count; ++i)
        cookies.append(xcb_get_property(c, 0, children[i], wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0));
    bool found = false;
    for (const xcb_get_property_cookie_t &cookie : cookies) {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
        found = found || (reply && reply->type != XCB_ATOM_NONE);
    }
    return found;
}

} // namespace

StackingWatch &StackingWatch::shared()
{
    static QPointer<StackingWatch> watch;
    if (!watch)
        watch = new StackingWatch(QCoreApplication::instance());
    return *watch;
}

StackingWatch::StackingWatch(QObject *parent) : QObject(parent)
{
    xcb_connection_t *c = x11::connection();
    const xcb_window_t root = x11::rootWindow();
    if (!c || root == XCB_WINDOW_NONE)
        return;
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr));
    if (!attributes)
        return;
    // Added to what this connection already asks of the root (Qt and our own watches).
    const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    m_selected = true;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

StackingWatch::~StackingWatch()
{
    if (m_selected && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void StackingWatch::setWatchedWindows(std::function<QList<xcb_window_t>()> windows)
{
    m_windows = std::move(windows);
}

bool StackingWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!m_selected || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const xcb_window_t root = x11::rootWindow();
    switch (event->response_type & 0x7f) {
    case XCB_CONFIGURE_NOTIFY:
        if (reinterpret_cast<const xcb_configure_notify_event_t *>(event)->event == root)
            scheduleCheck();
        break;
    case XCB_MAP_NOTIFY:
        if (reinterpret_cast<const xcb_map_notify_event_t *>(event)->event == root)
            scheduleCheck();
        break;
    case XCB_CIRCULATE_NOTIFY:
        if (reinterpret_cast<const xcb_circulate_notify_event_t *>(event)->event == root)
            scheduleCheck();
        break;
    default:
        break;
    }
    // Qt may follow the same events for windows of its own.
    return false;
}

void StackingWatch::scheduleCheck()
{
    // One look per turn of the event loop, however many windows moved in it.
    if (m_checkPosted || !m_windows)
        return;
    m_checkPosted = true;
    QMetaObject::invokeMethod(this, &StackingWatch::check, Qt::QueuedConnection);
}

void StackingWatch::check()
{
    m_checkPosted = false;
    xcb_connection_t *c = x11::connection();
    if (!c || !m_windows)
        return;
    const QList<xcb_window_t> watchedList = m_windows();
    if (watchedList.isEmpty())
        return;
    const QSet<xcb_window_t> watched(watchedList.cbegin(), watchedList.cend());

    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, x11::rootWindow()), nullptr));
    if (!tree)
        return;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    int lowest = -1;
    for (int i = 0; i < count && lowest < 0; ++i) {
        if (watched.contains(children[i]))
            lowest = i;
    }
    if (lowest < 0)
        return;
    // Only windows above the lowest of ours can cover one; ours are normally on top, so
    // there is usually nothing more to ask.
    QList<int> others;
    for (int i = lowest + 1; i < count; ++i) {
        if (!watched.contains(children[i]))
            others.append(i);
    }
    if (others.isEmpty())
        return;

    // All questions go out before the first answer is read: one round trip.
    QHash<int, xcb_get_geometry_cookie_t> geometryCookies;
    QHash<int, xcb_get_window_attributes_cookie_t> attributeCookies;
    for (int i = lowest; i < count; ++i) {
        geometryCookies.insert(i, xcb_get_geometry(c, children[i]));
        if (!watched.contains(children[i]))
            attributeCookies.insert(i, xcb_get_window_attributes(c, children[i]));
    }
    QHash<int, QRect> rects;
    for (auto it = geometryCookies.cbegin(); it != geometryCookies.cend(); ++it) {
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, it.value(), nullptr));
        if (geometry)
            rects.insert(it.key(), QRect(geometry->x, geometry->y, geometry->width + 2 * geometry->border_width,
                                         geometry->height + 2 * geometry->border_width));
    }
    QSet<int> viewable;
    QSet<int> unmanaged;
    for (auto it = attributeCookies.cbegin(); it != attributeCookies.cend(); ++it) {
        Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, it.value(), nullptr));
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            viewable.insert(it.key());
        if (attributes && attributes->override_redirect)
            unmanaged.insert(it.key());
    }

    for (int other : others) {
        if (!viewable.contains(other) || !rects.contains(other))
            continue;
        bool overlaps = false;
        for (int ours = lowest; ours < other && !overlaps; ++ours)
            overlaps = watched.contains(children[ours]) && rects.value(ours).intersects(rects.value(other));
        if (overlaps && (!unmanaged.contains(other) || holdsClient(c, children[other]))) {
            emit covered();
            return;
        }
    }
}

} // namespace quenmoss
