#pragma once

namespace quenmoss {

// Qt's own dialogs (the save panel's buttons and labels) in Chinese, like the rest of
// the program, whatever the desktop's language. Call once the application exists.
// False when Qt's translation files are not installed; the dialogs then stay in English.
bool loadChineseQtTexts();

} // namespace quenmoss
