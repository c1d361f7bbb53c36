/*
 * Exercises the app's shell from outside on an X server with a window manager: xdotool sends keys
 * and clicks and finds windows by title pattern, while results come from the diagnostics log, the
 * window list and JSON files under a throwaway Home. Each test starts its own AppRun on the shared
 * server, except one data row that starts a private server so the hot key is that server's first
 * input. Several tests check isRunning before terminate, since the app must outlive its closed
 * windows.
 */
#include "e2eharness.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

using namespace quenmoss::e2e;

namespace {

// Same parsing as the settings tests' helper: one window id per non-blank line of xdotool output.
QStringList visibleWindows(const XServer &server, const QString &title)
{
    const QByteArray out = server.xdotool({"search", "--onlyvisible", "--name", title});
    QStringList ids;
    for (const QByteArray &line : out.split('\n'))
        if (!line.trimmed().isEmpty())
            ids << QString::fromLatin1(line.trimmed());
    return ids;
}

// Counts how often the line occurs in the home's diagnostics; callers compare counts to tell new
// presentations from earlier ones.
int countDiagnostics(const Home &home, const QString &line)
{
    return int(home.diagnostics().count(line));
}

// Parses xdotool's shell output into a rect; lines without exactly one '=' are skipped and other
// keys are ignored, e.g. X=10, Y=20, WIDTH=800, HEIGHT=600 gives QRect(10, 20, 800, 600).
QRect geometryOf(const XServer &server, const QString &window)
{
    // "X=..\nY=..\nWIDTH=..\nHEIGHT=.."
    QRect rect;
    for (const QByteArray &line : server.xdotool({"getwindowgeometry", "--shell", window}).split('\n')) {
        const QList<QByteArray> pair = line.split('=');
        if (pair.size() != 2)
            continue;
        const int value = pair[1].trimmed().toInt();
        if (pair[0] == "X")
            rect.moveLeft(value);
        else if (pair[0] == "Y")
            rect.moveTop(value);
        else if (pair[0] == "WIDTH")
            rect.setWidth(value);
        else if (pair[0] == "HEIGHT")
            rect.setHeight(value);
    }
    return rect;
}

const QString quickCaptureTitle = QStringLiteral("^快速创建$");
// Anchored, so the settings window, whose title starts with the same word, is not counted as the
// main window.
const QString mainTitle = QStringLiteral("^Quenmoss$");

} // namespace

// The shell as a user meets it: the hot key, the quick-capture panel, the main window and
// its welcome, with a window manager deciding focus.
class TestShell : public QObject {
    Q_OBJECT

    XServer m_server;

private slots:
    void initTestCase()
    {
        XServer::Options options;
        options.windowManager = true;
        QVERIFY2(m_server.start(options), qPrintable(m_server.error()));
    }

    void hotKeyOpensOnePanel_data()
    {
        QTest::addColumn<bool>("newServer");
        QTest::addColumn<bool>("numLock");
        // The chord is the server's first input: its keyboard is new to the server, which
        // announces it while Alt and T are held.
        QTest::newRow("first input of a new keyboard, held") << true << false;
        QTest::newRow("plain") << false << false;
        QTest::newRow("NumLock on") << false << true;
    }
    void hotKeyOpensOnePanel()
    {
        QFETCH(bool, newServer);
        QFETCH(bool, numLock);
        // Only the first row owns a server, held here and ended with the test; the other rows
        // borrow m_server.
        std::unique_ptr<XServer> ownServer;
        if (newServer) {
            ownServer = std::make_unique<XServer>();
            XServer::Options options;
            options.windowManager = true;
            QVERIFY2(ownServer->start(options), qPrintable(ownServer->error()));
        }
        const XServer &server = newServer ? *ownServer : m_server;
        Home home;
        AppRun run(server, home);
        QVERIFY(run.start({"--ui-testing"}));
        QVERIFY2(run.waitForDiagnostic("INFO store store_started"), run.standardError().constData());
        QVERIFY(waitUntil([&] { return !visibleWindows(server, mainTitle).isEmpty(); }, 20000));
        // The NumLock row turns it on before the chord, so the hot key must match with that lock
        // set, and turns it off again at the end.
        if (numLock)
            server.xdotool({"key", "Num_Lock"});
        // One chord, pressed together and held a moment, as a hand does.
        server.xdotool({"keydown", "alt+t", "sleep", "0.3", "keyup", "t", "keyup", "alt"});
        QVERIFY2(waitUntil([&] { return visibleWindows(server, quickCaptureTitle).size() == 1; }, 20000),
                 run.standardError().constData());
        QVERIFY(waitUntil([&] { return countDiagnostics(home, "INFO window quick_capture_presented") >= 1; }, 20000));
        // Snapshot after the first presentation, so the next press must add exactly one.
        const int presented = countDiagnostics(home, "INFO window quick_capture_presented");
        // Again while it is open: still one panel.
        server.xdotool({"key", "alt+t"});
        // A second press while open must present again, raising the count by one, yet leave a
        // single visible panel.
        QVERIFY(waitUntil(
            [&] { return countDiagnostics(home, "INFO window quick_capture_presented") == presented + 1; }, 20000));
        QCOMPARE(visibleWindows(server, quickCaptureTitle).size(), 1);
        // The panel has the keyboard: Esc closes it.
        server.xdotool({"key", "Escape"});
        QVERIFY(waitUntil([&] { return visibleWindows(server, quickCaptureTitle).isEmpty(); }, 20000));
        if (numLock)
            server.xdotool({"key", "Num_Lock"});
        QVERIFY(run.isRunning());
        run.terminate();
    }

