#include "shell/notchstageassembly.h"

#include "base/virtualtime.h"
#include "gardenstrip/gardencanvasview.h"
#include "gardenstrip/gardenoverlaypanel.h"
#include "notch/drawnnotch.h"
#include "notch/liquidrenderer.h"
#include "notch/notchfakes.h"
#include "notch/notchrenderpanel.h"
#include "platform/motionpreference.h"
#include "platform/virtualnotchpanel.h"
#include "platform/x11connection.h"
#include "shell/gardenoverlaystrip.h"
#include "support/fakedisplayenvironment.h"

#include <QTest>

#include <cstdlib>
#include <memory>

using namespace quenmoss;
using namespace quenmoss::testing;

namespace {

// The notch of a 1512 x 982 point screen with the default 188 x 32 notch, in stage
// coordinates (y up): centred, its top on the screen's top edge.
const QRectF notchFrame(662, 950, 188, 32);

// The root window's children, bottom to top.
QList<xcb_window_t> stackingOrder()
{
    xcb_connection_t *c = x11::connection();
    xcb_flush(c);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    QTest::qWait(50);
    QList<xcb_window_t> children;
    auto *tree = xcb_query_tree_reply(c, xcb_query_tree(c, x11::rootWindow()), nullptr);
    if (!tree)
        return children;
    const xcb_window_t *data = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
        children.append(data[i]);
    std::free(tree);
    return children;
}

} // namespace

// The program's notch stage as the shell assembles it: the drawn notch over the notch
// frame whenever drops are shown, stacked in front of them however the drops' panel comes
// back, and the garden overlay strip along the screen's bottom edge.
class TestNotchStageAssembly : public QObject {
    Q_OBJECT

    std::unique_ptr<VirtualTime> time;
    std::unique_ptr<FakeDisplayEnvironment> display;
    std::unique_ptr<FakePointer> pointer;
    std::unique_ptr<MotionPreference> motion;
    FakeScreenObserver *observer = nullptr;
    std::unique_ptr<WindowCoordinator> stage;
    QList<NotchVisibilityReason> reports;

    // Where the notch is in the stacking, relative to the drops' and the garden's panels;
    // empty when it is in front of both of those that are shown.
    VirtualNotchPanel &notchPanel() const { return stage->findChild<DrawnNotch *>()->panel(); }
    GardenOverlayPanel *gardenPanel() const
    {
        return &dynamic_cast<GardenOverlayStrip &>(stage->gardenStrip()).panel();
    }

    QString stackingFault()
    {
        const QList<xcb_window_t> order = stackingOrder();
        const qsizetype notch = order.indexOf(xcb_window_t(notchPanel().nativeWindowId()));
        if (notch < 0)
            return QStringLiteral("the notch has no window");
        const std::pair<const char *, Panel *> others[] = {
            {"drops", stage->renderPanel()},
            {"garden strip", gardenPanel()},
        };
        for (const auto &[name, panel] : others) {
            if (!panel->isVisible())
                continue;
            if (order.indexOf(xcb_window_t(panel->nativeWindowId())) > notch)
                return QStringLiteral("the %1 panel is in front of the notch").arg(QLatin1String(name));
        }
        return {};
    }

private slots:
    void init()
    {
        time = std::make_unique<VirtualTime>();
        display = std::make_unique<FakeDisplayEnvironment>();
        display->screenList = {FakeDisplayEnvironment::notchedScreen(7, 1512, 982, 188, 32)};
        pointer = std::make_unique<FakePointer>();
        motion = std::make_unique<MotionPreference>();
        motion->setOverride(false);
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
        dependencies.makeRenderer = [](const Clock &) { return std::unique_ptr<LiquidRenderer>(); };
        stage = assembleNotchStage(std::move(dependencies));
        reports.clear();
        connect(stage.get(), &NotchStage::displayStateChanged, this,
                [this](NotchVisibilityReason reason, std::optional<NotchGeometry>) {
                    // The notch is placed before anyone else hears of the evaluation.
                    reports.append(reason);
                    QCOMPARE(notchPanel().isOrderedFront(), reason == NotchVisibilityReason::visible);
                });
        stage->startObserving();
    }

