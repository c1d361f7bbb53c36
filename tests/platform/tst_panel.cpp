/*
 * Tests Panel, a window placed by a stage rectangle whose y counts up from the bottom of the
 * screen, against a live X server, checking geometry, pixels and stacking order with raw XCB
 * queries. The helpers wrap XCB replies in unique_ptrs freed with std::free and read window
 * geometry, the root's stacking order, 32-bit properties and the window under the pointer.
 * settle() flushes and makes a round trip, so later queries see the effect of earlier requests.
 * SolidPanel and MarkPanel give panels known pixels to look for on screen. initTestCase skips
 * everything without an X connection, and init parks the cursor at (1, 1) before each test.
 */
#include "platform/compositorwatch.h"
#include "platform/panel.h"
#include "platform/stagecoordinates.h"
#include "platform/x11connection.h"
#include "support/windowshapeprobe.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <vector>

using namespace quenmoss;

namespace {

// Paints its whole rectangle in one colour, so a screen grab can count exactly which pixels the
// panel covers.
class SolidPanel : public Panel {
public:
    SolidPanel(QColor colour, const PanelStyle &style) : Panel(style), m_colour(colour) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_colour);
    }

private:
    QColor m_colour;
};

// Clear but for a small red mark at its top left corner: what lies under it shows through.
class MarkPanel : public Panel {
public:
    MarkPanel() : Panel(PanelStyle{.level = WindowLevel::screenSaver}) {}
    // Side of the red square in pixels; markShows samples (2, 2), which lies inside it.
    static constexpr int mark = 6;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Source mode writes the transparent fill as it is instead of blending it over older
        // contents, so everything outside the mark stays clear.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
        painter.fillRect(QRect(0, 0, mark, mark), Qt::red);
    }
};

// Builds a PanelStyle that by default lets the pointer through and draws. inputOnly is set for hit
// panels, which only catch the pointer.
PanelStyle style(int level, bool ignoresMouse = true, bool inputOnly = false)
{
    PanelStyle s;
    s.level = level;
    s.ignoresMouseEvents = ignoresMouse;
    s.inputOnly = inputOnly;
    return s;
}

// XCB hands out replies allocated with malloc that must be released with free; this alias does
// that when the pointer goes out of scope.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Rectangle in root coordinates. The size comes from GetGeometry, and the origin from translating
// the window's (0, 0) to the root, since GetGeometry's x and y are relative to the parent. An
// empty rectangle is returned if either request fails.
QRect xGeometry(xcb_window_t window)
{
    xcb_connection_t *c = x11::connection();
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr),
                                             &std::free);
    Reply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, x11::rootWindow(), 0, 0), nullptr),
        &std::free);
    if (!geometry || !origin)
        return {};
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

// The root window's children, bottom to top.
QList<xcb_window_t> stackingOrder()
{
    xcb_connection_t *c = x11::connection();
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, x11::rootWindow()), nullptr),
                                       &std::free);
    QList<xcb_window_t> children;
    if (!tree)
        return children;
    const xcb_window_t *data = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
        children.append(data[i]);
    return children;
}

// Reads up to 64 units of `name` with the given type. Anything missing or not in format 32 gives
// an empty list. The value length is counted in bytes, hence the division by 4.
QList<uint32_t> windowProperty(xcb_window_t window, const char *name, xcb_atom_t type)
{
    xcb_connection_t *c = x11::connection();
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, x11::atom(name), type, 0, 64), nullptr), &std::free);
    QList<uint32_t> values;
    if (!reply || reply->format != 32)
        return values;
    const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    for (int i = 0; i < xcb_get_property_value_length(reply.get()) / 4; ++i)
        values.append(data[i]);
    return values;
}

// The root child that contains the pointer, which is the top-level window a click would reach.
// XCB_WINDOW_NONE if the query fails.
xcb_window_t windowUnderPointer()
{
    xcb_connection_t *c = x11::connection();
    Reply<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(c, xcb_query_pointer(c, x11::rootWindow()), nullptr),
                                             &std::free);
    return pointer ? pointer->child : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

// Flush, then a GetInputFocus round trip. The server handles one connection's requests in order,
// so once this reply arrives every earlier request has been carried out. The 50 ms wait gives Qt
// time to handle what the server sent back.
void settle()
{
    xcb_connection_t *c = x11::connection();
    xcb_flush(c);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    QTest::qWait(50);
}

