/*
 * Drives WindowCoordinator through its expiration and completion animations with fake display,
 * pointer, screen observer and garden strip, using a VirtualTime that acts as both clock and
 * scheduler. Each test shows tasks on a notched 1512 by 982 screen and requests an animation. It
 * then steps time with runDue and advance, and checks the panels, the garden strip and the status
 * strings emitted through transitionStateChanged. The renderer factory returns null, so no GL
 * rendering runs. Durations are counted in the fall panel's frame period, and fullFall spans one
 * whole completion.
 */
#include "notchfakes.h"

#include "base/virtualtime.h"
#include "notch/completionfallanimationview.h"
#include "notch/completionfalloverlaypanel.h"
#include "notch/expirationoverlaypanel.h"
#include "notch/liquidrenderer.h"
#include "notch/windowcoordinator.h"
#include "platform/motionpreference.h"
#include "support/fakedisplayenvironment.h"

#include <QTest>

using namespace quenmoss;
using namespace quenmoss::testing;

namespace {

// The last twelve digits are n, zero-padded, so the same n names the same task across tasks,
// expirations and garden events.
QUuid idFor(int n) { return QUuid::fromString(QStringLiteral("A11C0000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))); }

// The task was created an hour before now, its visual start is its creation, and it is due the
// given number of seconds after now.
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

// A garden whose first `watered` of 128 cells have grass.
GardenSnapshot gardenWith(int watered)
{
    GardenSnapshot snapshot = GardenSnapshot::empty();
    for (int i = 0; i < watered; ++i)
        snapshot.cells[std::size_t(i)].density = 3;
    return snapshot;
}

PendingGardenEvent eventFor(int n, double impact)
{
    PendingGardenEvent event;
    event.taskID = idFor(n);
    // Impact is the fraction of the screen width where the drop falls: 0.2 on a 1512-wide screen
    // puts it at 302.4.
    event.impactNormalizedX = impact;
    event.randomSeed = 7000 + uint64_t(n);
    return event;
}

// The result always changes cells 0 and 1, which the growing-cell checks expect; landings gives
// the splash count that the finish status reports.
GardenCommitResult resultWith(int watered, int landings, bool flower)
{
    GardenCommitResult result;
    result.snapshot = gardenWith(watered);
    result.landingPositions = std::vector<double>(std::size_t(landings), 0.5);
    result.changedCellIndices = {0, 1};
    if (flower) {
        FlowerSpecimen specimen;
        specimen.id = QUuid::fromString(QStringLiteral("F10E0000-0000-4000-8000-000000000001"));
        result.newFlower = specimen;
    }
    return result;
}

// Taking the period from the panel keeps these durations in step with its animation.
constexpr double frame = CompletionFallOverlayPanel::framePeriod;
// 41 fall frames, the 80 ms squash and 31 splash frames.
constexpr double fullFall = 72 * frame + 0.08;

} // namespace

class TestNotchAnimations : public QObject {
    Q_OBJECT

    std::unique_ptr<VirtualTime> time;
    std::unique_ptr<FakeDisplayEnvironment> display;
    std::unique_ptr<FakePointer> pointer;
    std::unique_ptr<MotionPreference> motion;
    // These are raw pointers into objects the coordinator owns once init moves them in; they are
    // valid only until cleanup.
    FakeScreenObserver *observer = nullptr;
    FakeGardenStrip *gardenStrip = nullptr;
    std::unique_ptr<WindowCoordinator> coordinator;
    // Every status string from transitionStateChanged is kept here in order, cleared for each
    // test.
    QStringList transitions;

    Date now() const { return time->now(); }

    // Task n is due 600 * n seconds ahead; the stage must turn visible, and runDue flushes
    // whatever update scheduled.
    void showTasks(int count)
    {
        std::vector<TaskRecord> tasks;
        for (int n = 1; n <= count; ++n)
            tasks.push_back(taskDueIn(n, now(), 600.0 * n));
        coordinator->update(tasks);
        QCOMPARE(coordinator->refreshDisplayState(), NotchVisibilityReason::visible);
        time->runDue();
    }

    // Once a second screen exists, the tests below expect the stage to hide and cross-window
    // animations to be skipped.
    void addSecondScreen() { display->screenList.append(FakeDisplayEnvironment::plainScreen(8, 1000, 800, 1512, 0)); }

private slots:
    void init()
    {
        time = std::make_unique<VirtualTime>();
        display = std::make_unique<FakeDisplayEnvironment>();
        display->screenList = {FakeDisplayEnvironment::notchedScreen(7, 1512, 982, 188, 32)};
        display->screenList[0].scale = 2;
        pointer = std::make_unique<FakePointer>();
        motion = std::make_unique<MotionPreference>();
        // Reduced motion starts off; only reducedMotionShowsTheGardenAtOnce turns it on.
        motion->setOverride(false);
        transitions.clear();

        WindowCoordinatorDependencies dependencies;
        dependencies.display = display.get();
        dependencies.clock = time.get();
        dependencies.scheduler = time.get();
        dependencies.motion = motion.get();
        dependencies.pointer = pointer.get();
        auto screenObserver = std::make_unique<FakeScreenObserver>();
        observer = screenObserver.get();
        dependencies.screenObserver = std::move(screenObserver);
        dependencies.eventMonitor = std::make_unique<FakeEventMonitor>();
        // A null renderer keeps these tests free of OpenGL.
        dependencies.makeRenderer = [](const Clock &) { return std::unique_ptr<LiquidRenderer>(); };
        dependencies.uiTesting = true; // hit targets without hit panels
        auto strip = std::make_unique<FakeGardenStrip>();
        gardenStrip = strip.get();
        dependencies.gardenStrip = std::move(strip);
        coordinator = std::make_unique<WindowCoordinator>(std::move(dependencies));
        connect(coordinator.get(), &NotchStage::transitionStateChanged, this,
                [this](const QString &status) { transitions.append(status); });
        coordinator->startObserving();
    }

    // Destroys the coordinator first, so it never outlives the time, display and motion objects
    // that the next init replaces.
    void cleanup() { coordinator.reset(); }

    void sevenExpirationsPlayFive()
    {
        showTasks(7);
        std::vector<ExpirationSnapshot> expirations;
        // The order given, not the deadline, decides which five play: 7, 2, 5, 1, 6.
        for (const int n : {7, 2, 5, 1, 6, 3, 4})
            expirations.push_back(ExpirationSnapshot{idFor(n), now(), now()});
        expirations.insert(expirations.begin() + 1, ExpirationSnapshot{idFor(99), now(), now()}); // no drop
        // Of eight expirations, the unknown one is skipped and the remaining seven are capped at
        // five.
        coordinator->playExpirationAnimation(expirations);
        QCOMPARE(transitions, QStringList{QStringLiteral("在线到期：正在播放 5 个水滴坠落")});

        ExpirationOverlayPanel *panel = coordinator->expirationPanel();
        QVERIFY(panel->isOrderedFront());
        // The window covers the first drop's path on the screen.
        time->runDue();
        const QPointF first = coordinator->currentHitTargets().at(idFor(7)).frame.center();
        QVERIFY(QRectF(0, 0, 1512, 982).contains(panel->stageFrame()));
        QVERIFY(panel->stageFrame().left() < first.x() && panel->stageFrame().right() > first.x());
        // The panel is a narrow column no wider than 30 points.
        QVERIFY(panel->stageFrame().width() <= 30);
        std::vector<QPointF> expected;
        // Start points are derived from each played drop's hit-target centre, in play order.
        for (const int n : {7, 2, 5, 1, 6})
            expected.push_back(ExpirationOverlayPanel::startPoint(
                coordinator->currentHitTargets().at(idFor(n)).frame.center(), QRectF(0, 0, 1512, 982), 2));
        QCOMPARE(panel->startPoints(), expected);
        // Hit areas are 25 high from y 932: centres at y 944.5.
        QCOMPARE(panel->startPoints().front().y(), 944.5);
    }

    void expirationsNeedOneScreenAndADrop()
    {
        // Id 9 was never shown, so there is no drop to animate.
        showTasks(2);
        coordinator->playExpirationAnimation({ExpirationSnapshot{idFor(9), now(), now()}});
        QVERIFY(!coordinator->expirationPanel()->isOrderedFront());
        // With two screens, even a shown task's expiration is refused.
        addSecondScreen();
        coordinator->playExpirationAnimation({ExpirationSnapshot{idFor(1), now(), now()}});
        QVERIFY(!coordinator->expirationPanel()->isOrderedFront());
        QVERIFY(transitions.isEmpty());
    }

    void expirationAfterTheStageHidUsesTheLastLayout()
    {
        showTasks(2);
        // A frontmost window covering the whole screen hides the stage under the fullscreen
        // preference.
        display->frontmost = 4242;
        display->windows = QList<WindowInfo>{WindowInfo{4242, 0, QSizeF(1512, 982)}};
        QCOMPARE(coordinator->refreshDisplayState(), NotchVisibilityReason::hiddenByFullscreenPreference);
        // The expiration still plays, from the layout captured while the stage was visible.
        coordinator->playExpirationAnimation({ExpirationSnapshot{idFor(2), now(), now()}});
        QVERIFY(coordinator->expirationPanel()->isOrderedFront());
        QCOMPARE(transitions.last(), QStringLiteral("在线到期：正在播放 1 个水滴坠落"));
    }

    void completionsPlayOneAtATime()
    {
        showTasks(2);
        // The first event starts playing and the second waits in the queue.
        coordinator->enqueueCompletionGardenAnimation(eventFor(1, 0.2), resultWith(58, 3, true), QPointF(700, 944.5));
        coordinator->enqueueCompletionGardenAnimation(eventFor(2, 0.7), resultWith(60, 2, false), QPointF(760, 944.5));
        QCOMPARE(coordinator->gardenSnapshot(), gardenWith(60)); // the newest at once
        QCOMPARE(transitions, QStringList{QStringLiteral("正在播放：完成水滴 → 屏幕底边花园")});
        QVERIFY(coordinator->isPlayingCompletionAnimation());
        QCOMPARE(coordinator->queuedCompletionCount(), std::size_t(1));
        CompletionFallOverlayPanel *fall = coordinator->completionFallPanel();
        time->runDue();
        // The droplet starts at impact * screen width, 0.2 * 1512 = 302.4, at the start point's y.
        QCOMPARE(fall->animationView()->frame().dropletPoint, QPointF(0.2 * 1512, 944.5));

        // Just before 72 frames plus 80 ms the first fall is unfinished; 2 ms later it has
        // finished, and the second starts in the same step.
        time->advance(fullFall - 0.001);
        QCOMPARE(transitions.size(), 1);
        time->advance(0.002);
        // 58 of 128 cells: 45.3 %, shown as 45.
        QCOMPARE(transitions, (QStringList{QStringLiteral("正在播放：完成水滴 → 屏幕底边花园"),
                                           QStringLiteral("完成：水花落点 3 个，花园覆盖 45%，开出一朵新花"),
                                           QStringLiteral("正在播放：完成水滴 → 屏幕底边花园")}));
        // The first item's garden grows while the second drop falls.
        FakeGardenStrip *strip = gardenStrip;
        QVERIFY(strip->isOrderedFront());
        QCOMPARE(strip->snapshot(), gardenWith(58));
        QVERIFY(strip->isGrowing());
        QCOMPARE(strip->growingCellIndices(), (std::set<int64_t>{0, 1}));
        QVERIFY(fall->isOrderedFront());
        time->runDue();
        // The second drop starts at 0.7 * 1512 = 1058.4.
        QCOMPARE(fall->animationView()->frame().dropletPoint.x(), 0.7 * 1512);

        time->advance(fullFall);
        // 60 of 128 cells is 46.9 %, shown as 46.
        QCOMPARE(transitions.last(), QStringLiteral("完成：水花落点 2 个，花园覆盖 46%"));
        QCOMPARE(transitions.size(), 4);
        // After the last finish nothing plays and the fall panel is taken down.
        QVERIFY(!coordinator->isPlayingCompletionAnimation());
        QVERIFY(!fall->isOrderedFront());
    }

    void bareGardenHidesTheStripAfterTheFall()
    {
        showTasks(1);
        // Zero watered cells leave nothing to show, so the strip is hidden once the fall ends.
        coordinator->enqueueCompletionGardenAnimation(eventFor(1, 0.5), resultWith(0, 1, false), QPointF(700, 944.5));
        time->runDue();
        time->advance(fullFall);
        QCOMPARE(transitions.last(), QStringLiteral("完成：水花落点 1 个，花园覆盖 0%"));
        QVERIFY(!gardenStrip->isOrderedFront());
    }

    void reducedMotionShowsTheGardenAtOnce()
    {
        motion->setOverride(true);
        showTasks(1);
        coordinator->enqueueCompletionGardenAnimation(eventFor(1, 0.5), resultWith(20, 1, true), QPointF(700, 944.5));
        time->runDue();
        // Under reduced motion, eleven frames already bring both the start and the finish status,
        // and the garden appears whole, without growth.
        time->advance(11 * frame);
        QCOMPARE(transitions.size(), 2);
        QVERIFY(gardenStrip->isOrderedFront());
        QVERIFY(!gardenStrip->isGrowing());
    }

    // Clearing all data while a fall plays: no fall's end may bring the garden of before
    // the clear back; a completion made after the clear still grows its own garden.
    void gardenReplacedDuringAFall_data()
    {
        QTest::addColumn<bool>("secondBeforeClear");
        QTest::addColumn<bool>("secondAfterClear");
        QTest::addColumn<QStringList>("finishes");
        QTest::addColumn<int>("finalWatered"); // -1: the strip ends hidden
        QTest::newRow("one fall") << false << false << QStringList{"完成：水花落点 3 个，花园覆盖 0%"} << -1;
        QTest::newRow("a second fall waiting")
            << true << false << QStringList{"完成：水花落点 3 个，花园覆盖 0%", "完成：水花落点 2 个，花园覆盖 0%"} << -1;
        // 2 of 128 cells: 1.6 %, shown as 1.
        QTest::newRow("completed again after the clear")
            << false << true << QStringList{"完成：水花落点 3 个，花园覆盖 0%", "完成：水花落点 2 个，花园覆盖 1%"} << 2;
    }
    void gardenReplacedDuringAFall()
    {
        QFETCH(bool, secondBeforeClear);
        QFETCH(bool, secondAfterClear);
        QFETCH(QStringList, finishes);
        QFETCH(int, finalWatered);
        showTasks(2);
        coordinator->enqueueCompletionGardenAnimation(eventFor(1, 0.2), resultWith(58, 3, true), QPointF(700, 944.5));
        if (secondBeforeClear)
            coordinator->enqueueCompletionGardenAnimation(eventFor(2, 0.7), resultWith(60, 2, false), QPointF(760, 944.5));
        time->runDue();
        // Twenty frames put the clear in the middle of the first fall.
        time->advance(20 * frame);

        // What clearing all data hands the coordinator.
        coordinator->setGardenSnapshot(GardenSnapshot::empty());
        coordinator->refreshGardenPanel();
        FakeGardenStrip *strip = gardenStrip;
        // Clearing to an empty garden hides the strip at once.
        QVERIFY(!strip->isOrderedFront());
        if (secondAfterClear)
            coordinator->enqueueCompletionGardenAnimation(eventFor(2, 0.7), resultWith(2, 2, false), QPointF(760, 944.5));

        // The first fall finishes against the cleared garden: its status reports 0 %, and the
        // strip stays hidden and empty instead of showing 58 cells.
        time->advance(fullFall);
        QCOMPARE(transitions.filter(QStringLiteral("完成：")).first(), finishes.first());
        QVERIFY(!strip->isOrderedFront());
        QCOMPARE(strip->snapshot(), GardenSnapshot::empty());

        // runDue starts whatever fall is queued next; with neither flag set nothing follows, and
        // only the first finish is recorded.
        time->runDue();
        time->advance(fullFall);
        QCOMPARE(transitions.filter(QStringLiteral("完成：")), finishes);
        QVERIFY(!coordinator->isPlayingCompletionAnimation());
        // Only a completion made after the clear brings the strip back, with its own 2 cells
        // growing.
        QCOMPARE(strip->isOrderedFront(), finalWatered >= 0);
        QCOMPARE(strip->snapshot(), finalWatered >= 0 ? gardenWith(finalWatered) : GardenSnapshot::empty());
        if (finalWatered >= 0)
            QCOMPARE(strip->growingCellIndices(), (std::set<int64_t>{0, 1}));
    }

    void startOffEveryScreenFallsOnTheMainScreen()
    {
        showTasks(1);
        // The point (-500, 300) lies on no screen.
        coordinator->enqueueCompletionGardenAnimation(eventFor(1, 0.5), resultWith(20, 1, false), QPointF(-500, 300));
        QVERIFY(coordinator->completionFallPanel()->isOrderedFront());
        // Over the main screen, at half its width.
        const QRectF fall = coordinator->completionFallPanel()->stageFrame();
        QVERIFY(QRectF(0, 0, 1512, 982).contains(fall));
        // 756 is half of 1512.
        QVERIFY(fall.left() < 756 && fall.right() > 756);
    }

    void hiddenStageConsumesWithoutAnimation()
    {
        showTasks(1);
        // Two screens hide the stage before either completion arrives.
        addSecondScreen();
        coordinator->refreshDisplayState();
        coordinator->enqueueCompletionGardenAnimation(eventFor(1, 0.5), resultWith(20, 1, false), QPointF(700, 944.5));
        coordinator->enqueueCompletionGardenAnimation(eventFor(2, 0.5), resultWith(22, 1, false), QPointF(700, 944.5));
        QVERIFY(transitions.isEmpty());
        QVERIFY(!coordinator->completionFallPanel()->isOrderedFront());
        QVERIFY(!gardenStrip->isOrderedFront()); // not touched
        // Both events are consumed at once, and none is kept for later.
        QCOMPARE(coordinator->queuedCompletionCount(), std::size_t(0));

        display->screenList.removeLast();
        // Back on one screen, the strip shows the newest result, 22 cells, without having
        // animated.
        coordinator->refreshDisplayState();
        QVERIFY(gardenStrip->isOrderedFront());
        QCOMPARE(gardenStrip->snapshot(), gardenWith(22));
    }

    void displayChangeInTheMiddleOfAFall()
    {
        showTasks(1);
        coordinator->enqueueCompletionGardenAnimation(eventFor(1, 0.5), resultWith(20, 1, false), QPointF(700, 944.5));
        // Two completions and an expiration are all live when the display changes.
        coordinator->enqueueCompletionGardenAnimation(eventFor(2, 0.5), resultWith(24, 1, true), QPointF(700, 944.5));
        coordinator->playExpirationAnimation({ExpirationSnapshot{idFor(1), now(), now()}});
        time->runDue();
        time->advance(20 * frame);

        observer->sendDisplayChanged();
        QVERIFY(!coordinator->completionFallPanel()->isOrderedFront());
        QVERIFY(!coordinator->expirationPanel()->isOrderedFront());
        QCOMPARE(coordinator->queuedCompletionCount(), std::size_t(0));
        QVERIFY(!coordinator->isPlayingCompletionAnimation());
        QCOMPARE(transitions.last(), QStringLiteral("屏幕配置变化，跨窗口动画已安全取消。"));
        // The newest garden, without growth.
        QCOMPARE(gardenStrip->snapshot(), gardenWith(24));
        QVERIFY(!gardenStrip->isGrowing());

        const int statuses = int(transitions.size());
        // Advancing five seconds must add no status from timers of the cancelled animations.
        time->advance(5);
        QCOMPARE(transitions.size(), statuses); // no "完成：" from the cancelled fall
    }

    void screensSleepCancelsAnimations()
    {
        showTasks(1);
        coordinator->enqueueCompletionGardenAnimation(eventFor(1, 0.5), resultWith(20, 1, false), QPointF(700, 944.5));
        time->runDue();
        // Unlike a display change, sleep hides the garden strip as well.
        observer->sendScreensSlept();
        QVERIFY(!coordinator->completionFallPanel()->isOrderedFront());
        QVERIFY(!coordinator->isPlayingCompletionAnimation());
        QVERIFY(!gardenStrip->isOrderedFront());
        QCOMPARE(transitions.last(), QStringLiteral("屏幕休眠，跨窗口动画已安全取消。"));
        // Later time adds no status, so the cancelled fall never reports a finish.
        time->advance(5);
        QCOMPARE(transitions.last(), QStringLiteral("屏幕休眠，跨窗口动画已安全取消。"));
    }
};

QTEST_MAIN(TestNotchAnimations)
#include "tst_notchanimations.moc"
