/*
 * Tests ShellWindowCoordinator, which owns the status menu, the main, settings and
 * flower-collection windows, and the quick-capture panel, on a real X display. Each test builds a
 * Shell fixture from an EnvironmentHarness with a fixed clock and optional preset settings, a
 * started AppEnvironment, and the coordinator, whose quitRequested signal is counted; most tests
 * then call start(). The checks read back what the coordinator produced: menu texts and shortcuts,
 * window pointers that are kept or rebuilt, log lines counted per event, and stored settings.
 * Window-manager hints are read from the windows' X properties. main forces the UTC zone before
 * QApplication exists, and initTestCase sets a Chinese default locale, which the expected menu
 * strings assume.
 */
#include "shell/shellwindowcoordinator.h"

#include "app/appenvironmentharness.h"
#include "platform/alertpresenter.h"
#include "platform/x11connection.h"
#include "shell/interfaceconventions.h"
#include "shell/quickcapturepanel.h"
#include "shell/shellwindow.h"
#include "windows/contentview.h"
#include "windows/edittaskmodel.h"
#include "windows/edittasksheet.h"
#include "windows/quickcaptureview.h"
#include "windows/settingsview.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QScopeGuard>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <memory>

using namespace quenmoss;
using namespace quenmoss::testing;

namespace {

// 2025-06-15 10:00:00 UTC; the tests run in UTC.
constexpr Date morning{1'749'981'600.0};
// Settings key that holds the quick-capture hot-key combination; tests preset it and read back
// what start() leaves there.
const QString hotKeyPreference = QStringLiteral("globalHotKey.quickCapture");

// The prepare callback runs after the harness is made but before the environment starts and the
// coordinator is built, so preset values are in place from the first read.
struct Shell {
    EnvironmentHarness harness;
    AppEnvironment *environment = nullptr;
    std::unique_ptr<ShellWindowCoordinator> shell;
    // Number of quitRequested emissions; the quit menu item must raise it to exactly 1 without
    // ending the test process.
    int terminated = 0;

    explicit Shell(QStringList arguments = {QStringLiteral("quenmoss")},
                   std::function<void(UserSettings &)> prepare = {})
    {
        harness.time.setNow(morning);
        environment = &harness.make(arguments);
        if (prepare)
            prepare(*harness.settings);
        // await blocks until the environment's start task finishes, so the coordinator is built
        // over a started environment.
        await(environment->start());
        shell = std::make_unique<ShellWindowCoordinator>(*environment);
        QObject::connect(shell.get(), &ShellWindowCoordinator::quitRequested, [this] { ++terminated; });
    }
    // Destroys the coordinator first, before the environment and harness it refers to.
    ~Shell() { shell.reset(); }

    // The menu as shown: item texts, "-" for a separator.
    QStringList menuTexts() const
    {
        QStringList texts;
        for (QAction *action : shell->statusMenu()->actions())
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    }
    // First menu action whose text matches exactly, or null; the texts are the localized labels.
    QAction *menuItem(const QString &text) const
    {
        for (QAction *action : shell->statusMenu()->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }
    // Counts log lines equal to this whole text, so a line with extra fields does not count.
    int logCount(const QString &line) const { return int(harness.logLines().count(line)); }
    QuickCaptureView *form() const
    {
        // Null while no quick-capture panel exists, so tests can ask for the form without checking
        // the panel first.
        return shell->quickCapturePanel() ? shell->quickCapturePanel()->form() : nullptr;
    }
};

// What a window asks of the window manager: the Motif hints' functions (with their
// buttons) and whether its size hints pin it to one size.
struct WindowManagerHints {
    bool minimise = false;
    bool maximise = false;
    bool close = false;
    // True when the normal size hints give equal minimum and maximum sizes.
    bool fixedSize = false;
};

// Offered unless the hints list what is offered (or, with their "all" bit, what is not).
bool offered(const quint32 *hints, quint32 listedFlag, int field, quint32 bit)
{
    // If the flags word (hints[0]) lacks the bit for this field, the window makes no claim and
    // everything is offered.
    if (!(hints[0] & listedFlag))
        return true;
    const bool listed = hints[field] & bit;
    // Bit 1 of the field is the "all" bit: with it set, the listed bits are excluded; without it,
    // only they are offered. For example, functions 1|8 means everything except minimise.
    return (hints[field] & 1u) ? !listed : listed;
}

WindowManagerHints hintsOf(QWidget *window)
{
    xcb_connection_t *c = x11::connection();
    const auto id = xcb_window_t(window->winId());
    // Reads up to length 32-bit words of a property of the given type; a null reply means the
    // request failed.
    const auto read = [c, id](xcb_atom_t property, xcb_atom_t type, quint32 length) {
        return x11::Reply<xcb_get_property_reply_t>(
            xcb_get_property_reply(c, xcb_get_property(c, 0, id, property, type, 0, length), nullptr));
    };
    WindowManagerHints result;
    const xcb_atom_t motif = x11::atom("_MOTIF_WM_HINTS");
    // 20 bytes means the five 32-bit words of the Motif hints are present; a shorter or absent
    // property falls to the branch that offers every decoration.
    if (const auto reply = read(motif, motif, 5); reply && xcb_get_property_value_length(reply.get()) >= 20) {
        const auto *hints = static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
        // Functions and the matching buttons: minimise 8 and 32, maximise 16 and 64, close 32.
        result.minimise = offered(hints, 1, 1, 8) || offered(hints, 2, 2, 32);
        result.maximise = offered(hints, 1, 1, 16) || offered(hints, 2, 2, 64);
        result.close = offered(hints, 1, 1, 32);
    } else {
        // Without Motif hints, all three are treated as offered.
        result.minimise = result.maximise = result.close = true;
    }
    // Reads up to 18 words of WM_NORMAL_HINTS; 36 bytes are enough to reach the maximum height at
    // index 8.
    if (const auto reply = read(XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 18);
        reply && xcb_get_property_value_length(reply.get()) >= 36) {
        const auto *size = static_cast<const qint32 *>(xcb_get_property_value(reply.get()));
        // Flags 16 and 32 mark minimum and maximum sizes as present; the size counts as fixed only
        // when both are given and equal, comparing widths at 5 and 7 and heights at 6 and 8.
        const bool bounded = (size[0] & 16) && (size[0] & 32);
        result.fixedSize = bounded && size[5] == size[7] && size[6] == size[8];
    }
    return result;
}

// Which window the hints test opens; the data rows store it as an int.
enum class ShownWindow { main, flowerCollection, settings, quickCapture, editSheet, warning, clearAllAlert };

// Calls `removed` after each action leaves the watched widget.
class ActionRemovalWatch : public QObject {
public:
    // Parented to the widget, so it goes with it; the menu test also deletes it explicitly.
    ActionRemovalWatch(QWidget *widget, std::function<void()> removed)
        : QObject(widget), m_removed(std::move(removed))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Calls back on every removal, then passes the event on so the widget still handles it.
        if (event->type() == QEvent::ActionRemoved)
            m_removed();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_removed;
};

// Runs the external key tool and fails the calling test if it does not finish within ten seconds
// or exits with a non-zero code.
void xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
}

} // namespace

class TestShellWindowCoordinator : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void menuFollowsTasksAndDisplay_data();
    void menuFollowsTasksAndDisplay();
    void menuStaysOpenWhileItIsBroughtUpToDate();
    void nearestDeadlineIsAShortTime_data();
    void nearestDeadlineIsAShortTime();
    void menuActionsReachEveryWindow();
    void defaultHotKeyIsInstalledOnce_data();
    void defaultHotKeyIsInstalledOnce();
    void mainWindowAtStart_data();
    void mainWindowAtStart();
    void windowsAreKeptWhileOpenAndRebuiltAfterClosing_data();
    void windowsAreKeptWhileOpenAndRebuiltAfterClosing();
    void mainWindowGeometryIsKeptWhileItFits();
    void quickCapturePanelIsReusedWithAFreshFormOnlyWhenHidden();
    void quickCaptureFormSitsInTheMiddleOfThePanel_data();
    void quickCaptureFormSitsInTheMiddleOfThePanel();
    void lateSaveOfAnEarlierFormLeavesTheNewOneAlone();
    void createdTaskHidesThePanelAndCountsInTheMenu();
    void hotKeyPresentsThePanelOnTheNextTurn();
    void environmentCallbacksEndWithTheShell();
    void preferencesStoredByAnEarlierRunAreHonoured();
    void windowsOfferOnlyWhatTheirSizeAllows_data();
    void windowsOfferOnlyWhatTheirSizeAllows();
};