// Grabs a rectangle given in Qt screen coordinates and converts it to ARGB32, so the pixel reads
// below give 32-bit values.
QImage grabScreen(const QRect &qtRect)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, qtRect.x(), qtRect.y(), qtRect.width(), qtRect.height())
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

// Both sides go through QColor::rgb(), which reports alpha as opaque, so only red, green and blue
// decide whether a pixel differs.
int pixelsNotOfColour(const QImage &image, QColor colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).rgb() != colour.rgb())
                ++count;
        }
    }
    return count;
}

} // namespace

// Every test creates its panels on the stack, so they and their windows are gone before the next
// test starts.
class TestPanel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { QCursor::setPos(QPoint(1, 1)); }
    void panelSitsWhereTheStageRectangleSays();
    void emptyFrameKeepsThePanelOutOfSightUntilItHasOne();
    void hitPanelDrawsNothing();
    void higherLevelsStayAbove();
    void panelBypassesTheWindowManagerWithoutShadowOrFocus();
    void panelsGoBackOnTopWhenAnotherWindowComesOver_data();
    void panelsGoBackOnTopWhenAnotherWindowComesOver();
    void clickThroughPanelLetsThePointerPass();
    void openMenuStaysOpenAndOnTop_data();
    void openMenuStaysOpenAndOnTop();
    void noShadowFromACompositorThatStartsLater();
};

void TestPanel::initTestCase()
{
    // Without an X connection every test is skipped rather than failed.
    if (!x11::connection())
        QSKIP("needs an X server");
}

void TestPanel::panelSitsWhereTheStageRectangleSays()
{
    SolidPanel panel(Qt::red, style(WindowLevel::status));
    const QRectF stage(100, 200, 50, 40);
    panel.setStageFrame(stage);
    panel.orderFront();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    settle();

    const int screenHeight = QGuiApplication::primaryScreen()->geometry().height();
    // Stage to Qt: x stays the same and y = screenHeight − (stage y + height). So (100, 200, 50,
    // 40) lands at y = screenHeight − 240.
    const QRect expected(100, screenHeight - 240, 50, 40);
    QCOMPARE(panel.geometry(), expected);
    QCOMPARE(xGeometry(static_cast<xcb_window_t>(panel.winId())), expected);
    // Grabbed two pixels wider on each side: a 54×44 image in which only the panel's 50×40 may be
    // red, with the panel's corners at (2, 2) and (51, 41).
    const QImage shown = grabScreen(expected.adjusted(-2, -2, 2, 2));
    // Exactly the panel's own pixels are red, no more and no fewer.
    const int total = shown.width() * shown.height();
    QCOMPARE(total - pixelsNotOfColour(shown, Qt::red), 50 * 40);
    QCOMPARE(shown.pixelColor(2, 2), QColor(Qt::red));
    QCOMPARE(shown.pixelColor(51, 41), QColor(Qt::red));

    // Moving it follows the new rectangle.
    panel.setStageFrame(QRectF(0, 0, 30, 20));
    settle();
    // (0, 0, 30, 20) touches the bottom edge: y = screenHeight − 20.
    QCOMPARE(xGeometry(static_cast<xcb_window_t>(panel.winId())), QRect(0, screenHeight - 20, 30, 20));
    QCOMPARE(panel.stageFrame(), QRectF(0, 0, 30, 20));

    panel.orderOut();
    QVERIFY(!panel.isOrderedFront());
    QVERIFY(!panel.isVisible());
}

