#pragma once

#include "shell/quickcapturepanel.h"
#include "shell/shellwindow.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace quenmoss {

class AppEnvironment;

// The visible shell apart from the notch stage: the tray icon with its menu, the main,
// settings and flower collection windows, the global hot key and the quick-capture
// panel. Created once with the environment and started after the launch gate; it lives
// for the rest of the process. Main thread only.
class ShellWindowCoordinator : public QObject {
    Q_OBJECT
public:
    explicit ShellWindowCoordinator(AppEnvironment &environment, QObject *parent = nullptr);
    ~ShellWindowCoordinator() override;

    // Tray icon and menu, the answers to the windows' requests, the default hot key (once
    // per user) and its handler, the menu's subscriptions, and the main window when due.
    void start();

    void rebuildMenu();
    void presentMainWindow();
    void presentSettings();
    void presentFlowerCollection();
    // `requestedAt` is the clock's uptime when the user asked for the panel.
    void presentQuickCapture(double requestedAt);
    // The hot key's release handler: notes the time first, presents on the next turn.
    void handleQuickCaptureHotKey();
    // Builds the quick-capture panel hidden and paints a form in it once, so the first
    // presentation pays for neither; for after start-up.
    void prepareQuickCapture();

    QSystemTrayIcon *statusItem() const { return m_statusItem.get(); }
    QMenu *statusMenu() const { return m_statusMenu.get(); }
    ShellWindow *mainWindow() const { return m_mainWindow; }
    ShellWindow *settingsWindow() const { return m_settingsWindow; }
    ShellWindow *flowerCollectionWindow() const { return m_flowerCollectionWindow; }
    QuickCapturePanel *quickCapturePanel() const { return m_quickCapturePanel.get(); }

signals:
    // The menu's quit item was chosen.
    void quitRequested();

private:
    void configureStatusItem();
    void answerWindowRequests();
    void installDefaultHotKey();
    void observeEnvironment();
    bool mainWindowOpensAtStart() const;
    ShellWindow *makeMainWindow();
    ShellWindow *makeSettingsWindow();
    ShellWindow *makeFlowerCollectionWindow();
    void present(ShellWindow *window);

    QPointer<AppEnvironment> m_environment;
    std::unique_ptr<QMenu> m_statusMenu;
    std::unique_ptr<QSystemTrayIcon> m_statusItem;
    // The menu's items keep their identity across rebuilds; only their texts change.
    QAction *m_activeCountItem = nullptr;
    QAction *m_reasonItem = nullptr;
    QAction *m_nearestItem = nullptr;
    QAction *m_newTaskItem = nullptr;
    QAction *m_mainWindowItem = nullptr;
    QAction *m_collectionItem = nullptr;
    QAction *m_settingsItem = nullptr;
    QAction *m_quitItem = nullptr;
    QPointer<ShellWindow> m_mainWindow;
    QPointer<ShellWindow> m_settingsWindow;
    QPointer<ShellWindow> m_flowerCollectionWindow;
    std::unique_ptr<QuickCapturePanel> m_quickCapturePanel;
    bool m_started = false;
};

} // namespace quenmoss