void TestShellWindowCoordinator::initTestCase()
{
    // Chinese is the default locale for every test; nearestDeadlineIsAShortTime swaps it per row.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
}

void TestShellWindowCoordinator::menuFollowsTasksAndDisplay_data()
{
    // reason is a NotchVisibilityReason stored as an int; deadlines are minutes after the fixed
    // morning clock.
    QTest::addColumn<int>("reason");
    QTest::addColumn<QList<double>>("deadlinesInMinutes");
    QTest::addColumn<QStringList>("expected");

    // The part of the menu common to every row: a separator, the task and window items, another
    // separator, and quit.
    const QStringList actions{QStringLiteral("-"), QStringLiteral("新建任务…"), QStringLiteral("打开主窗口"),
                              QStringLiteral("百花图鉴"), QStringLiteral("设置…"), QStringLiteral("-"),
                              QStringLiteral("退出Quenmoss")};
    // The visible state adds no display status line, so only two status lines come before the
    // actions.
    QTest::newRow("visible, nothing in progress")
        << int(NotchVisibilityReason::visible) << QList<double>()
        << (QStringList{QStringLiteral("进行中：0"), QStringLiteral("最近：暂无任务")} + actions);
    // Tomorrow 09:00 and today 14:00: the nearest shows its time alone.
    QTest::newRow("two displays, two tasks")
        << int(NotchVisibilityReason::multipleDisplays) << QList<double>{23 * 60.0, 4 * 60.0}
        << (QStringList{QStringLiteral("进行中：2"), QStringLiteral("多显示器模式已暂停"), QStringLiteral("最近：14:00")} +
            actions);
    // One task 90 minutes after the 10:00 clock, so the nearest deadline reads 11:30.
    QTest::newRow("no notch") << int(NotchVisibilityReason::unsupportedNoNotch) << QList<double>{90.0}
                              << (QStringList{QStringLiteral("进行中：1"), QStringLiteral("设备无内置刘海"),
                                              QStringLiteral("最近：11:30")} +
                                  actions);
    QTest::newRow("mirrored") << int(NotchVisibilityReason::mirroredDisplay) << QList<double>()
                              << (QStringList{QStringLiteral("进行中：0"), QStringLiteral("镜像显示模式已暂停"),
                                              QStringLiteral("最近：暂无任务")} +
                                  actions);
    QTest::newRow("full screen") << int(NotchVisibilityReason::hiddenByFullscreenPreference) << QList<double>()
                                 << (QStringList{QStringLiteral("进行中：0"), QStringLiteral("已按全屏偏好隐藏"),
                                                 QStringLiteral("最近：暂无任务")} +
                                     actions);
}

