/*
 * Asks the X window manager, through EWMH messages and properties on the root and client windows,
 * to activate a top-level window or to put it on every desktop, and asks the X server which window
 * holds the keyboard focus. Each function returns quietly when the window, the xcb connection or a
 * needed atom is missing. The two that only send requests flush them before returning, so the
 * server gets them without waiting for Qt's next flush.
 */
#include "platform/windowactivation.h"

#include "platform/x11connection.h"

#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace quenmoss {

namespace {

constexpr quint32 sourcePager = 2;
constexpr quint32 allDesktops = 0xFFFFFFFF;

// An EWMH window manager names its check window on the root window.
bool windowManagerRunning(xcb_connection_t *c)
{
    const xcb_atom_t check = x11::atom("_NET_SUPPORTING_WM_CHECK");
    if (check == XCB_ATOM_NONE)
        return false;
    // Reads at most one WINDOW value from the root window; a reply of 4 or more bytes means a
    // window id is stored there, and a failed request gives a null reply and so false.
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, x11::rootWindow(), check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool running = reply && xcb_get_property_value_length(reply) >= 4;
    std::free(reply);
    return running;
}

} // namespace

void activateThroughWindowManager(QWidget *window)
{
    if (!window)
        return;
    window->raise();
    window->activateWindow();
    xcb_connection_t *c = x11::connection();
    const xcb_atom_t activeWindow = x11::atom("_NET_ACTIVE_WINDOW");
    // Without a connection or the atom, only Qt's own request above remains.
    if (!c || activeWindow == XCB_ATOM_NONE)
        return;
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window->winId());
    message.type = activeWindow;
    // data32[0] carries the source indication and data32[1] the timestamp of the request.
    message.data.data32[0] = sourcePager;
    message.data.data32[1] = XCB_CURRENT_TIME;
    // Client messages meant for the window manager go to the root window with both substructure
    // masks.
    xcb_send_event(c, 0, x11::rootWindow(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    if (!windowManagerRunning(c)) {
        // Nobody answers the message; a focus request stamped with an old event time
        // would be ignored, so ask for it now.
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, static_cast<xcb_window_t>(window->winId()),
                            XCB_CURRENT_TIME);
    }
    xcb_flush(c);
}

bool holdsInputFocus(QWidget *window)
{
    xcb_connection_t *c = x11::connection();
    if (!window || !c)
        return false;
    xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    // A failed query gives a null reply, which counts as not holding the focus.
    const bool holds = reply && reply->focus == static_cast<xcb_window_t>(window->winId());
    std::free(reply);
    return holds;
}

void showOnAllDesktops(QWidget *window)
{
    xcb_connection_t *c = x11::connection();
    const xcb_atom_t desktop = x11::atom("_NET_WM_DESKTOP");
    if (!window || !c || desktop == XCB_ATOM_NONE)
        return;
    const quint32 value = allDesktops;
    // Replaces the property with one 32-bit CARDINAL.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), desktop,
                        XCB_ATOM_CARDINAL, 32, 1, &value);
    xcb_flush(c);
}

} // namespace quenmoss
