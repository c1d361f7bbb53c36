/*
 * Checks on a real X display that the garden strip window is shaped to exactly the pixels it
 * draws. A snapshot with density on 64 cells and 40 flowers is shown over a solid BackdropPanel,
 * and the X bounding shape read through boundingRegion must equal regionOfDrawnPixels of the
 * strip's own grab. Without a compositor a screen grab must hold no near-black pixel. While a
 * CompositingManager runs the shape must go, and it must return after the manager stops. Swaying
 * the flowers must change the drawn region, and the shape must follow it.
 */
#include "base/splitmix64.h"
#include "garden/flowercatalog.h"
#include "garden/gardensnapshot.h"
#include "gardenstrip/gardencanvasview.h"
#include "gardenstrip/gardenoverlaypanel.h"
#include "platform/compositorwatch.h"
#include "platform/stagecoordinates.h"
#include "platform/x11connection.h"
#include "support/backdroppanel.h"
#include "support/windowshapeprobe.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <cstdlib>

using namespace quenmoss;
using namespace quenmoss::testing;

namespace {

// Half the strip watered at every density, with flowers of every species over it.
GardenSnapshot halfWateredGarden()
{
    GardenSnapshot garden = GardenSnapshot::empty();
    // Densities cycle from 1 to 14 (cell 13 gets 14, cell 14 gets 1 again), so none of the 64
    // cells is left at zero.
    for (size_t i = 0; i < 64; ++i)
        garden.cells[i].density = uint16_t(1 + i % 14);
    const auto &catalog = FlowerSpeciesDefinition::catalog();
    // A fixed seed places the flowers identically on every run, so the drawn regions compared
    // below are reproducible.
    SplitMix64 random(7);
    for (int i = 0; i < 40; ++i) {
        const auto &species = catalog[size_t(i) % catalog.size()];
        FlowerSpecimen flower;
        // Built from i + 1, so the 40 ids differ and none is the null QUuid.
        flower.id = QUuid(uint(i + 1), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        flower.speciesID = species.id;
        flower.rarity = species.rarity;
        flower.cellIndex = int64_t(random.nextIndex(64));
        // For a unit draw u the anchor lies between 0.1 and 0.9 of the cell.
        flower.anchorInCell = 0.1 + 0.8 * random.nextUnit();
        flower.appearanceSeed = random.next();
        flower.obtainedAt = Date{1'700'000'000.0 + i};
        garden.flowers.push_back(flower);
    }
    return garden;
}

void settle()
{
    xcb_connection_t *c = x11::connection();
    xcb_flush(c);
    // The input-focus request is a round trip: its reply comes only after the server has handled
    // everything flushed before it, and the reply is freed unread.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    QTest::qWait(100);
}

xcb_window_t windowOf(const Panel &panel)
{
    return static_cast<xcb_window_t>(panel.nativeWindowId());
}

QString picturePath(const char *name)
{
    return QDir::temp().filePath(QString::fromLatin1(name));
}

// What a compositor shows: the panel's own picture over what lies below it.
QImage composedOver(const QImage &picture, QColor backdrop)
{
    QImage shown(picture.size(), QImage::Format_ARGB32);
    shown.fill(backdrop);
    QPainter painter(&shown);
    // Drawn at device pixel ratio 1, so a high-DPI grab is copied pixel for pixel into the
    // same-sized image instead of being scaled by its ratio.
    QImage plain = picture;
    plain.setDevicePixelRatio(1);
    painter.drawImage(0, 0, plain);
    return shown;
}

} // namespace

// The strip as a window on a screen without a compositing manager, and with one.
class TestGardenStripWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The test starts its own compositor and expects shaped windows before that, so it skips
        // when either cannot hold.
        if (!x11::connection())
            QSKIP("needs an X server");
        if (CompositorWatch::shared().isCompositing())
            QSKIP("a compositing manager already runs on this display");
    }

    void stripShowsOnlyItsGrassAndFlowers()
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QRectF frame(0, 0, screen.width(), 64);
        BackdropPanel below(QColor(214, 208, 196));
        below.setStageFrame(frame);
        // Ordered front before the strip, so the strip lies above it.
        below.orderFront();
        GardenOverlayPanel strip;
        strip.setStageFrame(frame);
        strip.gardenView()->update(halfWateredGarden(), {}, std::nullopt, true);
        strip.orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&below));
        QVERIFY(QTest::qWaitForWindowExposed(&strip));

        const QImage picture = strip.grab().toImage();
        // The bare rectangle below starts one pixel right of the middle; on a 1920-wide screen it
        // spans x 961 to 1919.
        const QRegion drawn = regionOfDrawnPixels(picture);
        // The right half is bare: nothing of it may show.
        QVERIFY(!drawn.intersects(QRect(screen.width() / 2 + 1, 0, screen.width() / 2 - 1, 64)));
        // The lower 24 of the 64 rows in the left half must have something drawn, so an empty
        // strip cannot pass.
        QVERIFY(drawn.intersects(QRect(0, 40, screen.width() / 2, 24)));
        // Polled, because the shape reaches the server after the paint.
        QTRY_COMPARE(boundingRegion(windowOf(strip)), drawn);
        settle();

        const QRect qt = StageCoordinates::current().toQtWindowGeometry(frame);
        const QImage shown = QGuiApplication::primaryScreen()->grabWindow(0, qt.x(), qt.y(), qt.width(), qt.height())
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32);
        shown.save(picturePath("quenmoss-garden-strip-without-compositor.png"));
        // No black anywhere: what is cut away shows the backdrop, what stays is grass.
        int black = 0;
        // A pixel with grey under 8 counts as black; a cut-away area showing black instead of the
        // backdrop would raise the count.
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                black += qGray(shown.pixel(x, y)) < 8 ? 1 : 0;
        QCOMPARE(black, 0);
        // Ten pixels from the right edge lies in the bare half, so only the backdrop colour may
        // show there.
        QCOMPARE(shown.pixelColor(screen.width() - 10, 10), below.colour());

        if (!CompositingManager::isInstalled())
            QSKIP("xcompmgr is not installed");
        CompositingManager compositor;
        QVERIFY(compositor.start());
        // While a compositor runs, the strip drops its bounding shape and relies on its alpha.
        QTRY_VERIFY(!isBoundingShaped(windowOf(strip)));
        composedOver(strip.grab().toImage(), below.colour())
            .save(picturePath("quenmoss-garden-strip-with-compositor.png"));
        compositor.stop();
        // After the compositor stops, the shape must come back as the same region as before.
        QTRY_COMPARE(boundingRegion(windowOf(strip)), drawn);
    }

    void swayingStripKeepsItsShapeUpToDate()
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        GardenOverlayPanel strip;
        strip.setStageFrame(QRectF(0, 0, screen.width(), 64));
        strip.gardenView()->update(halfWateredGarden(), {}, std::nullopt, true);
        strip.orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        const QRegion upright = regionOfDrawnPixels(strip.grab().toImage());
        QTRY_COMPARE(boundingRegion(windowOf(strip)), upright);

        for (int i = 0; i < 6; ++i)
            strip.gardenView()->updateSway(QPointF(screen.width() / 4.0, 10));
        const QRegion leaning = regionOfDrawnPixels(strip.grab().toImage());
        // If swaying left the drawn region unchanged, the shape check after it would prove
        // nothing.
        QVERIFY(leaning != upright);
        QTRY_COMPARE(boundingRegion(windowOf(strip)), leaning);
    }
};

QTEST_MAIN(TestGardenStripWindow)
#include "tst_gardenstripwindow.moc"
