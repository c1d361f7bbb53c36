/*
 * Checks how WindowCoordinator places the notch stage, its hit panels and the garden strip on a
 * faked single notched screen, driving all timing through VirtualTime so that timer ticks happen
 * only when a test advances the clock. Each test gets a fresh coordinator built from fakes that it
 * owns, while the fixture keeps raw pointers to them for inspection and records every
 * displayStateChanged and transitionStateChanged emission. Tests usually feed a task list with
 * update, show the stage through refreshDisplayState, then change the fake display, observer or
 * clock and compare the coordinator's panels, layout, hit targets and reports with hand-worked
 * rectangles.
 */
#include "notchfakes.h"

#include "base/virtualtime.h"
#include "notch/droplethitpanel.h"
#include "notch/hittestcoordinator.h"
#include "notch/liquidrenderer.h"
#include "notch/transitionoverlaypanel.h"
#include "notch/notchrenderpanel.h"
#include "notch/windowcoordinator.h"
#include "platform/motionpreference.h"
#include "support/fakedisplayenvironment.h"

#include <QTest>

using namespace quenmoss;
using namespace quenmoss::testing;

namespace {

// Builds a distinct, repeatable UUID per test task by writing n in decimal, zero-padded to 12
// digits, as the last group, so idFor(1) and idFor(2) differ only in their final digit.
QUuid idFor(int n) { return QUuid::fromString(QStringLiteral("5B0D7A10-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))); }

// Deadline is now plus the given seconds; the task was created an hour before now and its visual
// start is the creation time, so every task is already running when the coordinator lays it out.
TaskRecord taskDueIn(int n, Date now, double seconds)
{
    TaskRecord task;
    task.id = idFor(n);
    task.title = "task";
    task.deadline = now.adding(seconds);
    task.createdAt = now.adding(-3600);
    task.visualStartAt = task.createdAt;
    return task;
}

// A 1512 x 982 point screen with the default 188 x 32 notch. Worked out by hand: the
// notch is centred, x = 756 - 94 = 662, and reaches 32 points down from the top edge,
// y = 982 - 32 = 950; the render rectangle starts 2 points in from the notch's left
// edge, ends 1 point in from its right edge and reaches 25 points below it.
const QRectF notchFrame(662, 950, 188, 32);
// Derived from notchFrame: x 662 + 2 = 664, width 188 - 2 - 1 = 185, y 950 - 25 = 925, height 32 +
// 25 = 57.
const QRectF renderFrame(664, 925, 185, 57);

// One cell with non-zero density is enough for the strip to count the garden as not bare;
// gardenStrip expects GardenSnapshot::empty() to keep the strip down.
GardenSnapshot gardenWithGrass()
{
    GardenSnapshot snapshot = GardenSnapshot::empty();
    snapshot.cells[3].density = 2;
    return snapshot;
}

} // namespace

// Slots run in declaration order with init before and cleanup after each one, so no test sees
// another's coordinator, clock, reports or display changes.
class TestWindowCoordinator : public QObject {
    Q_OBJECT

    std::unique_ptr<VirtualTime> time;
    // The coordinator only borrows the display, pointer, motion preference and clock, so these
    // must outlive it; cleanup destroys the coordinator first for that reason.
    std::unique_ptr<FakeDisplayEnvironment> display;
    std::unique_ptr<FakePointer> pointer;
    std::unique_ptr<MotionPreference> motion;
    // Non-owning views of fakes moved into the coordinator; they stay valid only while the
    // coordinator built in the same makeCoordinator call is alive.
    FakeScreenObserver *observer = nullptr;
    FakeEventMonitor *monitor = nullptr;
    FakeGardenStrip *strip = nullptr;
    std::unique_ptr<WindowCoordinator> coordinator;

    // Each displayStateChanged emission in order, with the geometry that came with it; tests clear
    // this before the step they measure so earlier reports do not count.
    QList<std::pair<NotchVisibilityReason, std::optional<NotchGeometry>>> displayReports;
    QStringList transitions;

    // The fixture keeps a raw pointer to each fake it moves into the dependencies before handing
    // it over, so tests can trigger and count calls on fakes the coordinator owns. Calling it
    // again, as uiTestingPlacesNoHitPanels does, repoints observer, monitor and strip at the new
    // coordinator's fakes.
    std::unique_ptr<WindowCoordinator> makeCoordinator(bool uiTesting = false)
    {
        WindowCoordinatorDependencies dependencies;
        dependencies.display = display.get();
        // Clock and scheduler are both the VirtualTime, so advance() both moves now() and fires
        // the layout timer.
        dependencies.clock = time.get();
        dependencies.scheduler = time.get();
        dependencies.motion = motion.get();
        dependencies.pointer = pointer.get();
        auto screenObserver = std::make_unique<FakeScreenObserver>();
        observer = screenObserver.get();
        dependencies.screenObserver = std::move(screenObserver);
        auto eventMonitor = std::make_unique<FakeEventMonitor>();
        monitor = eventMonitor.get();
        dependencies.eventMonitor = std::move(eventMonitor);
        // The liquid is drawn elsewhere; here only the panels' placement matters.
        dependencies.makeRenderer = [](const Clock &) { return std::unique_ptr<LiquidRenderer>(); };
        dependencies.uiTesting = uiTesting;
        auto ownedStrip = std::make_unique<FakeGardenStrip>();
        strip = ownedStrip.get();
        dependencies.gardenStrip = std::move(ownedStrip);
        // Signals are connected after construction, so anything emitted while constructing is not
        // recorded.
        auto made = std::make_unique<WindowCoordinator>(std::move(dependencies));
        connect(made.get(), &NotchStage::displayStateChanged, this,
                [this](NotchVisibilityReason reason, std::optional<NotchGeometry> geometry) {
                    displayReports.append({reason, geometry});
                });
        connect(made.get(), &NotchStage::transitionStateChanged, this,
                [this](const QString &status) { transitions.append(status); });
        return made;
    }

    Date now() const { return time->now(); }

    // A refresh that does not report visible fails the calling test here; runDue then runs
    // whatever the refresh left scheduled on the virtual clock, so panels are placed before the
    // test looks at them.
    void showStage()
    {
        QCOMPARE(coordinator->refreshDisplayState(), NotchVisibilityReason::visible);
        time->runDue();
    }

private slots:
    // Per test: one notched 1512 x 982 screen with id 7 and a 188 x 32 notch, the motion
    // preference fixed with setOverride(false), empty recordings and a default coordinator that is
    // not observing and not shown.
    void init()
    {
        time = std::make_unique<VirtualTime>();
        display = std::make_unique<FakeDisplayEnvironment>();
        display->screenList = {FakeDisplayEnvironment::notchedScreen(7, 1512, 982, 188, 32)};
        pointer = std::make_unique<FakePointer>();
        motion = std::make_unique<MotionPreference>();
        motion->setOverride(false);
        displayReports.clear();
        transitions.clear();
        coordinator = makeCoordinator();
    }

    // Destroying the coordinator here, before init replaces time and display, keeps it from
    // outliving the objects it borrows.
    void cleanup() { coordinator.reset(); }

    // Before any update or refresh: nothing observed, laid out, placed or shown, and hiding in
    // full screen is on by default.
    void initialState()
    {
        QVERIFY(coordinator->hideInFullscreen());
        QVERIFY(!coordinator->isObserving());
        QCOMPARE(coordinator->gardenSnapshot(), GardenSnapshot::empty());
        QVERIFY(coordinator->taskRowFrames().isEmpty());
        QVERIFY(!coordinator->currentGeometry());
        QVERIFY(coordinator->currentLayout().items.empty());
        QCOMPARE(coordinator->currentLayout().contentWidth, 177.0);
        QVERIFY(!coordinator->renderPanel()->isOrderedFront());
        QVERIFY(!strip->isOrderedFront());
        QVERIFY(!coordinator->transitionPanel()->isOrderedFront());
    }

    // Covers each verdict of refreshDisplayState: a notch on the only screen is visible, while no
    // screen, no notch, a second screen, mirroring, or a frontmost window covering the whole 1512
    // x 982 screen each give a hiding reason.
    void displayReasons_data()
    {
        QTest::addColumn<QList<ScreenInfo>>("screens");
        QTest::addColumn<bool>("mirrored");
        QTest::addColumn<bool>("fullScreenApp");
        QTest::addColumn<NotchVisibilityReason>("reason");
        const ScreenInfo notched = FakeDisplayEnvironment::notchedScreen(7, 1512, 982, 188, 32);
        const ScreenInfo plain = FakeDisplayEnvironment::plainScreen(8, 1920, 1080, 1512, 0);
        QTest::newRow("one notched screen") << QList<ScreenInfo>{notched} << false << false
                                            << NotchVisibilityReason::visible;
        QTest::newRow("no screen") << QList<ScreenInfo>{} << false << false << NotchVisibilityReason::unsupportedNoNotch;
        QTest::newRow("no notch, two screens") << QList<ScreenInfo>{FakeDisplayEnvironment::plainScreen(7, 1512, 982), plain}
                                               << false << false << NotchVisibilityReason::unsupportedNoNotch;
        QTest::newRow("two screens") << QList<ScreenInfo>{notched, plain} << false << false
                                     << NotchVisibilityReason::multipleDisplays;
        QTest::newRow("mirrored") << QList<ScreenInfo>{notched} << true << false << NotchVisibilityReason::mirroredDisplay;
        QTest::newRow("full-screen application") << QList<ScreenInfo>{notched} << false << true
                                                 << NotchVisibilityReason::hiddenByFullscreenPreference;
    }
    // Shows one task first, applies the row's display change, then expects exactly one report
    // whose geometry is present only when visible, with panels, the layout timer and hit panels
    // following that same verdict.
    void displayReasons()
    {
        QFETCH(QList<ScreenInfo>, screens);
        QFETCH(bool, mirrored);
        QFETCH(bool, fullScreenApp);
        QFETCH(NotchVisibilityReason, reason);
        // Shown first, so a hiding result has something to take down.
        coordinator->update({taskDueIn(1, now(), 3600)});
        showStage();
        QVERIFY(coordinator->renderPanel()->isOrderedFront());
        QCOMPARE(coordinator->hitTestCoordinator()->panelTaskIDs(), QList<QUuid>{idFor(1)});

        display->screenList = screens;
        // Recording screen 7 in the mirrors map is what turns the single notched screen into a
        // mirrored display.
        if (mirrored)
            display->mirrors.insert(7, 9);
        if (fullScreenApp) {
            display->frontmost = 4242;
            display->windows = QList<WindowInfo>{WindowInfo{4242, 0, QSizeF(1512, 982)}};
        }
        displayReports.clear();
        QCOMPARE(coordinator->refreshDisplayState(), reason);
        QCOMPARE(displayReports.size(), 1);
        QCOMPARE(displayReports[0].first, reason);

        const bool visible = reason == NotchVisibilityReason::visible;
        QCOMPARE(displayReports[0].second.has_value(), visible);
        QCOMPARE(coordinator->currentGeometry().has_value(), visible);
        QCOMPARE(coordinator->renderPanel()->isOrderedFront(), visible);
        QCOMPARE(coordinator->isLayoutTimerRunning(), visible);
        QCOMPARE(coordinator->hitTestCoordinator()->panelTaskIDs().size(), visible ? 1 : 0);
        if (visible) {
            QCOMPARE(displayReports[0].second->notchFrame, notchFrame);
            QCOMPARE(displayReports[0].second->renderFrame, renderFrame);
            QCOMPARE(displayReports[0].second->screenID, 7u);
            QCOMPARE(coordinator->renderPanel()->stageFrame(), renderFrame);
        }
        // What was laid out stays known while hidden.
        QCOMPARE(coordinator->currentHitTargets().size(), std::size_t(1));
        QCOMPARE(coordinator->currentLayout().items.size(), std::size_t(1));
    }

    // Pure calculation with no coordinator state: first item 664 + 30 - 12 = 682, second 664 +
    // 101.5 - 12 = 753.5, so the item's last value gives the drop's place and its index in the
    // layout is kept. The area spans y 932 to 957, 7 points above the notch's bottom edge 950.
    void hitTargetsSitUnderTheNotch()
    {
        const NotchGeometry geometry{7, notchFrame, renderFrame};
        NotchLayoutSnapshot layout{now(), 185, {}};
        layout.items.push_back(NotchLayoutItem{idFor(1), now(), 0, Urgency::low, 30, 30});
        layout.items.push_back(NotchLayoutItem{idFor(2), now(), 0, Urgency::high, 100, 101.5});
        const std::vector<DropletHitTarget> targets = WindowCoordinator::hitTargets(layout, geometry);
        // x: the render rectangle's left edge 664 plus the drop's place, minus half of 24;
        // y: 18 points below the notch's bottom edge 950, the area 25 high so that it
        // reaches 7 points into the notch.
        const std::vector<DropletHitTarget> expected{
            {idFor(1), 0, QRectF(682, 932, 24, 25)},
            {idFor(2), 1, QRectF(753.5, 932, 24, 25)},
        };
        QCOMPARE(targets, expected);
    }

    // While hidden, update only stores the tasks; showing lays them out, places one hit panel per
    // item at its hit target and starts a one-second timer.
    void layoutPlacesHitPanelsAndTicksEverySecond()
    {
        coordinator->update({taskDueIn(1, now(), 600), taskDueIn(2, now(), 7200)});
        QVERIFY(!coordinator->isLayoutTimerRunning()); // hidden: stored only
        QVERIFY(coordinator->currentLayout().items.empty());

        showStage();
        QCOMPARE(coordinator->currentLayout().items.size(), std::size_t(2));
        QCOMPARE(coordinator->currentLayout().generatedAt, now());
        QVERIFY(coordinator->isLayoutTimerRunning());
        for (const NotchLayoutItem &item : coordinator->currentLayout().items) {
            const DropletHitPanel *panel = coordinator->hitTestCoordinator()->panel(item.id);
            QVERIFY(panel);
            QVERIFY(panel->isOrderedFront());
            QCOMPARE(panel->stageFrame(), coordinator->currentHitTargets().at(item.id).frame);
            QCOMPARE(panel->stageFrame().y(), 932.0);
        }

        const Date shownAt = now();
        // Half a second does not yet tick, a full second moves generatedAt by 1, and three more
        // seconds bring it to shownAt plus 4.
        time->advance(0.5);
        QCOMPARE(coordinator->currentLayout().generatedAt, shownAt);
        time->advance(0.5);
        QCOMPARE(coordinator->currentLayout().generatedAt, shownAt.adding(1));
        time->advance(3);
        QCOMPARE(coordinator->currentLayout().generatedAt, shownAt.adding(4));

        // An empty task list clears the layout and hit panels and stops the timer, so five more
        // seconds leave generatedAt at shownAt plus 4; a non-empty list starts the timer again.
        coordinator->update({});
        QVERIFY(coordinator->currentLayout().items.empty());
        QVERIFY(coordinator->hitTestCoordinator()->panelTaskIDs().isEmpty());
        QVERIFY(!coordinator->isLayoutTimerRunning());
        time->advance(5);
        QCOMPARE(coordinator->currentLayout().generatedAt, shownAt.adding(4));

        coordinator->update({taskDueIn(3, now(), 600)});
        QVERIFY(coordinator->isLayoutTimerRunning());
    }

    // A tick that moves no drop leaves the hit panels as they are (here: one taken down
    // behind the coordinator's back stays down); a tick that moves one places them again.
    void tickThatMovesNoDropLeavesHitPanelsAlone()
    {
        coordinator->update({taskDueIn(1, now(), 600), taskDueIn(2, now(), 7200)});
        showStage();
        const QUuid first = coordinator->currentLayout().items.front().id;
        DropletHitPanel *panel = coordinator->hitTestCoordinator()->panel(first);
        QVERIFY(panel && panel->isOrderedFront());
        panel->orderOut();
        const Date before = coordinator->currentLayout().generatedAt;
        time->advance(1);
        QCOMPARE(coordinator->currentLayout().generatedAt, before.adding(1));
        QVERIFY(!panel->isOrderedFront());

        // Adding a third task changes the layout, which places the hit panels again and brings the
        // panel taken down earlier back to the front.
        coordinator->update({taskDueIn(1, now(), 600), taskDueIn(2, now(), 7200), taskDueIn(3, now(), 90000)});
        QVERIFY(coordinator->hitTestCoordinator()->panel(first)->isOrderedFront());
    }

    // In UI-testing mode hit targets are still computed, but no hit panels are put on screen.
    void uiTestingPlacesNoHitPanels()
    {
        coordinator = makeCoordinator(true);
        coordinator->update({taskDueIn(1, now(), 600)});
        showStage();
        QCOMPARE(coordinator->currentHitTargets().size(), std::size_t(1));
        QVERIFY(coordinator->hitTestCoordinator()->panelTaskIDs().isEmpty());
    }

    // With a row frame the origin is its centre, 100 + 150 = 250 and 200 + 20 = 220, whether shown
    // or not. An empty frame falls back to the notch while shown, or to the main screen's visible
    // frame while hidden, and to (0, 0) without a main screen.
    void dropOrigin_data()
    {
        QTest::addColumn<QRectF>("rowFrame");
        QTest::addColumn<bool>("stageShown");
        QTest::addColumn<int>("mainScreen");
        QTest::addColumn<QPointF>("origin");
        QTest::newRow("row frame") << QRectF(100, 200, 300, 40) << true << 0 << QPointF(250, 220);
        QTest::newRow("row frame, stage hidden") << QRectF(100, 200, 300, 40) << false << 0 << QPointF(250, 220);
        // Notch centre 662 + 94 = 756, 18 below its bottom edge 950.
        QTest::newRow("empty row frame, stage shown") << QRectF(100, 200, 300, 0) << true << 0 << QPointF(756, 932);
        // Visible frame (0, 0, 1512, 950): centre 756, 24 below its top 950.
        QTest::newRow("empty row frame, stage hidden") << QRectF(100, 200, 0, 40) << false << 0 << QPointF(756, 926);
        QTest::newRow("no row, no main screen") << QRectF() << false << -1 << QPointF(0, 0);
    }
    void dropOrigin()
    {
        QFETCH(QRectF, rowFrame);
        QFETCH(bool, stageShown);
        QFETCH(int, mainScreen);
        QFETCH(QPointF, origin);
        display->screenList[0].visibleFrame = QRectF(0, 0, 1512, 950);
        display->mainScreenIndex = mainScreen;
        if (stageShown)
            showStage();
        if (!rowFrame.isNull())
            coordinator->setTaskRowFrame(idFor(1), rowFrame);
        QCOMPARE(coordinator->dropOrigin(idFor(1)), origin);
        // Task 2 never gets a row frame, so it always takes the fallback that matches the row's
        // shown state and main screen.
        QCOMPARE(coordinator->dropOrigin(idFor(2)), stageShown ? QPointF(756, 932) : (mainScreen < 0 ? QPointF(0, 0) : QPointF(756, 926)));
    }

    // A second frame for the same task replaces the first, and an update without that task keeps
    // its frame, so the map only grows.
    void rowFramesAreReplacedNeverRemoved()
    {
        coordinator->setTaskRowFrame(idFor(1), QRectF(0, 0, 10, 10));
        coordinator->setTaskRowFrame(idFor(1), QRectF(20, 20, 10, 10));
        coordinator->setTaskRowFrame(idFor(2), QRectF(40, 40, 10, 10));
        coordinator->update({});
        QCOMPARE(coordinator->taskRowFrames().size(), 2);
        QCOMPARE(coordinator->taskRowFrames().value(idFor(1)), QRectF(20, 20, 10, 10));
    }

    // The result is x across the screen containing the point, clamped to 0 through 1: 378 / 1512 =
    // 0.25 and (2262 - 1512) / 1000 = 0.75. A point on x = 1512 counts for the right screen; a
    // point outside every screen uses the main screen, so -50 clamps to 0 and 2262 / 1512 clamps
    // to 1. No screens give 0.5.
    void normalizedImpactX_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<bool>("noScreens");
        QTest::addColumn<double>("expected");
        // Screens: the main one (0, 0, 1512, 982) and one to its right (1512, 0, 1000, 800).
        QTest::newRow("middle of the main screen") << QPointF(378, 500) << false << 0.25;
        QTest::newRow("left of every screen: main screen, clamped") << QPointF(-50, 500) << false << 0.0;
        QTest::newRow("on the border: the right screen") << QPointF(1512, 100) << false << 0.0;
        QTest::newRow("inside the right screen") << QPointF(2262, 100) << false << 0.75;
        QTest::newRow("above the right screen: main screen, clamped") << QPointF(2262, 900) << false << 1.0;
        QTest::newRow("no screen") << QPointF(100, 100) << true << 0.5;
    }
    void normalizedImpactX()
    {
        QFETCH(QPointF, point);
        QFETCH(bool, noScreens);
        QFETCH(double, expected);
        display->screenList.append(FakeDisplayEnvironment::plainScreen(8, 1000, 800, 1512, 0));
        if (noScreens)
            display->screenList.clear();
        QCOMPARE(coordinator->normalizedImpactX(point), expected);
    }

    // A zero-width screen would divide by zero, so the coordinator answers with the middle, 0.5.
    void zeroWidthScreenGivesTheMiddle()
    {
        display->screenList = {FakeDisplayEnvironment::plainScreen(7, 0, 982)};
        QCOMPARE(coordinator->normalizedImpactX(QPointF(0, 10)), 0.5);
    }

    // Repeated calls to startObserving or installEventMonitors start each fake once, and one
    // display change yields a single report, showing that only one connection exists.
    void observingAndMonitorsInstallOnce()
    {
        coordinator->startObserving();
        coordinator->startObserving();
        QVERIFY(coordinator->isObserving());
        QCOMPARE(observer->startCount, 1);
        observer->sendDisplayChanged();
        QCOMPARE(displayReports.size(), 1); // one connection, one evaluation

        coordinator->installEventMonitors();
        coordinator->installEventMonitors();
        QCOMPARE(monitor->installCount, 1);
    }

    // Without observing, changing the preference only stores it; once observing, each change
    // re-evaluates and reports at once.
    void hideInFullscreenReevaluatesOnlyWhileObserving()
    {
        display->frontmost = 4242;
        display->windows = QList<WindowInfo>{WindowInfo{4242, 0, QSizeF(1512, 982)}};
        coordinator->setHideInFullscreen(false);
        QVERIFY(displayReports.isEmpty());
        QVERIFY(!coordinator->hideInFullscreen());

        coordinator->startObserving();
        coordinator->setHideInFullscreen(true);
        QCOMPARE(displayReports.size(), 1);
        QCOMPARE(displayReports.last().first, NotchVisibilityReason::hiddenByFullscreenPreference);
        coordinator->setHideInFullscreen(false);
        QCOMPARE(displayReports.last().first, NotchVisibilityReason::visible);
    }

    // A display change while shown posts the transition status message, reports the new verdict
    // once and takes down the render panel, hit panels and layout timer.
    void displayChangeCancelsAndReevaluates()
    {
        coordinator->startObserving();
        coordinator->update({taskDueIn(1, now(), 600)});
        showStage();
        display->screenList.append(FakeDisplayEnvironment::plainScreen(8, 1000, 800, 1512, 0));
        displayReports.clear();
        observer->sendDisplayChanged();
        QCOMPARE(transitions, QStringList{QStringLiteral("屏幕配置变化，跨窗口动画已安全取消。")});
        QCOMPARE(displayReports.size(), 1);
        QCOMPARE(displayReports[0].first, NotchVisibilityReason::multipleDisplays);
        QVERIFY(!coordinator->renderPanel()->isOrderedFront());
        QVERIFY(coordinator->hitTestCoordinator()->panelTaskIDs().isEmpty());
        QVERIFY(!coordinator->isLayoutTimerRunning());
    }

    // An active-window change that leaves the verdict visible emits nothing; a full-screen front
    // window changes the verdict and reports once with one transition message, and repeating that
    // same change reports nothing more.
    void activeWindowChangeActsOnlyOnANewVerdict()
    {
        coordinator->startObserving();
        showStage();
        displayReports.clear();
        observer->sendActiveWindowChanged();
        QVERIFY(displayReports.isEmpty());
        QVERIFY(transitions.isEmpty());

        display->frontmost = 4242;
        display->windows = QList<WindowInfo>{WindowInfo{4242, 0, QSizeF(1512, 982)}};
        observer->sendActiveWindowChanged();
        QCOMPARE(displayReports.size(), 1);
        QCOMPARE(displayReports[0].first, NotchVisibilityReason::hiddenByFullscreenPreference);
        QCOMPARE(transitions.size(), 1);

        observer->sendActiveWindowChanged();
        QCOMPARE(displayReports.size(), 1);
    }

    // Sleep takes everything down without a display report and keeps the geometry, so a later
    // update can lay out and place hit panels again before the screens wake.
    void screensSleepTakesTheStageDown()
    {
        coordinator->startObserving();
        coordinator->setGardenSnapshot(gardenWithGrass());
        coordinator->update({taskDueIn(1, now(), 600)});
        showStage();
        QVERIFY(strip->isOrderedFront());
        displayReports.clear();

        observer->sendScreensSlept();
        QCOMPARE(transitions, QStringList{QStringLiteral("屏幕休眠，跨窗口动画已安全取消。")});
        QVERIFY(displayReports.isEmpty());
        QVERIFY(coordinator->currentGeometry()); // kept for the wake
        QVERIFY(!coordinator->isLayoutTimerRunning());
        QVERIFY(!coordinator->renderPanel()->isOrderedFront());
        QVERIFY(!strip->isOrderedFront());
        QVERIFY(coordinator->hitTestCoordinator()->panelTaskIDs().isEmpty());

        // A new task list meanwhile lays out again, since the geometry is still known.
        coordinator->update({taskDueIn(1, now(), 600)});
        QVERIFY(coordinator->isLayoutTimerRunning());
        QCOMPARE(coordinator->hitTestCoordinator()->panelTaskIDs(), QList<QUuid>{idFor(1)});
    }

    // The strip is shown only with grass on a single notched screen; a bare garden, a second
    // screen or a screen without a notch keeps it down.
    void gardenStrip_data()
    {
        QTest::addColumn<bool>("grass");
        QTest::addColumn<int>("screens");
        QTest::addColumn<bool>("shown");
        QTest::newRow("grass, one screen") << true << 1 << true;
        QTest::newRow("bare garden") << false << 1 << false;
        QTest::newRow("grass, two screens") << true << 2 << false;
        QTest::newRow("grass, no notch") << true << 0 << false;
    }
    void gardenStrip()
    {
        QFETCH(bool, grass);
        QFETCH(int, screens);
        QFETCH(bool, shown);
        if (screens == 2)
            display->screenList.append(FakeDisplayEnvironment::plainScreen(8, 1000, 800, 1512, 0));
        if (screens == 0)
            display->screenList = {FakeDisplayEnvironment::plainScreen(7, 1512, 982)};
        // The display verdict must be refreshed first, since refreshGardenPanel decides from it as
        // well as from the snapshot.
        coordinator->refreshDisplayState();
        const GardenSnapshot snapshot = grass ? gardenWithGrass() : GardenSnapshot::empty();
        coordinator->setGardenSnapshot(snapshot);
        coordinator->refreshGardenPanel();
        QCOMPARE(strip->isOrderedFront(), shown);
        if (shown) {
            // Along the bottom edge of the notched screen, drawn without growth.
            QCOMPARE(strip->screenFrame(), QRectF(0, 0, 1512, 982));
            QCOMPARE(strip->snapshot(), snapshot);
            QVERIFY(!strip->isGrowing());
        }
    }

    // Removing the hovered task through update clears the hover before the render panel gets its
    // task list, so only task 2 is left to draw.
    void hoveredTaskGoneIsClearedBeforeDrawing()
    {
        coordinator->update({taskDueIn(1, now(), 600), taskDueIn(2, now(), 900)});
        showStage();
        coordinator->hoverCard().handleDropletHover(idFor(1), true);
        QCOMPARE(coordinator->hoveredTaskID(), std::optional<QUuid>(idFor(1)));
        coordinator->update({taskDueIn(2, now(), 900)});
        QVERIFY(!coordinator->hoveredTaskID());
        QCOMPARE(coordinator->renderPanel()->visibleTaskIDs(), std::vector<QUuid>{idFor(2)});
    }
};

// QTEST_MAIN builds the application object and runs every private slot above.
QTEST_MAIN(TestWindowCoordinator)
#include "tst_windowcoordinator.moc"
