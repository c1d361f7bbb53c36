/*
 * Tests X11DisplayEnvironment against a live X server by acting as the window manager. The test
 * creates override-redirect windows that carry EWMH client properties, writes a stacking list, an
 * active window and a work area onto the root window, and then checks what the environment reads
 * back: the window list, the frontmost process, the screens and their visible frames. Ids must be
 * published with publish only after createClient has made those windows. Each write ends in a
 * round trip so the server has applied it before the code under test reads. cleanup removes every
 * root property and window a test added, so the next test starts with no list.
 */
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

// An empty pid leaves out _NET_WM_PID, empty states leave out _NET_WM_STATE, a null type leaves
// out _NET_WM_WINDOW_TYPE, and mapped false leaves the window created but never mapped.
struct ClientDescription {
    std::optional<uint32_t> pid;
    std::vector<const char *> states;
    const char *type = nullptr;
    QSize size;
    bool mapped = true;
};

// X handles requests in order, so waiting for the reply to this request proves that every earlier
// request on the connection has been processed. xcb returns malloc'd replies, so the reply is
// freed with std::free.
void roundTrip(xcb_connection_t *c)
{
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// Interns each name and writes the atoms as one 32-bit ATOM list, replacing whatever the property
// held. No round trip happens here, so callers sync later.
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
    void visibleFrameBelowNotch_data();
    void visibleFrameBelowNotch();
    void visibleFrameLeavesTheNotchBandOut_data();
    void visibleFrameLeavesTheNotchBandOut();

private:
    // Creates a window from the description at the root's origin and records it for cleanup.
    xcb_window_t createClient(const ClientDescription &client);
    // Writes the stacking list and, unless active is XCB_WINDOW_NONE, the active window, then
    // syncs.
    void publish(const std::vector<xcb_window_t> &stacking, xcb_window_t active);

    // Every window createClient made, unmapped ones included. cleanup destroys them and empties
    // the list.
    std::vector<xcb_window_t> m_windows;
};

void TestX11DisplayEnvironment::initTestCase()
{
    // A skip in initTestCase skips every test in the class, so none of them touches a missing
    // connection.
    if (!x11::connection())
        QSKIP("needs an X server");
}

void TestX11DisplayEnvironment::cleanup()
{
    xcb_connection_t *c = x11::connection();
    // Deleting these root properties lets a test that publishes nothing see no window manager at
    // all, which withoutAWindowManagerThereIsNoList depends on.
    xcb_delete_property(c, x11::rootWindow(), x11::atom("_NET_CLIENT_LIST_STACKING"));
    xcb_delete_property(c, x11::rootWindow(), x11::atom("_NET_ACTIVE_WINDOW"));
    xcb_delete_property(c, x11::rootWindow(), x11::atom("_NET_WORKAREA"));
    // A notch set by a visibleFrameLeavesTheNotchBandOut row must not carry over into later rows
    // or tests.
    qunsetenv("QUENMOSS_SIMULATED_NOTCH");
    for (xcb_window_t window : m_windows)
        xcb_destroy_window(c, window);
    m_windows.clear();
    // Makes the deletions and destructions take effect before the next test reads the root window.
    roundTrip(c);
}

xcb_window_t TestX11DisplayEnvironment::createClient(const ClientDescription &client)
{
    xcb_connection_t *c = x11::connection();
    const xcb_window_t window = xcb_generate_id(c);
    // The value 1 for XCB_CW_OVERRIDE_REDIRECT marks the window override-redirect, so a running
    // window manager leaves it alone and the test's own properties stay the only source.
    const uint32_t values[] = {1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, x11::rootWindow(), 0, 0,
                      static_cast<uint16_t>(client.size.width()), static_cast<uint16_t>(client.size.height()), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
    // &*client.pid points at the uint32_t inside the optional, written as one 32-bit CARDINAL.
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
    // With no active window, the call leaves the root's _NET_ACTIVE_WINDOW as it was. cleanup
    // deleted it between tests, but within a test an earlier value remains.
    if (active != XCB_WINDOW_NONE)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, x11::rootWindow(), x11::atom("_NET_ACTIVE_WINDOW"),
                            XCB_ATOM_WINDOW, 32, 1, &active);
    roundTrip(c);
}