void TestPanel::emptyFrameKeepsThePanelOutOfSightUntilItHasOne()
{
    SolidPanel panel(Qt::red, style(WindowLevel::status));
    // orderFront with no frame yet records that the panel should be shown but keeps it hidden; the
    // first non-empty frame then shows it.
    panel.orderFront();
    QVERIFY(panel.isOrderedFront());
    QVERIFY(!panel.isVisible());
    panel.setStageFrame(QRectF(300, 300, 40, 40));
    QVERIFY(panel.isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
}

void TestPanel::hitPanelDrawsNothing()
{
    // A backdrop panel under the hit panel; its colour must come through untouched everywhere.
    const QColor backdrop(30, 160, 90);
    SolidPanel below(backdrop, style(WindowLevel::status));
    below.setStageFrame(QRectF(300, 150, 120, 80));
    below.orderFront();
    QVERIFY(QTest::qWaitForWindowExposed(&below));

    // Takes the mouse and is inputOnly: an X InputOnly window that catches the pointer but owns no
    // pixels.
    Panel hit(style(WindowLevel::screenSaver, false, true));
    const QRectF hitStage(320, 160, 24, 25);
    hit.setStageFrame(hitStage);
    hit.orderFront();
    settle();

    // Hit panels are looked up through nativeWindowId throughout this file, drawn panels through
    // winId.
    const auto window = static_cast<xcb_window_t>(hit.nativeWindowId());
    xcb_connection_t *c = x11::connection();
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &std::free);
    QVERIFY(attributes);
    QCOMPARE(attributes->_class, uint16_t(XCB_WINDOW_CLASS_INPUT_ONLY));
    QCOMPARE(attributes->map_state, uint8_t(XCB_MAP_STATE_VIEWABLE));
    // The input-only window follows the same stage-to-Qt conversion as a drawn panel.
    const QRect hitQt = StageCoordinates::current().toQtWindowGeometry(hitStage);
    QCOMPARE(xGeometry(window), hitQt);

    // What is on screen under and around the hit area is only the panel below it.
    const QRect belowQt = StageCoordinates::current().toQtWindowGeometry(below.stageFrame());
    const QImage shown = grabScreen(belowQt);
    shown.save(QStringLiteral("/tmp/quenmoss-hit-panel-screen.png"));
    // Not one pixel differs, so the InputOnly window lying over the backdrop changed nothing on
    // screen.
    QCOMPARE(pixelsNotOfColour(shown, backdrop), 0);

    // The panel itself renders nothing but transparency.
    const QImage own = hit.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    own.save(QStringLiteral("/tmp/quenmoss-hit-panel-grab.png"));
    for (int y = 0; y < own.height(); ++y)
        for (int x = 0; x < own.width(); ++x)
            QCOMPARE(qAlpha(own.pixel(x, y)), 0);

    // After orderOut the same X window still exists but is unmapped.
    hit.orderOut();
    settle();
    attributes.reset(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    QCOMPARE(attributes->map_state, uint8_t(XCB_MAP_STATE_UNMAPPED));
}

void TestPanel::higherLevelsStayAbove()
{
    SolidPanel overlay(Qt::blue, style(WindowLevel::screenSaver));
    SolidPanel render(Qt::green, style(WindowLevel::status));
    SolidPanel strip(Qt::yellow, style(WindowLevel::dock + 1));
    Panel hit(style(WindowLevel::screenSaver, false, true));
    // All four share one rectangle, so only their stacking decides which is on top.
    for (Panel *panel : {static_cast<Panel *>(&overlay), static_cast<Panel *>(&render), static_cast<Panel *>(&strip),
                         &hit})
        panel->setStageFrame(QRectF(400, 400, 60, 60));

    // Index in the root's bottom-to-top child list, or −1 if the window is not a direct child of
    // the root.
    auto position = [](const Panel &panel) {
        return stackingOrder().indexOf(static_cast<xcb_window_t>(panel.nativeWindowId()));
    };
    // Expected order: strip (dock + 1) below render (status), and render below both screenSaver
    // panels. Overlay and hit share a level, so their order between themselves is not checked
    // here.
    auto checkOrder = [&] {
        settle();
        QVERIFY(position(strip) >= 0);
        QVERIFY(position(strip) < position(render));
        QVERIFY(position(render) < position(overlay));
        QVERIFY(position(render) < position(hit));
    };

    // Shown from the highest level down: each later one must still end up below.
    overlay.orderFront();
    hit.orderFront();
    render.orderFront();
    strip.orderFront();
    checkOrder();
    // Bringing a low panel to the front again does not lift it over higher ones.
    render.orderFront();
    checkOrder();
    // Within one level the panel shown last is on top.
    overlay.orderFront();
    settle();
    QVERIFY(position(hit) < position(overlay));
    hit.orderFront();
    settle();
    QVERIFY(position(overlay) < position(hit));

    // A raised level takes the panel above the others.
    strip.setLevel(WindowLevel::screenSaver + 1);
    settle();
    QVERIFY(position(overlay) < position(strip));
    QVERIFY(position(hit) < position(strip));
}

void TestPanel::panelBypassesTheWindowManagerWithoutShadowOrFocus()
{
    SolidPanel panel(Qt::red, style(WindowLevel::status));
    panel.setStageFrame(QRectF(10, 10, 20, 20));
    panel.orderFront();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    settle();
    const auto window = static_cast<xcb_window_t>(panel.winId());
    auto check = [&] {
        xcb_connection_t *c = x11::connection();
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &std::free);
        QVERIFY(attributes);
        // No window manager frames it, lists it in a taskbar or activates it.
        QVERIFY(attributes->override_redirect);
        // A type compositors draw without a shadow, and the shadow refused outright.
        QCOMPARE(windowProperty(window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM),
                 QList<uint32_t>{x11::atom("_NET_WM_WINDOW_TYPE_DOCK")});
        QCOMPARE(windowProperty(window, "_COMPTON_SHADOW", XCB_ATOM_CARDINAL), QList<uint32_t>{0u});
        // WM_HINTS: flags, then input; the input field says whether the window takes focus.
        const QList<uint32_t> hints = windowProperty(window, "WM_HINTS", x11::atom("WM_HINTS"));
        QVERIFY(hints.size() >= 2);
        // Bit 0 of the flags is InputHint, which makes the input field valid; an input of 0 asks
        // for no keyboard focus.
        QVERIFY(hints[0] & 1u);
        QCOMPARE(hints[1], 0u);
        QVERIFY(!panel.isActiveWindow());
    };
    check();

    // Shown again after being ordered out, and after its flags changed (Qt writes a type
    // of its own then), it is still the same kind of window.
    panel.orderOut();
    settle();
    panel.orderFront();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    settle();
    check();
    // Taking the mouse changes the window's flags; override-redirect, the dock type and the
    // refusal of focus must all survive the change.
    panel.setIgnoresMouseEvents(false);
    settle();
    check();
}