    void cleanup() { stage.reset(); }

    void notchFollowsTheStage()
    {
        QCOMPARE(stage->refreshDisplayState(), NotchVisibilityReason::visible);
        // The environment still hears of every evaluation.
        QCOMPARE(reports, QList<NotchVisibilityReason>{NotchVisibilityReason::visible});
        QVERIFY(notchPanel().isOrderedFront());
        QCOMPARE(notchPanel().stageFrame(), notchFrame);

        display->screenList = {FakeDisplayEnvironment::plainScreen(7, 1512, 982)};
        QCOMPARE(stage->refreshDisplayState(), NotchVisibilityReason::unsupportedNoNotch);
        QVERIFY(!notchPanel().isOrderedFront());
        QVERIFY(!notchPanel().isVisible());

        display->screenList = {FakeDisplayEnvironment::notchedScreen(7, 1512, 982, 220, 40)};
        QCOMPARE(stage->refreshDisplayState(), NotchVisibilityReason::visible);
        QVERIFY(notchPanel().isVisible());
        QCOMPARE(notchPanel().stageFrame(), QRectF(646, 942, 220, 40));
    }

    // Every way the drops' panel is shown again leaves the notch in front of it.
    void notchStaysInFrontOfTheDrops_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("shown") << "";
        QTest::newRow("evaluated again") << "refresh";
        QTest::newRow("display changed") << "displayChanged";
        QTest::newRow("screens slept and woke") << "sleep";
        QTest::newRow("notch went and came back") << "noNotch";
        QTest::newRow("garden strip shown") << "garden";
    }
    void notchStaysInFrontOfTheDrops()
    {
        QFETCH(QString, step);
        QCOMPARE(stage->refreshDisplayState(), NotchVisibilityReason::visible);
        time->runDue();
        if (step == "refresh") {
            stage->refreshDisplayState();
        } else if (step == "displayChanged") {
            observer->sendDisplayChanged();
        } else if (step == "sleep") {
            observer->sendScreensSlept();
            QVERIFY(!stage->renderPanel()->isVisible());
            stage->refreshDisplayState();
        } else if (step == "noNotch") {
            display->screenList = {FakeDisplayEnvironment::plainScreen(7, 1512, 982)};
            stage->refreshDisplayState();
            display->screenList = {FakeDisplayEnvironment::notchedScreen(7, 1512, 982, 188, 32)};
            stage->refreshDisplayState();
        } else if (step == "garden") {
            GardenSnapshot garden = GardenSnapshot::empty();
            garden.cells[3].density = 2;
            stage->setGardenSnapshot(garden);
            stage->refreshGardenPanel();
            QVERIFY(gardenPanel()->isVisible());
        }
        time->runDue();
        QVERIFY(stage->renderPanel()->isVisible());
        QVERIFY(notchPanel().isVisible());
        const QString fault = stackingFault();
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // The strip the stage shows: the whole bottom edge of the screen, 64 points high,
    // following the pointer while shown; hiding stops that.
    void gardenStripAlongTheBottomEdge()
    {
        QCOMPARE(stage->refreshDisplayState(), NotchVisibilityReason::visible);
        GardenSnapshot garden = GardenSnapshot::empty();
        garden.cells[3].density = 2;
        stage->setGardenSnapshot(garden);
        stage->refreshGardenPanel();
        QVERIFY(gardenPanel()->isOrderedFront());
        QVERIFY(gardenPanel()->isTrackingPointer());
        QCOMPARE(gardenPanel()->stageFrame(), QRectF(0, 0, 1512, 64));
        QCOMPARE(gardenPanel()->gardenView()->snapshot(), garden);

        display->screenList = {FakeDisplayEnvironment::plainScreen(7, 1512, 982)};
        stage->refreshDisplayState();
        QVERIFY(!gardenPanel()->isOrderedFront());
        QVERIFY(!gardenPanel()->isTrackingPointer());
    }
};

QTEST_MAIN(TestNotchStageAssembly)
#include "tst_notchstageassembly.moc"