void TestX11DisplayEnvironment::windowListFollowsTheManagersProperties()
{
    const qreal ratio = qGuiApp->devicePixelRatio();
    // X measures windows in device pixels, so the full-screen client gets the logical screen size
    // times the ratio.
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size() * ratio;
    const xcb_window_t plain = createClient({std::nullopt, {}, nullptr, QSize(800, 600)});
    const xcb_window_t fullScreen =
        createClient({1234, {"_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_ABOVE"}, nullptr, screen});
    const xcb_window_t dock = createClient({1234, {}, "_NET_WM_WINDOW_TYPE_DOCK", QSize(screen.width(), 30)});
    const xcb_window_t floating = createClient({77, {"_NET_WM_STATE_ABOVE"}, nullptr, QSize(300, 200)});
    const xcb_window_t utility = createClient({77, {}, "_NET_WM_WINDOW_TYPE_UTILITY", QSize(300, 200)});
    const xcb_window_t hidden = createClient({77, {"_NET_WM_STATE_HIDDEN"}, nullptr, QSize(300, 200)});
    const xcb_window_t unmapped = createClient({77, {}, nullptr, QSize(300, 200), false});
    // EWMH orders _NET_CLIENT_LIST_STACKING bottom to top, so utility is the frontmost entry and
    // plain is the rearmost.
    publish({plain, fullScreen, dock, floating, utility, hidden, unmapped}, fullScreen);

    const std::optional<QList<WindowInfo>> windows = X11DisplayEnvironment().onScreenWindows();
    QVERIFY(windows);
    // Front to back; hidden and unmapped windows are not on screen.
    QCOMPARE(windows->size(), 5);
    const WindowInfo &front = (*windows)[0];
    QCOMPARE(front.ownerProcess, std::optional<int32_t>(77));
    // The utility type and the above state both come back as layer 3, shown by entries 0 and 1.
    QCOMPARE(front.layer, std::optional<int>(3));
    QCOMPARE((*windows)[1].layer, std::optional<int>(3));
    QCOMPARE((*windows)[2].layer, std::optional<int>(WindowLevel::dock));
    const WindowInfo &covering = (*windows)[3];
    QCOMPARE(covering.ownerProcess, std::optional<int32_t>(1234));
    QCOMPARE(covering.layer, std::optional<int>(0));
    // Sizes come back in logical units. At ratio 2, for example, an 800 × 600 native window reads
    // as 400 × 300.
    QCOMPARE(covering.size, std::optional<QSizeF>(QSizeF(screen) / ratio));
    const WindowInfo &back = (*windows)[4];
    QVERIFY(!back.ownerProcess);
    QCOMPARE(back.layer, std::optional<int>(0));
    QCOMPARE(back.size, std::optional<QSizeF>(QSizeF(800, 600) / ratio));
}

void TestX11DisplayEnvironment::withoutAWindowManagerThereIsNoList()
{
    createClient({1234, {}, nullptr, QSize(100, 100)});
    // cleanup removed every root property and nothing is published, so both queries report that
    // there is no answer, not an empty one.
    QVERIFY(!X11DisplayEnvironment().onScreenWindows());
    QVERIFY(!X11DisplayEnvironment().frontmostProcess());
}

void TestX11DisplayEnvironment::frontmostProcessIsTheActiveWindowsOwner()
{
    const xcb_window_t owned = createClient({4321, {}, nullptr, QSize(100, 100)});
    const xcb_window_t anonymous = createClient({std::nullopt, {}, nullptr, QSize(100, 100)});
    publish({owned, anonymous}, owned);
    QCOMPARE(X11DisplayEnvironment().frontmostProcess(), std::optional<int32_t>(4321));
    // Replacing the active window with one that has no _NET_WM_PID leaves no frontmost process to
    // report.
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
        // A return of 0 means not mirrored. The last check shows that a display number no screen
        // reported also gives 0.
        QCOMPARE(environment.mirroredDisplay(*screen.displayNumber), 0u);
        QVERIFY(screen.scale > 0);
        // The visible frame must lie inside the screen frame.
        QVERIFY(screen.frame.contains(screen.visibleFrame));
    }
    QCOMPARE(environment.mirroredDisplay(0xFFFFFF), 0u);
}

