/*
 * Checks how HitTestCoordinator turns a list of drop hit targets into one clickable
 * DropletHitPanel per task. It covers the static partition step that trims overlapping areas, and
 * sync, which creates, moves, reuses and releases panels. Tests that need an X server skip
 * themselves without one; they move the Qt cursor or send raw XCB button events to panel windows,
 * and read hover and click reports through handlers that append to a shared HoverLog. Other X
 * tests query the server directly, through the helpers above the class, for whether each panel
 * window is mapped, where it sits and how the root's children are stacked. Deferred deletions are
 * flushed wherever a test needs released panels to be really gone.
 */
#include "notch/droplethitpanel.h"
#include "notch/hittestcoordinator.h"
#include "platform/stagecoordinates.h"
#include "platform/x11connection.h"

#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

using namespace quenmoss;

// Registers the target list type with Qt's meta-type system so QTest data columns can hold it.
Q_DECLARE_METATYPE(std::vector<quenmoss::DropletHitTarget>)

namespace {

// Builds a repeatable task UUID from n: the last group is n in decimal, zero-padded to 12 digits,
// so n = 3 ends in 000000000003 and equal n always gives an equal id.
QUuid taskID(int n)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// A hit target 25 high at y = 932; a negative index argument means "use n", so partition rows can
// give two targets chosen indices while keeping their x and width.
DropletHitTarget target(int n, double x, double width = 24, int index = -1)
{
    return DropletHitTarget{taskID(n), index < 0 ? n : index, QRectF(x, 932, width, 25)};
}

// Destroys objects queued with deleteLater now rather than on a later event-loop turn, so QPointer
// checks on released panels read null.
void flushDeletions()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Keeps coordinator reports in arrival order; it is held by shared_ptr so the capturing lambdas
// keep it alive whichever of log and coordinator goes first.
struct HoverLog {
    QList<QPair<QUuid, bool>> hovers;
    QList<QUuid> clicks;
};

// Each lambda copies the shared log pointer; no context object is given, so each connection lasts
// as long as the coordinator.
void listen(HitTestCoordinator &coordinator, const std::shared_ptr<HoverLog> &log)
{
    QObject::connect(&coordinator, &HitTestCoordinator::dropletHovered,
                     [log](const QUuid &id, bool hovering) { log->hovers.append({id, hovering}); });
    QObject::connect(&coordinator, &HitTestCoordinator::dropletClicked,
                     [log](const QUuid &id) { log->clicks.append(id); });
}

// Sends a synthetic left-button event of the given type straight to window, with x and y relative
// to that window, then flushes so the server gets it at once.
void sendButton(xcb_window_t window, uint8_t type, int x, int y)
{
    xcb_connection_t *c = x11::connection();
    xcb_button_press_event_t event{};
    event.response_type = type;
    // Button 1, the left button.
    event.detail = 1;
    event.root = x11::rootWindow();
    event.event = window;
    event.event_x = static_cast<int16_t>(x);
    event.event_y = static_cast<int16_t>(y);
    event.same_screen = 1;
    // The event mask must match what the panel window selects, so a press goes out under the press
    // mask and a release under the release mask.
    const uint32_t mask = type == XCB_BUTTON_PRESS ? XCB_EVENT_MASK_BUTTON_PRESS : XCB_EVENT_MASK_BUTTON_RELEASE;
    // Propagate is 0: the event goes to window only and is not passed up to its ancestors.
    xcb_send_event(c, 0, window, mask, reinterpret_cast<const char *>(&event));
    xcb_flush(c);
}

// Near the bottom left, so the areas are on screen whatever size the test display has.
DropletHitTarget onScreen(int n, double x)
{
    return DropletHitTarget{taskID(n), n, QRectF(x, 100, 24, 25)};
}

// Map state and geometry as the server reports them; the defaults, unmapped and an empty rect,
// stay when a reply fails.
struct ServerWindow {
    bool mapped = false;
    QRect geometry;
};

// What the X server holds for a window, asked after everything sent so far.
ServerWindow serverWindow(xcb_window_t window)
{
    xcb_connection_t *c = x11::connection();
    ServerWindow result;
    // Each reply is a round trip, so it reflects every request sent earlier on this connection;
    // XCB allocates the reply with malloc, so it is released with free.
    if (auto *attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr)) {
        result.mapped = attributes->map_state != XCB_MAP_STATE_UNMAPPED;
        std::free(attributes);
    }
    if (auto *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr)) {
        result.geometry = QRect(geometry->x, geometry->y, geometry->width, geometry->height);
        std::free(geometry);
    }
    return result;
}