void TestPanel::panelsGoBackOnTopWhenAnotherWindowComesOver_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("backOnTop");
    // No window manager runs here: an ordinary window is mapped and stacked as asked.
    QTest::newRow("window mapped over them") << QStringLiteral("map") << true;
    QTest::newRow("window raised over them") << QStringLiteral("raise") << true;
    QTest::newRow("window circulated over them") << QStringLiteral("circulate") << true;
    QTest::newRow("window manager's frame raised over them") << QStringLiteral("frame") << true;
    // Another program's menu or tooltip opens over everything, as menus do over the stage.
    QTest::newRow("menu opened over them") << QStringLiteral("menu") << false;
}

void TestPanel::panelsGoBackOnTopWhenAnotherWindowComesOver()
{
    QFETCH(QString, how);
    QFETCH(bool, backOnTop);
    SolidPanel render(Qt::green, style(WindowLevel::status));
    SolidPanel notch(Qt::black, style(WindowLevel::status + 1));
    Panel hit(style(WindowLevel::screenSaver, false, true));
    render.setStageFrame(QRectF(600, 500, 120, 60));
    notch.setStageFrame(QRectF(620, 530, 80, 30));
    hit.setStageFrame(QRectF(640, 500, 24, 25));
    for (Panel *panel : {static_cast<Panel *>(&render), static_cast<Panel *>(&notch), &hit})
        panel->orderFront();
    QVERIFY(QTest::qWaitForWindowExposed(&render));
    QVERIFY(QTest::qWaitForWindowExposed(&notch));
    settle();

    // Another program's window over all three.
    xcb_connection_t *c = x11::connection();
    // Created with raw XCB, so no Qt window stands behind it.
    const xcb_window_t other = xcb_generate_id(c);
    const QRect area = StageCoordinates::current().toQtWindowGeometry(QRectF(560, 480, 200, 100));
    const qreal ratio = qGuiApp->devicePixelRatio();
    // toQtWindowGeometry gives device-independent pixels while X needs device pixels, so every
    // value is scaled. For example, 200 wide at a ratio of 2 becomes 400.
    const QRect native(QPoint(qRound(area.x() * ratio), qRound(area.y() * ratio)),
                       QSize(qRound(area.width() * ratio), qRound(area.height() * ratio)));
    // The second value sets override-redirect, only for the menu and frame cases. No window
    // manager runs, so every variant is mapped where and as asked.
    const bool unmanaged = how == QLatin1String("menu") || how == QLatin1String("frame");
    const uint32_t values[] = {0xFFFFFF, unmanaged ? 1u : 0u};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, other, x11::rootWindow(), int16_t(native.x()), int16_t(native.y()),
                      uint16_t(native.width()), uint16_t(native.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    // Destroys the foreign window on every way out of the test, a failed QVERIFY included.
    auto destroyOther = qScopeGuard([&] {
        xcb_destroy_window(c, other);
        xcb_flush(c);
    });
    if (how == QLatin1String("frame")) {
        // A reparenting window manager's frame: unmanaged itself, holding a client.
        const xcb_window_t client = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, client, other, 0, 0, uint16_t(native.width()),
                          uint16_t(native.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0,
                          nullptr);
        const uint32_t normalState[] = {1, XCB_WINDOW_NONE};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, client, x11::atom("WM_STATE"), x11::atom("WM_STATE"), 32, 2,
                            normalState);
        xcb_map_window(c, client);
    }
    if (how == QLatin1String("raise") || how == QLatin1String("circulate") || how == QLatin1String("frame")) {
        // Mapped at the bottom first and raised afterwards, so the panels see an already-mapped
        // window restacked rather than a new window mapped.
        const uint32_t below[] = {XCB_STACK_MODE_BELOW};
        xcb_configure_window(c, other, XCB_CONFIG_WINDOW_STACK_MODE, below);
        xcb_map_window(c, other);
        settle();
        // Precondition: the foreign window really does start below the panels.
        QVERIFY(stackingOrder().indexOf(other) < stackingOrder().indexOf(static_cast<xcb_window_t>(render.winId())));
        if (how == QLatin1String("circulate")) {
            // Raises the lowest mapped child of the root, which is `other` after the step above.
            xcb_circulate_window(c, XCB_CIRCULATE_RAISE_LOWEST, x11::rootWindow());
        } else {
            const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
            xcb_configure_window(c, other, XCB_CONFIG_WINDOW_STACK_MODE, above);
        }
    } else {
        xcb_map_window(c, other);
    }
    xcb_flush(c);

    auto position = [](xcb_window_t window) { return stackingOrder().indexOf(window); };
    const auto renderWindow = static_cast<xcb_window_t>(render.winId());
    const auto notchWindow = static_cast<xcb_window_t>(notch.winId());
    const auto hitWindow = static_cast<xcb_window_t>(hit.nativeWindowId());
    // Ordinary windows and frames are pushed back below the panels; the menu case must be left
    // above them.
    if (backOnTop) {
        // Back on top when the server tells of the change, levels kept: the drawn notch
        // over the liquid, the hit area over both.
        QTRY_VERIFY(position(other) >= 0 && position(other) < position(renderWindow));
    } else {
        // The server has told of the menu, and the program has had its turn to answer.
        settle();
        QCoreApplication::processEvents();
        settle();
        QVERIFY(position(other) > position(hitWindow));
    }
    // In both cases the panels keep their own order by level: render (status) below notch (status
    // + 1), below hit (screenSaver).
    QVERIFY(position(renderWindow) < position(notchWindow));
    QVERIFY(position(notchWindow) < position(hitWindow));
}

