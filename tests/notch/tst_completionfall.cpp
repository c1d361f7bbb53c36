/*
 * Drives the completion fall overlay on a VirtualTime clock and checks each stage against
 * precomputed numbers. A play shows frame 0 at once and then one frame per framePeriod: fall
 * frames 0 to 40 from the source height down to an impact 3 points above the screen's bottom, a
 * squash held 80 ms, and 30 splash frames of a ring and particles. One more frame then runs the
 * completion callback once and hides the panel. Each test gets a fresh clock and panel, and play
 * and stepFrames wrap them for the common screen. Other tests cover the window's size, late
 * timers, reduced motion, interruptions and the painted pixels.
 */
#include "base/virtualtime.h"
#include "notch/completionfallanimationview.h"
#include "notch/completionfalloverlaypanel.h"
#include "platform/windowlevel.h"
#include "platform/compositorwatch.h"
#include "platform/stagecoordinates.h"
#include "platform/x11connection.h"
#include "support/fakedisplayenvironment.h"
#include "support/windowshapeprobe.h"

#include <QPainter>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace quenmoss;
using namespace quenmoss::testing;

// Expected numbers below were worked out from the fall's formulas by a separate script,
// not taken from this implementation.

namespace {

// Every step count below is a multiple of this period.
constexpr double frame = CompletionFallOverlayPanel::framePeriod;

// Screen 7, 1512 by 982 points; an impact of 0.25 lands at x 378.
const ScreenInfo screen = FakeDisplayEnvironment::plainScreen(7, 1512, 982);

CompletionGardenAnimationRequest requestFrom(double sourceY, double impact = 0.25,
                                             std::vector<double> landings = {0.25, 0.6})
{
    // Source x 900 does not set the drop's column, which comes from the normalized impact; 42
    // seeds the particle draws.
    return CompletionGardenAnimationRequest{QUuid::fromString(QStringLiteral("0F5E7A00-0000-4000-8000-000000000001")),
                                            QPointF(900, sourceY), impact, std::move(landings), 42};
}

// Used where rounding keeps a value from being exactly zero, such as the splash alpha at its end.
bool nearly(double a, double b) { return std::abs(a - b) < 1e-9; }

} // namespace

class TestCompletionFall : public QObject {
    Q_OBJECT

    std::unique_ptr<VirtualTime> time;
    std::unique_ptr<CompletionFallOverlayPanel> panel;
    int completions = 0;

    // The view's current frame, which changes whenever the clock fires the panel's timers.
    const CompletionFallFrame &shown() const { return panel->animationView()->frame(); }

    void play(const CompletionGardenAnimationRequest &request, bool reduceMotion = false)
    {
        // The callback only counts, so a test can check that it ran exactly once.
        panel->play(request, screen, reduceMotion, [this] { ++completions; });
    }

    // Runs frame 0 and then `frames` more frame periods.
    void stepFrames(int frames)
    {
        // runDue fires frame 0, scheduled at play time, without moving the clock; each advance
        // then shows one more frame, so stepFrames(10) leaves frame 10 shown.
        time->runDue();
        for (int i = 0; i < frames; ++i)
            time->advance(frame);
    }

private slots:
    void init()
    {
        time = std::make_unique<VirtualTime>();
        // Both arguments are the one VirtualTime, so nothing the panel schedules runs until the
        // test advances it.
        panel = std::make_unique<CompletionFallOverlayPanel>(*time, *time);
        completions = 0;
    }
    // Destroys the panel before init replaces the clock it was built with.
    void cleanup() { panel.reset(); }

    void settings()
    {
        QCOMPARE(panel->level(), WindowLevel::screenSaver);
        QVERIFY(panel->ignoresMouseEvents());
        QVERIFY(!panel->canBecomeKey());
        QVERIFY(!panel->isOrderedFront());
        // Before any play the view already holds an 18 by 24 drop that is fully transparent.
        const CompletionFallFrame initial = shown();
        QCOMPARE(initial.dropletWidth, 18.0);
        QCOMPARE(initial.dropletHeight, 24.0);
        QCOMPARE(initial.dropletAlpha, 0.0);
    }