    void typedTitleWithADeadlineIsSavedOnReturn()
    {
        Home home;
        AppRun run(m_server, home);
        QVERIFY(run.start({"--ui-testing", "--ui-testing-store=e2e-shell", "--ui-testing-default-deadline"}));
        QVERIFY2(run.waitForDiagnostic("INFO store store_started"), run.standardError().constData());
        // Taken before the press, as the lower bound for the deadline check.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        m_server.xdotool({"key", "alt+t"});
        QVERIFY(waitUntil([&] { return visibleWindows(m_server, quickCaptureTitle).size() == 1; }, 20000));
        // The title field has the focus as soon as the panel shows.
        m_server.xdotool({"type", "--delay", "20", "water the ferns"});
        // Return is sent twice; the checks below require the panel to close and, after half a
        // second, exactly one task, so the second Return must not save a duplicate.
        m_server.xdotool({"key", "Return"});
        m_server.xdotool({"key", "Return"});
        const QString tasksFile = QDir(home.temporaryStore("e2e-shell")).filePath("tasks.json");
        std::optional<QList<QJsonObject>> tasks;
        // tasksIn gives no value while the file is missing or unreadable, so the wait retries
        // until it parses and holds a task.
        QVERIFY2(waitUntil([&] { return (tasks = tasksIn(tasksFile)) && !tasks->isEmpty(); }, 20000),
                 run.standardError().constData());
        QVERIFY(waitUntil([&] { return visibleWindows(m_server, quickCaptureTitle).isEmpty(); }, 20000));
        QTest::qWait(500);
        tasks = tasksIn(tasksFile);
        QCOMPARE(tasks->size(), 1);
        const QJsonObject task = tasks->first();
        QCOMPARE(task.value("title").toString(), QStringLiteral("water the ferns"));
        QCOMPARE(task.value("status").toString(), QStringLiteral("active"));
        const qint64 deadline = QDateTime::fromString(task.value("deadline").toString(), Qt::ISODate).toSecsSinceEpoch();
        // The deadline must fall 1800 seconds after the press, with 2 seconds of slack: a press at
        // t=1000 checked at t=1003 accepts 2798 through 2805.
        QVERIFY2(deadline >= before + 1800 - 2 && deadline <= QDateTime::currentSecsSinceEpoch() + 1800 + 2,
                 qPrintable(task.value("deadline").toString()));
        run.terminate();
    }