// The rectangle in device pixels that a panel showing stageFrame should occupy on the server: the
// stage frame is converted to Qt's logical window geometry, then each field is scaled by the
// device pixel ratio and rounded, so at ratio 2 a Qt rect (400, 600, 24, 25) becomes (800, 1200,
// 48, 50).
QRect nativeGeometry(const QRectF &stageFrame)
{
    const QRect qt = StageCoordinates::current().toQtWindowGeometry(stageFrame);
    const qreal ratio = qApp->devicePixelRatio();
    return QRect(qRound(qt.x() * ratio), qRound(qt.y() * ratio), qRound(qt.width() * ratio), qRound(qt.height() * ratio));
}

// The children of the root window from the top of the stack down.
QList<xcb_window_t> stackFromTop()
{
    xcb_connection_t *c = x11::connection();
    QList<xcb_window_t> windows;
    // The server lists the root's children bottom to top, so walking the array from its end yields
    // the topmost window first.
    if (auto *tree = xcb_query_tree_reply(c, xcb_query_tree(c, x11::rootWindow()), nullptr)) {
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = xcb_query_tree_children_length(tree) - 1; i >= 0; --i)
            windows.append(children[i]);
        std::free(tree);
    }
    return windows;
}

// The pointer position, in Qt coordinates, of the middle of a drop area; QCursor::setPos takes it
// to hover over that area.
QPoint qtCentre(const QRectF &stageFrame)
{
    return StageCoordinates::current().toQt(stageFrame.center()).toPoint();
}

} // namespace

// Each private slot is a QTest case; a slot ending in _data supplies the rows for the slot of the
// same name without that suffix.
class TestHitTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void partition_data();
    void partition();
    void syncCreatesOnePanelPerTaskAtItsTrimmedFrame();
    void syncKeepsOnlyTheFirstEightInInputOrder();
    void syncReusesPanelsAndRemovesStaleOnes();
    void repeatedIdGetsOnePanelAtTheLaterFrame();
    void emptyListAndRemoveAllForgetEveryPanel();
    void pointerEnteringAndLeavingReportsHover();
    void removingAHoveredPanelReportsNothingMore();
    void singleClickReportsTheTaskOnce();
    void reportsGoToTheCurrentHandlers();
    void nothingIsReportedOnceTheCoordinatorIsGone();
    void serverWindowFollowsEverySync_data();
    void serverWindowFollowsEverySync();
    void dropsGoBackOnTopWhenAnotherWindowComesOver();
};

void TestHitTest::init()
{
    // Parks the pointer at a fixed spot near the top-left corner before each test, away from the
    // drop areas, so nothing is hovered until a test moves it.
    QCursor::setPos(QPoint(2, 2));
}

void TestHitTest::cleanup()
{
    // Destroys panels released during a test before the next test starts, so no window from one
    // test lingers into another.
    flushDeletions();
}