// Stage coordinates (y up) of a 1512 × 982 screen at the origin.
void TestX11DisplayEnvironment::visibleFrameBelowNotch_data()
{
    QTest::addColumn<QRectF>("workArea");
    QTest::addColumn<double>("notchHeight");
    QTest::addColumn<QRectF>("visible");
    const QRectF whole(0, 0, 1512, 982);
    // With y up, the top edge is y + height. The full work area reaches 982, so the notch cuts it
    // to 982 − 32 = 950.
    QTest::newRow("whole screen, notch 32: as under a menu bar") << whole << 32.0 << QRectF(0, 0, 1512, 950);
    // A 24-high panel puts the top at 958, still above 982 − 32, so the notch wins and the top is
    // 950.
    QTest::newRow("top panel of 24 is shorter than the notch")
        << QRectF(0, 0, 1512, 958) << 32.0 << QRectF(0, 0, 1512, 950);
    // A 50-high panel puts the top at 932, below the notch line, so the work area stands.
    QTest::newRow("top panel of 50 is taller than the notch")
        << QRectF(0, 0, 1512, 932) << 32.0 << QRectF(0, 0, 1512, 932);
    // This work area's top is 30 + 952 = 982, so only the notch trims it, giving 952 − 32 = 920,
    // while x 40 and y 30 stay.
    QTest::newRow("bottom and left panels stay out")
        << QRectF(40, 30, 1472, 952) << 32.0 << QRectF(40, 30, 1472, 920);
    QTest::newRow("no notch: the work area") << QRectF(0, 30, 1512, 952) << 0.0 << QRectF(0, 30, 1512, 952);
}

void TestX11DisplayEnvironment::visibleFrameBelowNotch()
{
    QFETCH(QRectF, workArea);
    QFETCH(double, notchHeight);
    QFETCH(QRectF, visible);
    // Calls the static function directly with a fixed screen and no X server state involved.
    QCOMPARE(X11DisplayEnvironment::visibleFrameBelowNotch(QRectF(0, 0, 1512, 982), workArea, notchHeight), visible);
}

// The same through the screens the program reads: the window manager's work area
// (_NET_WORKAREA on the root window) and the simulated notch of the primary screen.
void TestX11DisplayEnvironment::visibleFrameLeavesTheNotchBandOut_data()
{
    QTest::addColumn<QString>("notch");
    // topBand and bottomBand are panel heights. excludedAtTop is the larger of topBand and the
    // notch height.
    QTest::addColumn<int>("topBand");
    QTest::addColumn<int>("bottomBand");
    QTest::addColumn<int>("excludedAtTop");
    // A null string unsets the variable, which the rows expect to give a 32-high notch, while
    // "none" gives no notch, so only the 24 panel counts.
    QTest::newRow("default notch, no panel") << QString() << 0 << 0 << 32;
    QTest::newRow("notch 40 high over a panel of 24") << QStringLiteral("188x40") << 24 << 0 << 40;
    QTest::newRow("panel of 50 over a notch of 32") << QStringLiteral("188x32") << 50 << 0 << 50;
    QTest::newRow("bottom panel, default notch") << QString() << 0 << 30 << 32;
    QTest::newRow("no notch: the work area") << QStringLiteral("none") << 24 << 30 << 24;
}

void TestX11DisplayEnvironment::visibleFrameLeavesTheNotchBandOut()
{
    QFETCH(QString, notch);
    QFETCH(int, topBand);
    QFETCH(int, bottomBand);
    QFETCH(int, excludedAtTop);
    QScreen *primary = QGuiApplication::primaryScreen();
    const qreal ratio = primary->devicePixelRatio();
    const QRect screen = primary->geometry();
    const QRect workArea = screen.adjusted(0, topBand, 0, -bottomBand);
    // _NET_WORKAREA is in device pixels, so each logical value is scaled by the ratio, then
    // truncated to an integer.
    const uint32_t native[] = {uint32_t(workArea.x() * ratio), uint32_t(workArea.y() * ratio),
                               uint32_t(workArea.width() * ratio), uint32_t(workArea.height() * ratio)};
    xcb_change_property(x11::connection(), XCB_PROP_MODE_REPLACE, x11::rootWindow(), x11::atom("_NET_WORKAREA"),
                        XCB_ATOM_CARDINAL, 32, 4, native);
    roundTrip(x11::connection());
    // Qt takes the work area from the property when it hears of the change.
    QTRY_COMPARE(primary->availableGeometry(), workArea);
    if (notch.isNull())
        qunsetenv("QUENMOSS_SIMULATED_NOTCH");
    else
        qputenv("QUENMOSS_SIMULATED_NOTCH", notch.toUtf8());

    const X11DisplayEnvironment environment;
    const ScreenInfo info = environment.screens().first();
    const double height = screen.height();
    QCOMPARE(info.frame, QRectF(0, 0, screen.width(), height));
    // With y up, the visible frame starts above the bottom panel and loses both bands. For a
    // 1080-high screen with a 30 bottom band and 32 excluded at the top, that gives y 30 and
    // height 1018.
    QCOMPARE(info.visibleFrame, QRectF(0, bottomBand, screen.width(), height - bottomBand - excludedAtTop));
    QCOMPARE(environment.mainScreen()->visibleFrame, info.visibleFrame);
}

QTEST_MAIN(TestX11DisplayEnvironment)
#include "tst_x11displayenvironment.moc"
