#pragma once

#include <QLatin1String>
#include <QString>

namespace quenmoss {

// Every key the program stores in UserSettings, so a key is spelt once and a look here
// shows what the preferences file may hold. Constants, so that they are ready for
// other constants built before main().
struct SettingsKeys {
    // Boolean, default true: hide the notch stage while another program is full screen.
    static constexpr QLatin1String hideInFullscreen{"display.hideInFullscreen"};
    // Boolean, default false: the main window's welcome was confirmed.
    static constexpr QLatin1String welcomeConfirmed{"hasCompletedM1Welcome"};
    // Boolean, default false: the default quick-capture hot key was stored once.
    static constexpr QLatin1String defaultQuickCaptureShortcutInstalled{"hasInstalledDefaultQuickCaptureShortcut"};
    // Followed by a hot key's name: its combination as JSON text, or false once cleared.
    static constexpr QLatin1String hotKeyPrefix{"globalHotKey."};
    // The saved frames of the main and the flower collection window.
    static constexpr QLatin1String mainWindowFrame{"Quenmoss.MainWindow"};
    static constexpr QLatin1String flowerCollectionWindowFrame{"Quenmoss.FlowerCollectionWindow"};
};

} // namespace quenmoss
