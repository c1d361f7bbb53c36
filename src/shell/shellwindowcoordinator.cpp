/*
 * Owns the tray icon and its menu, and builds the main, settings and flower collection windows
 * lazily, each on its first request. It reaches the application through a guarded pointer to the
 * environment, which most entry points check first. start wires everything once: the tray, the
 * environment's window requests, the quick-capture hot key, and queued subscriptions that refresh
 * the menu. The menu keeps one fixed set of actions whose texts rebuildMenu rewrites in place. The
 * quick-capture panel is built on first use and gets a fresh form each time it is shown from
 * hidden.
 */
#include "shell/shellwindowcoordinator.h"

#include "app/appenvironment.h"
#include "diagnostics/applog.h"
#include "platform/settingskeys.h"
#include "platform/usersettings.h"
#include "platform/windowactivation.h"
#include "shell/quickcapturepanel.h"
#include "shell/shellwindow.h"
#include "shell/trayicon.h"
#include "windows/contentview.h"
#include "windows/flowercollectionview.h"
#include "windows/quickcaptureview.h"
#include "windows/settingsview.h"
#include "windows/taskwindowtexts.h"
#include "windows/visibilityreasontext.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QLocale>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimeZone>
#include <QTimer>

#include <cmath>

namespace quenmoss {

namespace {

// The first record is read as the nearest, so the list must arrive earliest deadline first.
QString nearestDeadlineText(const std::vector<TaskRecord> &activeTasks)
{
    if (activeTasks.empty())
        return QStringLiteral("最近：暂无任务");
    // Hours and minutes only, whatever the locale's short form holds.
    return QStringLiteral("最近：")
        + formatShortTime(activeTasks.front().deadline, QLocale(), QTimeZone::systemTimeZone());
}

} // namespace

ShellWindowCoordinator::ShellWindowCoordinator(AppEnvironment &environment, QObject *parent)
    : QObject(parent), m_environment(&environment),
      m_statusMenu(std::make_unique<QMenu>()), m_statusItem(std::make_unique<QSystemTrayIcon>())
{
    m_statusMenu->setObjectName(QStringLiteral("statusMenu"));
    // Each action is a child of the coordinator, so Qt deletes them with it; the menu only
    // references them.
    const auto item = [this](const char *name) {
        auto *action = new QAction(this);
        action->setObjectName(QLatin1String(name));
        return action;
    };
    m_activeCountItem = item("menu.activeCount");
    m_reasonItem = item("menu.visibilityReason");
    m_nearestItem = item("menu.nearestDeadline");
    m_newTaskItem = item("menu.newTask");
    m_mainWindowItem = item("menu.mainWindow");
    m_collectionItem = item("menu.flowerCollection");
    m_settingsItem = item("menu.settings");
    m_quitItem = item("menu.quit");
    // The status lines are disabled: they show information but cannot be chosen.
    for (QAction *status : {m_activeCountItem, m_reasonItem, m_nearestItem})
        status->setEnabled(false);
    m_newTaskItem->setText(QStringLiteral("新建任务…"));
    // Shown beside the item; the hot key itself does the work, so the menu's copy stays
    // inert outside the open menu.
    m_newTaskItem->setShortcutContext(Qt::WidgetShortcut);
    m_newTaskItem->setShortcutVisibleInContextMenu(true);
    m_mainWindowItem->setText(QStringLiteral("打开主窗口"));
    m_collectionItem->setText(QStringLiteral("百花图鉴"));
    m_settingsItem->setText(QStringLiteral("设置…"));
    m_quitItem->setText(QStringLiteral("退出Quenmoss"));
    // NoRole keeps Qt's text heuristics from moving this item into a platform application menu.
    m_quitItem->setMenuRole(QAction::NoRole);

    // The trigger time serves as the request time, since no hot-key release came before it.
    connect(m_newTaskItem, &QAction::triggered, this, [this] {
        if (m_environment)
            presentQuickCapture(m_environment->clock().uptime());
    });
    connect(m_mainWindowItem, &QAction::triggered, this, &ShellWindowCoordinator::presentMainWindow);
    connect(m_collectionItem, &QAction::triggered, this, &ShellWindowCoordinator::presentFlowerCollection);
    connect(m_settingsItem, &QAction::triggered, this, &ShellWindowCoordinator::presentSettings);
    // Only the signal is emitted; whoever owns the application decides how to quit.
    connect(m_quitItem, &QAction::triggered, this, &ShellWindowCoordinator::quitRequested);
}

// The windows have no parent, so they are deleted here. data() is null for a window that already
// closed and deleted itself, and deleting null does nothing.
ShellWindowCoordinator::~ShellWindowCoordinator()
{
    delete m_mainWindow.data();
    delete m_settingsWindow.data();
    delete m_flowerCollectionWindow.data();
}

void ShellWindowCoordinator::start()
{
    // Repeated calls do nothing, and so does a call once the environment is gone; the helpers
    // below rely on this check.
    if (m_started || !m_environment)
        return;
    m_started = true;
    AppLog::info(AppLogCategory::app, "application_shell_started");
    // The application lives in the tray; closing its last window must not end it.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // configureStatusItem fills the menu before the default hot key is set. The zero-delay rebuild
    // queued by observeEnvironment refreshes it once the event loop runs.
    configureStatusItem();
    answerWindowRequests();
    installDefaultHotKey();
    observeEnvironment();
    if (mainWindowOpensAtStart())
        presentMainWindow();
}

void ShellWindowCoordinator::configureStatusItem()
{
    m_statusItem->setIcon(trayIcon());
    m_statusItem->setToolTip(QStringLiteral("Quenmoss"));
    m_statusItem->setContextMenu(m_statusMenu.get());
    connect(m_statusMenu.get(), &QMenu::aboutToShow, this, &ShellWindowCoordinator::rebuildMenu);
    // A left click opens the same menu, as the item does on a menu bar.
    connect(m_statusItem.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Ignored while the menu is already open, so a second click does not pop it up again.
        if (reason == QSystemTrayIcon::Trigger && !m_statusMenu->isVisible())
            m_statusMenu->popup(QCursor::pos());
    });
    rebuildMenu();
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Plain X sessions have no tray: the main window's buttons and the hot key reach
        // everything the menu offers.
        AppLog::info(AppLogCategory::app, "status_item_unavailable reason=no_system_tray");
    }
    // Shown even without a tray, so that it appears if a tray becomes available later.
    m_statusItem->show();
}