void TestShellWindowCoordinator::menuFollowsTasksAndDisplay()
{
    QFETCH(int, reason);
    QFETCH(QList<double>, deadlinesInMinutes);
    QFETCH(QStringList, expected);

    Shell shell;
    // start() runs before the tasks are added, so the menu has to follow later changes.
    shell.shell->start();
    for (const double minutes : deadlinesInMinutes)
        shell.harness.addTask("任务", minutes);
    // Hands the environment a display state directly, without notch detection and without
    // geometry.
    shell.environment->handleDisplayStateChange(static_cast<NotchVisibilityReason>(reason), std::nullopt);
    // The menu follows on a later turn of the loop.
    QTRY_COMPARE(shell.menuTexts(), expected);

    for (QAction *action : shell.shell->statusMenu()->actions()) {
        if (action->isSeparator())
            continue;
        // Status lines are recognised by their Chinese prefixes and suffixes; they must be
        // disabled and every other item enabled.
        const bool status = action->text().startsWith(QStringLiteral("进行中")) ||
                            action->text().startsWith(QStringLiteral("最近")) ||
                            action->text().endsWith(QStringLiteral("暂停")) ||
                            action->text().endsWith(QStringLiteral("刘海")) ||
                            action->text().endsWith(QStringLiteral("隐藏"));
        QCOMPARE(action->isEnabled(), !status);
        // Only the new-task item carries a shortcut: the default quick-capture key, shown as
        // Alt+T.
        const bool newTask = action->text() == QStringLiteral("新建任务…");
        QCOMPARE(action->shortcut().toString(QKeySequence::NativeText),
                 newTask ? QStringLiteral("Alt+T") : QString());
    }

    // A combination recorded later shows at the next rebuild.
    shell.environment->hotKeys().setCombination(
        HotKeyService::quickCapture,
        HotKeyCombination{0x2E, HotKeyCombination::controlModifier | HotKeyCombination::shiftModifier});
    // The test relies on aboutToShow rebuilding the menu, as happens when it opens.
    emit shell.shell->statusMenu()->aboutToShow();
    QCOMPARE(shell.menuItem(QStringLiteral("新建任务…"))->shortcut().toString(QKeySequence::NativeText),
             QStringLiteral("Ctrl+Shift+M"));
}

// Opening the menu activates the program, whose reconcile republishes the tasks; a task
// completed just before does the same. The menu must come through the rebuild that follows.
void TestShellWindowCoordinator::menuStaysOpenWhileItIsBroughtUpToDate()
{
    Shell shell;
    shell.shell->start();
    shell.harness.addTask("任务", 90);
    // Waits until the first status line counts the one task, so the popup shows an up-to-date
    // menu.
    QTRY_COMPARE(shell.menuTexts().first(), QStringLiteral("进行中：1"));
    QMenu *menu = shell.shell->statusMenu();
    // Action pointers before the rebuild; afterwards the same actions must remain in the same
    // order, so the rebuild updates items in place.
    const QList<QAction *> items = menu->actions();
    // Pops up at a fixed point; the exposure wait makes sure the menu is mapped before anything
    // changes.
    menu->popup(QPoint(400, 300));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QSignalSpy hidden(menu, &QMenu::aboutToHide);
    // A shown menu that runs out of items is unmapped, which ends its grab and closes it.
    bool emptied = false;
    // Records whether the menu was ever left with no actions; once set, the flag stays set.
    auto *watch = new ActionRemovalWatch(menu, [&] { emptied = emptied || menu->actions().isEmpty(); });

    // A second task changes the status texts while the menu is open.
    shell.harness.addTask("另一项", 30);
    QTRY_COMPARE(shell.menuTexts().first(), QStringLiteral("进行中：2"));
    // A direct rebuild on top of the one caused by the new task.
    shell.shell->rebuildMenu();
    // Long enough for the focus change that follows an unmapped popup to close it.
    QTest::qWait(600);
    QVERIFY(!emptied);
    QVERIFY(menu->isVisible());
    QCOMPARE(hidden.count(), 0);
    QCOMPARE(menu->actions(), items);
    // Deleting the watch removes its event filter before the menu is hidden.
    delete watch;
    menu->hide();
}

void TestShellWindowCoordinator::nearestDeadlineIsAShortTime_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("expected");
    // 14:00 today in UTC, the tests' zone.
    QTest::newRow("C") << QLocale::c() << QStringLiteral("最近：14:00");
    QTest::newRow("zh_CN") << QLocale(QLocale::Chinese, QLocale::China) << QStringLiteral("最近：14:00");
    QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << QStringLiteral("最近：2:00 PM");
    QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << QStringLiteral("最近：14:00");
}

void TestShellWindowCoordinator::nearestDeadlineIsAShortTime()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, expected);
    // The default locale in force before the change, restored at the end for the later rows.
    const QLocale before;
    QLocale::setDefault(locale);
    // The Shell is built after setDefault, so the coordinator formats times in the row's locale.
    Shell shell;
    shell.shell->start();
    shell.harness.addTask("任务", 4 * 60);
    const auto nearest = [&] {
        const QStringList texts = shell.menuTexts();
        const auto found = std::find_if(texts.begin(), texts.end(),
                                        [](const QString &text) { return text.startsWith(QStringLiteral("最近")); });
        return found == texts.end() ? QString() : *found;
    };
    QTRY_COMPARE(nearest(), expected);
    QLocale::setDefault(before);
}

