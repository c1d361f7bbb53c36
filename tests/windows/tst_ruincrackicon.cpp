/*
 * Tests the ruin crack icon in three layers. The shape tables give a drop outline and ten crack
 * segments for a rectangle. The painter renders an image from a per-crack presence array, and the
 * icon animates presence changes on virtual time. Shape cases check index bounds, independence
 * from the rectangle's origin, and that each crack sits more than 3 px inside the outline. Painter
 * cases count orange pixels, and icon cases advance the clock and read presence and pending
 * timers. Each case starts with reduce motion off; the last writes enlarged renders into a
 * pictures folder.
 */
#include "base/virtualtime.h"
#include "platform/motionpreference.h"
#include "windows/ruincrackicon.h"
#include "windows/ruincrackpainter.h"
#include "windows/ruincrackshapes.h"

#include <QDir>
#include <QPainter>
#include <QPainterPath>
#include <QTest>

using namespace quenmoss;

namespace {

// Pixels whose colour is clearly the crack orange (red well above blue).
int orangePixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Alpha above 60 leaves out faint edge pixels, and the gap of 60 between red and blue
            // leaves out the dark body and grey highlight.
            if (c.alpha() > 60 && c.red() > 90 && c.red() > c.blue() + 60)
                ++count;
        }
    return count;
}

// Samples the outline at 2001 evenly spaced percentages, so the result is an upper bound whose
// accuracy depends on that spacing.
double distanceToOutline(const QPainterPath &outline, QPointF point)
{
    double best = 1e9;
    for (int i = 0; i <= 2000; ++i)
        best = std::min(best, QLineF(point, outline.pointAtPercent(i / 2000.0)).length());
    return best;
}

// The folder sits under the current working directory and is created if it is missing.
QString pictureFolder()
{
    const QString folder = QDir::current().absoluteFilePath(QStringLiteral("pictures"));
    QDir().mkpath(folder);
    return folder;
}

} // namespace

class RuinCrackIconTest : public QObject {
    Q_OBJECT

private slots:
    // Resets the override before each case, so the reduce-motion case cannot leak into the others.
    void init() { MotionPreference::shared().setOverride(false); }
    void segmentsOutsideTheTableAreEmpty_data();
    void segmentsOutsideTheTableAreEmpty();
    void shapesIgnoreTheRectangleOrigin();
    void cracksStayInsideTheDrop();
    void crackCountFollowsProgress_data();
    void crackCountFollowsProgress();
    void cracksSpringInAndOut();
    void sameVisibleCountStartsNoAnimation();
    void reduceMotionShowsTheEndAtOnce();
    void stillChangeEndsARunningSpring_data();
    void stillChangeEndsARunningSpring();
    void pictures();
};

void RuinCrackIconTest::segmentsOutsideTheTableAreEmpty_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("empty");
    // Valid indices run from 0 to 9; -1 and 10 sit just outside and must give empty paths.
    QTest::newRow("-1") << -1 << true;
    QTest::newRow("0") << 0 << false;
    QTest::newRow("9") << 9 << false;
    QTest::newRow("10") << 10 << true;
}

void RuinCrackIconTest::segmentsOutsideTheTableAreEmpty()
{
    QFETCH(int, index);
    QFETCH(bool, empty);
    QCOMPARE(RuinCrackShapes::crackSegment(index, QRectF(0, 0, 44, 48)).isEmpty(), empty);
}

void RuinCrackIconTest::shapesIgnoreTheRectangleOrigin()
{
    // The same size at two origins gives equal paths, so shapes are built from zero and scaled
    // only by width and height.
    const QPainterPath at0 = RuinCrackShapes::asphaltDrop(QRectF(0, 0, 44, 48));
    const QPainterPath moved = RuinCrackShapes::asphaltDrop(QRectF(30, 70, 44, 48));
    QCOMPARE(moved, at0);
    // The first point is 0.51 of the width and 0.03 of the height: 22.44 and 1.44 for a 44 by 48
    // icon.
    QCOMPARE(at0.elementAt(0).x, 0.51 * 44);
    QCOMPARE(at0.elementAt(0).y, 0.03 * 48);
    const QPainterPath crack = RuinCrackShapes::crackSegment(6, QRectF(-5, 9, 100, 200));
    // On a 100 by 200 rectangle at (-5, 9), crack 6 starts at (54, 80) and moves to (70, 68), with
    // no origin offset added.
    QCOMPARE(QPointF(crack.elementAt(0)), QPointF(54, 80));
    QCOMPARE(QPointF(crack.elementAt(1)), QPointF(70, 68));
}

