/*
 * Reports left mouse presses and key presses to one handler, flagging Escape, in two ways. An
 * application event filter sees input sent to this program's windows, and a native filter reads
 * XInput2 raw presses from the whole display. install() sets the handler and must come first:
 * global monitoring cannot be turned on before it. setGlobalMonitoring() selects and deselects the
 * raw events and adds and removes the native filter to match.
 */
#include "platform/systemeventmonitor.h"

#include "platform/rawinputevents.h"
#include "platform/x11connection.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>

#include <xcb/xcb_keysyms.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cstdlib>

namespace quenmoss {

namespace {

Q_LOGGING_CATEGORY(lcWindow, "com.fennorth.Quenmoss.window")

constexpr xcb_keysym_t escapeKeysym = 0xff1b;
// Raw button events carry the core button number in detail, where 1 is the primary button.
constexpr uint32_t leftButton = 1;

// Every keycode the current keyboard map gives Escape. The array the library returns ends with
// XCB_NO_SYMBOL and must be freed by the caller. The result is empty when no symbol table can be
// made or no key gives Escape, and then no raw key press is flagged as Escape.
std::vector<uint8_t> escapeKeycodes(xcb_connection_t *c)
{
    std::vector<uint8_t> codes;
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c);
    if (!symbols)
        return codes;
    if (xcb_keycode_t *found = xcb_key_symbols_get_keycode(symbols, escapeKeysym)) {
        for (xcb_keycode_t *code = found; *code != XCB_NO_SYMBOL; ++code)
            codes.push_back(*code);
        std::free(found);
    }
    xcb_key_symbols_free(symbols);
    return codes;
}

} // namespace

SystemEventMonitor::SystemEventMonitor() = default;

SystemEventMonitor::~SystemEventMonitor()
{
    // Global monitoring is switched off first, so the raw selection is cleared and the native
    // filter removed before the object goes away.
    setGlobalMonitoring(false);
    if (m_installed && qGuiApp)
        qGuiApp->removeEventFilter(this);
}

void SystemEventMonitor::install(Handler handler)
{
    // Only the first install counts, and the handler of a later call is dropped. Without a
    // QGuiApplication nothing is installed, m_installed stays false, and global monitoring stays
    // unavailable.
    if (m_installed || !qGuiApp)
        return;
    m_installed = true;
    m_handler = std::move(handler);
    qGuiApp->installEventFilter(this);
}

// Qt hands an input event to the window first and then to each widget on the way; only
// the window's delivery counts, so one press is one report.
bool SystemEventMonitor::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWindowType() || !m_handler)
        return false;
    // Only the left button counts. Every key press is reported, auto-repeated ones included.
    if (event->type() == QEvent::MouseButtonPress) {
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            m_handler(MonitoredEvent{MonitoredEvent::Kind::leftMouseDown, false});
    } else if (event->type() == QEvent::KeyPress) {
        const bool escape = static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape;
        m_handler(MonitoredEvent{MonitoredEvent::Kind::keyDown, escape});
    }
    return false;
}

void SystemEventMonitor::setGlobalMonitoring(bool enabled)
{
    // A request for the state already in force, or a request to enable before install(), is
    // ignored, so the native filter is never installed twice.
    if (enabled == m_global || (enabled && !m_installed))
        return;
    if (enabled) {
        // When raw events cannot be selected (no X connection, no XInput2), m_global stays false,
        // which isGlobalMonitoring() then reports.
        if (!selectRawEvents(true))
            return;
        qGuiApp->installNativeEventFilter(this);
        m_global = true;
        return;
    }
    selectRawEvents(false);
    if (qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
    m_global = false;
}

bool SystemEventMonitor::selectRawEvents(bool enabled)
{
    xcb_connection_t *c = x11::connection();
    if (!c)
        return false;
    const std::optional<uint8_t> opcode = x11::rawInputOpcode(c);
    if (!opcode) {
        // The flag is static, so the log line appears once per process however many monitors try.
        static bool logged = false;
        if (!logged)
            qCInfo(lcWindow) << "global_monitor_unavailable reason=no_xinput2";
        logged = true;
        return false;
    }
    m_xinputOpcode = *opcode;
    // The Escape keycodes are read again on each enable, so a keyboard map changed since the last
    // enable is picked up.
    if (enabled)
        m_escapeKeycodes = escapeKeycodes(c);
    // Qt selects its own events on the root for all devices; this mask is for the master
    // devices, so the two selections do not replace each other.
    x11::selectRawInputEvents(
        c, XCB_INPUT_DEVICE_ALL_MASTER,
        enabled ? uint32_t(XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS) : 0);
    return true;
}

bool SystemEventMonitor::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!m_global || !m_handler)
        return false;
    const std::optional<uint16_t> type = x11::rawInputEventType(eventType, message, m_xinputOpcode);
    if (type == XCB_INPUT_RAW_BUTTON_PRESS) {
        const auto *press = static_cast<const xcb_input_raw_button_press_event_t *>(message);
        if (press->detail == leftButton)
            m_handler(MonitoredEvent{MonitoredEvent::Kind::leftMouseDown, false});
    } else if (type == XCB_INPUT_RAW_KEY_PRESS) {
        const auto *press = static_cast<const xcb_input_raw_key_press_event_t *>(message);
        // Raw events carry keycodes, not keysyms, so Escape is matched against the codes read when
        // monitoring was enabled.
        const bool escape = std::find(m_escapeKeycodes.begin(), m_escapeKeycodes.end(), press->detail)
            != m_escapeKeycodes.end();
        m_handler(MonitoredEvent{MonitoredEvent::Kind::keyDown, escape});
    }
    // Qt ignores raw events it did not ask for; let it see them anyway.
    return false;
}

std::unique_ptr<EventMonitor> EventMonitor::createSystem() { return std::make_unique<SystemEventMonitor>(); }

} // namespace quenmoss