    void fallFrames_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        // From 800 points above the bottom edge to the impact 3 points above it.
        QTest::newRow("first") << 0 << 800.0 << 18.0 << 24.0;
        // The fall eases in with the square of time: at t = 0.25 the drop has covered 0.0625 of
        // the 797 points, giving 800 − 49.8125 = 750.1875, and the width shrinks linearly by 5
        // points, giving 18 − 1.25 = 16.75.
        QTest::newRow("a quarter of the time") << 10 << 750.1875 << 16.75 << 39.55634918610404;
        // At t = 0.5, 0.25 of 797 gives 600.75, and the width is 15.5.
        QTest::newRow("half the time, a quarter of the way") << 20 << 600.75 << 15.5 << 46.0;
        QTest::newRow("last") << 40 << 3.0 << 13.0 << 24.0;
    }
    void fallFrames()
    {
        QFETCH(int, step);
        QFETCH(double, y);
        QFETCH(double, width);
        QFETCH(double, height);
        play(requestFrom(800));
        QVERIFY(panel->isOrderedFront());
        stepFrames(step);
        // What shows on the screen of what is drawn lies inside the window.
        QVERIFY(panel->stageFrame().contains(shown().paintedBounds().intersected(screen.frame)));
        // The drop falls in the impact's column, not at the source's x of 900.
        QCOMPARE(shown().dropletPoint.x(), 378.0); // 0.25 of 1512
        QCOMPARE(shown().dropletPoint.y(), y);
        QCOMPARE(shown().dropletWidth, width);
        QCOMPARE(shown().dropletHeight, height);
        QCOMPARE(shown().dropletAlpha, 1.0);
        QCOMPARE(shown().impact, QPointF(378, 3));
    }

    void squashSplashAndFinish()
    {
        play(requestFrom(800));
        // Frame 0 plus 41 periods is one period past the last fall frame, where the drop sits
        // squashed at 32 by 9 on the impact.
        stepFrames(41); // the last fall frame's period ends: squash
        QCOMPARE(shown().dropletPoint, QPointF(378, 3));
        QCOMPARE(shown().dropletWidth, 32.0);
        QCOMPARE(shown().dropletHeight, 9.0);
        QCOMPARE(shown().dropletAlpha, 1.0);
        QCOMPARE(shown().splashProgress, 0.0);

        time->advance(0.079);
        QCOMPARE(shown().dropletWidth, 32.0);
        QCOMPARE(shown().dropletAlpha, 1.0);
        // This is 80.5 ms after the squash; together with the check at 79 ms it brackets the 80 ms
        // hold.
        time->advance(0.0015); // 80 ms later: the drop is gone, the splash begins
        QCOMPARE(shown().dropletAlpha, 0.0);
        QCOMPARE(shown().splashProgress, 0.0);
        QCOMPARE(shown().splashAlpha, 1.0);

        for (int i = 0; i < 24; ++i)
            time->advance(frame);
        // 24 of the 30 splash frames give progress 0.8.
        QCOMPARE(shown().splashProgress, 0.8);
        QCOMPARE(shown().splashAlpha, 0.909090909090909);
        for (int i = 24; i < 30; ++i)
            time->advance(frame);
        QCOMPARE(shown().splashProgress, 1.0);
        QVERIFY(nearly(shown().splashAlpha, 0));
        QCOMPARE(shown().ringHalfWidth(), 32.0);
        // The splash is complete, but the callback waits for the next frame.
        QCOMPARE(completions, 0);
        QVERIFY(panel->isOrderedFront());

        time->advance(frame);
        QCOMPARE(completions, 1);
        QVERIFY(!panel->isOrderedFront());
        QVERIFY(!panel->isPlaying());
        // Five more seconds bring no second call.
        time->advance(5);
        QCOMPARE(completions, 1);
    }

    // The window covers the drop's path, then the splash area: never the whole screen, so
    // no frame costs a whole-screen picture or shape.
    void windowCoversOnlyWhatIsDrawn_data()
    {
        QTest::addColumn<int>("fallFrames");
        QTest::addColumn<int>("splashFrames");
        QTest::addColumn<double>("widest");
        QTest::addColumn<double>("tallest");
        // The drop, at most 18 wide, or the 32-wide squash, with 2 points either side.
        QTest::newRow("first fall frame") << 0 << -1 << 40.0 << 830.0;
        QTest::newRow("mid-fall") << 20 << -1 << 40.0 << 830.0;
        QTest::newRow("squash") << 41 << -1 << 40.0 << 830.0;
        // The droplets fly from 378 to 907 and at most 74 points high; the ring reaches 32 either side.
        QTest::newRow("splash begins") << 41 << 1 << 580.0 << 90.0;
        QTest::newRow("splash peak") << 41 << 15 << 580.0 << 90.0;
        QTest::newRow("last splash frame") << 41 << 30 << 580.0 << 90.0;
    }
    void windowCoversOnlyWhatIsDrawn()
    {
        QFETCH(int, fallFrames);
        QFETCH(int, splashFrames);
        QFETCH(double, widest);
        QFETCH(double, tallest);
        play(requestFrom(800));
        stepFrames(fallFrames);
        // -1 stops before the splash; otherwise the 80 ms hold passes first, and each frame after
        // it adds 1/30 of progress.
        if (splashFrames >= 0) {
            time->advance(0.08);
            for (int i = 0; i < splashFrames; ++i)
                time->advance(frame);
            QCOMPARE(shown().splashProgress, splashFrames / 30.0);
        }
        QVERIFY(panel->isOrderedFront());
        const QRectF window = panel->stageFrame();
        QVERIFY2(window.contains(shown().paintedBounds().intersected(screen.frame)), qPrintable(QStringLiteral("window %1,%2 %3x%4")
                                                                          .arg(window.x()).arg(window.y())
                                                                          .arg(window.width()).arg(window.height())));
        QVERIFY(window.width() <= widest);
        QVERIFY(window.height() <= tallest);
        // The window stays on the screen, and the view's area is the window measured from the
        // screen's top-left.
        QVERIFY(screen.frame.contains(window));
        // The view draws the overlay's coordinates where they are on the screen.
        QCOMPARE(panel->animationView()->area(), window.translated(-screen.frame.topLeft()));
    }

    // The frames follow the clock: when the timer comes late, the frame drawn is the one due
    // by then, and the play ends on time however few rounds it got.
    void framesFollowTheClock_data()
    {
        QTest::addColumn<double>("round");
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("every frame") << frame << false;
        QTest::newRow("every other frame") << 2 * frame << false;
        QTest::newRow("slow rounds of 50 ms") << 0.05 << false;
        QTest::newRow("slow rounds, reduced motion") << 0.05 << true;
    }
    void framesFollowTheClock()
    {
        QFETCH(double, round);
        QFETCH(bool, reduceMotion);
        const double length = CompletionFallOverlayPanel::playSeconds(reduceMotion);
        // Full motion takes 41 periods to reach the squash, the 80 ms hold, 30 splash periods and
        // one period for the ending: 72 periods plus 0.08. Reduced motion takes 10 fall periods
        // and the ending period, 11 in all.
        QCOMPARE(length, reduceMotion ? 11 * frame : 72 * frame + 0.08);
        play(requestFrom(800), reduceMotion);
        time->runDue();
        double elapsed = 0;
        bool checkedMidFall = false;
        // The 10 s cap ends the loop even if the play never completes.
        while (completions == 0 && elapsed < 10) {
            time->advance(round);
            elapsed += round;
            if (!checkedMidFall && elapsed >= 6 * frame) {
                // The drop is where the clock says, not a frame per round behind.
                const int due = std::min(int(std::floor(elapsed / frame + 1e-6)), reduceMotion ? 10 : 40);
                CompletionFallFrame base;
                base.impact = QPointF(378, 3);
                // The panel's own fallFrame gives the position for that frame number, so the check
                // is on which frame shows, not on the formula.
                const CompletionFallFrame expected =
                    CompletionFallOverlayPanel::fallFrame(base, QPointF(378, 800), due, reduceMotion);
                QCOMPARE(shown().dropletPoint.y(), expected.dropletPoint.y());
                checkedMidFall = true;
            }
        }
        // Below, the lower bound allows 1e-4 for summed rounding, and the upper bound means no
        // extra round ran after the length was reached.
        QCOMPARE(completions, 1);
        // Ended in the round that reached the play's length.
        QVERIFY2(elapsed >= length - 1e-4 && elapsed < length + round,
                 qPrintable(QString::number(elapsed)));
    }

    // Without a compositor a pixel is shown or not; the ring, stroked at 45 % opacity, still
    // shows on the screen, and so do the droplets.
    void splashRingShowsWithoutACompositor()
    {
        if (!x11::connection())
            QSKIP("needs an X server");
        if (CompositorWatch::shared().isCompositing())
            QSKIP("a compositing manager runs on this display");
        const ScreenInfo real = FakeDisplayEnvironment::plainScreen(7, 1512, 982);
        // Impact 0.5 puts the ring at x 756; the single landing gives a single particle.
        panel->play(requestFrom(800, 0.5, {0.49}), real, false, [] {});
        stepFrames(41);
        time->advance(0.08);
        for (int i = 0; i < 12; ++i)
            time->advance(frame);
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
        const CompletionFallFrame now = shown();
        // 12 of the 30 splash frames.
        QCOMPARE(now.splashProgress, 0.4);
        const QRectF area = panel->animationView()->area();
        const auto window = static_cast<xcb_window_t>(panel->nativeWindowId());
        // The ring's left and right ends, at the impact's height, in the window's pixels.
        const double s = now.ringHalfWidth();
        // Stage heights grow upward while window rows grow downward, so the row is counted down
        // from area.top() + area.height().
        const int y = int(area.top() + area.height() - now.impact.y());
        for (const double x : {now.impact.x() - s, now.impact.x() + s}) {
            // A 5 by 5 box around each ring end allows for rounding in both conversions.
            const QRect around(int(x - area.x()) - 2, y - 2, 5, 5);
            QTRY_VERIFY2(quenmoss::testing::boundingRegion(window).intersects(around),
                         qPrintable(QStringLiteral("no ring near x=%1").arg(x)));
        }
        // The droplet flying over the garden.
        const QPointF droplet = now.particleCentre(now.particles[0]);
        QVERIFY(quenmoss::testing::boundingRegion(window).contains(
            QPoint(int(droplet.x() - area.x()), int(area.top() + area.height() - droplet.y()))));
    }

    void particles()
    {
        const std::vector<SplashParticleTrajectory> particles =
            CompletionFallOverlayPanel::particles(requestFrom(800), 1512);
        // One particle for each landing position.
        QCOMPARE(particles.size(), std::size_t(2));
        // Draws 1 and 2 of SplitMix64(42) for the first, 3 and 4 for the second.
        QCOMPARE(particles[0].start, QPointF(378, 3));
        QCOMPARE(particles[0].target, QPointF(378, 3));
        QCOMPARE(particles[0].arcHeight, 60.561373696134815);
        QCOMPARE(particles[0].radius, 2.6477491000553766);
        // 0.6 of 1512 is 907.2, written as its nearest double.
        QCOMPARE(particles[1].target, QPointF(907.1999999999999, 3));
        QCOMPARE(particles[1].arcHeight, 36.487258773267214);
        QCOMPARE(particles[1].radius, 3.163734006266185);
        // The same request and seed give the same particles again.
        QCOMPARE(CompletionFallOverlayPanel::particles(requestFrom(800), 1512), particles);

        // Half-way through the splash a particle is at its arc's peak, at 79 % of its size.
        CompletionFallFrame half;
        half.splashProgress = 0.5;
        // At progress 0.5 the centre is midway in x and a full arc height above the impact's 3.
        QCOMPARE(half.particleCentre(particles[1]), QPointF((378 + 907.1999999999999) / 2, 3 + 36.487258773267214));
        QCOMPARE(half.particleRadius(particles[1]), 3.163734006266185 * 0.79);
    }

    void impactPosition_data()
    {
        QTest::addColumn<double>("normalized");
        QTest::addColumn<double>("x");
        // Impacts are clamped to 0..1 before scaling by 1512, and not a number becomes 0.
        QTest::newRow("past the right edge") << 1.4 << 1512.0;
        QTest::newRow("past the left edge") << -0.2 << 0.0;
        QTest::newRow("not a number") << std::nan("") << 0.0;
        QTest::newRow("middle") << 0.5 << 756.0;
    }
    void impactPosition()
    {
        QFETCH(double, normalized);
        QFETCH(double, x);
        play(requestFrom(500, normalized));
        time->runDue();
        QCOMPARE(shown().dropletPoint.x(), x);
        QCOMPARE(shown().impact.x(), x);
    }

    void sourceHeightIsTakenFromTheScreensBottom()
    {
        const ScreenInfo raised = FakeDisplayEnvironment::plainScreen(8, 1000, 800, 0, 200);
        panel->play(requestFrom(700), raised, false, [] {});
        time->runDue();
        // The screen is offset by 200, so a source of 700 shows at 500; 0.25 of its 1000-point
        // width gives x 250.
        QCOMPARE(shown().dropletPoint, QPointF(250, 500));
    }

    void noLandingPositionsSplashesTheRingOnly()
    {
        play(requestFrom(400, 0.25, {}));
        stepFrames(41);
        time->advance(0.08);
        for (int i = 0; i < 15; ++i)
            time->advance(frame);
        QVERIFY(shown().particles.empty());
        QCOMPARE(shown().splashProgress, 0.5);
        // Halfway through the splash the ring reaches 20 on each side; with 2 points of margin on
        // either side the painted width is 44.
        QCOMPARE(shown().paintedBounds().width(), 2 * 20.0 + 4); // the ring, 20 wide each side
    }

    void reducedMotion()
    {
        play(requestFrom(800), true);
        stepFrames(5);
        // Reduced motion moves linearly: halfway through 10 frames gives 800 − 797/2 = 401.5, and
        // the drop fades instead of stretching.
        QCOMPARE(shown().dropletPoint.y(), 401.5);
        QCOMPARE(shown().dropletAlpha, 0.725);
        QCOMPARE(shown().dropletWidth, 18.0);
        QCOMPARE(shown().dropletHeight, 24.0);
        for (int i = 5; i < 10; ++i)
            time->advance(frame);
        QCOMPARE(shown().dropletPoint.y(), 3.0);
        QCOMPARE(completions, 0);
        // On the eleventh period the play ends, with no squash or splash.
        time->advance(frame); // 11 frames, about 0.18 s
        QCOMPARE(completions, 1);
        QCOMPARE(shown().dropletAlpha, 0.0);
        QCOMPARE(shown().splashProgress, 0.0); // never splashed
        QVERIFY(!panel->isOrderedFront());
    }

    void interruptions_data()
    {
        QTest::addColumn<int>("framesBefore");
        QTest::addColumn<bool>("byNewPlay");
        QTest::newRow("cancel mid-fall") << 20 << false;
        QTest::newRow("cancel during the splash") << 60 << false;
        QTest::newRow("new play mid-fall") << 20 << true;
    }
    void interruptions()
    {
        QFETCH(int, framesBefore);
        QFETCH(bool, byNewPlay);
        int firstCompletions = 0;
        panel->play(requestFrom(800), screen, false, [&] { ++firstCompletions; });
        // Plays past 41 frames also wait out the 80 ms hold, so framesBefore 60 leaves 19 splash
        // frames.
        stepFrames(std::min(framesBefore, 41));
        if (framesBefore > 41) {
            time->advance(0.08);
            for (int i = 41; i < framesBefore; ++i)
                time->advance(frame);
            QVERIFY(shown().splashProgress > 0);
        }
        // Each cancel and each play raise the generation, and a new play cancels the old one
        // first.
        const int generation = panel->generation();
        if (byNewPlay) {
            play(requestFrom(300));
            QCOMPARE(panel->generation(), generation + 2); // a cancel, then the play
            time->runDue();
            QCOMPARE(shown().dropletPoint.y(), 300.0);
        } else {
            panel->cancel();
            QCOMPARE(panel->generation(), generation + 1);
            QVERIFY(!panel->isOrderedFront());
            QCOMPARE(shown().dropletAlpha, 0.0);
            QCOMPARE(shown().splashAlpha, 0.0);
            QVERIFY(shown().particles.empty());
            const CompletionFallFrame frozen = shown();
            time->advance(3);
            // Timers left over from the cancelled play never write to the view.
            QCOMPARE(shown(), frozen); // the old play never touches the view again
        }
        time->advance(3);
        // An interrupted play never calls its callback; the new play from a height of 300 ends
        // within the 3 s and counts once.
        QCOMPARE(firstCompletions, 0);
        QCOMPARE(completions, byNewPlay ? 1 : 0);
    }

    void pictures()
    {
        // Three moments: mid-fall, the squash, the splash at 40 %.
        play(requestFrom(500, 0.5, {0.3, 0.42, 0.55, 0.7, 0.61}));
        // The three frames are taken at fall frame 30, at the squash (41) and at 12 splash frames.
        std::vector<CompletionFallFrame> frames;
        stepFrames(30);
        frames.push_back(shown());
        for (int i = 30; i < 41; ++i)
            time->advance(frame);
        frames.push_back(shown());
        time->advance(0.08);
        for (int i = 0; i < 12; ++i)
            time->advance(frame);
        frames.push_back(shown());

        // The crop is 712 by 520 from x 400; the translation below shifts by 982 − 520 = 462, so
        // the overlay's bottom meets the image's bottom.
        const QRectF crop(400, 0, 712, 520);
        for (const double scale : {1.0, 2.0}) {
            for (std::size_t n = 0; n < frames.size(); ++n) {
                QImage image((crop.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(scale);
                image.fill(QColor(40, 44, 52));
                QPainter painter(&image);
                // The overlay's bottom edge is the picture's bottom edge.
                painter.translate(-crop.x(), -(982 - crop.height()));
                CompletionFallAnimationView::paint(painter, frames[n], 982);
                painter.end();
                // Pictures are saved only when the directory variable is set.
                if (qEnvironmentVariableIsSet("QUENMOSS_TEST_FRAME_DIR"))
                    image.save(qEnvironmentVariable("QUENMOSS_TEST_FRAME_DIR")
                               + QStringLiteral("/fall-%1-scale-%2.png").arg(n + 1).arg(int(scale)));
                // Something blue where the drop or the splash is.
                const QPointF at = n == 0   ? frames[n].dropletPoint
                                   : n == 1 ? frames[n].impact
                                            : frames[n].particleCentre(frames[n].particles[0]);
                // Heights count up from the crop's bottom, so the row is the crop height minus the
                // point's height, times the scale.
                const QPoint pixelAt(int((at.x() - crop.x()) * scale), int((crop.height() - at.y()) * scale));
                const QColor pixel = image.pixelColor(pixelAt);
                // The background's blue is only 12 above its red, so only the drop or splash
                // colour passes the 40-point margin.
                QVERIFY2(pixel.blue() > pixel.red() + 40, qPrintable(pixel.name()));
            }
        }
    }
};

QTEST_MAIN(TestCompletionFall)
#include "tst_completionfall.moc"