// Each row gives a target list and the list partition must return. For example, areas at x = 100
// and 110, both 24 wide, have centres 112 and 122, so their shared edge moves to the midpoint 117
// and each keeps a width of 17.
void TestHitTest::partition_data()
{
    using Targets = std::vector<DropletHitTarget>;
    QTest::addColumn<Targets>("input");
    QTest::addColumn<Targets>("expected");

    QTest::newRow("empty") << Targets{} << Targets{};
    QTest::newRow("single target untouched") << Targets{target(1, 100)} << Targets{target(1, 100)};
    QTest::newRow("centres 10 apart meet at the midpoint")
        << Targets{target(1, 100), target(2, 110)} << Targets{target(1, 100, 17), target(2, 117, 17)};
    QTest::newRow("sorted by centre, indices kept")
        << Targets{target(2, 110), target(1, 100)} << Targets{target(1, 100, 17), target(2, 117, 17)};
    // Both areas span 100..124 with centre 112; input order breaks the tie, so the first gets
    // 100..112 and the second 112..124, each 12 wide.
    QTest::newRow("same centre: first in input keeps the left half")
        << Targets{target(1, 100, 24, 0), target(2, 100, 24, 1)}
        << Targets{target(1, 100, 12, 0), target(2, 112, 12, 1)};
    QTest::newRow("apart areas stay as they are")
        << Targets{target(1, 100), target(2, 200)} << Targets{target(1, 100), target(2, 200)};
    QTest::newRow("touching areas stay as they are")
        << Targets{target(1, 100), target(2, 124)} << Targets{target(1, 100), target(2, 124)};
    // Centres 112, 122 and 132 give boundaries 117 and 127, leaving the middle area 10 wide.
    QTest::newRow("middle one trimmed on both sides")
        << Targets{target(1, 100), target(2, 110), target(3, 120)}
        << Targets{target(1, 100, 17), target(2, 117, 10), target(3, 127, 17)};
    // Centres 112, 120 and 142: the first area ends at the midpoint 116 (width 16), the empty one
    // stays at 120, and the third starts at the midpoint 131 and still ends at 154 (width 23).
    QTest::newRow("zero width stays zero")
        << Targets{target(1, 100), target(2, 120, 0), target(3, 130)}
        << Targets{target(1, 100, 16), target(2, 120, 0), target(3, 131, 23)};
    // Centres 101 and 150 put the narrow area first; its right edge 102 lies left of the midpoint
    // 125.5 and stays, while the wide area starts at 125.5 and keeps its right edge 200, leaving a
    // width of 74.5.
    QTest::newRow("narrow area at the left end of a wide one")
        << Targets{target(1, 100, 100), target(2, 100, 2)}
        << Targets{target(2, 100, 2), target(1, 125.5, 74.5)};
}

void TestHitTest::partition()
{
    using Targets = std::vector<DropletHitTarget>;
    QFETCH(Targets, input);
    QFETCH(Targets, expected);
    // partition is static, so rows are checked without creating any panel or window.
    const Targets result = HitTestCoordinator::partition(input);
    QCOMPARE(result.size(), expected.size());
    for (std::size_t i = 0; i < result.size(); ++i) {
        QCOMPARE(result[i].id, expected[i].id);
        QCOMPARE(result[i].index, expected[i].index);
        QCOMPARE(result[i].frame, expected[i].frame);
        // No trimming may leave a negative width.
        QVERIFY(result[i].frame.width() >= 0);
    }
}

void TestHitTest::syncCreatesOnePanelPerTaskAtItsTrimmedFrame()
{
    HitTestCoordinator coordinator;
    // Areas 1 and 2 overlap and are trimmed to 17 each; area 3 at 300 is apart from them and keeps
    // 24.
    coordinator.sync({target(1, 100), target(2, 110), target(3, 300)});
    QCOMPARE(coordinator.panelTaskIDs().size(), 3);
    QCOMPARE(coordinator.panel(taskID(1))->stageFrame(), QRectF(100, 932, 17, 25));
    QCOMPARE(coordinator.panel(taskID(2))->stageFrame(), QRectF(117, 932, 17, 25));
    QCOMPARE(coordinator.panel(taskID(3))->stageFrame(), QRectF(300, 932, 24, 25));
    for (const QUuid &id : coordinator.panelTaskIDs()) {
        QVERIFY(coordinator.panel(id)->isOrderedFront());
        QCOMPARE(coordinator.panel(id)->taskID(), id);
        QCOMPARE(coordinator.panel(id)->level(), WindowLevel::screenSaver);
        QVERIFY(!coordinator.panel(id)->ignoresMouseEvents());
    }
}