void ShellWindowCoordinator::answerWindowRequests()
{
    AppEnvironment *environment = m_environment.data();
    connect(environment, &AppEnvironment::quickCaptureRequested, this, [this] {
        if (m_environment)
            presentQuickCapture(m_environment->clock().uptime());
    });
    connect(environment, &AppEnvironment::settingsRequested, this, &ShellWindowCoordinator::presentSettings);
    connect(environment, &AppEnvironment::flowerCollectionRequested, this,
            &ShellWindowCoordinator::presentFlowerCollection);
}

void ShellWindowCoordinator::installDefaultHotKey()
{
    HotKeyService &hotKeys = m_environment->hotKeys();
    connect(&hotKeys, &HotKeyService::grabFailed, this, [](const QString &name, const QString &message) {
        AppLog::error(AppLogCategory::app,
                      QStringLiteral("hot_key_registration_failed name=%1 error=%2").arg(name, message));
    });
    connect(&hotKeys, &HotKeyService::combinationChanged, this, &ShellWindowCoordinator::rebuildMenu);
    UserSettings &settings = m_environment->settings();
    // The flag makes this run once per user. A combination the user clears later stays cleared on
    // later starts.
    if (!settings.boolValue(SettingsKeys::defaultQuickCaptureShortcutInstalled).value_or(false)) {
        // The first read also stores the default when nothing is stored yet.
        if (!hotKeys.combination(HotKeyService::quickCapture))
            hotKeys.setCombination(HotKeyService::quickCapture, HotKeyService::quickCaptureDefault);
        settings.setValue(SettingsKeys::defaultQuickCaptureShortcutInstalled, true);
    }
    // The handler is kept by the hot-key service, so it holds a guarded pointer and does nothing
    // once the coordinator is gone.
    QPointer<ShellWindowCoordinator> weak(this);
    hotKeys.onKeyUp(HotKeyService::quickCapture, [weak] {
        if (weak)
            weak->handleQuickCaptureHotKey();
    });
}

