#pragma once

#include <QByteArray>

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>

namespace quenmoss::x11 {

// XInput2 raw events on the root window, the only window that receives them. Each user
// selects for a device of its own, since a selection replaces the previous one for the same
// device and client.

// The extension's major opcode, or nothing when the server lacks XInput2.
std::optional<uint8_t> rawInputOpcode(xcb_connection_t *c);

// Selects the XI event mask bits in `mask` for `device` on the root window; 0 deselects.
void selectRawInputEvents(xcb_connection_t *c, uint16_t device, uint32_t mask);

// The XInput2 event type of a native event Qt hands a filter, or nothing for an event
// from any other source than the extension with `opcode`.
std::optional<uint16_t> rawInputEventType(const QByteArray &eventType, const void *message, uint8_t opcode);

} // namespace quenmoss::x11