void TestShellWindowCoordinator::menuActionsReachEveryWindow()
{
    Shell shell({QStringLiteral("quenmoss")}, [](UserSettings &settings) {
        settings.setValue(SettingsKeys::welcomeConfirmed, true);
    });
    shell.shell->start();
    // The tray icon must be shown unless the display has no system tray at all.
    QVERIFY(shell.shell->statusItem()->isVisible() || !QSystemTrayIcon::isSystemTrayAvailable());
    // Welcome is already confirmed, so start opens no main window.
    QVERIFY(!shell.shell->mainWindow());

    // Each menu item presents its window at once: the window exists and is visible right after
    // trigger.
    shell.menuItem(QStringLiteral("打开主窗口"))->trigger();
    QVERIFY(shell.shell->mainWindow() && shell.shell->mainWindow()->isVisible());
    shell.menuItem(QStringLiteral("百花图鉴"))->trigger();
    QVERIFY(shell.shell->flowerCollectionWindow() && shell.shell->flowerCollectionWindow()->isVisible());
    shell.menuItem(QStringLiteral("设置…"))->trigger();
    QVERIFY(shell.shell->settingsWindow() && shell.shell->settingsWindow()->isVisible());
    shell.menuItem(QStringLiteral("新建任务…"))->trigger();
    QVERIFY(shell.shell->quickCapturePanel() && shell.shell->quickCapturePanel()->isVisible());
    QCOMPARE(shell.terminated, 0);
    shell.menuItem(QStringLiteral("退出Quenmoss"))->trigger();
    // Quit only emits quitRequested; the test process keeps running.
    QCOMPARE(shell.terminated, 1);

    // Each presentation logs exactly one INFO line for its window kind.
    QCOMPARE(shell.logCount(QStringLiteral("INFO app application_shell_started")), 1);
    for (const char *event : {"main_window_presented", "flower_collection_presented", "settings_window_presented",
                              "quick_capture_presented"})
        QCOMPARE(shell.logCount(QStringLiteral("INFO window ") + QLatin1String(event)), 1);
    // Closing every window does not end the application.
    QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
}

void TestShellWindowCoordinator::defaultHotKeyIsInstalledOnce_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("installedBefore");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<QString>("menuShortcut");

    // Stored JSON forms of combinations; the rows expect the first to show as Alt+T in the menu
    // and the second as Ctrl+Shift+M.
    const QVariant defaultValue(QStringLiteral(R"({"carbonKeyCode":17,"carbonModifiers":2048})"));
    const QVariant other(QStringLiteral(R"({"carbonKeyCode":46,"carbonModifiers":4608})"));
    // On a first start, with the installed flag not yet set, a missing, false or unreadable value
    // is replaced by the default.
    QTest::newRow("first start") << QVariant() << false << defaultValue << QStringLiteral("Alt+T");
    QTest::newRow("first start, cleared before") << QVariant(false) << false << defaultValue << QStringLiteral("Alt+T");
    QTest::newRow("first start, unreadable") << QVariant(QStringLiteral("{")) << false << defaultValue
                                             << QStringLiteral("Alt+T");
    // A readable recorded combination is kept on a first start.
    QTest::newRow("first start, recorded before") << other << false << other << QStringLiteral("Ctrl+Shift+M");
    // Once the flag is set, a cleared value (false) stays cleared and the menu shows no shortcut.
    QTest::newRow("later start, cleared by the user") << QVariant(false) << true << QVariant(false) << QString();
}

void TestShellWindowCoordinator::defaultHotKeyIsInstalledOnce()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, installedBefore);
    QFETCH(QVariant, expected);
    QFETCH(QString, menuShortcut);

    Shell shell({QStringLiteral("quenmoss")}, [&](UserSettings &settings) {
        if (stored.isValid())
            settings.setValue(hotKeyPreference, stored);
        if (installedBefore)
            settings.setValue(SettingsKeys::defaultQuickCaptureShortcutInstalled, true);
        settings.setValue(SettingsKeys::welcomeConfirmed, true);
    });
    shell.shell->start();
    QCOMPARE(shell.harness.settings->value(hotKeyPreference), expected);
    // Every row ends with the installed flag set, so the default is put in place at most once.
    QCOMPARE(shell.harness.settings->boolValue(SettingsKeys::defaultQuickCaptureShortcutInstalled),
             std::optional(true));
    QCOMPARE(shell.menuItem(QStringLiteral("新建任务…"))->shortcut().toString(QKeySequence::NativeText),
             menuShortcut);
    // Without a hot key the menu still opens the panel.
    shell.menuItem(QStringLiteral("新建任务…"))->trigger();
    QVERIFY(shell.shell->quickCapturePanel()->isVisible());
}

void TestShellWindowCoordinator::mainWindowAtStart_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("welcomed");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("showsWelcome");

    const QString program = QStringLiteral("quenmoss");
    // Without --ui-testing, the main window opens only when welcome was never confirmed, and it
    // then shows the welcome; --ui-testing always opens it without the welcome; the benchmark
    // switch alone opens nothing.
    QTest::newRow("first launch") << QStringList{program} << false << true << true;
    QTest::newRow("welcomed before") << QStringList{program} << true << false << false;
    QTest::newRow("ui testing") << QStringList{program, "--ui-testing"} << true << true << false;
    QTest::newRow("ui testing, never welcomed") << QStringList{program, "--ui-testing"} << false << true << false;
    QTest::newRow("benchmark") << QStringList{program, "--m4-benchmark-tasks=3"} << false << false << false;
    QTest::newRow("benchmark with ui testing")
        << QStringList{program, "--m4-benchmark-tasks=3", "--ui-testing"} << false << true << false;
    // A switch that merely begins with --ui-testing is not that switch and behaves like a first
    // launch.
    QTest::newRow("longer ui-testing switch alone")
        << QStringList{program, "--ui-testing-seed-ruin"} << false << true << true;
}

