#include "platform/pointermotionwatch.h"

#include "platform/rawinputevents.h"
#include "platform/x11connection.h"

#include <QGuiApplication>
#include <QLoggingCategory>

#include <xcb/xinput.h>

#include <cstdlib>

namespace quenmoss {

namespace {

Q_LOGGING_CATEGORY(lcWindow, "com.fennorth.Quenmoss.window")

} // namespace

PointerMotionWatch &PointerMotionWatch::shared()
{
    static PointerMotionWatch watch;
    return watch;
}

bool PointerMotionWatch::ensureReady()
{
    if (m_readiness != Readiness::unknown)
        return m_readiness == Readiness::ready;
    xcb_connection_t *c = qGuiApp ? x11::connection() : nullptr;
    const std::optional<uint8_t> opcode = x11::rawInputOpcode(c);
    if (!opcode) {
        m_readiness = Readiness::unavailable;
        qCInfo(lcWindow) << "pointer_motion_watch_unavailable reason=no_xinput2";
        return false;
    }
    m_xinputOpcode = *opcode;
    // The client's own master pointer: a device of its own keeps this selection apart from
    // Qt's (all devices) and the event monitor's (all master devices) on the same root.
    xcb_input_xi_get_client_pointer_reply_t *reply =
        xcb_input_xi_get_client_pointer_reply(c, xcb_input_xi_get_client_pointer(c, XCB_WINDOW_NONE), nullptr);
    m_pointerDevice = reply ? reply->deviceid : 0;
    std::free(reply);
    if (m_pointerDevice == 0) {
        m_readiness = Readiness::unavailable;
        qCInfo(lcWindow) << "pointer_motion_watch_unavailable reason=no_client_pointer";
        return false;
    }
    qGuiApp->installNativeEventFilter(this);
    m_readiness = Readiness::ready;
    return true;
}

void PointerMotionWatch::select(bool enabled)
{
    xcb_connection_t *c = x11::connection();
    if (!c)
        return;
    x11::selectRawInputEvents(c, m_pointerDevice, enabled ? uint32_t(XCB_INPUT_XI_EVENT_MASK_RAW_MOTION) : 0);
}

bool PointerMotionWatch::arm(std::function<void()> moved)
{
    if (!ensureReady())
        return false;
    m_moved = std::move(moved);
    if (!m_armed)
        select(true);
    m_armed = true;
    return true;
}

void PointerMotionWatch::disarm()
{
    m_moved = nullptr;
    if (m_armed)
        select(false);
    m_armed = false;
}

bool PointerMotionWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!m_armed || x11::rawInputEventType(eventType, message, m_xinputOpcode) != XCB_INPUT_RAW_MOTION)
        return false;
    // Once per arming: the events queued before the server saw the deselection find the
    // watch disarmed.
    std::function<void()> moved = std::move(m_moved);
    disarm();
    if (moved)
        moved();
    // Qt ignores raw events it did not ask for; let it see them anyway.
    return false;
}

} // namespace quenmoss