    void mainWindowNewTaskButtonOpensThePanel()
    {
        Home home;
        AppRun run(m_server, home);
        QVERIFY(run.start({"--ui-testing"}));
        QVERIFY2(run.waitForDiagnostic("INFO store store_started"), run.standardError().constData());
        // The button waits for the rest of the start-up (garden, lists).
        QTest::qWait(1500);
        QStringList windows;
        QVERIFY(waitUntil([&] { return !(windows = visibleWindows(m_server, mainTitle)).isEmpty(); }, 20000));
        // Activation gives the window focus before the click at window-relative coordinates.
        m_server.xdotool({"windowactivate", "--sync", windows.first()});
        // The header's last button, "新建任务", sits at the top right of the content.
        const QRect frame = geometryOf(m_server, windows.first());
        QVERIFY(frame.width() >= 680);
        // The click point is measured from the right edge, e.g. a width of 800 gives x=740 at y=44
        // inside the window; the width check above keeps this point within the window.
        m_server.xdotool({"mousemove", "--window", windows.first(), QString::number(frame.width() - 24 - 36), "44"});
        m_server.xdotool({"click", "1"});
        QVERIFY2(waitUntil([&] { return visibleWindows(m_server, quickCaptureTitle).size() == 1; }, 20000),
                 run.standardError().constData());
        run.terminate();
    }

    void welcomeIsStoredAfterContinue()
    {
        Home home;
        AppRun run(m_server, home);
        // Started without --ui-testing, unlike the other tests, and waits for
        // main_window_presented instead of store_started.
        QVERIFY(run.start());
        QVERIFY2(run.waitForDiagnostic("INFO window main_window_presented"), run.standardError().constData());
        QStringList windows;
        QVERIFY(waitUntil([&] { return !(windows = visibleWindows(m_server, mainTitle)).isEmpty(); }, 20000));
        m_server.xdotool({"windowactivate", "--sync", windows.first()});
        // "开始使用" has the focus.
        m_server.xdotool({"key", "space"});
        const QString settingsFile = QDir(home.configHome()).filePath("com.fennorth.Quenmoss/settings.json");
        // A missing file returns false and retries; only a value exactly true for
        // hasCompletedM1Welcome ends the wait.
        QVERIFY2(waitUntil(
                     [&] {
                         QFile file(settingsFile);
                         if (!file.open(QIODevice::ReadOnly))
                             return false;
                         return QJsonDocument::fromJson(file.readAll()).object().value("hasCompletedM1Welcome") ==
                                QJsonValue(true);
                     },
                     20000),
                 run.standardError().constData());
        run.terminate();

        // The next launch stays in the tray.
        AppRun later(m_server, home);
        QVERIFY(later.start());
        QVERIFY(later.waitForDiagnostic("INFO app application_shell_started"));
        // A fixed wait, since absence can't be polled: after 1.5 seconds no main window may be
        // visible.
        QTest::qWait(1500);
        QVERIFY(visibleWindows(m_server, mainTitle).isEmpty());
        later.terminate();
    }

    void closingEveryWindowKeepsItRunning()
    {
        Home home;
        AppRun run(m_server, home);
        QVERIFY(run.start({"--ui-testing"}));
        QVERIFY2(run.waitForDiagnostic("INFO store store_started"), run.standardError().constData());
        QStringList windows;
        QVERIFY(waitUntil([&] { return !(windows = visibleWindows(m_server, mainTitle)).isEmpty(); }, 20000));
        m_server.xdotool({"key", "alt+t"});
        QStringList panels;
        QVERIFY(waitUntil([&] { return !(panels = visibleWindows(m_server, quickCaptureTitle)).isEmpty(); }, 20000));
        // The window manager's close: Alt+F4 on each.
        for (const QString &window : {panels.first(), windows.first()}) {
            m_server.xdotool({"windowactivate", "--sync", window});
            m_server.xdotool({"key", "alt+F4"});
        }
        // Both the panel and the main window must disappear from the visible list.
        QVERIFY(waitUntil(
            [&] {
                return visibleWindows(m_server, mainTitle).isEmpty() &&
                       visibleWindows(m_server, quickCaptureTitle).isEmpty();
            },
            20000));
        // A second's grace for a delayed exit before checking that the process is still alive.
        QTest::qWait(1000);
        QVERIFY(run.isRunning());
        // The hot key still answers.
        m_server.xdotool({"key", "alt+t"});
        QVERIFY(waitUntil([&] { return visibleWindows(m_server, quickCaptureTitle).size() == 1; }, 20000));
        run.terminate();
    }
};

QTEST_GUILESS_MAIN(TestShell)
#include "tst_shell.moc"