void RuinCrackIconTest::cracksStayInsideTheDrop()
{
    const QRectF icon(0, 0, 44, 48);
    const QPainterPath outline = RuinCrackShapes::asphaltDrop(icon);
    for (int i = 0; i < RuinCrackShapes::crackCount; ++i) {
        const QPainterPath crack = RuinCrackShapes::crackSegment(i, icon);
        // Eleven points along each crack, ends included, are checked.
        for (int step = 0; step <= 10; ++step) {
            const QPointF point = crack.pointAtPercent(step / 10.0);
            QVERIFY2(outline.contains(point), qPrintable(QStringLiteral("crack %1").arg(i)));
            // Being inside is not enough: every sampled point must also keep more than 3 px from
            // the edge.
            QVERIFY2(distanceToOutline(outline, point) > 3.0, qPrintable(QStringLiteral("crack %1").arg(i)));
        }
    }
}

void RuinCrackIconTest::crackCountFollowsProgress_data()
{
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("visible");
    // Progress is clamped into 0 to 10 visible cracks, so -3 shows none and 12 shows all ten.
    QTest::newRow("negative") << -3 << 0;
    QTest::newRow("zero") << 0 << 0;
    QTest::newRow("three") << 3 << 3;
    QTest::newRow("ten") << 10 << 10;
    QTest::newRow("twelve") << 12 << 10;
}

void RuinCrackIconTest::crackCountFollowsProgress()
{
    QFETCH(int, progress);
    QFETCH(int, visible);
    const auto presence = RuinCrackPainter::settledPresence(progress);
    // Visible cracks have presence exactly 1.0 in the settled array, so counting those gives the
    // visible number.
    QCOMPARE(int(std::count(presence.begin(), presence.end(), 1.0)), visible);
    const QImage image = RuinCrackPainter::render(QSizeF(44, 48), presence);
    const QImage body = RuinCrackPainter::render(QSizeF(44, 48), RuinCrackPainter::settledPresence(0));
    // No crack leaves only body, rim and highlight; each crack adds orange.
    if (visible == 0)
        QCOMPARE(orangePixels(image), 0);
    else
        QVERIFY(orangePixels(image) > visible * 8);
    QVERIFY(orangePixels(body) == 0);
    // The drop itself is dark and opaque at its centre.
    const QColor centre = body.pixelColor(body.width() / 2 + 10, body.height() / 2 + 10);
    QCOMPARE(centre.alpha(), 255);
    QVERIFY(centre.lightness() < 60);
}

void RuinCrackIconTest::cracksSpringInAndOut()
{
    VirtualTime time;
    RuinCrackIcon icon(time, time);
    icon.setProgress(3);
    // Going from 0 to 3 starts a spring: at its start crack 0 is still absent, and after 50 ms
    // crack 2 is partly in while crack 3 stays at zero.
    QVERIFY(icon.isAnimating());
    QCOMPARE(icon.presence()[0], 0.0);
    time.advance(0.05);
    const double early = icon.presence()[2];
    QVERIFY(early > 0.0 && early < 1.0);
    QCOMPARE(icon.presence()[3], 0.0);
    // Two seconds is enough to settle: the animation stops and presence equals the settled array.
    time.advance(2.0);
    QVERIFY(!icon.isAnimating());
    QCOMPARE(icon.presence(), RuinCrackPainter::settledPresence(3));

    // Starting again at one: the surplus cracks shrink away together.
    icon.setProgress(1);
    time.advance(0.05);
    QCOMPARE(icon.presence()[0], 1.0);
    QVERIFY(icon.presence()[1] > 0.0 && icon.presence()[1] < 1.0);
    // Cracks 1 and 2 hold equal presence while shrinking, which shows they move together.
    QCOMPARE(icon.presence()[1], icon.presence()[2]);
    time.advance(2.0);
    QCOMPARE(icon.presence(), RuinCrackPainter::settledPresence(1));
    // No timer is left pending once the spring has ended.
    QCOMPARE(time.pendingCount(), size_t(0));
}

