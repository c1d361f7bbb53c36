/*
 * Tests the notch render panel against a virtual clock. Each test gets a fresh panel built from a
 * LiquidRenderer on that clock, shows it at one fixed NotchGeometry, and feeds it layout
 * snapshots. The tests then check frame sizes, the cross-fade's timing and the X11 window shape.
 * Posted renders and animation steps run only when a test calls runDue or advance, so a test can
 * check the panel's state on both sides of them. Shape tests skip while a compositing manager
 * runs, and one test starts a compositor to exercise the other path.
 */
#include "support/gldriverpin.h"
#include "notch/liquidbitmapview.h"
#include "notch/liquidrenderer.h"
#include "notch/notchrendercontainerview.h"
#include "notch/notchrenderpanel.h"
#include "notch/transitionoverlaypanel.h"
#include "notch/transitionoverlayview.h"
#include "platform/compositorwatch.h"
#include "platform/stagecoordinates.h"
#include "platform/windowlevel.h"
#include "platform/windowshape.h"
#include "platform/x11connection.h"

#include "base/virtualtime.h"
#include "support/backdroppanel.h"
#include "support/windowshapeprobe.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <cstdlib>

using namespace quenmoss;
using namespace quenmoss::testing;

// The whole test runs at a backing scale of 2 (see main), so a 190 x 57 point render
// rectangle is drawn at 380 x 114 pixels.