void ShellWindowCoordinator::observeEnvironment()
{
    // Delivered on a later turn, after the change itself has settled.
    const AppState *state = &m_environment->state();
    // Queued, so a burst of changes in one turn produces one rebuild per signal, but none of them
    // inside the emitting code.
    connect(state, &AppState::activeTasksChanged, this, &ShellWindowCoordinator::rebuildMenu, Qt::QueuedConnection);
    connect(state, &AppState::visibilityReasonChanged, this, &ShellWindowCoordinator::rebuildMenu,
            Qt::QueuedConnection);
    // The first rebuild with the environment's state runs on the event loop's next turn.
    QTimer::singleShot(0, this, &ShellWindowCoordinator::rebuildMenu);
}

bool ShellWindowCoordinator::mainWindowOpensAtStart() const
{
    const LaunchOptions &options = m_environment->launchOptions();
    // UI testing always opens the window and a benchmark never does; otherwise it opens until the
    // welcome has been confirmed.
    if (options.uiTesting)
        return true;
    if (options.benchmark)
        return false;
    return !m_environment->settings().boolValue(SettingsKeys::welcomeConfirmed).value_or(false);
}

void ShellWindowCoordinator::rebuildMenu()
{
    if (!m_environment)
        return;
    const AppState &state = m_environment->state();
    // The items stay in the menu and only their texts change: emptying a menu that is
    // open (QMenu::clear) unmaps its window for a moment, which ends its grab, and Qt then
    // closes it. A rebuild arrives while the menu is open whenever opening it activates
    // the program (its reconcile republishes the tasks) or a task was just completed.
    if (m_statusMenu->actions().isEmpty()) {
        m_statusMenu->addAction(m_activeCountItem);
        m_statusMenu->addAction(m_nearestItem);
        m_statusMenu->addSeparator();
        m_statusMenu->addAction(m_newTaskItem);
        m_statusMenu->addAction(m_mainWindowItem);
        m_statusMenu->addAction(m_collectionItem);
        m_statusMenu->addAction(m_settingsItem);
        m_statusMenu->addSeparator();
        m_statusMenu->addAction(m_quitItem);
    }
    m_activeCountItem->setText(QStringLiteral("进行中：%1").arg(state.activeTasks().size()));
    // The reason line appears only when the visibility reason is something other than visible. It
    // goes between the count and the nearest-deadline line, and it is removed when the state
    // returns to visible.
    const bool showsReason = state.visibilityReason() != NotchVisibilityReason::visible;
    if (showsReason)
        m_reasonItem->setText(visibilityReasonText(state.visibilityReason()));
    // Checking membership first means the item is never inserted twice or removed when absent.
    const bool listed = m_statusMenu->actions().contains(m_reasonItem);
    if (showsReason && !listed)
        m_statusMenu->insertAction(m_nearestItem, m_reasonItem);
    else if (!showsReason && listed)
        m_statusMenu->removeAction(m_reasonItem);
    m_nearestItem->setText(nearestDeadlineText(state.activeTasks()));
    const std::optional<HotKeyCombination> combination = m_environment->hotKeys().combination(HotKeyService::quickCapture);
    // With no combination stored, the shortcut text beside the item is cleared.
    m_newTaskItem->setShortcut(combination ? combination->keySequence() : QKeySequence());
}

void ShellWindowCoordinator::present(ShellWindow *window)
{
    window->show();
    // Shown before activation, so the window manager has a mapped window to raise.
    activateThroughWindowManager(window);
}

void ShellWindowCoordinator::presentMainWindow()
{
    AppLog::info(AppLogCategory::window, "main_window_presented");
    // The pointer goes null when the window closes and deletes itself. The next request then
    // builds a new one and places it again from the saved frame.
    if (!m_mainWindow)
        m_mainWindow = makeMainWindow();
    present(m_mainWindow);
}

void ShellWindowCoordinator::presentSettings()
{
    AppLog::info(AppLogCategory::window, "settings_window_presented");
    if (!m_settingsWindow)
        m_settingsWindow = makeSettingsWindow();
    present(m_settingsWindow);
}

void ShellWindowCoordinator::presentFlowerCollection()
{
    AppLog::info(AppLogCategory::window, "flower_collection_presented");
    if (!m_flowerCollectionWindow)
        m_flowerCollectionWindow = makeFlowerCollectionWindow();
    present(m_flowerCollectionWindow);
}

