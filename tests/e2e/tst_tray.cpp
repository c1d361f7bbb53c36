#include "e2eaccessibility.h"
#include "e2eharness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace quenmoss::e2e;

namespace {

const QSize screenSize(1512, 982);

// A user who confirmed the welcome on an earlier launch: no window opens at start.
bool confirmWelcome(const Home &home)
{
    return writeFile(QDir(home.configHome()).filePath("com.fennorth.Quenmoss/settings.json"),
                     R"({"hasCompletedM1Welcome": true})");
}

QByteArray runOn(const XServer &server, const QString &program, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), server.display());
    // xprop writes names as UTF-8 only in a UTF-8 locale.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    process.waitForFinished(10000);
    return process.readAllStandardOutput();
}

// Where X shows the window (its content, without the manager's frame), from xwininfo.
QRect placeOf(const XServer &server, const QString &window)
{
    const QString out = QString::fromUtf8(runOn(server, "xwininfo", {"-id", window}));
    const auto number = [&](const QString &label) {
        const QRegularExpressionMatch match = QRegularExpression(label + QStringLiteral(":\\s+(-?\\d+)")).match(out);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    return QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"));
}

// The name a window manager shows in the title bar.
QString titleOf(const XServer &server, const QString &window)
{
    const QString out = QString::fromUtf8(runOn(server, "xprop", {"-id", window, "_NET_WM_NAME"}));
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("= \"(.*)\"\\s*$")).match(out);
    return match.hasMatch() ? match.captured(1) : QString();
}

// The program's mapped windows.
QStringList visibleWindowsOf(const XServer &server, qint64 processId)
{
    QStringList ids;
    const QByteArray out = server.xdotool({"search", "--onlyvisible", "--pid", QString::number(processId)});
    for (const QByteArray &line : out.split('\n'))
        if (!line.trimmed().isEmpty())
            ids << QString::fromLatin1(line.trimmed());
    return ids;
}

// The program's icon docked in the tray along the bottom edge.
QString trayIconOf(const XServer &server, qint64 processId)
{
    for (const QString &window : visibleWindowsOf(server, processId)) {
        const QRect place = placeOf(server, window);
        if (place.width() > 0 && place.width() <= 48 && place.top() >= screenSize.height() - 30)
            return window;
    }
    return {};
}

QString windowTitled(const XServer &server, qint64 processId, const QString &title)
{
    for (const QString &window : visibleWindowsOf(server, processId))
        if (titleOf(server, window) == title)
            return window;
    return {};
}

} // namespace

// The tray icon as the one way into a running program after its first launch, with trayer
// as the tray and openbox managing the windows; and the windows' names and places as the
// window manager sees them.
class TestTray : public QObject {
    Q_OBJECT

    XServer m_server;
    Accessibility m_accessibility;

    // Clicks the tray icon with `button` and waits for the menu's window to map beside it;
    // then checks that it is still there a moment later (a menu that closed again at once
    // is what users saw). Qt keeps popup menus out of the accessibility tree, so the menu
    // is found as the program's window that opened by the icon.
    bool openMenu(AppRun &run, const QString &button, QString *openedMenu = nullptr)
    {
        QString icon;
        // trayer lays its icons out again when one comes or goes.
        if (!waitUntil([&] { return !(icon = trayIconOf(m_server, run.processId())).isEmpty(); }, 10000)) {
            qWarning("no tray icon of the program");
            return false;
        }
        const QRect iconPlace = placeOf(m_server, icon);
        const auto menuWindow = [&] {
            for (const QString &window : visibleWindowsOf(m_server, run.processId())) {
                const QRect place = placeOf(m_server, window);
                // Seven items and two separators; opened at the pointer, over the icon. (The
                // stage's overlays are as big as the screen.)
                if (place.height() >= 120 && place.width() >= 100 && place.width() < screenSize.width() / 2
                    && place.height() < screenSize.height() / 2 && place.left() <= iconPlace.right()
                    && place.right() >= iconPlace.left() - 40 && place.bottom() >= iconPlace.top() - 40)
                    return window;
            }
            return QString();
        };
        m_server.xdotool(
            {"mousemove", QString::number(iconPlace.center().x()), QString::number(iconPlace.center().y())});
        m_server.xdotool({"click", button});
        QString menu;
        if (!waitUntil([&] { return !(menu = menuWindow()).isEmpty(); }, 10000)) {
            m_server.screenshot(QStringLiteral("tray-menu-missing-") + button);
            qWarning("no menu opened");
            return false;
        }
        QTest::qWait(1500);
        m_server.screenshot(QStringLiteral("tray-menu-") + button);
        if (!visibleWindowsOf(m_server, run.processId()).contains(menu)) {
            qWarning("the menu closed again");
            return false;
        }
        if (openedMenu)
            *openedMenu = menu;
        return true;
    }

