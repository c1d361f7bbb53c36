#pragma once

class QWidget;

namespace quenmoss {

// Gives a top-level window the keyboard focus the way a pager does: the window manager
// is asked to activate it (source "pager", which focus-stealing prevention lets through),
// and Qt's own request covers a display without a window manager. The window must be shown.
void activateThroughWindowManager(QWidget *window);

// Whether the X server has given the window the keyboard focus.
bool holdsInputFocus(QWidget *window);

// Puts a top-level window on every desktop; call before it is first shown.
void showOnAllDesktops(QWidget *window);

} // namespace quenmoss