void TestPanel::clickThroughPanelLetsThePointerPass()
{
    // The upper panel lets the mouse through and the lower one takes it; both cover the same 60×60
    // square.
    SolidPanel through(Qt::red, style(WindowLevel::screenSaver, true));
    SolidPanel taking(Qt::blue, style(WindowLevel::status, false));
    through.setStageFrame(QRectF(500, 300, 60, 60));
    taking.setStageFrame(QRectF(500, 300, 60, 60));
    taking.orderFront();
    through.orderFront();
    QVERIFY(QTest::qWaitForWindowExposed(&through));
    QVERIFY(QTest::qWaitForWindowExposed(&taking));
    int entered = 0;
    connect(&taking, &Panel::pointerEntered, this, [&entered] { ++entered; });
    settle();

    // Stage point (530, 330) is the centre of that square.
    const QPoint centre = StageCoordinates::current().toQt(QPointF(530, 330)).toPoint();
    QCursor::setPos(centre);
    settle();
    // The pointer falls through the upper panel onto the one below.
    QCOMPARE(windowUnderPointer(), static_cast<xcb_window_t>(taking.winId()));
    // pointerEntered fires once, when the pointer enters the lower panel.
    QTRY_COMPARE(entered, 1);

    // Switching the upper panel to take the mouse keeps it shown and catches the pointer.
    through.setIgnoresMouseEvents(false);
    QVERIFY(QTest::qWaitForWindowExposed(&through));
    QVERIFY(through.isOrderedFront());
    // Moving away and back makes the server report a fresh crossing into whichever panel is now on
    // top.
    QCursor::setPos(QPoint(1, 1));
    settle();
    QCursor::setPos(centre);
    settle();
    QCOMPARE(windowUnderPointer(), static_cast<xcb_window_t>(through.winId()));
}