void TestHitTest::syncKeepsOnlyTheFirstEightInInputOrder()
{
    HitTestCoordinator coordinator;
    std::vector<DropletHitTarget> targets;
    // The ninth lies furthest left, so a cap applied after sorting would keep it.
    for (int n = 1; n <= 8; ++n)
        targets.push_back(target(n, 100 + 30 * n));
    targets.push_back(target(9, 10));
    targets.push_back(target(10, 5));
    coordinator.sync(targets);
    QCOMPARE(coordinator.panelTaskIDs().size(), 8);
    QVERIFY(!coordinator.panel(taskID(9)));
    QVERIFY(!coordinator.panel(taskID(10)));
    for (int n = 1; n <= 8; ++n)
        QVERIFY(coordinator.panel(taskID(n)));
}

void TestHitTest::syncReusesPanelsAndRemovesStaleOnes()
{
    HitTestCoordinator coordinator;
    coordinator.sync({target(1, 100), target(2, 200), target(3, 300)});
    // A QPointer turns null when its panel is destroyed, so the test can tell a reused panel from
    // a released one.
    QPointer<DropletHitPanel> first = coordinator.panel(taskID(1));
    QPointer<DropletHitPanel> second = coordinator.panel(taskID(2));
    QPointer<DropletHitPanel> third = coordinator.panel(taskID(3));

    coordinator.sync({target(2, 250), target(1, 150)});
    // Released panels are only queued for deletion; flushing makes the null checks below
    // meaningful.
    flushDeletions();
    QCOMPARE(coordinator.panel(taskID(1)), first.data());
    QCOMPARE(coordinator.panel(taskID(2)), second.data());
    QCOMPARE(coordinator.panel(taskID(1))->stageFrame(), QRectF(150, 932, 24, 25));
    QCOMPARE(coordinator.panel(taskID(2))->stageFrame(), QRectF(250, 932, 24, 25));
    QVERIFY(!coordinator.panel(taskID(3)));
    QVERIFY(!third); // ordered out and released

    // A task that comes back gets a new panel.
    coordinator.sync({target(1, 150), target(3, 300)});
    flushDeletions();
    // Task 3's old panel was released earlier, so this one is newly created and must be shown.
    QVERIFY(coordinator.panel(taskID(3)));
    QVERIFY(coordinator.panel(taskID(3))->isOrderedFront());
    // Task 2 is absent from this sync, so the panel that was reused before is now released too.
    QVERIFY(!second);
}

void TestHitTest::repeatedIdGetsOnePanelAtTheLaterFrame()
{
    HitTestCoordinator coordinator;
    // Task 1 appears twice, at x = 300 and at x = 100; a count of 2 shows the duplicate collapses
    // into one panel.
    coordinator.sync({target(1, 300), target(2, 200), DropletHitTarget{taskID(1), 2, QRectF(100, 932, 24, 25)}});
    QCOMPARE(coordinator.panelTaskIDs().size(), 2);
    // Sorted by centre, the occurrence at x = 300 comes last and decides the frame.
    QCOMPARE(coordinator.panel(taskID(1))->stageFrame(), QRectF(300, 932, 24, 25));
}

void TestHitTest::emptyListAndRemoveAllForgetEveryPanel()
{
    HitTestCoordinator coordinator;
    coordinator.sync({target(1, 100), target(2, 200)});
    QPointer<DropletHitPanel> panel = coordinator.panel(taskID(1));
    // An empty sync forgets every panel; a panel stays alive but ordered out until deferred
    // deletions run.
    coordinator.sync({});
    QVERIFY(coordinator.panelTaskIDs().isEmpty());
    QVERIFY(panel && !panel->isOrderedFront());
    flushDeletions();
    QVERIFY(!panel);

    coordinator.sync({target(1, 100), target(2, 200)});
    panel = coordinator.panel(taskID(2));
    // removeAll forgets panels and orders them out in the same way; nothing is flushed afterwards,
    // so the panel is still there to inspect.
    coordinator.removeAll();
    QVERIFY(coordinator.panelTaskIDs().isEmpty());
    QVERIFY(panel && !panel->isOrderedFront());
}

