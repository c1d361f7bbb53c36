#pragma once

#include <QString>

namespace quenmoss {

// Every key the program stores in UserSettings, so a key is spelt once and a look here
// shows what the preferences file may hold.
struct SettingsKeys {
    // Boolean, default true: hide the notch stage while another program is full screen.
    static inline const QString hideInFullscreen = QStringLiteral("display.hideInFullscreen");
    // Boolean, default false: the main window's welcome was confirmed.
    static inline const QString welcomeConfirmed = QStringLiteral("hasCompletedM1Welcome");
    // Boolean, default false: the default quick-capture hot key was stored once.
    static inline const QString defaultQuickCaptureShortcutInstalled =
        QStringLiteral("hasInstalledDefaultQuickCaptureShortcut");
    // Followed by a hot key's name: its combination as JSON text, or false once cleared.
    static inline const QString hotKeyPrefix = QStringLiteral("globalHotKey.");
    // The saved frames of the main and the flower collection window.
    static inline const QString mainWindowFrame = QStringLiteral("Quenmoss.MainWindow");
    static inline const QString flowerCollectionWindowFrame = QStringLiteral("Quenmoss.FlowerCollectionWindow");
};

} // namespace quenmoss