namespace {

// The last UUID group is n in decimal, zero-padded to 12 digits, so each task number gives one
// stable id that differs from every other number's id.
QUuid idFor(int n) { return QUuid::fromString(QStringLiteral("9C4E0F21-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))); }

// The 190 x 57 rectangle is the one the panel is expected to cover (see
// showCoversTheRenderRectangle); its width matches the 190 content width used by layoutOf.
const NotchGeometry geometry{1, QRectF(40, 300, 188, 32), QRectF(42, 275, 190, 57)};

// Drops for the given task numbers, left to right, 40 points apart.
NotchLayoutSnapshot layoutOf(const QList<int> &tasks, float progress = 0.46f)
{
    // Every snapshot has the same fixed date and a content width of 190, so two calls with equal
    // arguments describe the same layout.
    NotchLayoutSnapshot layout{Date{1'750'000'000.0}, 190, {}};
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        // Three drops sit at x = 35, 75 and 115, all inside the 190-point width; both x fields of
        // the item get the same value.
        const double x = 35 + 40 * double(i);
        // All drops share one urgency, so a test can change their colour only through progress
        // (0.46 against 0.82 in crossfadeRules).
        layout.items.push_back(NotchLayoutItem{idFor(tasks[i]), Date{}, progress, Urgency::high, x, x});
    }
    return layout;
}

// Returns the ids in the same order as layoutOf, because visibleTaskIDs is expected to follow the
// layout's order ("same drops reordered" relies on this).
std::vector<QUuid> idsOf(const QList<int> &tasks)
{
    std::vector<QUuid> ids;
    for (int task : tasks)
        ids.push_back(idFor(task));
    return ids;
}

// Where the first drop's ball centre lies in the panel, in points.
QPoint firstBallCentre() { return QPoint(35, int((0.15 + 0.07) * 190)); }

// The pixels of a picture whose alpha is at least `alpha`.
QRegion pixelsFrom(const QImage &picture, int alpha)
{
    // Converting first lets qAlpha read the alpha channel of any source format. Each pixel at or
    // above the threshold is added as a 1 x 1 rectangle, so a 380 x 114 frame means 43,320 checks.
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    QRegion region;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(argb.pixel(x, y)) >= alpha)
                region += QRect(x, y, 1, 1);
    return region;
}

// GetInputFocus with a blocking reply. The X server handles one connection's requests in order, so
// once the reply arrives, every request sent earlier (such as a shape change) has been processed.
// The reply is malloc'ed, hence free.
void roundTrip()
{
    xcb_connection_t *c = x11::connection();
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// The screen's pixels over a rectangle of stage points, at the backing scale.
QImage screenAt(const QRectF &stage)
{
    // grabWindow with window 0 reads the screen itself, so the grab shows whatever is visible
    // there, including windows below the panel. At scale 2 a 190 x 57 frame yields 380 x 114
    // pixels.
    const QRect qt = StageCoordinates::current().toQtWindowGeometry(stage);
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, qt.x(), qt.y(), qt.width(), qt.height())
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// One panel per test: init builds it and cleanup destroys it. The virtual clock is shared across
// all tests and is never reset.
class TestNotchRenderPanel : public QObject {
    Q_OBJECT

    VirtualTime time;
    // Some tests replace this panel with one of their own; cleanup still destroys whichever panel
    // is held.
    std::unique_ptr<NotchRenderPanel> panel;

    // qFatal ends the whole run without a renderer. The clock is passed twice; the smoke test
    // passes a Qt scheduler in the third place, so here scheduled work also runs only on the
    // virtual clock.
    std::unique_ptr<NotchRenderPanel> makePanel()
    {
        auto renderer = LiquidRenderer::create(time);
        if (!renderer)
            qFatal("no OpenGL 3.3 core renderer");
        return std::make_unique<NotchRenderPanel>(std::move(renderer), time, time);
    }

    void showPanel()
    {
        // The first frame after show is posted rather than drawn at once
        // (applyWhileOrderedOutDrawsOnNextShow checks this), so runDue is needed to draw it.
        panel->show(geometry);
        time.runDue();
    }

    // Three drops on the shown panel, once X has the window; none when it never showed.
    xcb_window_t showThreeDrops()
    {
        showPanel();
        panel->apply(layoutOf({1, 2, 3}), std::nullopt);
        // Tests that need a native window compare the result against XCB_WINDOW_NONE and fail
        // there.
        if (!QTest::qWaitForWindowExposed(panel.get()))
            return XCB_WINDOW_NONE;
        return static_cast<xcb_window_t>(panel->nativeWindowId());
    }

private slots:
    void initTestCase()
    {
        // main sets the scale factor; every pixel coordinate below is doubled on that assumption.
        QCOMPARE(qApp->devicePixelRatio(), 2.0);
        // Fails early when no OpenGL renderer can be built, before any test relies on one.
        QVERIFY(LiquidRenderer::create(time));
        keepGlDriversLoaded();
    }

    void init() { panel = makePanel(); }
    void cleanup() { panel.reset(); }

    // Runs on the fresh, unshown panel from init.
    void panelSettings()
    {
        QCOMPARE(panel->level(), WindowLevel::status);
        QVERIFY(panel->ignoresMouseEvents());
        QVERIFY(!panel->canBecomeKey());
        QVERIFY(!panel->isOrderedFront());
        QVERIFY(panel->visibleTaskIDs().empty());
        QVERIFY(panel->renderView()->renderer());
        QCOMPARE(panel->renderContainer()->renderView(), panel->renderView());
    }

    void showCoversTheRenderRectangle()
    {
        showPanel();
        QVERIFY(panel->isOrderedFront());
        QCOMPARE(panel->stageFrame(), geometry.renderFrame);
        QCOMPARE(panel->geometry(), StageCoordinates::current().toQtWindowGeometry(geometry.renderFrame));
        // The container and the view sit at the window's origin in points; the doubling to pixels
        // happens only in the frame contents.
        QCOMPARE(panel->renderContainer()->geometry(), QRect(0, 0, 190, 57));
        QCOMPARE(panel->renderView()->geometry(), QRect(0, 0, 190, 57));
    }

    void framesAtBackingScale()
    {
        showPanel();
        panel->apply(layoutOf({1, 2, 3}), std::nullopt);
        const QImage &contents = panel->renderView()->contents();
        QCOMPARE(contents.size(), QSize(380, 114));
        QCOMPARE(contents.devicePixelRatio(), 2.0);
        QCOMPARE(panel->renderView()->contentsScale(), 2.0);
        // 380 pixels times 4 bytes is 1520, so the rows carry no padding.
        QCOMPARE(contents.bytesPerLine(), qsizetype(1520));

        // The panel draws that frame: liquid at the ball's centre, nothing deep at the far right.
        const QImage grabbed = panel->grab().toImage();
        // Saves the frame for inspection only when the environment variable names a directory.
        if (qEnvironmentVariableIsSet("QUENMOSS_TEST_FRAME_DIR"))
            grabbed.save(qEnvironmentVariable("QUENMOSS_TEST_FRAME_DIR") + QStringLiteral("/render-panel-scale-2.png"));
        // firstBallCentre is (35, 41), because (0.15 + 0.07) * 190 = 41.8 truncates to 41;
        // doubled, that is pixel (70, 82).
        QVERIFY(qAlpha(grabbed.pixel(firstBallCentre() * 2)) > 200);
        // The bottom-right pixel, (378, 112).
        QCOMPARE(qAlpha(grabbed.pixel(2 * 189, 2 * 56)), 0);
    }

    // The stage's renderer starts building on its own thread when the panel shows: before
    // the tasks arrive that draws nothing anyone sees, and the first drops come out as a
    // renderer built at once draws them.
    void deferredRendererBuildsWhenShown_data()
    {
        QTest::addColumn<QList<int>>("dropsBeforeShow");
        QTest::newRow("no drops yet, as at launch") << QList<int>{};
        QTest::newRow("drops already laid out") << QList<int>{1, 2, 3};
    }
    void deferredRendererBuildsWhenShown()
    {
        QFETCH(QList<int>, dropsBeforeShow);
        // A deferred renderer reports itself unprepared until the panel is shown (checked just
        // below).
        auto renderer = LiquidRenderer::createDeferred(time);
        QVERIFY(renderer);
        LiquidRenderer *deferred = renderer.get();
        panel = std::make_unique<NotchRenderPanel>(std::move(renderer), time, time);
        if (!dropsBeforeShow.isEmpty())
            panel->apply(layoutOf(dropsBeforeShow), std::nullopt);
        QVERIFY(!deferred->isPrepared());
        panel->show(geometry);
        QVERIFY(deferred->isPrepared());
        // Preparing at show does not draw anything yet; the frame waits for the posted render.
        QVERIFY(panel->renderView()->contents().isNull());
        time.runDue();
        // After the posted render, contents exist only when drops were laid out before show; an
        // empty layout leaves them null.
        QCOMPARE(panel->renderView()->contents().isNull(), dropsBeforeShow.isEmpty());
        if (dropsBeforeShow.isEmpty()) {
            const QImage grabbed = panel->grab().toImage();
            // With no drops the grab must be either null or fully transparent, so nothing shows.
            QVERIFY(grabbed.isNull() || grabbed.convertToFormat(QImage::Format_ARGB32) == [&] {
                QImage clear(grabbed.size(), QImage::Format_ARGB32);
                clear.fill(Qt::transparent);
                return clear;
            }());
        }

        panel->apply(layoutOf({1, 2, 3}), std::nullopt);
        auto eager = LiquidRenderer::create(time);
        QVERIFY(eager);
        // Copying the parameters makes the two images differ only in how their renderers were
        // built.
        eager->setParameters(deferred->parameters());
        // Same time base: both were made at the same virtual instant.
        const std::optional<QImage> expected = eager->makeImage(380, 114);
        QVERIFY(expected);
        QImage contents = panel->renderView()->contents();
        contents.setDevicePixelRatio(1);
        QCOMPARE(contents, *expected);
    }

    // Without a compositing manager (as under Xvfb) the window is cut to the liquid's
    // pixels at the backing scale, and to nothing once the drops are gone.
    void windowIsCutToTheLiquid()
    {
        // With a compositor the window is not cut, so there is no shape to check.
        if (CompositorWatch::shared().isCompositing())
            QSKIP("a compositing manager runs on this display");
        const xcb_window_t window = showThreeDrops();
        QVERIFY(window != XCB_WINDOW_NONE);
        const QImage grabbed = panel->grab().toImage();
        QCOMPARE(grabbed.size(), QSize(380, 114));
        const QRegion drawn = regionOfDrawnPixels(grabbed);
        QVERIFY(drawn.contains(firstBallCentre() * 2));
        QVERIFY(!drawn.contains(QPoint(2 * 189, 2 * 56)));
        // The shape reaches the X server asynchronously, hence the retrying comparison.
        QTRY_COMPARE(boundingRegion(window), drawn);

        panel->apply(layoutOf({}), std::nullopt);
        // With no drops the window keeps a shape that is empty, rather than dropping its shape;
        // under the X Shape extension an unshaped window shows its whole rectangle.
        QTRY_COMPARE(boundingRegion(window), QRegion());
        QVERIFY(isBoundingShaped(window));

        // The overlay draws nothing, so shown it would show nothing.
        TransitionOverlayPanel overlay;
        overlay.setStageFrame(QRectF(0, 0, 200, 200));
        overlay.orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&overlay));
        QTRY_VERIFY(isBoundingShaped(static_cast<xcb_window_t>(overlay.nativeWindowId())));
        QCOMPARE(boundingRegion(static_cast<xcb_window_t>(overlay.nativeWindowId())), QRegion());
    }

    void crossfadeRules_data()
    {
        QTest::addColumn<QList<int>>("before");
        QTest::addColumn<QList<int>>("after");
        QTest::addColumn<float>("progressAfter");
        QTest::addColumn<bool>("hoverAfter");
        QTest::addColumn<bool>("crossfades");
        // Rows expect a cross-fade only when drops exist both before and after and the set or
        // order of ids changes. Progress or hover changes, first drops and last drop leaving do
        // not cross-fade.
        QTest::newRow("first drops") << QList<int>{} << QList<int>{1, 2} << 0.46f << false << false;
        QTest::newRow("last drop leaves") << QList<int>{1} << QList<int>{} << 0.46f << false << false;
        QTest::newRow("drop added") << QList<int>{1, 2} << QList<int>{1, 2, 3} << 0.46f << false << true;
        QTest::newRow("drop removed") << QList<int>{1, 2, 3} << QList<int>{1, 3} << 0.46f << false << true;
        QTest::newRow("same drops reordered") << QList<int>{1, 2} << QList<int>{2, 1} << 0.46f << false << true;
        QTest::newRow("one drop replaced") << QList<int>{1} << QList<int>{2} << 0.46f << false << true;
        QTest::newRow("colour change only") << QList<int>{1, 2} << QList<int>{1, 2} << 0.82f << false << false;
        QTest::newRow("hover change only") << QList<int>{1, 2} << QList<int>{1, 2} << 0.46f << true << false;
        QTest::newRow("nothing before or after") << QList<int>{} << QList<int>{} << 0.46f << false << false;
    }
    void crossfadeRules()
    {
        QFETCH(QList<int>, before);
        QFETCH(QList<int>, after);
        QFETCH(float, progressAfter);
        QFETCH(bool, hoverAfter);
        QFETCH(bool, crossfades);
        showPanel();
        panel->apply(layoutOf(before), std::nullopt);
        QVERIFY(!panel->renderView()->isAnimating());

        // Hover goes to the first drop after the change; only rows with drops set hoverAfter, so
        // front() has an element.
        panel->apply(layoutOf(after, progressAfter), hoverAfter ? std::optional<QUuid>(idFor(after.front())) : std::nullopt);
        QCOMPARE(panel->renderView()->isAnimating(), crossfades);
        QCOMPARE(panel->visibleTaskIDs(), idsOf(after));
        if (crossfades) {
            QCOMPARE(panel->renderView()->animationKey(), QStringLiteral("visibleTaskCrossfade"));
            // The cross-fade starts at an opacity of 0.35.
            QCOMPARE(panel->renderView()->presentedOpacity(), 0.35);
        }
        QCOMPARE(panel->renderView()->contents().isNull(), after.isEmpty());
        QCOMPARE(panel->renderView()->hasVisibleDroplets(), !after.isEmpty());
    }

    // 0.35 to 1 over 0.18 s, easing in and out; a newer cross-fade starts over.
    void crossfadeRunsFrameByFrame()
    {
        showPanel();
        panel->apply(layoutOf({1, 2}), std::nullopt);
        panel->apply(layoutOf({1, 2, 3}), std::nullopt);
        LiquidBitmapView *view = panel->renderView();

        // The fade reaches the drawing: the liquid's 240 of alpha starts at 35 %.
        const int startAlpha = qAlpha(panel->grab().toImage().pixel(firstBallCentre() * 2));
        // 0.35 * 240 = 84, allowing 2 for rounding.
        QVERIFY2(qAbs(startAlpha - 0.35 * 240) <= 2, qPrintable(QString::number(startAlpha)));
        QCOMPARE(view->presentedOpacity(), 0.35);

        time.advance(0.03);
        const double early = view->presentedOpacity();
        // A linear fade would reach 0.35 + 0.65 * (0.03 / 0.18) ≈ 0.458 at 0.03 s; staying below
        // that shows the easing starts slowly.
        QVERIFY2(early > 0.35 && early < 0.35 + 0.65 * (0.03 / 0.18), qPrintable(QString::number(early)));
        time.advance(0.06);
        // 0.09 s is half of 0.18 s, and 0.35 + 0.65 / 2 = 0.675.
        QVERIFY(qAbs(view->presentedOpacity() - 0.675) < 1e-6); // halfway in time is halfway in value
        const int halfwayAlpha = qAlpha(panel->grab().toImage().pixel(firstBallCentre() * 2));
        // 0.675 * 240 = 162.
        QVERIFY2(qAbs(halfwayAlpha - 0.675 * 240) <= 2, qPrintable(QString::number(halfwayAlpha)));

        // At 0.14 s, before the fade ends, a reorder restarts it from 0.35.
        time.advance(0.05);
        panel->apply(layoutOf({3, 2, 1}), std::nullopt);
        QCOMPARE(view->presentedOpacity(), 0.35);
        // 0.17 s after the restart is still inside 0.18 s; another 0.02 s, to 0.19 s, ends it.
        time.advance(0.17);
        QVERIFY(view->isAnimating());
        QVERIFY(view->presentedOpacity() < 1.0);
        time.advance(0.02);
        QVERIFY(!view->isAnimating());
        QCOMPARE(view->presentedOpacity(), 1.0);
        // Once the fade finishes, nothing is left scheduled on the clock.
        QCOMPARE(time.pendingCount(), size_t(0));
        QCOMPARE(qAlpha(panel->grab().toImage().pixel(firstBallCentre() * 2)), 240);
    }

    // Without a compositor (as under Xvfb) no partial opacity can show: through every frame
    // of the cross-fade the window keeps the liquid's own outline and the screen shows the
    // drops, never the desktop below where they hang.
    void crossfadeKeepsTheDropsOnScreenWithoutACompositor()
    {
        if (CompositorWatch::shared().isCompositing())
            QSKIP("a compositing manager runs on this display");
        // A colour checked exactly against screen pixels, so any pixel of it inside the drops
        // means the desktop shows through.
        const QColor desktop(226, 230, 236);
        BackdropPanel below(desktop);
        below.setStageFrame(geometry.renderFrame);
        below.orderFront();
        showPanel();
        panel->apply(layoutOf({1, 2}), std::nullopt);
        QVERIFY(QTest::qWaitForWindowExposed(&below));
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
        const auto window = static_cast<xcb_window_t>(panel->nativeWindowId());

        panel->apply(layoutOf({1, 2, 3}), std::nullopt);
        LiquidBitmapView *view = panel->renderView();
        QVERIFY(view->isAnimating());
        // The liquid at full opacity, give or take the rounding at its edge.
        const QRegion solid = pixelsFrom(view->contents(), 136);
        const QRegion reach = pixelsFrom(view->contents(), 120);
        QVERIFY(solid.contains(firstBallCentre() * 2));
        int frames = 0;
        // At 1/60 s per step, the 0.18 s fade takes about 10.8 steps; 30 bounds the loop if the
        // fade never ends.
        for (; view->isAnimating() && frames < 30; ++frames) {
            const double opacity = view->presentedOpacity();
            // Waits until the window has painted the opacity the view presents, so the shape and
            // the screen are read for this frame.
            QTRY_COMPARE(view->paintedOpacity(), opacity);
            // Ensures the server has processed the shape requests for this frame before
            // boundingRegion reads it back.
            roundTrip();
            const QRegion shape = boundingRegion(window);
            QVERIFY2((solid - shape).isEmpty() && (shape - reach).isEmpty(),
                     qPrintable(QStringLiteral("opacity %1: %2 drop pixels cut away, %3 clear pixels shown")
                                    .arg(opacity)
                                    .arg((solid - shape).rectCount())
                                    .arg((shape - reach).rectCount())));
            const QImage shown = screenAt(geometry.renderFrame);
            QCOMPARE(shown.size(), QSize(380, 114));
            if (frames == 0 && qEnvironmentVariableIsSet("QUENMOSS_TEST_FRAME_DIR"))
                shown.save(qEnvironmentVariable("QUENMOSS_TEST_FRAME_DIR") + QStringLiteral("/crossfade-first-frame.png"));
            int missing = 0;
            int stray = 0;
            // missing counts desktop pixels inside the solid liquid; stray counts non-desktop
            // pixels outside the liquid's reach.
            for (int y = 0; y < shown.height(); ++y) {
                for (int x = 0; x < shown.width(); ++x) {
                    const bool isDesktop = shown.pixelColor(x, y) == desktop;
                    missing += isDesktop && solid.contains(QPoint(x, y));
                    stray += !isDesktop && !reach.contains(QPoint(x, y));
                }
            }
            QVERIFY2(missing == 0 && stray == 0, qPrintable(QStringLiteral("opacity %1: %2 drop pixels missing, %3 stray")
                                                                .arg(opacity)
                                                                .arg(missing)
                                                                .arg(stray)));
            time.advance(1.0 / 60.0);
        }
        // Fewer than 10 frames would mean the fade ended before its 0.18 s.
        QVERIFY2(frames >= 10, qPrintable(QString::number(frames)));
        QVERIFY(!view->isAnimating());
    }

    // Without a compositor an idle tick (the same layout a second later) sends the X server
    // no new outline, which would uncover pixels of the window below and make it repaint
    // them; the outline still follows the drops when they move. With a compositor the
    // ripple moves on.
    void idleTicksKeepTheOutline()
    {
        if (CompositorWatch::shared().isCompositing())
            QSKIP("a compositing manager runs on this display");
        const xcb_window_t window = showThreeDrops();
        QVERIFY(window != XCB_WINDOW_NONE);
        const QRegion outline = regionOfDrawnPixels(panel->grab().toImage());
        QTRY_COMPARE(boundingRegion(window), outline);

        // Counting shape requests catches a resend of an unchanged outline, which the region
        // comparison alone would not see.
        const uint64_t requests = WindowShape::requestCount();
        for (int tick = 0; tick < 5; ++tick) {
            time.advance(1.0);
            panel->apply(layoutOf({1, 2, 3}), std::nullopt);
            // Delivers queued events before the round trip, so any shape work they trigger is sent
            // and processed before the check.
            QCoreApplication::sendPostedEvents();
            roundTrip();
            QCOMPARE(boundingRegion(window), outline);
        }
        QCOMPARE(WindowShape::requestCount(), requests);

        // A hovered drop grows: the outline follows it, and the next idle tick keeps it.
        panel->apply(layoutOf({1, 2, 3}), idFor(2));
        const QRegion hovered = regionOfDrawnPixels(panel->grab().toImage());
        QVERIFY(hovered != outline);
        QTRY_COMPARE(boundingRegion(window), hovered);
        const uint64_t afterHover = WindowShape::requestCount();
        time.advance(1.0);
        panel->apply(layoutOf({1, 2, 3}), idFor(2));
        QCoreApplication::sendPostedEvents();
        roundTrip();
        QCOMPARE(WindowShape::requestCount(), afterHover);

        // Starting a compositor below needs the tool named in the skip message.
        if (!CompositingManager::isInstalled())
            QSKIP("xcompmgr is not installed");
        CompositingManager compositor;
        QVERIFY(compositor.start());
        QTRY_VERIFY(CompositorWatch::shared().isCompositing());
        panel->apply(layoutOf({1, 2, 3}), idFor(2));
        // With a compositor, the same layout one second later must give a different frame, because
        // the ripple moves.
        const QImage before = panel->renderView()->contents();
        time.advance(1.0);
        panel->apply(layoutOf({1, 2, 3}), idFor(2));
        QVERIFY(panel->renderView()->contents() != before);
        compositor.stop();
        // Waits for compositing to end so later tests see a display without a compositor.
        QTRY_VERIFY(!CompositorWatch::shared().isCompositing());
    }

    // While hidden, apply records the ids and the renderer parameters but draws nothing.
    void applyWhileOrderedOutDrawsOnNextShow()
    {
        panel->apply(layoutOf({1, 2}), idFor(2));
        QVERIFY(panel->renderView()->contents().isNull());
        QCOMPARE(panel->visibleTaskIDs(), idsOf({1, 2}));
        QCOMPARE(panel->renderView()->renderer()->parameters(), LiquidParameters::fromLayout(layoutOf({1, 2}), idFor(2)));

        panel->show(geometry);
        QVERIFY(panel->renderView()->contents().isNull()); // not before the next turn of the loop
        time.runDue();
        QCOMPARE(panel->renderView()->contents().size(), QSize(380, 114));

        // Hidden again: later layouts keep the last frame and draw nothing.
        panel->orderOut();
        // The cache key changes whenever the image is replaced, so an equal key shows no new frame
        // was set.
        const qint64 shown = panel->renderView()->contents().cacheKey();
        panel->apply(layoutOf({1, 2}, 0.82f), std::nullopt);
        QCOMPARE(panel->renderView()->contents().cacheKey(), shown);
    }

    // The panel is destroyed while its render is still posted; runDue must then finish with
    // nothing left pending.
    void deferredRenderOutlivedByNothing()
    {
        panel->apply(layoutOf({1}), std::nullopt);
        panel->show(geometry);
        panel.reset();
        time.runDue(); // the posted render finds no panel
        QCOMPARE(time.pendingCount(), size_t(0));
    }

    void failedFrameKeepsThePreviousImage()
    {
        showPanel();
        panel->apply(layoutOf({1, 2}), std::nullopt);
        const QImage before = panel->renderView()->contents();
        QVERIFY(!before.isNull());

        // Wider than any framebuffer the GL can make.
        panel->setStageFrame(QRectF(0, 275, 20000, 57));
        // The view follows the new stage frame's width in points.
        QCOMPARE(panel->renderView()->width(), 20000);
        // Rendering at this width fails, and the view keeps the previous image rather than
        // clearing it.
        panel->apply(layoutOf({1, 2}, 0.82f), std::nullopt);
        QCOMPARE(panel->renderView()->contents(), before);

        // Back at the normal size the render succeeds, and the new progress of 0.82 makes the
        // frame differ.
        panel->setStageFrame(geometry.renderFrame);
        panel->apply(layoutOf({1, 2}, 0.82f), std::nullopt);
        QVERIFY(panel->renderView()->contents() != before);
    }

    // Without OpenGL the panel still shows, takes layouts and cross-fades, but stays empty.
    void withoutRendererNothingIsDrawn()
    {
        // A panel built with no renderer at all.
        NotchRenderPanel bare(nullptr, time, time);
        QVERIFY(!bare.renderView()->renderer());
        bare.show(geometry);
        time.runDue();
        bare.apply(layoutOf({1}), std::nullopt);
        bare.apply(layoutOf({1, 2}), std::nullopt);
        QVERIFY(bare.renderView()->contents().isNull());
        // The cross-fade still runs, though there is nothing to fade.
        QVERIFY(bare.renderView()->isAnimating());
        QCOMPARE(bare.visibleTaskIDs(), idsOf({1, 2}));
        const QImage grabbed = bare.grab().toImage();
        QCOMPARE(qAlpha(grabbed.pixel(firstBallCentre() * 2)), 0);
        // Lets the 0.18 s fade run out on the virtual clock before bare goes out of scope.
        time.advance(0.2);
    }

    // Each hide bumps the overlay's animation generation, even when the overlay is already hidden,
    // and leaves no animation task.
    void transitionOverlayOnlyHides()
    {
        TransitionOverlayPanel overlay;
        QCOMPARE(overlay.level(), WindowLevel::screenSaver);
        QVERIFY(overlay.ignoresMouseEvents());
        QVERIFY(!overlay.canBecomeKey());
        QCOMPARE(overlay.animationGeneration(), 0);
        const TransitionOverlayView *view = overlay.overlayView();
        QCOMPARE(view->dropletPoint, QPointF(0, 0));
        QCOMPARE(view->targetPoint, QPointF(0, 0));
        QVERIFY(view->showsTarget);
        QCOMPARE(view->dropletAlpha, 1.0);
        QCOMPARE(view->dropletScale, 1.0);

        overlay.hide();
        QCOMPARE(overlay.animationGeneration(), 1);
        QVERIFY(!overlay.hasAnimationTask());
        QVERIFY(!overlay.isOrderedFront());
        QVERIFY(!overlay.isVisible());
        overlay.hide();
        QCOMPARE(overlay.animationGeneration(), 2);
        // The coordinator holds its panels as panels; ordering out that way stops it too.
        static_cast<Panel &>(overlay).orderOut();
        // Ordering out through the Panel base also bumps the generation, to 3.
        QCOMPARE(overlay.animationGeneration(), 3);
    }
};

int main(int argc, char **argv)
{
    // Must be set before QApplication is constructed; initTestCase then checks the resulting ratio
    // of 2.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication application(argc, argv);
    TestNotchRenderPanel test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_notchrenderpanel.moc"