    // Chooses "打开主窗口" in the open menu from the keyboard (the menu holds it): the second
    // item that can be chosen, after "新建任务…". Returns the main window.
    AccessibleNode chooseMainWindowItem(const AccessibleNode &app)
    {
        m_server.xdotool({"key", "Down"});
        m_server.xdotool({"key", "Down"});
        m_server.xdotool({"key", "Return"});
        AccessibleNode main;
        waitUntil([&] { return !(main = m_accessibility.window(app, QStringLiteral("Quenmoss"))).isNull(); }, 20000);
        return main;
    }

    // Closes the main window the way a user does, with the close button at the right end of
    // openbox's title bar; the program keeps running in the tray.
    bool closeMainWindow(AppRun &run, const AccessibleNode &app)
    {
        const QRect place = m_accessibility.extents(m_accessibility.window(app, QStringLiteral("Quenmoss")));
        if (place.isEmpty()) {
            qWarning("no main window to close");
            return false;
        }
        m_server.xdotool({"mousemove", QString::number(place.right() - 10), QString::number(place.top() - 10)});
        m_server.xdotool({"click", "1"});
        const bool closed =
            waitUntil([&] { return m_accessibility.window(app, QStringLiteral("Quenmoss")).isNull(); }, 20000);
        m_server.screenshot(QStringLiteral("tray-main-closed"));
        if (!closed)
            qWarning("the main window stayed open");
        return closed && run.isRunning();
    }

    // Escape closes the open menu; waits until its window is gone, so the next click on the
    // icon is not taken as a click beside the menu.
    void closeMenu(AppRun &run, const QString &menu)
    {
        m_server.xdotool({"key", "Escape"});
        QVERIFY(waitUntil([&] { return !visibleWindowsOf(m_server, run.processId()).contains(menu); }, 10000));
    }

private slots:
    void initTestCase()
    {
        XServer::Options options;
        options.screen = screenSize;
        options.windowManager = true;
        options.trayHost = true;
        QVERIFY2(m_server.start(options), qPrintable(m_server.error()));
        QVERIFY2(m_accessibility.start(m_server), qPrintable(m_accessibility.error()));
    }

    void cleanupTestCase() { m_accessibility.stop(); }

