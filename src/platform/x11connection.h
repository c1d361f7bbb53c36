#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string_view>

namespace quenmoss::x11 {

// The application's xcb connection, or null when Qt does not run on X11.
xcb_connection_t *connection();

// The root window of the default screen, or XCB_WINDOW_NONE without X11.
xcb_window_t rootWindow();

// Interned atom, cached for the connection's life; XCB_ATOM_NONE without X11.
xcb_atom_t atom(std::string_view name);

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
// An xcb reply, which the caller frees.
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

} // namespace quenmoss::x11
