/*
 * Drives one invisible InputOnly X window on Qt's xcb connection and turns the pointer events the
 * server sends it into Qt signals. The constructor creates the window and installs the native
 * event filter. setGeometry, map and unmap record what the owner wants in m_geometry and m_mapped,
 * and syncMapState sends a map or unmap only when that differs from m_serverMapped.
 * nativeEventFilter consumes the crossing and button events addressed to this window and tracks
 * m_hovering and m_pressed, so a click is a left press followed by a left release inside the
 * current geometry. Without a connection or root window nothing is created, and every method then
 * sends nothing.
 */
#include "platform/inputonlywindow.h"

#include "platform/x11connection.h"

#include <QCoreApplication>

namespace quenmoss {

namespace {
constexpr uint8_t leftButton = 1;
}

InputOnlyWindow::InputOnlyWindow(QObject *parent) : QObject(parent)
{
    xcb_connection_t *c = x11::connection();
    const xcb_window_t root = x11::rootWindow();
    if (!c || root == XCB_WINDOW_NONE)
        return;
    // From here on isValid holds, which the destructor and every other method test before talking
    // to the server.
    m_window = xcb_generate_id(c);
    const uint32_t mask = XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK;
    // The values follow the order of the mask bits: override-redirect set to 1 first, then the
    // event mask naming the crossings and button events the filter handles.
    const uint32_t values[] = {
        1,
        XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_BUTTON_PRESS
            | XCB_EVENT_MASK_BUTTON_RELEASE,
    };
    // Start at 1x1: X refuses windows without area.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, mask, values);
    xcb_flush(c);
    // Installed only once the window id exists, so an early return above leaves no filter behind,
    // matching the destructor's isValid check.
    QCoreApplication::instance()->installNativeEventFilter(this);
}

InputOnlyWindow::~InputOnlyWindow()
{
    if (!isValid())
        return;
    if (auto *app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
    if (xcb_connection_t *c = x11::connection()) {
        xcb_destroy_window(c, m_window);
        xcb_flush(c);
    }
}

void InputOnlyWindow::setGeometry(const QRect &nativeGeometry)
{
    // The first call always configures, even for the default empty QRect, because the server still
    // holds the 1x1 window at 0,0.
    const bool changed = !m_configured || nativeGeometry != m_geometry;
    m_geometry = nativeGeometry;
    xcb_connection_t *c = x11::connection();
    if (!isValid() || !c)
        return;
    if (changed) {
        // An empty area cannot be expressed; such a window is kept unmapped instead.
        const uint32_t values[] = {
            static_cast<uint32_t>(nativeGeometry.x()),
            static_cast<uint32_t>(nativeGeometry.y()),
            static_cast<uint32_t>(qMax(1, nativeGeometry.width())),
            static_cast<uint32_t>(qMax(1, nativeGeometry.height())),
        };
        xcb_configure_window(c, m_window,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                                 | XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        m_configured = true;
    }
    // Called even when the rectangle is unchanged; it sends nothing then unless the wanted map
    // state differs from what the server has.
    syncMapState(c);
    if (changed)
        xcb_flush(c);
}

void InputOnlyWindow::syncMapState(xcb_connection_t *c)
{
    // Mapped only when the owner asked for it and the area is non-empty.
    const bool wanted = m_mapped && !m_geometry.isEmpty();
    if (wanted == m_serverMapped)
        return;
    if (wanted)
        xcb_map_window(c, m_window);
    else
        xcb_unmap_window(c, m_window);
    m_serverMapped = wanted;
    xcb_flush(c);
}

void InputOnlyWindow::map()
{
    m_mapped = true;
    xcb_connection_t *c = x11::connection();
    if (!isValid() || !c)
        return;
    syncMapState(c);
}

void InputOnlyWindow::unmap()
{
    m_mapped = false;
    // Clearing the press means a release after a later map cannot complete a click begun before
    // the unmap.
    m_pressed = false;
    // Silently: the owner is ordering the window out and may be in the middle of changing
    // its own bookkeeping; a leave report now would reach it half-way through.
    m_hovering = false;
    xcb_connection_t *c = x11::connection();
    if (!isValid() || !c)
        return;
    syncMapState(c);
}

void InputOnlyWindow::raise()
{
    xcb_connection_t *c = x11::connection();
    if (!isValid() || !c)
        return;
    const uint32_t values[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c, m_window, XCB_CONFIG_WINDOW_STACK_MODE, values);
    xcb_flush(c);
}

void InputOnlyWindow::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    if (hovering)
        emit pointerEntered();
    else
        emit pointerExited();
}

bool InputOnlyWindow::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!isValid() || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    switch (event->response_type & ~0x80) {
    case XCB_ENTER_NOTIFY: {
        const auto *crossing = reinterpret_cast<const xcb_enter_notify_event_t *>(event);
        if (crossing->event != m_window)
            return false;
        // An enter while the owner counts the window as unmapped is still consumed but not
        // reported, in line with unmap's silent reset.
        if (m_mapped)
            setHovering(true);
        return true;
    }
    case XCB_LEAVE_NOTIFY: {
        const auto *crossing = reinterpret_cast<const xcb_leave_notify_event_t *>(event);
        if (crossing->event != m_window)
            return false;
        // Leaving cancels a pending press, so pressing inside, dragging out and releasing never
        // clicks.
        m_pressed = false;
        setHovering(false);
        return true;
    }
    case XCB_BUTTON_PRESS: {
        const auto *press = reinterpret_cast<const xcb_button_press_event_t *>(event);
        if (press->event != m_window)
            return false;
        if (press->detail == leftButton)
            m_pressed = true;
        return true;
    }
    case XCB_BUTTON_RELEASE: {
        const auto *release = reinterpret_cast<const xcb_button_release_event_t *>(event);
        if (release->event != m_window)
            return false;
        // The release goes to the window that got the press even if the pointer moved away, and
        // event_x/event_y are relative to it, so coordinates outside 0..width and 0..height mean
        // the pointer is elsewhere.
        const bool inside = release->event_x >= 0 && release->event_y >= 0
            && release->event_x < m_geometry.width() && release->event_y < m_geometry.height();
        const bool wasPressed = m_pressed;
        m_pressed = false;
        // Any button's release clears the press, but only a left release can emit clicked.
        if (release->detail == leftButton && wasPressed && inside && m_mapped)
            emit clicked();
        return true;
    }
    default:
        return false;
    }
}

} // namespace quenmoss