void TestPanel::openMenuStaysOpenAndOnTop_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("shown") << QStringLiteral("orderFront");
    QTest::newRow("given its first frame") << QStringLiteral("frame");
    QTest::newRow("restacked") << QStringLiteral("restackAll");
}

// A panel comes on screen or goes back on top while a menu of the program is open, right
// over the place the menu opened at.
void TestPanel::openMenuStaysOpenAndOnTop()
{
    QFETCH(QString, change);
    const QRectF stageFrame(300, 300, 240, 240);
    SolidPanel panel(Qt::green, style(WindowLevel::screenSaver));
    // In the "frame" case the panel is ordered front before it has a frame, so the frame set later
    // is what first shows it.
    if (change != QLatin1String("frame"))
        panel.setStageFrame(stageFrame);
    // In every case but "orderFront" the panel is already ordered front before the menu opens.
    if (change != QLatin1String("orderFront")) {
        panel.orderFront();
        settle();
    }

    QMenu menu;
    menu.addAction(QStringLiteral("打开"));
    menu.addAction(QStringLiteral("退出"));
    // The menu opens at the centre of the panel's area, so the panel later shows right over it.
    menu.popup(StageCoordinates::current().toQtWindowGeometry(stageFrame).center());
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    settle();

    if (change == QLatin1String("orderFront"))
        panel.orderFront();
    else if (change == QLatin1String("frame"))
        panel.setStageFrame(stageFrame);
    else
        Panel::restackAll();
    settle();

    QVERIFY(panel.isShownOnScreen());
    QVERIFY(menu.isVisible());
    // The menu is still the active popup: showing or restacking the panel neither closed it nor
    // took it over.
    QCOMPARE(QApplication::activePopupWidget(), &menu);
    const QList<xcb_window_t> order = stackingOrder();
    QVERIFY(order.indexOf(static_cast<xcb_window_t>(panel.nativeWindowId())) >= 0);
    // Although the panel is at screenSaver level, it must stay below the program's own menu.
    QVERIFY(order.indexOf(static_cast<xcb_window_t>(panel.nativeWindowId()))
            < order.indexOf(static_cast<xcb_window_t>(menu.winId())));
    menu.close();
}