void TestHitTest::pointerEnteringAndLeavingReportsHover()
{
    if (!x11::connection())
        QSKIP("needs an X server");
    HitTestCoordinator coordinator;
    auto log = std::make_shared<HoverLog>();
    listen(coordinator, log);
    const DropletHitTarget drop = onScreen(1, 400);
    coordinator.sync({drop, onScreen(2, 600)});
    // Gives the panel windows time to be mapped before the pointer moves over them.
    QTest::qWait(50);

    QCursor::setPos(qtCentre(drop.frame));
    // QTRY_COMPARE runs the event loop until the report arrives or its timeout passes.
    QTRY_COMPARE(log->hovers.size(), 1);
    QCOMPARE(log->hovers.first(), qMakePair(taskID(1), true));

    // 200 pixels below the centre is well outside the 25-high area, so the pointer leaves it.
    QCursor::setPos(qtCentre(drop.frame) + QPoint(0, 200));
    QTRY_COMPARE(log->hovers.size(), 2);
    QCOMPARE(log->hovers.last(), qMakePair(taskID(1), false));
    // Hovering alone never counts as a click.
    QVERIFY(log->clicks.isEmpty());
}

void TestHitTest::removingAHoveredPanelReportsNothingMore()
{
    if (!x11::connection())
        QSKIP("needs an X server");
    HitTestCoordinator coordinator;
    auto log = std::make_shared<HoverLog>();
    listen(coordinator, log);
    const DropletHitTarget drop = onScreen(1, 400);
    coordinator.sync({drop});
    QTest::qWait(50);
    QCursor::setPos(qtCentre(drop.frame));
    QTRY_COMPARE(log->hovers.size(), 1);

    // A handler that syncs again while the coordinator is ordering panels out would
    // find it half-way; ordering out therefore reports nothing, now or later.
    QObject::connect(&coordinator, &HitTestCoordinator::dropletHovered,
                     [&coordinator](const QUuid &, bool) { coordinator.sync({}); });
    // This sync orders out task 1's hovered panel; had its exit been reported, the handler's
    // sync({}) would also have removed task 2.
    coordinator.sync({onScreen(2, 600)});
    QTest::qWait(100);
    flushDeletions();
    // Only the entry from before the sync remains in the log.
    QCOMPARE(log->hovers.size(), 1);
    // Task 2's panel surviving shows the reentrant handler never ran.
    QCOMPARE(coordinator.panelTaskIDs(), QList<QUuid>{taskID(2)});
}

void TestHitTest::singleClickReportsTheTaskOnce()
{
    if (!x11::connection())
        QSKIP("needs an X server");
    HitTestCoordinator coordinator;
    auto log = std::make_shared<HoverLog>();
    listen(coordinator, log);
    coordinator.sync({onScreen(1, 400), onScreen(2, 600)});
    // Task 2's window id, so the events reach that panel and no other.
    const auto window = static_cast<xcb_window_t>(coordinator.panel(taskID(2))->nativeWindowId());

    sendButton(window, XCB_BUTTON_PRESS, 5, 5);
    // The press at (5, 5) and the release at (6, 5) both fall inside the 24 by 25 area, so they
    // make one click even though the pointer moved one pixel.
    sendButton(window, XCB_BUTTON_RELEASE, 6, 5);
    QTRY_COMPARE(log->clicks.size(), 1);
    QCOMPARE(log->clicks.first(), taskID(2));

    // A release outside the area, or without a press, is no click.
    sendButton(window, XCB_BUTTON_PRESS, 5, 5);
    // x = 200 is outside the area, so this pair is no click; the release after it has no press
    // before it.
    sendButton(window, XCB_BUTTON_RELEASE, 200, 5);
    sendButton(window, XCB_BUTTON_RELEASE, 5, 5);
    // A fixed wait instead of QTRY, since the expected outcome is that nothing arrives.
    QTest::qWait(100);
    QCOMPARE(log->clicks.size(), 1);
}

void TestHitTest::reportsGoToTheCurrentHandlers()
{
    HitTestCoordinator coordinator;
    coordinator.sync({target(1, 400)});
    auto log = std::make_shared<HoverLog>();
    listen(coordinator, log); // replaced after the panel was made
    DropletHitPanel *panel = coordinator.panel(taskID(1));
    // The panel's own signals are emitted directly, so this test needs no X server.
    emit panel->pointerEntered();
    emit panel->clicked();
    emit panel->pointerExited();
    // The coordinator turns enter and exit into dropletHovered with true and false, passing the
    // panel's task id with each.
    QCOMPARE(log->hovers, (QList<QPair<QUuid, bool>>{{taskID(1), true}, {taskID(1), false}}));
    QCOMPARE(log->clicks, QList<QUuid>{taskID(1)});
}

