/*
 * Checks the garden strip's pixels. A watered garden snapshot is painted through GardenCanvasView
 * into QImages at several device pixel ratios, and the tests then probe colours at strip points.
 * They also compare StripRasterizer output with QPainter drawing the same StripShape list, and
 * feed the rasterizer shapes that hang over the image or carry NaN, huge or clear values. Two
 * further tests check that the widget's grab and its incremental sway repaints agree with a full
 * render. The helpers in the anonymous namespace turn the strip's y-up points into pixels at the
 * fixed scale, so at(), count() and saveCloseUp() only fit images painted at that ratio.
 */
#include "garden/gardensnapshot.h"
#include "gardenstrip/flowerpainter.h"
#include "gardenstrip/gardencanvasview.h"
#include "gardenstrip/striprasterizer.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace quenmoss;

namespace {

// Cells 10 points wide; the image is drawn at scale 2.
constexpr int stripWidth = 1280;
constexpr int stripHeight = 64;
// Every helper below that maps points to pixels multiplies by this, so it must equal the ratio the
// first test passes to paintAt.
constexpr double scale = 2;

// Builds a specimen centred in its cell; idNumber fills only the first UUID field and offsets
// obtainedAt, so distinct numbers give distinct ids and times.
FlowerSpecimen flower(const char *species, int64_t cell, uint64_t seed, FlowerRarity rarity, int idNumber)
{
    FlowerSpecimen specimen;
    specimen.id = QUuid(static_cast<uint>(idNumber), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    specimen.speciesID = species;
    specimen.rarity = rarity;
    specimen.cellIndex = cell;
    specimen.anchorInCell = 0.5;
    specimen.appearanceSeed = seed;
    specimen.obtainedAt = Date{1'700'000'000.0 + idNumber};
    return specimen;
}

// Cells 20 to 29 get density 8, cell 60 density 12 and cell 100 density 2; the rest keep the empty
// snapshot's values, and each flower stands in one of the watered cells.
GardenSnapshot wateredGarden()
{
    GardenSnapshot garden = GardenSnapshot::empty();
    for (int i = 20; i < 30; ++i)
        garden.cells[size_t(i)].density = 8;
    garden.cells[60].density = 12;
    garden.cells[100].density = 2;
    garden.flowers = {
        // Stem 90 mod 17 + 20 = 25 points: head centre at (225, 27), first petal straight up.
        flower("five_petal", 22, 90, FlowerRarity::common, 1),
        // Stem 20 points: head centre at (605, 22).
        flower("dandelion", 60, 0, FlowerRarity::common, 2),
        // Stem 34 mod 17 + 20 = 20 points: head centre at (1005, 22).
        flower("moonflower", 100, 34, FlowerRarity::epic, 3),
    };
    return garden;
}

// The pixel size is the strip size times the ratio, truncated: at 1.5 a 1280×64 strip gives
// 1920×96 pixels, and setting the ratio keeps the image 1280×64 in points.
QImage paintAt(GardenCanvasView &canvas, double pixelRatio)
{
    QImage image(int(stripWidth * pixelRatio), int(stripHeight * pixelRatio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    canvas.renderStrip(image);
    return image;
}

// The pixel under a point of the strip's y-up coordinates.
QColor at(const QImage &image, double x, double y)
{
    // Example: point (225, 27) at scale 2 is column 450 and row (64 − 27)·2 = 74; y is flipped
    // because image rows run downward.
    return image.pixelColor(int(std::floor(x * scale)), int(std::floor((stripHeight - y) * scale)));
}

// Each channel may be off by the tolerance, 0.06 of full range or about 15 of 255, and the pixel
// must be nearly opaque, so a half-covered edge pixel is no match.
bool close(const QColor &pixel, const FlowerColor &expected, double tolerance = 0.06)
{
    return std::abs(pixel.redF() - expected.red) <= tolerance && std::abs(pixel.greenF() - expected.green) <= tolerance &&
           std::abs(pixel.blueF() - expected.blue) <= tolerance && pixel.alphaF() > 0.9;
}

QString describe(const QColor &pixel)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(pixel.redF()).arg(pixel.greenF()).arg(pixel.blueF()).arg(pixel.alphaF());
}

bool isGrass(const QColor &pixel)
{
    // Green must lead both red and blue by more than 0.15 with alpha above 0.3; no palette is
    // consulted.
    return pixel.alphaF() > 0.3 && pixel.greenF() > pixel.redF() + 0.15 && pixel.greenF() > pixel.blueF() + 0.15;
}

// Counts the pixels in a y-up rectangle of the strip that pass `test`.
template <typename Test> int count(const QImage &image, QRectF area, Test test)
{
    int hits = 0;
    // The y-up top and bottom swap into image rows: area (200, 3, 100, 5) scans columns 400 to 599
    // and rows (64 − 8)·2 = 112 up to but not including (64 − 3)·2 = 122, 2000 pixels.
    const int left = int(area.left() * scale), right = int(area.right() * scale);
    const int top = int((stripHeight - area.bottom()) * scale), bottom = int((stripHeight - area.top()) * scale);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            hits += test(image.pixelColor(x, y)) ? 1 : 0;
    return hits;
}

// The strip around each x, enlarged, side by side on white: for looking at, not for checks.
void saveCloseUp(const QImage &image, std::initializer_list<double> lefts, const QString &path)
{
    // Each slot is 60 points wide and the full strip height, 120×128 pixels at scale 2, drawn four
    // times larger; three lefts make a 1440×512 sheet.
    const int width = int(60 * scale), height = int(stripHeight * scale), zoom = 4;
    QImage sheet(width * zoom * int(lefts.size()), height * zoom, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    int slot = 0;
    for (double left : lefts)
        painter.drawImage(QRect(slot++ * width * zoom, 0, width * zoom, height * zoom),
                          image.copy(QRect(int(left * scale), 0, width, height)));
    painter.end();
    sheet.save(path);
}

bool isClear(const QColor &pixel)
{
    // Only exactly zero alpha counts, so even the faintest antialiased fringe fails the emptiness
    // checks.
    return pixel.alpha() == 0;
}

} // namespace

class TestGardenStripImage : public QObject {
    Q_OBJECT
private slots:
    void grassAndFlowersStandTheRightWayUp()
    {
        GardenCanvasView canvas;
        canvas.resize(stripWidth, stripHeight);
        canvas.update(wateredGarden(), {}, std::nullopt, false);
        const QImage image = paintAt(canvas, scale);
        // The full strip and a close-up of the three heads are written for inspection; only the
        // first write is verified.
        QVERIFY(image.save(QStringLiteral("/tmp/quenmoss-garden-strip.png")));
        saveCloseUp(image, {180, 575, 975}, QStringLiteral("/tmp/quenmoss-garden-strip-detail.png"));

        // Grass grows from the bottom edge of the watered cells and ends below 22 points.
        const QRectF watered(200, 3, 100, 5);
        // The area holds 100·5·2·2 = 2000 pixels, so more than 600 must look like grass.
        QVERIFY2(count(image, watered, isGrass) > int(0.3 * watered.width() * watered.height() * scale * scale),
                 qPrintable(QString::number(count(image, watered, isGrass))));
        // Cells 27 to 29 are watered, yet nothing may appear from 23 points up: the blades stay
        // short and no flower stands there.
        QCOMPARE(count(image, QRectF(270, 23, 30, 41), [](const QColor &p) { return !isClear(p); }), 0);
        // Nothing at all in the upper part of the strip, nor over bare cells.
        QCOMPARE(count(image, QRectF(0, 40, stripWidth, 24), [](const QColor &p) { return !isClear(p); }), 0);
        // Points 400 to 500 are cells 40 to 49, which wateredGarden neither waters nor plants.
        QCOMPARE(count(image, QRectF(400, 0, 100, 64), [](const QColor &p) { return !isClear(p); }), 0);

        // The soil band: alpha 0.32 x 0.8 along the bottom row, where no blade reaches.
        const QColor soil = at(image, 255.2, 0.1);
        // Point (255.2, 0.1) is column 510 and the bottom row, 127, inside watered cell 25.
        QVERIFY2(std::abs(soil.alphaF() - 0.256) < 0.02, qPrintable(describe(soil)));
        QVERIFY2(std::abs(soil.redF() - 0.1) < 0.03 && std::abs(soil.greenF() - 0.36) < 0.03 &&
                     std::abs(soil.blueF() - 0.12) < 0.03,
                 qPrintable(describe(soil)));

        // Heads sit on their stems where the geometry puts them, their centre discs on top.
        const auto palette = [](const char *id) { return FlowerSpeciesDefinition::definition(id)->palette; };
        // Expected colours come from the catalog palettes, and the head centres from the stem
        // lengths worked out in wateredGarden.
        QVERIFY2(close(at(image, 225, 27), palette("five_petal").center), qPrintable(describe(at(image, 225, 27))));
        QVERIFY2(close(at(image, 605, 22), palette("dandelion").center), qPrintable(describe(at(image, 605, 22))));
        QVERIFY2(close(at(image, 1005, 22), palette("moonflower").center), qPrintable(describe(at(image, 1005, 22))));
        // Seed 90 turns the first petal straight up; below the head is the stem, not a petal.
        QVERIFY2(close(at(image, 225, 29.6), palette("five_petal").primary), qPrintable(describe(at(image, 225, 29.6))));
        // At 24.5 points, 2.5 below the head centre, the pixel must be grass green and not even
        // loosely (0.15) petal-coloured; a head drawn upside down would put its first petal here.
        const QColor belowHead = at(image, 225, 24.5);
        QVERIFY2(!close(belowHead, palette("five_petal").primary, 0.15) && isGrass(belowHead),
                 qPrintable(describe(belowHead)));
    }

    void pixelsMatchWhatQPainterDrawsOfTheSameShapes_data()
    {
        QTest::addColumn<double>("pixelRatio");
        // Ratios 1, 2 and a fractional 1.5, where pixel edges fall between points.
        QTest::newRow("scale 1") << 1.0;
        QTest::newRow("scale 2") << 2.0;
        QTest::newRow("scale 1.5") << 1.5;
    }

    void pixelsMatchWhatQPainterDrawsOfTheSameShapes()
    {
        QFETCH(double, pixelRatio);
        GardenCanvasView canvas;
        canvas.resize(stripWidth, stripHeight);
        GardenSnapshot garden = wateredGarden();
        // One head of every layout, some of them large enough to show their outlines.
        const auto &catalog = FlowerSpeciesDefinition::catalog();
        for (size_t i = 0; i < catalog.size(); ++i) {
            // Species i gets cell 4 + 7i, seed 7i and id 10 + i, giving cells 4, 11, 18 and
            // onward.
            FlowerSpecimen specimen = flower(catalog[i].id.rawValue.c_str(), int64_t(4 + 7 * i), 7 * i,
                                             catalog[i].rarity, int(10 + i));
            garden.flowers.push_back(specimen);
        }
        canvas.update(garden, {}, std::nullopt, false);
        // The extra heads below go into this local vector, not into the canvas.
        std::vector<StripShape> shapes = canvas.stripShapes();
        for (FlowerRendererKind kind : allFlowerRendererKinds) {
            // A copy of the first species with only its renderer swapped, so each
            // FlowerRendererKind is drawn once with the same arguments apart from 40 + 140·kind.
            FlowerSpeciesDefinition big = catalog[0];
            big.renderer = kind;
            appendFlowerShapes(shapes, big, 33, 40 + 140 * int(kind), 34, 2.2);
        }

        // Rounds up where paintAt truncates; at 1.5 both give 1920×96 because 1280·1.5 and 64·1.5
        // are whole.
        const QSize pixels(int(std::ceil(stripWidth * pixelRatio)), int(std::ceil(stripHeight * pixelRatio)));
        QImage reference(pixels, QImage::Format_ARGB32_Premultiplied);
        reference.setDevicePixelRatio(pixelRatio);
        reference.fill(Qt::transparent);
        {
            QPainter painter(&reference);
            painter.setRenderHint(QPainter::Antialiasing);
            // With combine set to true, the strip transform is multiplied onto the painter's
            // current transform rather than replacing it.
            painter.setTransform(stripToDeviceTransform(stripHeight), true);
            paintStripShapes(painter, shapes);
        }
        QImage rasterized(pixels, QImage::Format_ARGB32_Premultiplied);
        rasterized.setDevicePixelRatio(pixelRatio);
        rasterized.fill(Qt::transparent);
        // The rasterizer gets only the image and the strip height, and must reach the same pixels
        // without QPainter.
        StripRasterizer(rasterized, stripHeight).paint(shapes);

        // Antialiasing differs at the edges; the shapes must not.
        double total = 0;
        int largeDifferences = 0, covered = 0;
        for (int y = 0; y < reference.height(); ++y) {
            for (int x = 0; x < reference.width(); ++x) {
                const QRgb a = reference.pixel(x, y), b = rasterized.pixel(x, y);
                // The largest difference over the four premultiplied channels, from 0 to 255.
                const int difference = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                                 std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                total += difference;
                // A gap above 96 is far beyond an edge blend and points to a shape part that one
                // image has and the other lacks.
                largeDifferences += difference > 96 ? 1 : 0;
                covered += qAlpha(a) > 0 ? 1 : 0;
            }
        }
        if (pixelRatio == 2.0) {
            rasterized.save(QStringLiteral("/tmp/quenmoss-garden-heads.png"));
            reference.save(QStringLiteral("/tmp/quenmoss-garden-heads-qpainter.png"));
        }
        // Checked first, which also keeps the division below away from zero.
        QVERIFY(covered > 1000);
        // The sum over all pixels is divided by the covered count only, so clear areas do not
        // dilute the mean; at most 0.5% of covered pixels may differ by more than 96.
        const double mean = total / covered;
        QVERIFY2(mean < 8, qPrintable(QString::number(mean)));
        QVERIFY2(largeDifferences < covered / 200, qPrintable(QString::number(largeDifferences)));
    }

    void shapesOverTheEdgesAreClippedAndBrokenOnesSkipped()
    {
        // A small image: every shape hangs over one of its edges.
        const double height = 20;
        // 80×40 pixels at ratio 2 are 40×20 points, matching height 20.
        QImage image(80, 40, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        const StripColor green{0.2, 0.6, 0.2, 0.9};
        // The blade starts left of the image and ends above its top; the bell's flat base at y =
        // −4 lies below the bottom edge.
        StripPath blade;
        blade.start = {-1, 2};
        blade.cubicTo({-2, 10}, {3, 18}, {6, 26});
        StripPath bell;
        bell.start = {30, 24};
        bell.cubicTo({25, 22}, {24, 10}, {28, -4});
        bell.lineTo({44, -4});
        bell.cubicTo({45, 10}, {35, 22}, {30, 24});
        std::vector<StripShape> shapes{
            StripShape::stroked(blade, 1.5, green),
            StripShape::ellipse({20, 19}, 10, 6, green),
            StripShape::rectangle(QRectF(35, 0, 20, 2), green),
            StripShape::filled(bell, green),
            StripShape::disc({-3, -3}, 2, green), // wholly outside
        };
        const double nan = std::nan("");
        // Each entry has a NaN coordinate, a size near the double limit or zero alpha; painting
        // them all must leave every pixel clear.
        std::vector<StripShape> broken{
            StripShape::ellipse({nan, 5}, 3, 3, green),
            StripShape::ellipse({5, 5}, 1e300, 3, green),
            StripShape::rectangle(QRectF(1e30, 0, 1e300, 2), green),
            StripShape::stroked(StripPath{{nan, 1}, {}, 0}, 1, green),
            StripShape::disc({5, 5}, 2, {0.2, 0.6, 0.2, 0}), // clear
        };
        StripRasterizer rasterizer(image, height);
        rasterizer.paint(broken);
        // Compared with a freshly cleared image of the same size, format and ratio, so any stray
        // write fails.
        QCOMPARE(image, [&] {
            QImage clear(image.size(), image.format());
            clear.setDevicePixelRatio(2);
            clear.fill(Qt::transparent);
            return clear;
        }());
        // The same rasterizer then paints the good shapes over the untouched image.
        rasterizer.paint(shapes);

        QImage reference(image.size(), QImage::Format_ARGB32_Premultiplied);
        reference.setDevicePixelRatio(2);
        reference.fill(Qt::transparent);
        {
            QPainter painter(&reference);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setTransform(stripToDeviceTransform(height), true);
            paintStripShapes(painter, shapes);
        }
        int covered = 0, differences = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                // Only alpha is compared, since every shape shares one colour.
                const int a = qAlpha(reference.pixel(x, y)), b = qAlpha(image.pixel(x, y));
                covered += a > 0 ? 1 : 0;
                differences += std::abs(a - b) > 96 ? 1 : 0;
            }
        QVERIFY(covered > 300);
        // Fewer than 10 pixels may disagree by more than 96, out of over 300 covered.
        QVERIFY2(differences < 10, qPrintable(QString::number(differences)));
    }

    void anImageOfAnotherFormatIsConvertedFirst()
    {
        // An opaque format without alpha: painting must first convert the image in place to
        // premultiplied ARGB32.
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        // No ratio is set, so points are pixels: the disc at (20, 10) with radius 5 covers row 20
        // − 10 = 10, column 20.
        StripRasterizer(image, 20).paint(StripShape::disc({20, 10}, 5, {1, 0, 0, 1}));
        QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(image.pixelColor(20, 10), QColor(Qt::red));
        // (2, 2) lies outside the disc, so it shows whether the white fill survived the
        // conversion.
        QCOMPARE(image.pixelColor(2, 2), QColor(Qt::white));
    }

    void theWidgetPaintsWhatTheStripPaints()
    {
        GardenCanvasView canvas;
        canvas.resize(stripWidth, stripHeight);
        canvas.update(wateredGarden(), {}, std::nullopt, false);
        // At ratio 1 the strip image is 1280×64 pixels, the size the widget was resized to.
        const QImage painted = paintAt(canvas, 1);
        QImage grabbed = canvas.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Set to 1 to match painted, whose ratio paintAt set to 1.
        grabbed.setDevicePixelRatio(1);
        QCOMPARE(grabbed.size(), painted.size());
        QVERIFY(grabbed == painted);
    }

    void swayRepaintsOnlyWhatMovedAndMatchesAFullRedraw_data()
    {
        // Each row gives the widget width, the pixel ratio and a pointer sweep from fromX to toX
        // in steps of step points.
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("pixelRatio");
        QTest::addColumn<double>("fromX");
        QTest::addColumn<double>("toX");
        QTest::addColumn<double>("step");
        // These sweeps give 34, 11, 14 and 12 frames: 600 to 897 by 9, 900 down to 530 by 37, 0 to
        // 39 by 3, and 1230 to exactly 1279.5 by 4.5.
        QTest::newRow("across the middle, scale 2") << 1512 << 2.0 << 600.0 << 900.0 << 9.0;
        QTest::newRow("fast and backwards, scale 1") << 1280 << 1.0 << 900.0 << 500.0 << -37.0;
        QTest::newRow("left edge, scale 1.5") << 1512 << 1.5 << 0.0 << 40.0 << 3.0;
        QTest::newRow("right edge, scale 2") << 1280 << 2.0 << 1230.0 << 1279.5 << 4.5;
    }

    void swayRepaintsOnlyWhatMovedAndMatchesAFullRedraw()
    {
        QFETCH(int, width);
        QFETCH(double, pixelRatio);
        QFETCH(double, fromX);
        QFETCH(double, toX);
        QFETCH(double, step);
        // Every cell watered and flowers everywhere, so neighbours overlap the moving cells.
        GardenSnapshot garden = wateredGarden();
        for (size_t i = 0; i < garden.cells.size(); ++i)
            garden.cells[i].density = uint16_t(1 + i % 13);
        for (int i = 0; i < 60; ++i)
            garden.flowers.push_back(flower(i % 2 ? "five_petal" : "dandelion", (i * 37) % 128, uint64_t(i * 11),
                                            FlowerRarity::common, 100 + i));
        GardenCanvasView canvas;
        canvas.resize(width, stripHeight);
        canvas.update(garden, {}, std::nullopt, true);

        // Built up only from the pending rectangles painted into it, starting clear.
        QImage shown(int(width * pixelRatio), int(stripHeight * pixelRatio), QImage::Format_ARGB32_Premultiplied);
        shown.setDevicePixelRatio(pixelRatio);
        shown.fill(Qt::transparent);
        // Paints just the canvas's pending rectangle into shown and returns it, so each frame's
        // extent can be checked.
        const auto paintPending = [&] {
            const QRect pending = canvas.pendingRedrawRect();
            QPainter painter(&shown);
            canvas.paintStrip(painter, pending);
            return pending;
        };
        // The first paint covers the whole widget, and afterwards nothing is pending.
        QCOMPARE(paintPending(), canvas.rect());
        QCOMPARE(canvas.pendingRedrawRect(), QRect());

        QImage full(shown.size(), QImage::Format_ARGB32_Premultiplied);
        full.setDevicePixelRatio(pixelRatio);
        // Renders the full strip into full and takes the worst channel difference from shown over
        // every pixel.
        const auto checkAgainstFullRedraw = [&](const char *when, double x) {
            canvas.renderStrip(full);
            int worst = 0;
            for (int y = 0; y < full.height(); ++y) {
                const auto *a = reinterpret_cast<const QRgb *>(full.constScanLine(y));
                const auto *b = reinterpret_cast<const QRgb *>(shown.constScanLine(y));
                for (int px = 0; px < full.width(); ++px)
                    worst = std::max({worst, std::abs(qRed(a[px]) - qRed(b[px])), std::abs(qGreen(a[px]) - qGreen(b[px])),
                                      std::abs(qBlue(a[px]) - qBlue(b[px])), std::abs(qAlpha(a[px]) - qAlpha(b[px]))});
            }
            // The same shapes over the same pixels; only float rounding, carried through a few
            // overlapping blends, may differ.
            QVERIFY2(worst <= 2, qPrintable(QStringLiteral("%1 at x %2: off by %3").arg(when).arg(x).arg(worst)));
        };

        int frames = 0;
        // The condition follows the sign of step, so a negative step sweeps from fromX down to
        // toX.
        for (double x = fromX; step > 0 ? x <= toX : x >= toX; x += step, ++frames) {
            canvas.updateSway(QPointF(x, 10));
            // Must be non-empty and narrower than half the widget: at width 1512, under 756
            // points.
            const QRect pending = paintPending();
            // Only the columns of the pulled and relaxing cells are painted again.
            QVERIFY2(pending.width() > 0 && pending.width() < width / 2, qPrintable(QString::number(pending.width())));
            checkAgainstFullRedraw("moving", x);
        }
        // Makes sure the sweep really ran; every data row gives at least 11 frames.
        QVERIFY(frames >= 8);
        // The pointer leaves: the grass relaxes back, still column by column.
        while (canvas.updateSway(QPointF(-100, 10))) {
            // x = −100 lies left of the strip; each step is painted and checked for as long as
            // updateSway returns true.
            paintPending();
            checkAgainstFullRedraw("relaxing", -100);
        }
        // A last paint after updateSway returns false picks up whatever is still pending before
        // the final check.
        paintPending();
        checkAgainstFullRedraw("upright", -100);
        // Once relaxed, every cell's sway must be exactly zero, not merely small.
        QVERIFY(std::all_of(canvas.swayByCell().begin(), canvas.swayByCell().end(), [](double v) { return v == 0; }));
    }
};

// Supplies main() and the application object the widget tests run under.
QTEST_MAIN(TestGardenStripImage)
#include "tst_gardenstripimage.moc"
