/*
 * Reaches X11 through the connection Qt already opened, and builds on it the default screen's root
 * window and a cached atom lookup; each function returns null or NONE when there is no application
 * or Qt does not run on X11.
 */
#include "platform/x11connection.h"

#include <QGuiApplication>
#include <QHash>

#include <cstdlib>

namespace quenmoss::x11 {

xcb_connection_t *connection()
{
    auto *app = qGuiApp;
    if (!app)
        return nullptr;
    auto *native = app->nativeInterface<QNativeInterface::QX11Application>();
    return native ? native->connection() : nullptr;
}

xcb_window_t rootWindow()
{
    xcb_connection_t *c = connection();
    if (!c)
        return XCB_WINDOW_NONE;
    const xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    return it.rem > 0 ? it.data->root : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

xcb_atom_t atom(std::string_view name)
{
    xcb_connection_t *c = connection();
    if (!c)
        return XCB_ATOM_NONE;
    // Keyed by name only; a failed lookup is never stored, so the next call for that name asks the
    // server again.
    static QHash<QByteArray, xcb_atom_t> cache;
    const QByteArray key(name.data(), static_cast<qsizetype>(name.size()));
    if (const auto found = cache.constFind(key); found != cache.cend())
        return *found;
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(c, 0, static_cast<uint16_t>(key.size()), key.constData());
    // Blocks for the server's reply; an error gives a null reply, which becomes XCB_ATOM_NONE.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t result = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    if (result != XCB_ATOM_NONE)
        cache.insert(key, result);
    return result;
}

} // namespace quenmoss::x11