void TestHitTest::nothingIsReportedOnceTheCoordinatorIsGone()
{
    auto log = std::make_shared<HoverLog>();
    auto coordinator = std::make_unique<HitTestCoordinator>();
    listen(*coordinator, log);
    // A panel made outside sync, with the coordinator as its second constructor argument; its
    // click reaches the log just as a synced panel's would.
    DropletHitPanel survivor(target(1, 400), coordinator.get());
    emit survivor.clicked();
    QCOMPARE(log->clicks.size(), 1);

    // Destroys the coordinator while the panel lives on; later emissions must reach no handler.
    coordinator.reset();
    emit survivor.pointerEntered();
    emit survivor.clicked();
    QCOMPARE(log->clicks.size(), 1);
    QVERIFY(log->hovers.isEmpty());
}

// Each step: a sync of one target at (x, width), or, with x < 0, -1 remove every panel
// and -2 order the panel out behind the coordinator's back (as the stage does on sleep).
// After every step the X server must hold exactly what the panel asks for, however many
// syncs changed nothing before.
void TestHitTest::serverWindowFollowsEverySync_data()
{
    // Each QPointF holds one step as (x, width), as the loop below reads it.
    QTest::addColumn<QList<QPointF>>("steps");
    QTest::newRow("unchanged syncs") << QList<QPointF>{{400, 24}, {400, 24}, {400, 24}};
    QTest::newRow("moved after unchanged syncs") << QList<QPointF>{{400, 24}, {400, 24}, {520, 24}, {520, 24}, {400, 24}};
    QTest::newRow("narrowed to nothing and back")
        << QList<QPointF>{{400, 24}, {400, 0}, {400, 0}, {400, 24}, {400, 24}};
    QTest::newRow("removed, then back") << QList<QPointF>{{400, 24}, {-1, 0}, {400, 24}};
    QTest::newRow("ordered out, then synced unchanged") << QList<QPointF>{{400, 24}, {-2, 0}, {400, 24}, {400, 24}};
    QTest::newRow("ordered out, then moved") << QList<QPointF>{{400, 24}, {-2, 0}, {460, 24}};
}

void TestHitTest::serverWindowFollowsEverySync()
{
    if (!x11::connection())
        QSKIP("needs an X server");
    QFETCH(QList<QPointF>, steps);
    HitTestCoordinator coordinator;
    QRectF lastFrame;
    for (int i = 0; i < steps.size(); ++i) {
        const QPointF step = steps[i];
        // Fetched before the step, so after removeAll the test still holds the released panel and
        // can check that its window is unmapped.
        QPointer<DropletHitPanel> panel = coordinator.panel(taskID(1));
        if (step.x() == -1) {
            coordinator.removeAll();
        } else if (step.x() == -2) {
            QVERIFY(panel);
            panel->orderOut();
        } else {
            const DropletHitTarget drop{taskID(1), 0, QRectF(step.x(), 100, step.y(), 25)};
            coordinator.sync({drop});
            // Fetched again, because the first sync after removeAll makes a new panel.
            panel = coordinator.panel(taskID(1));
            lastFrame = drop.frame;
        }
        // Every step leaves a panel to ask about: removeAll only defers deletion, and nothing is
        // flushed inside the loop.
        QVERIFY(panel);
        const ServerWindow server = serverWindow(static_cast<xcb_window_t>(panel->nativeWindowId()));
        // The window should be mapped only after a sync with a positive width; a zero width,
        // removal or ordering out must leave it unmapped.
        const bool shown = step.x() >= 0 && step.y() > 0;
        QVERIFY2(server.mapped == shown, qPrintable(QStringLiteral("step %1").arg(i)));
        // Geometry is checked only while mapped; lastFrame is the frame of the most recent sync.
        if (step.x() >= 0 && step.y() > 0)
            QVERIFY2(server.geometry == nativeGeometry(lastFrame), qPrintable(QStringLiteral("step %1").arg(i)));
    }
}

