#include "platform/windowlevel.h"
#include "platform/x11connection.h"
#include "platform/x11displayenvironment.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

using namespace quenmoss;

namespace {

struct ClientDescription {
    std::optional<uint32_t> pid;
    std::vector<const char *> states;
    const char *type = nullptr;
    QSize size;
    bool mapped = true;
};

void roundTrip(xcb_connection_t *c)
{
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

void setAtoms(xcb_window_t window, const char *property, const std::vector<const char *> &names)
{
    std::vector<xcb_atom_t> atoms;
    for (const char *name : names)
        atoms.push_back(x11::atom(name));
    xcb_change_property(x11::connection(), XCB_PROP_MODE_REPLACE, window, x11::atom(property), XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(atoms.size()), atoms.data());
}

} // namespace

// Plays the window manager's part: publishes a client list and an active window on the
// root window, the way an EWMH window manager does.
class TestX11DisplayEnvironment : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void windowListFollowsTheManagersProperties();
    void withoutAWindowManagerThereIsNoList();
    void frontmostProcessIsTheActiveWindowsOwner();
    void screensAreNumberedAndNotMirrored();

private:
    xcb_window_t createClient(const ClientDescription &client);
    void publish(const std::vector<xcb_window_t> &stacking, xcb_window_t active);

    std::vector<xcb_window_t> m_windows;
};

void TestX11DisplayEnvironment::initTestCase()
{
    if (!x11::connection())
        QSKIP("needs an X server");
}

void TestX11DisplayEnvironment::cleanup()
{
    xcb_connection_t *c = x11::connection();
    xcb_delete_property(c, x11::rootWindow(), x11::atom("_NET_CLIENT_LIST_STACKING"));
    xcb_delete_property(c, x11::rootWindow(), x11::atom("_NET_ACTIVE_WINDOW"));
    for (xcb_window_t window : m_windows)
        xcb_destroy_window(c, window);
    m_windows.clear();
    roundTrip(c);
}

xcb_window_t TestX11DisplayEnvironment::createClient(const ClientDescription &client)
{
    xcb_connection_t *c = x11::connection();
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t values[] = {1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, x11::rootWindow(), 0, 0,
                      static_cast<uint16_t>(client.size.width()), static_cast<uint16_t>(client.size.height()), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
    if (client.pid)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, x11::atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                            &*client.pid);
    if (!client.states.empty())
        setAtoms(window, "_NET_WM_STATE", client.states);
    if (client.type)
        setAtoms(window, "_NET_WM_WINDOW_TYPE", {client.type});
    if (client.mapped)
        xcb_map_window(c, window);
    m_windows.push_back(window);
    return window;
}

void TestX11DisplayEnvironment::publish(const std::vector<xcb_window_t> &stacking, xcb_window_t active)
{
    xcb_connection_t *c = x11::connection();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, x11::rootWindow(), x11::atom("_NET_CLIENT_LIST_STACKING"),
                        XCB_ATOM_WINDOW, 32, static_cast<uint32_t>(stacking.size()), stacking.data());
    if (active != XCB_WINDOW_NONE)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, x11::rootWindow(), x11::atom("_NET_ACTIVE_WINDOW"),
                            XCB_ATOM_WINDOW, 32, 1, &active);
    roundTrip(c);
}

void TestX11DisplayEnvironment::windowListFollowsTheManagersProperties()
{
    const qreal ratio = qGuiApp->devicePixelRatio();
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size() * ratio;
    const xcb_window_t plain = createClient({std::nullopt, {}, nullptr, QSize(800, 600)});
    const xcb_window_t fullScreen =
        createClient({1234, {"_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_ABOVE"}, nullptr, screen});
    const xcb_window_t dock = createClient({1234, {}, "_NET_WM_WINDOW_TYPE_DOCK", QSize(screen.width(), 30)});
    const xcb_window_t floating = createClient({77, {"_NET_WM_STATE_ABOVE"}, nullptr, QSize(300, 200)});
    const xcb_window_t utility = createClient({77, {}, "_NET_WM_WINDOW_TYPE_UTILITY", QSize(300, 200)});
    const xcb_window_t hidden = createClient({77, {"_NET_WM_STATE_HIDDEN"}, nullptr, QSize(300, 200)});
    const xcb_window_t unmapped = createClient({77, {}, nullptr, QSize(300, 200), false});
    publish({plain, fullScreen, dock, floating, utility, hidden, unmapped}, fullScreen);

    const std::optional<QList<WindowInfo>> windows = X11DisplayEnvironment().onScreenWindows();
    QVERIFY(windows);
    // Front to back; hidden and unmapped windows are not on screen.
    QCOMPARE(windows->size(), 5);
    const WindowInfo &front = (*windows)[0];
    QCOMPARE(front.ownerProcess, std::optional<int32_t>(77));
    QCOMPARE(front.layer, std::optional<int>(3));
    QCOMPARE((*windows)[1].layer, std::optional<int>(3));
    QCOMPARE((*windows)[2].layer, std::optional<int>(WindowLevel::dock));
    const WindowInfo &covering = (*windows)[3];
    QCOMPARE(covering.ownerProcess, std::optional<int32_t>(1234));
    QCOMPARE(covering.layer, std::optional<int>(0));
    QCOMPARE(covering.size, std::optional<QSizeF>(QSizeF(screen) / ratio));
    const WindowInfo &back = (*windows)[4];
    QVERIFY(!back.ownerProcess);
    QCOMPARE(back.layer, std::optional<int>(0));
    QCOMPARE(back.size, std::optional<QSizeF>(QSizeF(800, 600) / ratio));
}

void TestX11DisplayEnvironment::withoutAWindowManagerThereIsNoList()
{
    createClient({1234, {}, nullptr, QSize(100, 100)});
    QVERIFY(!X11DisplayEnvironment().onScreenWindows());
    QVERIFY(!X11DisplayEnvironment().frontmostProcess());
}

void TestX11DisplayEnvironment::frontmostProcessIsTheActiveWindowsOwner()
{
    const xcb_window_t owned = createClient({4321, {}, nullptr, QSize(100, 100)});
    const xcb_window_t anonymous = createClient({std::nullopt, {}, nullptr, QSize(100, 100)});
    publish({owned, anonymous}, owned);
    QCOMPARE(X11DisplayEnvironment().frontmostProcess(), std::optional<int32_t>(4321));
    publish({owned, anonymous}, anonymous);
    QVERIFY(!X11DisplayEnvironment().frontmostProcess());
    // The main screen is the one holding the active window.
    const std::optional<ScreenInfo> main = X11DisplayEnvironment().mainScreen();
    QVERIFY(main);
    QCOMPARE(main->frame.size(), QSizeF(QGuiApplication::primaryScreen()->geometry().size()));
}

void TestX11DisplayEnvironment::screensAreNumberedAndNotMirrored()
{
    const X11DisplayEnvironment environment;
    const QList<ScreenInfo> screens = environment.screens();
    QCOMPARE(screens.size(), QGuiApplication::screens().size());
    for (const ScreenInfo &screen : screens) {
        QVERIFY(screen.displayNumber && *screen.displayNumber != 0);
        QCOMPARE(environment.mirroredDisplay(*screen.displayNumber), 0u);
        QVERIFY(screen.scale > 0);
        QVERIFY(screen.frame.contains(screen.visibleFrame));
    }
    QCOMPARE(environment.mirroredDisplay(0xFFFFFF), 0u);
}

QTEST_MAIN(TestX11DisplayEnvironment)
#include "tst_x11displayenvironment.moc"