// A compositing manager that draws shadows (xcompmgr -c) started, and started again, while
// the program runs: panels hidden at that moment and moved before they show again, as
// well as one on screen, show no shadow from their first composited frame, and nothing of
// them stays on screen once they are gone.
void TestPanel::noShadowFromACompositorThatStartsLater()
{
    if (!testing::CompositingManager::isInstalled())
        QSKIP("xcompmgr is not installed");
    const auto pixel = [](QPoint at) { return grabScreen(QRect(at, QSize(1, 1))).pixel(0, 0); };
    // A shadow darkens the desktop a little beside a window and much under a clear one.
    const auto describeShadow = [&](const QRect &window, const QList<QPoint> &spots) {
        // The desktop reference is sampled 120 px left of the window. A spot counts as shadowed
        // when its grey level differs from that reference by more than 2.
        const QRgb desktop = pixel(window.topLeft() - QPoint(120, 0));
        QStringList found;
        for (const QPoint spot : spots) {
            const QRgb seen = pixel(spot);
            if (qAbs(qGray(seen) - qGray(desktop)) > 2)
                found << QStringLiteral("#%1 at (%2, %3), desktop #%4")
                             .arg(seen & 0xFFFFFF, 6, 16, QLatin1Char('0'))
                             .arg(spot.x())
                             .arg(spot.y())
                             .arg(desktop & 0xFFFFFF, 6, 16, QLatin1Char('0'));
        }
        return found.join(QStringLiteral("; "));
    };
    // The centre plus three spots just outside the lower-right, lower-left and upper-right edges,
    // where a shadow would fall.
    const auto around = [](const QRect &r) {
        return QList<QPoint>{r.center(), QPoint(r.right() + 8, r.bottom() + 8), QPoint(r.left() - 6, r.bottom() + 10),
                             QPoint(r.right() + 10, r.top() - 6)};
    };
    // Samples the mark at (2, 2) inside the panel; red above 200 and green below 60 mean the mark
    // is on screen.
    const auto markShows = [&](const Panel &panel) {
        const QRgb mark = pixel(panel.geometry().topLeft() + QPoint(2, 2));
        return qRed(mark) > 200 && qGreen(mark) < 60;
    };

    MarkPanel onScreen;
    onScreen.setStageFrame(QRectF(700, 500, 140, 90));
    onScreen.orderFront();
    // Hidden whenever a compositor starts, moved and resized before it shows again, as a
    // completion's fall or the hover card is.
    std::vector<std::unique_ptr<MarkPanel>> hidden;
    for (int i = 0; i < 2; ++i) {
        hidden.push_back(std::make_unique<MarkPanel>());
        // Two tall columns at x 150 and 400, clear of the on-screen panel at x 700.
        hidden.back()->setStageFrame(QRectF(150 + 250 * i, 150, 60, 400));
        hidden.back()->orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(hidden.back().get()));
    }
    QVERIFY(QTest::qWaitForWindowExposed(&onScreen));
    settle();
    // Each column was shown and exposed first, so its window already exists, hidden, when a
    // compositor starts.
    for (const auto &panel : hidden)
        panel->orderOut();
    settle();

    testing::CompositingManager compositor;
    // Stops the compositor on any way out, so a failure does not leave it running into later
    // tests.
    auto stop = qScopeGuard([&] { compositor.stop(); });
    for (int start = 1; start <= 2; ++start) {
        const QString when = start == 1 ? QStringLiteral("started") : QStringLiteral("started again");
        QVERIFY(compositor.start({QStringLiteral("-c")}));
        // Shadows can only appear once CompositorWatch reports compositing, so the checks wait for
        // it.
        QTRY_VERIFY(CompositorWatch::shared().isCompositing());
        // Long enough for the compositor to have taken in every window.
        QTest::qWait(300);
        settle();
        QTRY_VERIFY2(markShows(onScreen), qPrintable(when));
        QString shadow = describeShadow(onScreen.geometry(), around(onScreen.geometry()));
        QVERIFY2(shadow.isEmpty(), qPrintable(QStringLiteral("compositor %1, panel on screen: %2").arg(when, shadow)));

        for (int i = 0; i < int(hidden.size()); ++i) {
            MarkPanel &panel = *hidden[size_t(i)];
            // Moved and resized anew on each start. The first column at start 2, for example, goes
            // to x 190 with width 100, so it shows somewhere it has not been before.
            panel.setStageFrame(QRectF(150 + 250 * i + 20 * start, 120, 80 + 10 * start, 420));
            panel.orderFront();
            QTRY_VERIFY2(markShows(panel), qPrintable(when));
            const QRect shown = panel.geometry();
            shadow = describeShadow(shown, around(shown));
            QVERIFY2(shadow.isEmpty(),
                     qPrintable(QStringLiteral("compositor %1, panel shown again: %2").arg(when, shadow)));
            panel.orderOut();
            QTRY_VERIFY(!markShows(panel));
            // 200 ms after the mark has gone, any shadow left behind would still be on screen, so
            // the spots must match the desktop by then.
            QTest::qWait(200);
            shadow = describeShadow(shown, around(shown));
            QVERIFY2(shadow.isEmpty(), qPrintable(QStringLiteral("compositor %1, panel gone: %2").arg(when, shadow)));
        }

        // Stopping between rounds makes the second start a new compositor that meets the same
        // panels.
        compositor.stop();
        QTRY_VERIFY(!CompositorWatch::shared().isCompositing());
        // Without a compositor, shown and hidden again before the next one starts.
        for (const auto &panel : hidden) {
            panel->orderFront();
            QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
            settle();
            panel->orderOut();
        }
        settle();
    }
}

// QTEST_MAIN creates a QApplication, which QMenu and the widget-based panels need.
QTEST_MAIN(TestPanel)
#include "tst_panel.moc"