// Another program's window raised over the drops (as a window manager raises the window
// the user clicks) goes back under them as soon as the server reports it, with no layout
// pass; a layout pass that moves nothing sends the server nothing, so an idle stage does
// not restack its windows every second.
void TestHitTest::dropsGoBackOnTopWhenAnotherWindowComesOver()
{
    if (!x11::connection())
        QSKIP("needs an X server");
    HitTestCoordinator coordinator;
    const std::vector<DropletHitTarget> drops{onScreen(1, 400), onScreen(2, 440), onScreen(3, 480)};
    coordinator.sync(drops);
    QList<xcb_window_t> ours;
    // partition returns the drops sorted by centre, and prepending reverses that order. ours
    // therefore lists panels top-down with the rightmost drop first, the order stackFromTop should
    // report for the three highest windows.
    for (const DropletHitTarget &drop : HitTestCoordinator::partition(drops))
        ours.prepend(static_cast<xcb_window_t>(coordinator.panel(drop.id)->nativeWindowId()));
    QCOMPARE(stackFromTop().mid(0, 3), ours);

    // A connection of its own hears every change made to our windows.
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> observer(xcb_connect(nullptr, nullptr),
                                                                         &xcb_disconnect);
    // xcb_connect returns a connection object even when it fails; the failure shows only through
    // the error flag.
    QVERIFY(!xcb_connection_has_error(observer.get()));
    const uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // Selecting structure notifications on each panel makes the server send this connection a
    // ConfigureNotify for every move, resize or restack of them.
    for (xcb_window_t window : ours)
        xcb_change_window_attributes(observer.get(), window, XCB_CW_EVENT_MASK, &structure);
    // A round trip: once its reply arrives the server has applied the mask changes above, so
    // nothing from before this point is counted.
    std::free(xcb_get_input_focus_reply(observer.get(), xcb_get_input_focus(observer.get()), nullptr));
    // Counts ConfigureNotify events received so far; the round trip first ensures every event the
    // server produced up to now is already queued on this connection.
    auto changesSeen = [&observer] {
        std::free(xcb_get_input_focus_reply(observer.get(), xcb_get_input_focus(observer.get()), nullptr));
        int count = 0;
        while (xcb_generic_event_t *event = xcb_poll_for_event(observer.get())) {
            // The top bit of response_type marks events sent with SendEvent; masking it off counts
            // those too.
            if ((event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY)
                ++count;
            std::free(event);
        }
        return count;
    };

    // Two syncs with unchanged drops should send the server nothing.
    coordinator.sync(drops);
    coordinator.sync(drops);
    // A round trip on the main connection, so any requests from the syncs are processed before the
    // observer looks.
    std::free(xcb_get_input_focus_reply(x11::connection(), xcb_get_input_focus(x11::connection()), nullptr));
    QCOMPARE(changesSeen(), 0);

    xcb_connection_t *c = x11::connection();
    const xcb_window_t other = xcb_generate_id(c);
    // An ordinary window: with no window manager here, it is mapped on top at once.
    const QRect area = nativeGeometry(QRectF(380, 90, 200, 60));
    // An input-only window needs no visual, border or background; its depth and visual are copied
    // from the root.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, other, x11::rootWindow(), int16_t(area.x()), int16_t(area.y()),
                      uint16_t(area.width()), uint16_t(area.height()), 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(c, other);
    xcb_flush(c);
    // Destroys the window on every exit from the test, including a failed QTRY, so it cannot stay
    // over later tests.
    auto cleanupOther = qScopeGuard([&] {
        xcb_destroy_window(c, other);
        xcb_flush(c);
    });

    // Back on top, in the same order, without another sync.
    QTRY_COMPARE(stackFromTop().mid(0, 3), ours);
    // The other window ends up directly under the three drops, so they were raised above it rather
    // than it being lowered.
    QCOMPARE(stackFromTop().at(3), other);
}

// QTEST_MAIN creates the QApplication that the cursor, widgets and windows need; the moc include
// supplies meta-object code for the class declared in this .cpp.
QTEST_MAIN(TestHitTest)
#include "tst_hittest.moc"