void TestShellWindowCoordinator::mainWindowAtStart()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, welcomed);
    QFETCH(bool, opens);
    QFETCH(bool, showsWelcome);

    Shell shell(arguments, [welcomed](UserSettings &settings) {
        if (welcomed)
            settings.setValue(SettingsKeys::welcomeConfirmed, true);
    });
    shell.shell->start();
    QCOMPARE(shell.shell->mainWindow() != nullptr, opens);
    if (opens) {
        // The root view must be a ContentView, whose welcome state is then checked.
        auto *view = qobject_cast<ContentView *>(shell.shell->mainWindow()->rootView());
        QVERIFY(view);
        QCOMPARE(view->showsWelcome(), showsWelcome);
    }
}

void TestShellWindowCoordinator::windowsAreKeptWhileOpenAndRebuiltAfterClosing_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QString>("event");

    // which indexes the test's present and window tables: 0 main, 1 settings, 2 flower collection;
    // settings has its size equal to its minimum.
    QTest::newRow("main") << 0 << QStringLiteral("Quenmoss") << QSize(860, 760) << QSize(680, 620)
                          << QStringLiteral("main_window_presented");
    QTest::newRow("settings") << 1 << QStringLiteral("Quenmoss设置") << QSize(540, 650) << QSize(540, 650)
                              << QStringLiteral("settings_window_presented");
    QTest::newRow("flower collection") << 2 << QStringLiteral("百花图鉴") << QSize(760, 650) << QSize(650, 540)
                                       << QStringLiteral("flower_collection_presented");
}

void TestShellWindowCoordinator::windowsAreKeptWhileOpenAndRebuiltAfterClosing()
{
    QFETCH(int, which);
    QFETCH(QString, title);
    QFETCH(QSize, size);
    QFETCH(QSize, minimum);
    QFETCH(QString, event);

    Shell shell({QStringLiteral("quenmoss")}, [](UserSettings &settings) {
        settings.setValue(SettingsKeys::welcomeConfirmed, true);
    });
    shell.shell->start();
    ShellWindowCoordinator &coordinator = *shell.shell;
    // Picks this row's present call; the window getter below is a lambda, so each call reads the
    // coordinator's current pointer.
    const std::function<void()> present = std::array<std::function<void()>, 3>{
        [&] { coordinator.presentMainWindow(); }, [&] { coordinator.presentSettings(); },
        [&] { coordinator.presentFlowerCollection(); }}[which];
    const auto window = [&]() -> ShellWindow * {
        return std::array<ShellWindow *, 3>{coordinator.mainWindow(), coordinator.settingsWindow(),
                                            coordinator.flowerCollectionWindow()}[which];
    };

    present();
    QPointer<ShellWindow> first = window();
    QVERIFY(first);
    QPointer<QWidget> firstRoot = first->rootView();
    QCOMPARE(first->windowTitle(), title);
    QCOMPARE(first->size(), size);
    QCOMPARE(first->minimumSize(), minimum);
    // The centring check waits until the window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(first));
    // Centred on its screen.
    const QRect area = first->screen()->availableGeometry();
    // Only horizontal centring is checked, within one pixel.
    QVERIFY(qAbs(first->geometry().center().x() - area.center().x()) <= 1);

    // Presenting an open window keeps the same object but still logs the presentation.
    present();
    QCOMPARE(window(), first.data());
    QCOMPARE(shell.logCount(QStringLiteral("INFO window ") + event), 2);

    first->close();
    // Closing deletes the window and its root view; the coordinator's pointer turns null, and the
    // next present builds a new window and logs a third time.
    QTRY_VERIFY(!first);
    QVERIFY(!firstRoot);
    QCOMPARE(window(), nullptr);
    present();
    QVERIFY(window());
    QVERIFY(window()->rootView());
    QCOMPARE(shell.logCount(QStringLiteral("INFO window ") + event), 3);
}

void TestShellWindowCoordinator::mainWindowGeometryIsKeptWhileItFits()
{
    Shell shell({QStringLiteral("quenmoss")}, [](UserSettings &settings) {
        settings.setValue(SettingsKeys::welcomeConfirmed, true);
    });
    shell.shell->start();
    shell.shell->presentMainWindow();
    ShellWindow *window = shell.shell->mainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QRect area = window->screen()->availableGeometry();
    // 700 x 640 is above the 680 x 620 minimum and differs from the 860 x 760 default, so
    // restoring it is visible.
    const QRect chosen(area.left() + 40, area.top() + 30, 700, 640);
    window->setGeometry(chosen);
    QTRY_COMPARE(window->geometry().size(), chosen.size());
    window->close();
    QTRY_VERIFY(!shell.shell->mainWindow());
    // Closing stores the geometry under this settings key.
    QVERIFY(shell.harness.settings->contains(QStringLiteral("Quenmoss.MainWindow")));

    shell.shell->presentMainWindow();
    QCOMPARE(shell.shell->mainWindow()->size(), chosen.size());
    // The size must match exactly; the position is compared within one pixel.
    QVERIFY(qAbs(shell.shell->mainWindow()->geometry().left() - chosen.left()) <= 1);

    // A frame saved on a screen that is gone gives the default size, centred.
    shell.shell->mainWindow()->close();
    QTRY_VERIFY(!shell.shell->mainWindow());
    // An unshown widget placed 2000 pixels beyond the screen's right edge supplies saved geometry
    // for a screen that is not there.
    QWidget elsewhere;
    elsewhere.setGeometry(area.right() + 2000, area.top() + 50, 900, 700);
    shell.harness.settings->setValue(QStringLiteral("Quenmoss.MainWindow"),
                                     QString::fromLatin1(elsewhere.saveGeometry().toBase64()));
    shell.shell->presentMainWindow();
    // The restored window must lie wholly inside the available area.
    QVERIFY(area.contains(shell.shell->mainWindow()->geometry()));
}

