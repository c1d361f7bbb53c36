/*
 * Exercises the X11 event monitor and screen observer against a live X server. SystemEventMonitor
 * is driven with synthetic clicks and keys sent to a real window, and the test checks which
 * presses reach its single handler and that global monitoring needs a handler first.
 * SystemScreenObserver is fed sleep and wake notices through its slots by name, and root and
 * window property changes written with xcb. Its signals are then counted with spies.
 */
#include "platform/systemeventmonitor.h"
#include "platform/systemscreenobserver.h"
#include "platform/x11connection.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

using namespace quenmoss;

namespace {

// Replaces a one-element 32-bit CARDINAL property on the root window and flushes, so the server
// applies it before the caller starts waiting for the observer's signal.
void setRootCardinal(const char *name, uint32_t value)
{
    xcb_connection_t *c = x11::connection();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, x11::rootWindow(), x11::atom(name), XCB_ATOM_CARDINAL, 32, 1,
                        &value);
    xcb_flush(c);
}

} // namespace

class TestSystemMonitors : public QObject {
    Q_OBJECT

private slots:
    // Every test here needs an X server, so a missing connection stops the run at this point.
    void initTestCase() { QVERIFY(x11::connection()); }

    void localMonitorReportsEachPressOnce()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *button = new QPushButton(QStringLiteral("button"), &window);
        layout->addWidget(button);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        SystemEventMonitor monitor;
        QList<MonitoredEvent> events;
        monitor.install([&](const MonitoredEvent &event) { events.append(event); });
        // This handler fails the test if it ever runs, so the expected list below also proves that
        // a second install kept the first handler.
        monitor.install([&](const MonitoredEvent &) { QFAIL("a second install must not replace the handler"); });
        QVERIFY(monitor.isInstalled());

        // Through the window system as real input comes: to the window, then to the
        // button and its parents, reported once.
        QWindow *handle = window.windowHandle();
        const QPoint onButton = button->geometry().center();
        QTest::mouseClick(handle, Qt::LeftButton, {}, onButton);
        QTest::mouseClick(handle, Qt::RightButton, {}, onButton);
        button->setFocus();
        QTest::keyClick(handle, Qt::Key_Escape);
        QTest::keyClick(handle, Qt::Key_A);
        // The right click and the focus change add nothing, and only the left press and the two
        // key presses appear, with the flag set just for Escape.
        const QList<MonitoredEvent> expected{{MonitoredEvent::Kind::leftMouseDown, false},
                                             {MonitoredEvent::Kind::keyDown, true},
                                             {MonitoredEvent::Kind::keyDown, false}};
        QCOMPARE(events, expected);
    }

    void globalMonitoringOnlyWithAHandler()
    {
        SystemEventMonitor monitor;
        monitor.setGlobalMonitoring(true);
        // Turning global monitoring on before any handler is installed has no effect.
        QVERIFY(!monitor.isGlobalMonitoring());
        monitor.install([](const MonitoredEvent &) {});
        monitor.setGlobalMonitoring(true);
        QVERIFY(monitor.isGlobalMonitoring()); // the test server has XInput2
        monitor.setGlobalMonitoring(false);
        QVERIFY(!monitor.isGlobalMonitoring());
    }

    void sleepAndWake()
    {
        SystemScreenObserver observer;
        QSignalSpy display(&observer, &ScreenChangeObserver::displayChanged);
        QSignalSpy slept(&observer, &ScreenChangeObserver::screensSlept);
        // What logind's PrepareForSleep and the screen saver's ActiveChanged deliver.
        QMetaObject::invokeMethod(&observer, "prepareForSleep", Q_ARG(bool, true));
        QMetaObject::invokeMethod(&observer, "screenSaverActiveChanged", Q_ARG(bool, true));
        // Each sleep notice emits screensSlept at once, and none emits displayChanged.
        QCOMPARE(slept.size(), 2);
        QCOMPARE(display.size(), 0);
        // Waking reports once however many say so in the same turn.
        QMetaObject::invokeMethod(&observer, "prepareForSleep", Q_ARG(bool, false));
        QMetaObject::invokeMethod(&observer, "screenSaverActiveChanged", Q_ARG(bool, false));
        // Wake reports are not emitted synchronously: QTRY waits for the single deferred signal,
        // and the 20 ms wait shows that no second one follows.
        QCOMPARE(display.size(), 0);
        QTRY_COMPARE(display.size(), 1);
        QTest::qWait(20);
        QCOMPARE(display.size(), 1);
    }

    void desktopAndActiveWindowChanges()
    {
        SystemScreenObserver observer;
        QSignalSpy display(&observer, &ScreenChangeObserver::displayChanged);
        QSignalSpy active(&observer, &ScreenChangeObserver::activeWindowChanged);
        observer.start();
        // A second start must be harmless.
        observer.start();
        QVERIFY(observer.isStarted());

        setRootCardinal("_NET_CURRENT_DESKTOP", 1);
        // A desktop switch on the root window counts as a display change, not an active-window
        // change.
        QTRY_COMPARE(display.size(), 1);
        QCOMPARE(active.size(), 0);

        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The window id is written as a 32-bit WINDOW property value, hence the cast.
        const uint32_t id = uint32_t(window.winId());
        xcb_connection_t *c = x11::connection();
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, x11::rootWindow(), x11::atom("_NET_ACTIVE_WINDOW"),
                            XCB_ATOM_WINDOW, 32, 1, &id);
        xcb_flush(c);
        QTRY_COMPARE(active.size(), 1);

        // The active window's states are watched too.
        const uint32_t fullScreen = x11::atom("_NET_WM_STATE_FULLSCREEN");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, x11::atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1,
                            &fullScreen);
        xcb_flush(c);
        // Changing _NET_WM_STATE on the active window raises activeWindowChanged again without
        // another display change.
        QTRY_COMPARE(active.size(), 2);
        QCOMPARE(display.size(), 1);

        // Other tests share this display.
        xcb_delete_property(c, x11::rootWindow(), x11::atom("_NET_ACTIVE_WINDOW"));
        xcb_delete_property(c, x11::rootWindow(), x11::atom("_NET_CURRENT_DESKTOP"));
        xcb_flush(c);
    }
};

QTEST_MAIN(TestSystemMonitors)
#include "tst_systemmonitors.moc"
