/*
 * Tests ExpirationOverlayPanel, which plays a list of drop animations one after another on a
 * VirtualTime clock and shows each drop's state through its overlay view. play(requests, frame,
 * scale) turns each source point into a start point and steps a drop through frames 0 to 36, one
 * framePeriod apart. It then waits 200 ms before the next drop and orders the panel out after the
 * last pause. Each test advances the clock and reads the frame the view shows, and a new play or a
 * cancel ends the running one at once. Static helpers for start points, drop frames and painting
 * are checked directly, painting on rendered images.
 */
#include "base/virtualtime.h"
#include "notch/expirationoverlaypanel.h"
#include "notch/expirationoverlayview.h"
#include "platform/windowlevel.h"

#include <QPainter>
#include <QTest>

#include <cmath>

using namespace quenmoss;

// Expected numbers were worked out from the formulas by a separate script.

namespace {

// Steps in the tables count whole periods of this length.
constexpr double frame = ExpirationOverlayPanel::framePeriod;
// Overlay frame at the origin, so start points equal source points at scale 1.
const QRectF overlay(0, 0, 1512, 982);

// Builds a request whose UUID ends in n zero-padded to 12 digits, so each n gives a distinct id.
ExpirationAnimationRequest requestAt(int n, QPointF source)
{
    return ExpirationAnimationRequest{
        QUuid::fromString(QStringLiteral("E1A00000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))), source};
}

} // namespace

class TestExpirationOverlay : public QObject {
    Q_OBJECT

    std::unique_ptr<VirtualTime> time;
    // Declared after time, so it is destroyed first, and cleanup also resets it while its clock
    // still exists.
    std::unique_ptr<ExpirationOverlayPanel> panel;

    // The drop state the overlay view holds at this moment.
    const ExpirationDropFrame &shown() const { return panel->overlayView()->frame(); }

private slots:
    void init()
    {
        time = std::make_unique<VirtualTime>();
        panel = std::make_unique<ExpirationOverlayPanel>(*time);
    }
    void cleanup() { panel.reset(); }

    // The panel sits at screen-saver level, lets mouse events pass through and never becomes key.
    // Before any play it shows a default frame.
    void settings()
    {
        QCOMPARE(panel->level(), WindowLevel::screenSaver);
        QVERIFY(panel->ignoresMouseEvents());
        QVERIFY(!panel->canBecomeKey());
        QCOMPARE(shown(), ExpirationDropFrame{});
    }

    // Start points snap to the pixel grid. At scale 2, 100.3 * 2 = 200.6 rounds to 201, giving
    // 100.5. A scale below 1 rounds as if it were 1. Halves go away from zero: -0.25 * 2 = -0.5
    // becomes -1, giving -0.5. The frame origin is subtracted first: -300 - (-1000) = 700 and 500
    // - (-100) = 600.
    void startPoints_data()
    {
        QTest::addColumn<QPointF>("source");
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QPointF>("start");
        QTest::newRow("scale 2 snaps to half points") << QPointF(100.3, 900.2) << overlay << 2.0 << QPointF(100.5, 900);
        QTest::newRow("scale 0.5 counts as 1") << QPointF(100.3, 900.6) << overlay << 0.5 << QPointF(100, 901);
        QTest::newRow("halves away from zero") << QPointF(100.25, -0.25) << overlay << 2.0 << QPointF(100.5, -0.5);
        QTest::newRow("frame origin subtracted") << QPointF(-300, 500) << QRectF(-1000, -100, 2512, 1082) << 1.0
                                                 << QPointF(700, 600);
    }
    void startPoints()
    {
        QFETCH(QPointF, source);
        QFETCH(QRectF, frame);
        QFETCH(double, scale);
        QFETCH(QPointF, start);
        QCOMPARE(ExpirationOverlayPanel::startPoint(source, frame, scale), start);
    }

    // The drop starts 22 by 24 at its source, narrows and stretches to 41.5 high, shifts sideways
    // in x while falling, fades by step 33, and at step 36 sits at y -32 with alpha 0.
    void dropFrames_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("alpha");
        QTest::newRow("0") << 0 << 100.0 << 950.0 << 22.0 << 24.0 << 1.0;
        QTest::newRow("9: stretching") << 9 << 100.0 << 944.375 << 18.875 << 41.5 << 1.0;
        QTest::newRow("18: falling") << 18 << 101.73205080756888 << 913.9722222222223 << 17.0 << 48.666666666666664
                                     << 1.0;
        QTest::newRow("33: fading") << 33 << 98.46791111376204 << 219.50848765432113 << 17.0 << 34.77777777777778
                                    << 0.6313131313131317;
        QTest::newRow("36: gone below the edge") << 36 << 100.0 << -32.0 << 17.0 << 32.0 << 0.0;
    }
    void dropFrames()
    {
        QFETCH(int, step);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(double, alpha);
        // One drop at scale 1; the panel is already ordered front once play returns.
        panel->play({requestAt(1, QPointF(100, 950))}, overlay, 1);
        QVERIFY(panel->isOrderedFront());
        // After runDue, step 0 is on show before any time passes.
        time->runDue();
        for (int i = 0; i < step; ++i)
            time->advance(frame);
        // x and alpha are compared within 1e-9; y, width and height must match exactly.
        QVERIFY(std::abs(shown().point.x() - x) < 1e-9);
        QCOMPARE(shown().point.y(), y);
        QCOMPARE(shown().width, width);
        QCOMPARE(shown().height, height);
        QVERIFY(std::abs(shown().alpha - alpha) < 1e-9);
    }

    // The window covers the path of the drop that is falling, never the screens, and moves
    // on to the next drop's path.
    void windowCoversTheFallingDropOnly_data()
    {
        // Step 0 catches each drop at its start under the notch, and steps 20 and 33 catch it
        // falling and fading.
        QTest::addColumn<int>("drop");
        QTest::addColumn<int>("step");
        QTest::newRow("first drop, under the notch") << 0 << 0;
        QTest::newRow("first drop, falling") << 0 << 20;
        QTest::newRow("second drop, under the notch") << 1 << 0;
        QTest::newRow("second drop, fading") << 1 << 33;
    }
    void windowCoversTheFallingDropOnly()
    {
        QFETCH(int, drop);
        QFETCH(int, step);
        // The screens' union starts at x -200, so the stage frame is in screen coordinates and the
        // view's area in overlay coordinates.
        const QRectF screens(-200, 0, 1712, 982);
        panel->play({requestAt(1, QPointF(100, 950)), requestAt(2, QPointF(700, 950))}, screens, 1);
        time->runDue();
        if (drop == 1) {
            // 37 frames finish the first drop, then 0.2 s of pause hands over to the second.
            for (int i = 0; i < 37; ++i)
                time->advance(frame);
            time->advance(0.2);
        }
        for (int i = 0; i < step; ++i)
            time->advance(frame);
        QVERIFY(panel->isOrderedFront());
        const QRectF window = panel->stageFrame();
        // The drop lies inside; its sway and widest moment are 22 points plus the edges.
        const QRectF drawn = shown().paintedBounds().translated(screens.topLeft());
        QVERIFY2(window.contains(drawn), qPrintable(QStringLiteral("window %1,%2 %3x%4")
                                                        .arg(window.x()).arg(window.y())
                                                        .arg(window.width()).arg(window.height())));
        // The stage stays a narrow strip around the drop instead of covering the screens.
        QVERIFY(window.width() <= 30);
        QVERIFY(screens.contains(window));
        // The view's area is the stage frame moved into overlay coordinates by subtracting the
        // screens' origin.
        QCOMPARE(panel->overlayView()->area(), window.translated(-screens.topLeft()));
    }

    void dropsFollowOneAnother()
    {
        panel->play({requestAt(1, QPointF(100, 950)), requestAt(2, QPointF(300, 950))}, overlay, 1);
        time->runDue();
        for (int i = 0; i < 36; ++i)
            time->advance(frame);
        // After 36 steps the first drop is at its last position, below the edge.
        QCOMPARE(shown().point.y(), -32.0);
        time->advance(frame); // the last frame's period: then the 200 ms pause
        // At 0.199 s into the pause, the first drop's frame is still shown.
        time->advance(0.199);
        QCOMPARE(shown().point.x(), 100.0);
        // 0.0015 s later, just past 0.2 s, the second drop starts fully opaque at its source.
        time->advance(0.0015);
        QCOMPARE(shown().point, QPointF(300, 950));
        QCOMPARE(shown().alpha, 1.0);
        for (int i = 0; i < 37; ++i)
            time->advance(frame);
        QVERIFY(panel->isOrderedFront()); // the pause follows the last drop too
        time->advance(0.2);
        // The panel is ordered out only when the final pause ends, with alpha 0 and playback
        // stopped.
        QVERIFY(!panel->isOrderedFront());
        QCOMPARE(shown().alpha, 0.0);
        QVERIFY(!panel->isPlaying());
    }

    void emptyPlayStaysHidden()
    {
        const int generation = panel->generation();
        // Play with no requests never orders the panel front.
        panel->play({}, overlay, 2);
        QVERIFY(!panel->isOrderedFront());
        QCOMPARE(panel->generation(), generation + 1); // the cancel only
    }

    void newPlayReplacesTheRunningOne()
    {
        panel->play({requestAt(1, QPointF(100, 950)), requestAt(2, QPointF(300, 950))}, overlay, 1);
        time->runDue();
        for (int i = 0; i < 10; ++i)
            time->advance(frame);
        // A second play mid-drop discards the first play's remaining queue, and after runDue the
        // new source is shown at once.
        panel->play({requestAt(3, QPointF(700, 950))}, overlay, 1);
        time->runDue();
        QCOMPARE(shown().point, QPointF(700, 950));
        // One drop cycle plus the pause is enough to hide the panel, so the replaced play left
        // nothing queued.
        for (int i = 0; i < 37; ++i)
            time->advance(frame);
        time->advance(0.2);
        QVERIFY(!panel->isOrderedFront()); // drop 2 of the first play never came
    }

    void cancelStopsAtOnce()
    {
        panel->play({requestAt(1, QPointF(100, 950))}, overlay, 1);
        time->runDue();
        time->advance(5 * frame);
        // cancel orders the panel out at once and sets alpha to zero.
        panel->cancel();
        QVERIFY(!panel->isOrderedFront());
        QCOMPARE(shown().alpha, 0.0);
        const ExpirationDropFrame frozen = shown();
        // Two more seconds change nothing, so no timer from the cancelled play still updates the
        // frame.
        time->advance(2);
        QCOMPARE(shown(), frozen);
    }

    // Paints steps 12 and 24 of a drop starting at the notch's centre, at scales 1 and 2, and
    // checks the pixel under the drop's point is dark.
    void pictures()
    {
        const QPointF start(756, 950);
        const std::vector<ExpirationDropFrame> frames{ExpirationOverlayPanel::dropFrame(start, 12),
                                                      ExpirationOverlayPanel::dropFrame(start, 24)};
        const QRectF crop(656, 482, 200, 500); // the top of the screen, around the notch's centre
        for (const double scale : {1.0, 2.0}) {
            for (std::size_t n = 0; n < frames.size(); ++n) {
                QImage image((crop.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(scale);
                image.fill(QColor(214, 220, 228));
                QPainter painter(&image);
                // The crop's top edge is 482 + 500 = 982, the overlay height passed to paint, so
                // the vertical shift is zero and x shifts by -656.
                painter.translate(-crop.x(), -(982 - crop.y() - crop.height()));
                ExpirationOverlayView::paint(painter, frames[n], 982);
                painter.end();
                // Setting this environment variable saves each picture as a PNG for inspection.
                if (qEnvironmentVariableIsSet("QUENMOSS_TEST_FRAME_DIR"))
                    image.save(qEnvironmentVariable("QUENMOSS_TEST_FRAME_DIR")
                               + QStringLiteral("/expiration-%1-scale-%2.png").arg(n + 1).arg(int(scale)));
                const QPointF at = frames[n].point;
                // Rows are counted down from the crop's top edge, (982 - y) * scale, and columns
                // as (x - 656) * scale.
                const QColor pixel = image.pixelColor(
                    QPoint(int((at.x() - crop.x()) * scale), int((crop.y() + crop.height() - at.y()) * scale)));
                QVERIFY2(pixel.lightness() < 40, qPrintable(pixel.name())); // a dark capsule
            }
        }
    }
};

// QTEST_MAIN sets up a GUI-capable application object, needed here because the tests create a
// panel and paint.
QTEST_MAIN(TestExpirationOverlay)
#include "tst_expirationoverlay.moc"