void TestShellWindowCoordinator::quickCapturePanelIsReusedWithAFreshFormOnlyWhenHidden()
{
    Shell shell;
    shell.shell->start();
    shell.shell->presentQuickCapture(shell.harness.time.uptime());
    QuickCapturePanel *panel = shell.shell->quickCapturePanel();
    QVERIFY(panel && panel->isVisible());
    QCOMPARE(panel->windowTitle(), QStringLiteral("快速创建"));
    // Fixed width 440; the height is at least 390, since it can grow with the form.
    QCOMPARE(panel->width(), 440);
    QVERIFY(panel->height() >= 390);
    QVERIFY(QTest::qWaitForWindowActive(panel));
    QTRY_VERIFY(shell.form()->titleField()->hasFocus());

    QPointer<QuickCaptureView> first = shell.form();
    // The time of the first request; a repeat presentation must not overwrite it.
    const double firstRequest = first->presentationRequestedAt();
    first->titleField()->insert(QStringLiteral("半写的标题"));
    first->setDeadlineOption(QuickDeadlineOption::after2Hours);
    // Moves the panel so the test can tell whether a repeat presentation recentres it.
    panel->move(panel->pos() + QPoint(37, 23));
    QTRY_VERIFY(panel->pos() != QPoint());
    const QPoint moved = panel->pos();

    // Shown again while visible: same form, same text, same place.
    shell.harness.time.advance(5);
    shell.shell->presentQuickCapture(shell.harness.time.uptime());
    QCOMPARE(shell.form(), first.data());
    QCOMPARE(first->title(), QStringLiteral("半写的标题"));
    QCOMPARE(first->deadlineOption(), QuickDeadlineOption::after2Hours);
    QCOMPARE(first->presentationRequestedAt(), firstRequest);
    QCOMPARE(panel->pos(), moved);

    // Esc hides it; the next showing brings an empty form in the same panel.
    QTest::keyClick(first->titleField(), Qt::Key_Escape);
    QVERIFY(!panel->isVisible());
    shell.shell->presentQuickCapture(shell.harness.time.uptime());
    QCOMPARE(shell.shell->quickCapturePanel(), panel);
    QVERIFY(shell.form() != first.data());
    QCOMPARE(shell.form()->title(), QString());
    QCOMPARE(shell.form()->deadlineOption(), QuickDeadlineOption::none);
    // The discarded form is deleted later, hence the polling wait.
    QTRY_VERIFY(!first);

    // The close button only hides it too.
    panel->close();
    QVERIFY(!panel->isVisible());
    shell.shell->presentQuickCapture(shell.harness.time.uptime());
    QCOMPARE(shell.shell->quickCapturePanel(), panel);
    QVERIFY(panel->isVisible());
    // Four presentations are logged: the first, the repeat while visible, after Esc and after
    // close.
    QCOMPARE(shell.logCount(QStringLiteral("INFO window quick_capture_presented")), 4);
}

void TestShellWindowCoordinator::quickCaptureFormSitsInTheMiddleOfThePanel_data()
{
    QTest::addColumn<bool>("customDate");
    QTest::addColumn<QString>("error");
    // The rows cover the preset layout, the extra custom-date row, and a save error of one line or
    // of several wrapped lines.
    QTest::newRow("presets") << false << QString();
    QTest::newRow("custom date row") << true << QString();
    QTest::newRow("one-line error") << false << QStringLiteral("无法写入任务文件。");
    QTest::newRow("error of several lines")
        << true
        << QStringLiteral("无法写入数据文件夹 /home/someone/.local/share/com.fennorth.Quenmoss：另一个Quenmoss正在使用它。"
                          "请先退出另一个Quenmoss，或者确认数据文件夹所在的磁盘已经重新挂载为可写，然后再试一次。");
}

void TestShellWindowCoordinator::quickCaptureFormSitsInTheMiddleOfThePanel()
{
    QFETCH(bool, customDate);
    QFETCH(QString, error);
    // The program's own face: its CJK lines are taller than the fallback's.
    const QFont savedFont = QApplication::font();
    // The interface font is built on the saved font; the guard restores the application font even
    // when a check fails and returns early.
    QApplication::setFont(interfaceFont(savedFont));
    const auto restoreFont = qScopeGuard([&] { QApplication::setFont(savedFont); });
    Shell shell;
    shell.shell->start();
    shell.shell->presentQuickCapture(shell.harness.time.uptime());
    QuickCapturePanel *panel = shell.shell->quickCapturePanel();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    if (customDate)
        shell.form()->setDeadlineOption(QuickDeadlineOption::custom);
    if (!error.isEmpty()) {
        *shell.harness.failTaskWrites = true;
        *shell.harness.taskWriteError = error.toStdString();
        shell.form()->titleField()->setText(QStringLiteral("写不进去"));
        shell.form()->setDeadlineOption(QuickDeadlineOption::after1Hour);
        shell.form()->save();
        auto *label = shell.form()->findChild<QLabel *>(QStringLiteral("quickCapture.error"));
        QTRY_VERIFY(label->isVisible());
        QCOMPARE(label->text(), error);
        // Every row gets the height it asks for; a wrapped error is as tall as its lines.
        QTRY_VERIFY(shell.form()->height() >= shell.form()->heightForWidth(shell.form()->width()));
        QCOMPARE_GE(label->height(), label->heightForWidth(label->width()));
        for (const QWidget *row : shell.form()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (row->isVisibleTo(shell.form()))
                QVERIFY2(row->height() >= row->minimumSizeHint().height(), row->metaObject()->className());
        }
    } else {
        // Without an error, the form settles at its preferred height.
        QTRY_COMPARE(shell.form()->height(), shell.form()->sizeHint().height());
    }
    const QRect form = shell.form()->geometry();
    const int above = form.top();
    // bottom() is the last pixel row, hence the extra 1: a panel 400 high with the form from 10 to
    // 389 gives 10 above and 400 - 389 - 1 = 10 below.
    const int below = panel->height() - form.bottom() - 1;
    // A form taller than the panel's least height makes the panel exactly as tall.
    const bool fillsPanel = form.height() == panel->height();
    // The form is centred within one pixel; a gap of zero is allowed only when the form fills the
    // panel.
    QVERIFY2((above > 0 || fillsPanel) && above >= 0 && qAbs(above - below) <= 1,
             qPrintable(QStringLiteral("%1 above, %2 below").arg(above).arg(below)));
    panel->orderOut();
}

