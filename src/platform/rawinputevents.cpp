/*
 * XCB helpers for XInput2 raw events: finding the extension's opcode, writing a one-word event
 * mask for a device on the root window, and recognising generic events from that opcode.
 */
#include "platform/rawinputevents.h"

#include "platform/x11connection.h"

#include <xcb/xinput.h>

namespace quenmoss::x11 {

std::optional<uint8_t> rawInputOpcode(xcb_connection_t *c)
{
    const xcb_query_extension_reply_t *extension = c ? xcb_get_extension_data(c, &xcb_input_id) : nullptr;
    if (!extension || !extension->present)
        return std::nullopt;
    return extension->major_opcode;
}

void selectRawInputEvents(xcb_connection_t *c, uint16_t device, uint32_t mask)
{
    // The request expects each mask header followed directly by its mask words; mask_len 1 says
    // one 32-bit word follows.
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } selection{};
    selection.head.deviceid = device;
    selection.head.mask_len = 1;
    selection.mask = mask;
    xcb_input_xi_select_events(c, rootWindow(), 1, &selection.head);
    xcb_flush(c);
}

std::optional<uint16_t> rawInputEventType(const QByteArray &eventType, const void *message, uint8_t opcode)
{
    if (eventType != "xcb_generic_event_t")
        return std::nullopt;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit of response_type marks events sent by another client; masking it lets those
    // match too.
    if ((event->response_type & 0x7f) != XCB_GE_GENERIC)
        return std::nullopt;
    const auto *generic = static_cast<const xcb_ge_generic_event_t *>(message);
    if (generic->extension != opcode)
        return std::nullopt;
    return generic->event_type;
}

} // namespace quenmoss::x11