    void menuOpensOnALaterLaunch_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("left click") << QStringLiteral("1");
        QTest::newRow("right click") << QStringLiteral("3");
    }
    void menuOpensOnALaterLaunch()
    {
        QFETCH(QString, button);
        Home home;
        QVERIFY(confirmWelcome(home));
        AppRun run(m_server, home);
        m_accessibility.prepare(run);
        QVERIFY(run.start());
        QVERIFY2(run.waitForDiagnostic("INFO store store_started"), run.standardError().constData());
        const AccessibleNode app = m_accessibility.application(run.processId());
        QVERIFY2(!app.isNull(), qPrintable(m_accessibility.error()));
        QVERIFY(waitUntil([&] { return !trayIconOf(m_server, run.processId()).isEmpty(); }, 20000));
        // No window of the program is open: the tray icon is the only way in.
        QVERIFY(m_accessibility.window(app, QStringLiteral("Quenmoss")).isNull());

        QString menu;
        QVERIFY2(openMenu(run, button, &menu), run.standardError().constData());
        closeMenu(run, menu);
        // Again, and this time its item opens the main window.
        QVERIFY2(openMenu(run, button), run.standardError().constData());
        QVERIFY2(!chooseMainWindowItem(app).isNull(), run.standardError().constData());
        QVERIFY(run.waitForDiagnostic("INFO window main_window_presented"));
        run.terminate();
    }

    void menuOpensAfterACompletion()
    {
        Home home;
        QVERIFY(confirmWelcome(home));
        // In the user's data folder, as an earlier launch left it.
        const QString tasksFile = QDir(home.dataFolder()).filePath("tasks.json");
        QVERIFY(writeFile(tasksFile, storeWithOneTask));
        AppRun run(m_server, home);
        m_accessibility.prepare(run);
        QVERIFY(run.start());
        QVERIFY2(run.waitForDiagnostic("INFO store store_started"), run.standardError().constData());
        const AccessibleNode app = m_accessibility.application(run.processId());
        QVERIFY2(!app.isNull(), qPrintable(m_accessibility.error()));
        QVERIFY(waitUntil([&] { return !trayIconOf(m_server, run.processId()).isEmpty(); }, 20000));

        QVERIFY2(openMenu(run, "1"), run.standardError().constData());
        const AccessibleNode main = chooseMainWindowItem(app);
        QVERIFY2(!main.isNull(), run.standardError().constData());
        const AccessibleNode complete = m_accessibility.waitFor(main, QStringLiteral("完成"), "push button");
        QVERIFY2(!complete.isNull(), qPrintable(m_accessibility.dump(main)));
        QVERIFY2(m_accessibility.click(m_server, complete), qPrintable(m_accessibility.error()));
        QVERIFY2(waitUntil(
                     [&] {
                         const std::optional<QList<QJsonObject>> tasks = tasksIn(tasksFile);
                         return tasks && tasks->size() == 1
                                && tasks->first().value("status").toString() == QStringLiteral("completed");
                     },
                     20000),
                 run.standardError().constData());

        QVERIFY(closeMainWindow(run, app));

        // The completion republished the tasks; the menu opens as before and its item works.
        QVERIFY2(openMenu(run, "1"), run.standardError().constData());
        QVERIFY2(!chooseMainWindowItem(app).isNull(), run.standardError().constData());
        run.terminate();
    }

    // The title bars read exactly the windows' names, with nothing appended; the
    // quick-capture panel comes back to the same centred place each time it opens.
    void windowsAreNamedAndPlacedAsDesigned()
    {
        Home home;
        AppRun run(m_server, home);
        m_accessibility.prepare(run);
        QVERIFY(run.start({"--ui-testing"}));
        QVERIFY2(run.waitForDiagnostic("INFO store store_started"), run.standardError().constData());
        const AccessibleNode app = m_accessibility.application(run.processId());
        QVERIFY2(!app.isNull(), qPrintable(m_accessibility.error()));
        QVERIFY(waitUntil([&] { return !m_accessibility.window(app, QStringLiteral("Quenmoss")).isNull(); }, 20000));
        QVERIFY(waitUntil([&] { return !trayIconOf(m_server, run.processId()).isEmpty(); }, 20000));
        // From the tray menu, so no window covers the next one's button: the collection is
        // its third item that can be chosen, the settings its fourth.
        for (const int downs : {3, 4}) {
            QVERIFY2(openMenu(run, "1"), run.standardError().constData());
            for (int i = 0; i < downs; ++i)
                m_server.xdotool({"key", "Down"});
            m_server.xdotool({"key", "Return"});
        }
        QVERIFY(waitUntil(
            [&] {
                return !windowTitled(m_server, run.processId(), QStringLiteral("Quenmoss设置")).isEmpty()
                       && !windowTitled(m_server, run.processId(), QStringLiteral("百花图鉴")).isEmpty();
            },
            20000));

        QList<QRect> places;
        for (int opening = 0; opening < 3; ++opening) {
            QVERIFY2(openMenu(run, "1"), run.standardError().constData());
            m_server.xdotool({"key", "Down"});
            m_server.xdotool({"key", "Return"});
            QString panel;
            QVERIFY(waitUntil([&] { return !(panel = windowTitled(m_server, run.processId(), "快速创建")).isEmpty(); },
                              20000));
            // Placed once the manager has framed it.
            QVERIFY(waitUntil([&] { return !runOn(m_server, "xprop", {"-id", panel, "_NET_FRAME_EXTENTS"})
                                                 .contains("not found"); },
                              20000));
            QTest::qWait(300);
            places << placeOf(m_server, panel);
            if (opening == 0) {
                QStringList titles;
                for (const QString &window : visibleWindowsOf(m_server, run.processId()))
                    titles << titleOf(m_server, window);
                m_server.screenshot("tray-windows");
                for (const QString &title : {QStringLiteral("Quenmoss"), QStringLiteral("Quenmoss设置"),
                                             QStringLiteral("百花图鉴"), QStringLiteral("快速创建")})
                    QVERIFY2(titles.contains(title), qPrintable(titles.join(" | ")));
                for (const QString &title : titles)
                    QVERIFY2(!title.contains(QStringLiteral(" — ")), qPrintable(title));
            }
            // The panel holds the keyboard from its opening on.
            m_server.xdotool({"key", "Escape"});
            QVERIFY(waitUntil([&] { return windowTitled(m_server, run.processId(), "快速创建").isEmpty(); }, 20000));
        }
        QCOMPARE(places.at(1), places.at(0));
        QCOMPARE(places.at(2), places.at(0));
        QCOMPARE(places.at(0).size(), QSize(440, 390));
        // Centred in the area the window manager leaves to windows.
        const QList<QByteArray> area =
            runOn(m_server, "xprop", {"-root", "_NET_WORKAREA"}).split('=').value(1).trimmed().split(',');
        QVERIFY(area.size() >= 4);
        const QRect workArea(area[0].trimmed().toInt(), area[1].trimmed().toInt(), area[2].trimmed().toInt(),
                             area[3].trimmed().toInt());
        QVERIFY2(qAbs(places.at(0).center().x() - workArea.center().x()) <= 2
                     && qAbs(places.at(0).center().y() - workArea.center().y()) <= 2,
                 qPrintable(QStringLiteral("%1,%2 in %3,%4 %5x%6")
                                .arg(places.at(0).center().x())
                                .arg(places.at(0).center().y())
                                .arg(workArea.x())
                                .arg(workArea.y())
                                .arg(workArea.width())
                                .arg(workArea.height())));
        run.terminate();
    }
};

QTEST_GUILESS_MAIN(TestTray)
#include "tst_tray.moc"