void TestShellWindowCoordinator::lateSaveOfAnEarlierFormLeavesTheNewOneAlone()
{
    Shell shell;
    shell.shell->start();
    shell.shell->presentQuickCapture(shell.harness.time.uptime());
    QuickCapturePanel *panel = shell.shell->quickCapturePanel();
    QPointer<QuickCaptureView> first = shell.form();
    first->titleField()->setText(QStringLiteral("先存的"));
    first->setDeadlineOption(QuickDeadlineOption::after1Hour);
    // save starts a write that ends later; isSaving stays true until then.
    first->save();
    QVERIFY(first->isSaving());
    // Cancel while it saves, then open a new form and start typing, all before the save ends.
    first->findChild<QPushButton *>(QStringLiteral("quickCapture.cancel"))->click();
    QVERIFY(!panel->isVisible());
    // Let the store finish its write first, so the save's answer is already queued when
    // the next form arrives and the earlier form is still around to receive it.
    QThread::msleep(300);
    shell.shell->presentQuickCapture(shell.harness.time.uptime());
    QuickCaptureView *second = shell.form();
    QVERIFY(second != first.data());
    second->titleField()->setText(QStringLiteral("正在输入"));

    // Waits for the earlier save to land as the one active task, then allows one short pause for
    // any late effect on the panel.
    QTRY_COMPARE(shell.environment->state().activeTasks().size(), size_t(1));
    QTest::qWait(50);
    // The late answer must not hide the panel, replace its form or clear its text.
    QVERIFY(panel->isVisible());
    QCOMPARE(shell.form(), second);
    QCOMPARE(second->title(), QStringLiteral("正在输入"));
}

void TestShellWindowCoordinator::createdTaskHidesThePanelAndCountsInTheMenu()
{
    Shell shell;
    shell.shell->start();
    shell.shell->presentQuickCapture(shell.harness.time.uptime());
    QuickCapturePanel *panel = shell.shell->quickCapturePanel();
    QVERIFY(QTest::qWaitForWindowActive(panel));
    shell.form()->titleField()->setText(QStringLiteral("写周报"));
    shell.form()->setDeadlineOption(QuickDeadlineOption::after30Minutes);
    // Return saves the form; once the task exists, the panel hides.
    QTest::keyClick(shell.form()->titleField(), Qt::Key_Return);
    QTRY_VERIFY(!panel->isVisible());
    QCOMPARE(shell.menuTexts().first(), QStringLiteral("进行中：1"));
    // Due 30 minutes after 10:00, so 10:30; index 2 assumes a display status line sits between the
    // count and the nearest deadline.
    QCOMPARE(shell.menuTexts().at(2), QStringLiteral("最近：10:30"));
}

void TestShellWindowCoordinator::hotKeyPresentsThePanelOnTheNextTurn()
{
    Shell shell;
    shell.shell->start();
    // The global key must be grabbed without error, or the real key press below could not arrive.
    QVERIFY(shell.environment->hotKeys().grabError(HotKeyService::quickCapture).isEmpty());

    // The handler notes the time at once and presents after the current event.
    const double pressedAt = shell.harness.time.uptime();
    shell.shell->handleQuickCaptureHotKey();
    // No panel yet: it is created on a later turn of the event loop.
    QVERIFY(!shell.shell->quickCapturePanel());
    // The clock moves on before the deferred presentation, so the form's request time shows it was
    // taken at the key press.
    shell.harness.time.advance(0.004);
    QTRY_VERIFY(shell.shell->quickCapturePanel() && shell.shell->quickCapturePanel()->isVisible());
    QCOMPARE(shell.form()->presentationRequestedAt(), pressedAt);
    QVERIFY(QTest::qWaitForWindowActive(shell.shell->quickCapturePanel()));
    shell.shell->quickCapturePanel()->orderOut();
    // A short pause after hiding, so the key press below makes a fresh showing.
    QTest::qWait(100);

    // The real key, from the X server.
    xdotool({QStringLiteral("key"), QStringLiteral("alt+t")});
    QTRY_VERIFY(shell.shell->quickCapturePanel()->isVisible());
    QTRY_VERIFY(QApplication::activeWindow() == shell.shell->quickCapturePanel());
    QCOMPARE(shell.logCount(QStringLiteral("INFO window quick_capture_presented")), 2);
}

void TestShellWindowCoordinator::environmentCallbacksEndWithTheShell()
{
    Shell shell({QStringLiteral("quenmoss")}, [](UserSettings &settings) {
        settings.setValue(SettingsKeys::welcomeConfirmed, true);
    });
    shell.shell->start();
    shell.environment->requestSettings();
    shell.environment->requestFlowerCollection();
    shell.environment->requestQuickCapture();
    QVERIFY(shell.shell->settingsWindow());
    QVERIFY(shell.shell->flowerCollectionWindow());
    QVERIFY(shell.shell->quickCapturePanel()->isVisible());

    // After the coordinator is gone, requests from the environment must find no handler and open
    // nothing.
    shell.shell.reset();
    // Nothing is left to answer; nothing breaks.
    shell.environment->requestSettings();
    shell.environment->requestFlowerCollection();
    shell.environment->requestQuickCapture();
    const QWidgetList windows = QApplication::topLevelWidgets();
    // No top-level widget may be left visible.
    QCOMPARE(std::count_if(windows.cbegin(), windows.cend(), [](QWidget *widget) { return widget->isVisible(); }), 0);
}