void RuinCrackIconTest::sameVisibleCountStartsNoAnimation()
{
    VirtualTime time;
    RuinCrackIcon icon(time, time);
    icon.setProgress(10);
    time.advance(2.0);
    QVERIFY(!icon.isAnimating());
    // Progress 12 still shows ten cracks, so the stored progress changes but no animation or timer
    // starts.
    icon.setProgress(12);
    QCOMPARE(icon.progress(), 12);
    QVERIFY(!icon.isAnimating());
    QCOMPARE(time.pendingCount(), size_t(0));
    // Both -1 and 0 give no visible crack.
    icon.setProgress(-1);
    icon.setProgress(0);
    QCOMPARE(icon.visibleCount(), 0);
}

void RuinCrackIconTest::reduceMotionShowsTheEndAtOnce()
{
    // With reduce motion on, a change jumps straight to the settled presence without animating.
    MotionPreference::shared().setOverride(true);
    VirtualTime time;
    RuinCrackIcon icon(time, time);
    icon.setProgress(4);
    QVERIFY(!icon.isAnimating());
    QCOMPARE(icon.presence(), RuinCrackPainter::settledPresence(4));
}

// A row handed to another ruin sets its count without animation while the last ruin's
// cracks may still be springing; the new ruin's cracks must stand at once.
void RuinCrackIconTest::stillChangeEndsARunningSpring_data()
{
    QTest::addColumn<int>("running");
    QTest::addColumn<int>("still");
    QTest::newRow("to none") << 3 << 0;
    QTest::newRow("to the same count") << 3 << 3;
    QTest::newRow("to more") << 3 << 5;
    QTest::newRow("to fewer while shrinking") << 1 << 0;
}

void RuinCrackIconTest::stillChangeEndsARunningSpring()
{
    QFETCH(int, running);
    QFETCH(int, still);
    VirtualTime time;
    RuinCrackIcon icon(time, time);
    // The count is set to 5 without animation; the next call then springs it down to the running
    // count.
    icon.setProgress(5, false);
    icon.setProgress(running);
    time.advance(0.05);
    QVERIFY(icon.isAnimating());
    // A change without animation ends the running spring, cancels its timer and shows the settled
    // presence at once.
    icon.setProgress(still, false);
    QVERIFY(!icon.isAnimating());
    QCOMPARE(time.pendingCount(), size_t(0));
    QCOMPARE(icon.visibleCount(), still);
    QCOMPARE(icon.presence(), RuinCrackPainter::settledPresence(still));
    // Advancing the clock afterwards changes nothing, so no leftover spring is still running.
    time.advance(2.0);
    QCOMPARE(icon.presence(), RuinCrackPainter::settledPresence(still));
}

void RuinCrackIconTest::pictures()
{
    // Large enough to judge the shapes by eye.
    for (int progress : {0, 3, 10}) {
        const QImage image = RuinCrackPainter::render(QSizeF(44, 48), RuinCrackPainter::settledPresence(progress), 6.0);
        // The render keeps its transparency, so it is drawn over light grey to make the picture
        // readable. The pixel ratio is copied so that the drawn image covers the same logical
        // size.
        QImage onLight(image.size(), QImage::Format_ARGB32_Premultiplied);
        onLight.setDevicePixelRatio(image.devicePixelRatio());
        onLight.fill(QColor(236, 236, 236));
        QPainter p(&onLight);
        p.drawImage(0, 0, image);
        p.end();
        QVERIFY(onLight.save(pictureFolder() + QStringLiteral("/ruin-crack-%1.png").arg(progress)));
    }
}

QTEST_MAIN(RuinCrackIconTest)
#include "tst_ruincrackicon.moc"