ShellWindow *ShellWindowCoordinator::makeMainWindow()
{
    // Resizable: 860x760 content with a 680x620 minimum. Its frame is saved under the main window
    // key.
    const ShellWindow::Style style{QStringLiteral("Quenmoss"), QSize(860, 760), QSize(680, 620),
                                   SettingsKeys::mainWindowFrame};
    auto *window = new ShellWindow(style, new ContentView(*m_environment), m_environment->settings());
    window->setObjectName(QStringLiteral("mainWindow"));
    window->placeInitially();
    return window;
}

ShellWindow *ShellWindowCoordinator::makeSettingsWindow()
{
    // An empty minimum makes this window fixed at 540x650. With no autosave name it is centred
    // under the pointer each time it is built.
    const ShellWindow::Style style{QStringLiteral("Quenmoss设置"), QSize(540, 650), QSize(), QString()};
    auto *window = new ShellWindow(style, new SettingsView(*m_environment, &m_environment->hotKeys()), m_environment->settings());
    window->setObjectName(QStringLiteral("settingsWindow"));
    window->placeInitially();
    return window;
}

ShellWindow *ShellWindowCoordinator::makeFlowerCollectionWindow()
{
    // Resizable: 760x650 content with a 650x540 minimum. Its frame is saved under its own key.
    const ShellWindow::Style style{QStringLiteral("百花图鉴"), QSize(760, 650), QSize(650, 540),
                                   SettingsKeys::flowerCollectionWindowFrame};
    auto *collection = new FlowerCollectionView(*m_environment);
    auto *window = new ShellWindow(style, collection, m_environment->settings());
    window->setObjectName(QStringLiteral("flowerCollectionWindow"));
    window->placeInitially();
    return window;
}

void ShellWindowCoordinator::handleQuickCaptureHotKey()
{
    if (!m_environment)
        return;
    // Taken before anything else, so the measured latency includes the hop below.
    const double requestedAt = m_environment->clock().uptime();
    QPointer<ShellWindowCoordinator> weak(this);
    // Presenting on the next turn returns control to the hot-key service first. The guarded
    // pointer covers a coordinator destroyed in between.
    QTimer::singleShot(0, this, [weak, requestedAt] {
        if (weak)
            weak->presentQuickCapture(requestedAt);
    });
}

void ShellWindowCoordinator::prepareQuickCapture()
{
    if (!m_environment)
        return;
    if (!m_quickCapturePanel)
        m_quickCapturePanel = std::make_unique<QuickCapturePanel>();
    // The warm-up form is replaced by a fresh one when the panel is first shown, because the panel
    // is still hidden then.
    m_quickCapturePanel->warmUp(new QuickCaptureView(*m_environment, m_environment->clock().uptime()));
}

void ShellWindowCoordinator::presentQuickCapture(double requestedAt)
{
    if (!m_environment)
        return;
    AppLog::info(AppLogCategory::window, "quick_capture_presented");
    if (!m_quickCapturePanel)
        m_quickCapturePanel = std::make_unique<QuickCapturePanel>();
    QuickCapturePanel *panel = m_quickCapturePanel.get();
    // While the panel is visible its current form is kept and only brought to the front;
    // requestedAt then goes unused.
    if (!panel->isVisible()) {
        // A form's callbacks act only while it is still the panel's form: an earlier
        // form's save that ends late must not hide or empty the form shown since.
        auto form = std::make_shared<QPointer<QuickCaptureView>>();
        QPointer<QuickCapturePanel> weakPanel(panel);
        QPointer<ShellWindowCoordinator> weak(this);
        auto onCancel = [weakPanel, form] {
            if (weakPanel && *form && weakPanel->form() == *form)
                weakPanel->orderOut();
        };
        // Besides hiding the form, a created task refreshes the menu so the count and nearest
        // deadline update.
        auto onCreated = [weakPanel, weak, form] {
            if (weakPanel && *form && weakPanel->form() == *form)
                weakPanel->orderOut();
            if (weak)
                weak->rebuildMenu();
        };
        *form = new QuickCaptureView(*m_environment, requestedAt);
        // Connected with the panel as context, so the callbacks are dropped when the panel is
        // destroyed.
        connect(*form, &QuickCaptureView::cancelled, panel, onCancel);
        connect(*form, &QuickCaptureView::created, panel, onCreated);
        panel->setForm(*form);
        panel->centreOnScreen();
    }
    panel->orderFrontAndActivate();
}

} // namespace quenmoss