// The names in the preferences file outlive any one version: a file written earlier, with
// every choice away from its default, still counts.
void TestShellWindowCoordinator::preferencesStoredByAnEarlierRunAreHonoured()
{
    EnvironmentHarness harness;
    // A preferences file written by hand with older key names, installed as the harness's settings
    // before make().
    const QString path = harness.dir.filePath(QStringLiteral("config/earlier.json"));
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Each value differs from its default: full-screen hiding off, welcome confirmed, default
    // shortcut installed, hot key cleared.
    file.write(R"({"display.hideInFullscreen": false, "hasCompletedM1Welcome": true,
                   "hasInstalledDefaultQuickCaptureShortcut": true, "globalHotKey.quickCapture": false})");
    file.close();
    harness.settings = std::make_unique<UserSettings>(path);

    AppEnvironment &environment = harness.make();
    await(environment.start());
    QVERIFY(!environment.state().hideInFullscreen());
    ShellWindowCoordinator shell(environment);
    shell.start();
    // Welcome is confirmed, so no main window opens.
    QVERIFY(!shell.mainWindow());
    // Cleared by the user, and not put back.
    QCOMPARE(harness.settings->value(hotKeyPreference), QVariant(false));
    // No combination is registered for quick capture.
    QVERIFY(!environment.hotKeys().combination(HotKeyService::quickCapture));
}

void TestShellWindowCoordinator::windowsOfferOnlyWhatTheirSizeAllows_data()
{
    QTest::addColumn<int>("shown");
    QTest::addColumn<bool>("minimise");
    QTest::addColumn<bool>("resizable");
    // Only the main and flower-collection windows are minimisable and resizable; the other five
    // rows, a dialog, panel, sheet and alerts, have fixed sizes.
    QTest::newRow("main window") << int(ShownWindow::main) << true << true;
    QTest::newRow("flower collection") << int(ShownWindow::flowerCollection) << true << true;
    QTest::newRow("settings") << int(ShownWindow::settings) << false << false;
    QTest::newRow("quick capture") << int(ShownWindow::quickCapture) << false << false;
    QTest::newRow("edit sheet") << int(ShownWindow::editSheet) << false << false;
    QTest::newRow("warning") << int(ShownWindow::warning) << false << false;
    QTest::newRow("settings alert") << int(ShownWindow::clearAllAlert) << false << false;
}

void TestShellWindowCoordinator::windowsOfferOnlyWhatTheirSizeAllows()
{
    QFETCH(int, shown);
    QFETCH(bool, minimise);
    QFETCH(bool, resizable);

    Shell shell({QStringLiteral("quenmoss")}, [](UserSettings &settings) {
        settings.setValue(SettingsKeys::welcomeConfirmed, true);
    });
    ShellWindowCoordinator &windows = *shell.shell;
    MessageBoxAlertPresenter alerts;
    // Holds the warning's task so it can be awaited after its box is dismissed.
    std::optional<QCoro::Task<void>> warning;
    QWidget *window = nullptr;
    switch (ShownWindow(shown)) {
    case ShownWindow::main:
        windows.presentMainWindow();
        window = windows.mainWindow();
        break;
    case ShownWindow::flowerCollection:
        windows.presentFlowerCollection();
        window = windows.flowerCollectionWindow();
        break;
    case ShownWindow::settings:
        windows.presentSettings();
        window = windows.settingsWindow();
        break;
    case ShownWindow::quickCapture:
        // Request time 0; only the panel's hints matter here.
        windows.presentQuickCapture(0);
        window = windows.quickCapturePanel();
        break;
    case ShownWindow::editSheet: {
        windows.presentMainWindow();
        // A model over a new task with callbacks that do nothing, enough to show the sheet
        // parented to the main window.
        auto *model = new EditTaskModel(shell.harness.addTask("写周报"), [] {}, [](TaskChanges) -> QCoro::Task<void> {
            co_return;
        });
        window = new EditTaskSheet(model, windows.mainWindow());
        window->show();
        break;
    }
    case ShownWindow::warning:
        warning = alerts.showWarning(QStringLiteral("导出失败"), QStringLiteral("磁盘已满。"), QStringLiteral("好"));
        // The warning box is the visible QMessageBox among the top-level widgets.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox *>(top) && top->isVisible())
                window = top;
        break;
    case ShownWindow::clearAllAlert:
        windows.presentSettings();
        // The settings view's clear-all confirmation box, shown with open(), which makes it
        // window-modal.
        window = qobject_cast<SettingsView *>(windows.settingsWindow()->rootView())->clearAllConfirmation();
        qobject_cast<QMessageBox *>(window)->open();
        break;
    }
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Close must be offered every time; maximise is expected exactly for resizable windows, and
    // fixed size hints exactly for the others.
    const WindowManagerHints hints = hintsOf(window);
    QCOMPARE(hints.minimise, minimise);
    QCOMPARE(hints.maximise, resizable);
    QVERIFY(hints.close);
    QCOMPARE(hints.fixedSize, !resizable);
    // Dismisses a message box so it does not linger into the next row.
    if (auto *box = qobject_cast<QMessageBox *>(window))
        box->done(0);
    // Waits for the warning task to finish once its box is closed.
    if (warning)
        QCoro::waitFor(*warning);
}

int main(int argc, char **argv)
{
    // Set before QApplication exists, so every time in the tests is formatted in UTC, as the
    // expected texts assume.
    qputenv("TZ", "UTC");
    QApplication app(argc, argv);
    TestShellWindowCoordinator test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_shellwindowcoordinator.moc"
