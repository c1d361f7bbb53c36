/*
 * Checks the head shapes that flowerShapes builds for each renderer kind: how many there are,
 * their back-to-front colour order, and the exact centres, sizes and Bézier control points derived
 * from the radius. A fixed palette with distinct primary, secondary and centre colours lets each
 * shape's colour reveal its role, and withAlpha adds the 0.98 alpha every head shape is expected
 * to carry. The seed acts as a counter-clockwise turn of seed mod 360 degrees, with y growing
 * upward, so expected positions are built with polar() around the head centre. Data-driven slots
 * run one check over many kinds and rarities.
 */
#include "garden/flowercatalog.h"
#include "gardenstrip/flowerpainter.h"

#include <QTest>

#include <cmath>
#include <numbers>

using namespace quenmoss;

// QTest::addColumn and QFETCH need these enum types registered as metatypes; without the
// declarations the data columns do not compile.
Q_DECLARE_METATYPE(quenmoss::FlowerRendererKind)
Q_DECLARE_METATYPE(quenmoss::FlowerRarity)

namespace {

constexpr double pi = std::numbers::pi;

// Every channel differs between the three colours, so swapping primary, secondary or centre
// anywhere makes the colour comparisons fail.
const FlowerPalette testPalette{{0.1, 0.2, 0.3}, {0.4, 0.5, 0.6}, {0.7, 0.8, 0.9}};

// The tests vary only renderer and rarity; the id is a fixed dummy, and the palette is always
// testPalette, so colours can be predicted exactly.
FlowerSpeciesDefinition species(FlowerRendererKind kind, FlowerRarity rarity = FlowerRarity::common)
{
    FlowerSpeciesDefinition definition;
    definition.id = "test_species";
    definition.renderer = kind;
    definition.rarity = rarity;
    definition.palette = testPalette;
    return definition;
}

StripColor withAlpha(const FlowerColor &color)
{
    // 0.98 is the alpha the tests expect on every head shape, whatever its role.
    return {color.red, color.green, color.blue, 0.98};
}

bool near(double a, double b, double tolerance = 1e-9)
{
    // An absolute tolerance of 1e-9 is enough here because the expected and actual coordinates
    // come from the same sin/cos calls on values near 100.
    return std::abs(a - b) <= tolerance;
}

bool nearPoint(QPointF a, QPointF b, double tolerance = 1e-9)
{
    return near(a.x(), b.x(), tolerance) && near(a.y(), b.y(), tolerance);
}

QPointF polar(QPointF centre, double angle, double distance)
{
    // Angle is in radians, counter-clockwise from +x; with the strip's y axis growing upward, pi/2
    // points above the centre.
    return centre + distance * QPointF(std::cos(angle), std::sin(angle));
}

// Centre and full size of an ellipse shape.
struct Ellipse {
    QPointF centre;
    double width;
    double height;
};

// A fillEllipse keeps only its bounding rect, so centre and full width/height are read back from
// it.
Ellipse ellipseOf(const StripShape &shape)
{
    return {shape.rect.center(), shape.rect.width(), shape.rect.height()};
}

// On failure the QCOMPARE/QVERIFY macros return from this helper only; the calling test keeps
// going but is already marked failed.
void verifyEllipse(const StripShape &shape, QPointF centre, double width, double height, StripColor color)
{
    QCOMPARE(shape.kind, StripShapeKind::fillEllipse);
    const Ellipse e = ellipseOf(shape);
    QVERIFY2(nearPoint(e.centre, centre), qPrintable(QStringLiteral("centre (%1, %2), expected (%3, %4)")
                                                          .arg(e.centre.x()).arg(e.centre.y())
                                                          .arg(centre.x()).arg(centre.y())));
    QVERIFY(near(e.width, width));
    QVERIFY(near(e.height, height));
    QCOMPARE(shape.color, color);
}

// A centre away from (0, 0) catches shapes that are placed without adding the head centre.
const QPointF origin{100, 30};

} // namespace

class TestFlowerPainter : public QObject {
    Q_OBJECT
private slots:
    // The length of each colours string is the expected shape count. Radial heads get five petals
    // below rare and eight from rare up; layered reads as nine secondary outer petals, a centre,
    // six primary inner petals and a second centre.
    void layoutsHaveTheirShapeCountsAndColourOrder_data()
    {
        QTest::addColumn<FlowerRendererKind>("kind");
        QTest::addColumn<FlowerRarity>("rarity");
        // P, S, C for primary, secondary, centre; one letter per shape, back to front.
        QTest::addColumn<QString>("colours");
        QTest::newRow("radial common") << FlowerRendererKind::radial << FlowerRarity::common << "PPPPPC";
        QTest::newRow("radial uncommon") << FlowerRendererKind::radial << FlowerRarity::uncommon << "PPPPPC";
        QTest::newRow("radial rare") << FlowerRendererKind::radial << FlowerRarity::rare << "PPPPPPPPC";
        QTest::newRow("radial mythic") << FlowerRendererKind::radial << FlowerRarity::mythic << "PPPPPPPPC";
        QTest::newRow("bellCluster") << FlowerRendererKind::bellCluster << FlowerRarity::common << "PSPSPS";
        QTest::newRow("dotCluster") << FlowerRendererKind::dotCluster << FlowerRarity::common << "PPPPPPPPPPC";
        QTest::newRow("spike") << FlowerRendererKind::spike << FlowerRarity::rare << "PPPPSSS";
        QTest::newRow("layered") << FlowerRendererKind::layered << FlowerRarity::uncommon << "SSSSSSSSSCPPPPPPC";
        QTest::newRow("iris") << FlowerRendererKind::iris << FlowerRarity::rare << "PSPSPSC";
        QTest::newRow("geometricRose") << FlowerRendererKind::geometricRose << FlowerRarity::epic
                                       << "PPPPPPSSSSSSPPPPPPC";
        QTest::newRow("lily") << FlowerRendererKind::lily << FlowerRarity::epic << "PSPSPSC";
        QTest::newRow("epiphyllum") << FlowerRendererKind::epiphyllum << FlowerRarity::mythic
                                    << "PPPPPPPPPPPPCSSSSSSSC";
    }

    void layoutsHaveTheirShapeCountsAndColourOrder()
    {
        QFETCH(FlowerRendererKind, kind);
        QFETCH(FlowerRarity, rarity);
        QFETCH(QString, colours);
        // Seed 7 and radius 1.5 are arbitrary; count and colour order do not depend on them for
        // any of these rows.
        const auto shapes = flowerShapes(species(kind, rarity), 7, origin.x(), origin.y(), 1.5);
        // The size check comes first so that indexing shapes by the string's positions below stays
        // in range.
        QCOMPARE(shapes.size(), size_t(colours.size()));
        for (size_t i = 0; i < shapes.size(); ++i) {
            const QChar letter = colours.at(qsizetype(i));
            // Any letter other than P or S selects the centre colour.
            const FlowerColor &expected = letter == 'P'   ? testPalette.primary
                                          : letter == 'S' ? testPalette.secondary
                                                          : testPalette.center;
            QCOMPARE(shapes[i].color, withAlpha(expected));
            // Heads are filled, never stroked.
            QVERIFY(shapes[i].kind == StripShapeKind::fillEllipse || shapes[i].kind == StripShapeKind::fillPath);
        }
    }

    // Each catalogue species drawn radially is expected to give five petals plus a centre at its
    // own catalogue rarity, with seed 0 and radius 1.
    void catalogueRadialSpeciesGetFivePetals()
    {
        int radialSpecies = 0;
        for (const auto &definition : FlowerSpeciesDefinition::catalog()) {
            if (definition.renderer != FlowerRendererKind::radial)
                continue;
            ++radialSpecies;
            QCOMPARE(flowerShapes(definition, 0, 0, 0, 1).size(), size_t(6));
        }
        // Counting the species keeps the loop from passing vacuously if the catalogue lists no
        // radial species at all.
        QCOMPARE(radialSpecies, 4);
    }

    // A head is drawn only when its radius is above 0.02; 0.021 already yields the full epiphyllum
    // set of 21 shapes (12 outer petals, centre, 7 inner petals, centre), while zero, negative and
    // NaN radii must all give nothing.
    void radiusThreshold_data()
    {
        QTest::addColumn<double>("radius");
        QTest::addColumn<size_t>("count");
        QTest::newRow("zero") << 0.0 << size_t(0);
        QTest::newRow("negative") << -1.0 << size_t(0);
        QTest::newRow("exactly 0.02") << 0.02 << size_t(0);
        QTest::newRow("0.021") << 0.021 << size_t(21);
        QTest::newRow("not a number") << std::nan("") << size_t(0);
    }

    void radiusThreshold()
    {
        QFETCH(double, radius);
        QFETCH(size_t, count);
        QCOMPARE(flowerShapes(species(FlowerRendererKind::epiphyllum), 5, 0, 0, radius).size(), count);
    }

    void radialPetalsTurnCounterClockwiseWithTheSeed_data()
    {
        QTest::addColumn<quint64>("seed");
        QTest::addColumn<double>("degrees");
        // The expected turn is seed mod 360 degrees. For the largest seed the remainder has to be
        // taken on the exact integer: converting 2^64-1 to double first rounds it to 2^64, whose
        // remainder is 16, not 15.
        QTest::newRow("seed 0") << quint64(0) << 0.0;
        QTest::newRow("seed 90: a quarter turn") << quint64(90) << 90.0;
        QTest::newRow("seed 450 = 90 + 360") << quint64(450) << 90.0;
        QTest::newRow("largest seed") << quint64(18446744073709551615ULL) << 15.0; // 2^64-1 mod 360
    }

    void radialPetalsTurnCounterClockwiseWithTheSeed()
    {
        QFETCH(quint64, seed);
        QFETCH(double, degrees);
        // With r = 2 the petals sit 4.7 from the centre and measure 5.4 by 4.2, and the centre
        // disc is 4.8 across.
        const double r = 2;
        const auto shapes = flowerShapes(species(FlowerRendererKind::radial), seed, origin.x(), origin.y(), r);
        QCOMPARE(shapes.size(), size_t(6));
        const double theta = degrees * pi / 180;
        // The rect size is the same at every angle, so petals are placed around the circle 72
        // degrees apart but never rotated themselves.
        for (int k = 0; k < 5; ++k)
            verifyEllipse(shapes[k], polar(origin, theta + k * 2 * pi / 5, 2.35 * r), 2.7 * r, 2.1 * r,
                          withAlpha(testPalette.primary));
        verifyEllipse(shapes[5], origin, 2.4 * r, 2.4 * r, withAlpha(testPalette.center));
    }

    void seedOf90PutsTheFirstPetalAboveTheCentre()
    {
        // Radius 1 at the origin makes the expected numbers the bare factors: the first petal
        // lands at (0, 2.35).
        const auto shapes = flowerShapes(species(FlowerRendererKind::radial), 90, 0, 0, 1);
        const QPointF first = shapes.front().rect.center();
        QVERIFY(near(first.x(), 0));
        QVERIFY(near(first.y(), 2.35)); // y grows upward
    }

    void seedsDifferingBy360LookTheSame_data()
    {
        QTest::addColumn<FlowerRendererKind>("kind");
        for (FlowerRendererKind kind : allFlowerRendererKinds)
            QTest::newRow(std::string(rawValue(kind)).c_str()) << kind;
    }

    void seedsDifferingBy360LookTheSame()
    {
        QFETCH(FlowerRendererKind, kind);
        const auto definition = species(kind, FlowerRarity::epic);
        // 360 times a large prime is added to show that only seed mod 360 matters, even far from
        // small seeds.
        QCOMPARE(flowerShapes(definition, 37, 5, 6, 1.3), flowerShapes(definition, 37 + 360 * 1000003ULL, 5, 6, 1.3));
        // These three kinds ignore the seed entirely, so seeds 37 and 38 must draw alike for them
        // and differently for every other kind.
        const bool unrotated = kind == FlowerRendererKind::bellCluster || kind == FlowerRendererKind::dotCluster ||
                               kind == FlowerRendererKind::spike;
        // Heads without a rotation look the same for every seed; the others turn.
        QCOMPARE(flowerShapes(definition, 37, 5, 6, 1.3) == flowerShapes(definition, 38, 5, 6, 1.3), unrotated);
    }

    // The centre bell sits at the head centre and the side bells 2.2r out and 0.77r higher; with r
    // = 1.5 that is x offsets of ±3.3 and a lift of 1.155.
    void bellClusterHangsThreeBellsMouthDown()
    {
        const double r = 1.5;
        const auto shapes = flowerShapes(species(FlowerRendererKind::bellCluster), 0, origin.x(), origin.y(), r);
        QCOMPARE(shapes.size(), size_t(6));
        const QPointF bells[] = {origin + QPointF(-2.2 * r, 0.77 * r), origin, origin + QPointF(2.2 * r, 0.77 * r)};
        for (int i = 0; i < 3; ++i) {
            // Shapes alternate per bell: the body path at 2i, then its secondary mouth ellipse at
            // 2i + 1.
            const StripShape &body = shapes[2 * i];
            const QPointF b = bells[i];
            QCOMPARE(body.kind, StripShapeKind::fillPath);
            // The body starts 1.4r above the bell point, curves down the left side to (-2r, -2r),
            // runs straight across the mouth to (2r, -2r) and curves back up to its own start, so
            // the outline closes without an explicit close.
            QCOMPARE(body.path.segmentCount, 3);
            QVERIFY(nearPoint(body.path.start, b + QPointF(0, 1.4 * r)));
            const auto &left = body.path.segments[0];
            QVERIFY(!left.isLine);
            QVERIFY(nearPoint(left.control1, b + QPointF(-1.5 * r, r)));
            QVERIFY(nearPoint(left.control2, b + QPointF(-2.2 * r, -r)));
            QVERIFY(nearPoint(left.end, b + QPointF(-2 * r, -2 * r)));
            // The mouth is the straight edge at the bottom.
            QVERIFY(body.path.segments[1].isLine);
            QVERIFY(nearPoint(body.path.segments[1].end, b + QPointF(2 * r, -2 * r)));
            const auto &right = body.path.segments[2];
            QVERIFY(nearPoint(right.control1, b + QPointF(2.2 * r, -r)));
            QVERIFY(nearPoint(right.control2, b + QPointF(1.5 * r, r)));
            QVERIFY(nearPoint(right.end, body.path.start));
            // The mouth ellipse hangs 1.8r below the bell point, 1.4r wide and 0.9r tall.
            verifyEllipse(shapes[2 * i + 1], b + QPointF(0, -1.8 * r), 1.4 * r, 0.9 * r,
                          withAlpha(testPalette.secondary));
        }
    }

    void dotClusterAlternatesOuterAndInnerDiscs()
    {
        const double r = 1.2;
        const auto shapes = flowerShapes(species(FlowerRendererKind::dotCluster), 123, origin.x(), origin.y(), r);
        QCOMPARE(shapes.size(), size_t(11));
        // The ten discs sit 36 degrees apart starting on +x regardless of the seed (123 here),
        // even ones at 2.8r and odd ones at 1.6r; with r = 1.2 those radii are 3.36 and 1.92.
        for (int k = 0; k < 10; ++k)
            verifyEllipse(shapes[k], polar(origin, k * 36 * pi / 180, k % 2 == 0 ? 2.8 * r : 1.6 * r), 1.7 * r,
                          1.7 * r, withAlpha(testPalette.primary));
        verifyEllipse(shapes[10], origin, 2.5 * r, 2.5 * r, withAlpha(testPalette.center));
    }

    void spikeStacksSevenEllipsesUpward()
    {
        const double r = 1.24;
        const auto shapes = flowerShapes(species(FlowerRendererKind::spike), 200, origin.x(), origin.y(), r);
        QCOMPARE(shapes.size(), size_t(7));
        // y runs from -2.7r up to +2.7r in steps of 0.9r, so the spike is centred on the head
        // point; x alternates 1.2r to each side, and the first four ellipses are primary, the last
        // three secondary.
        for (int k = 0; k < 7; ++k)
            verifyEllipse(shapes[k], origin + QPointF(k % 2 == 0 ? -1.2 * r : 1.2 * r, -2.7 * r + 0.9 * r * k),
                          2.5 * r, 1.3 * r, withAlpha(k < 4 ? testPalette.primary : testPalette.secondary));
    }

    // Both kinds draw an outer ring at big = outerScale·r, its centre disc, then an inner ring at
    // 0.72r turned innerTurn radians further, and a second centre disc; petal offsets and sizes
    // use the same factors as the radial head.
    void layeredAndEpiphyllumRings_data()
    {
        QTest::addColumn<FlowerRendererKind>("kind");
        QTest::addColumn<double>("outerScale");
        QTest::addColumn<int>("outerCount");
        QTest::addColumn<int>("innerCount");
        QTest::addColumn<double>("innerTurn");
        QTest::addColumn<bool>("outerIsPrimary");
        QTest::newRow("layered") << FlowerRendererKind::layered << 1.1 << 9 << 6 << 0.28 << false;
        QTest::newRow("epiphyllum") << FlowerRendererKind::epiphyllum << 1.16 << 12 << 7 << 0.3 << true;
    }

    void layeredAndEpiphyllumRings()
    {
        QFETCH(FlowerRendererKind, kind);
        QFETCH(double, outerScale);
        QFETCH(int, outerCount);
        QFETCH(int, innerCount);
        QFETCH(double, innerTurn);
        QFETCH(bool, outerIsPrimary);
        const double r = 1.36;
        const uint64_t seed = 1000; // 280 degrees
        const double theta = 280 * pi / 180;
        const auto shapes = flowerShapes(species(kind), seed, origin.x(), origin.y(), r);
        const StripColor outerColour = withAlpha(outerIsPrimary ? testPalette.primary : testPalette.secondary);
        const StripColor innerColour = withAlpha(outerIsPrimary ? testPalette.secondary : testPalette.primary);
        // For layered with r = 1.36, big is 1.496 and small 0.9792.
        const double big = outerScale * r;
        const double small = 0.72 * r;
        size_t i = 0;
        for (int k = 0; k < outerCount; ++k)
            verifyEllipse(shapes[i++], polar(origin, theta + k * 2 * pi / outerCount, 2.35 * big), 2.7 * big,
                          2.1 * big, outerColour);
        verifyEllipse(shapes[i++], origin, 2.4 * big, 2.4 * big, withAlpha(testPalette.center));
        for (int k = 0; k < innerCount; ++k)
            verifyEllipse(shapes[i++], polar(origin, theta + innerTurn + k * 2 * pi / innerCount, 2.35 * small),
                          2.7 * small, 2.1 * small, innerColour);
        verifyEllipse(shapes[i++], origin, 2.4 * small, 2.4 * small, withAlpha(testPalette.center));
        // Checking the final index proves nothing is drawn beyond the two rings and two discs.
        QCOMPARE(i, shapes.size());
    }

    void irisAlternatesWideAndTallPetals()
    {
        const double r = 1.24;
        const auto shapes = flowerShapes(species(FlowerRendererKind::iris), 45, origin.x(), origin.y(), r);
        QCOMPARE(shapes.size(), size_t(7));
        const double theta = pi / 4;
        // Six petals 60 degrees apart at 2.1r, starting at the seed's 45 degrees; even petals are
        // wide primary ellipses 3.6r by 1.7r, odd ones tall secondary ellipses 2.2r by 2.7r.
        for (int k = 0; k < 6; ++k) {
            const QPointF centre = polar(origin, theta + k * pi / 3, 2.1 * r);
            if (k % 2 == 0)
                verifyEllipse(shapes[k], centre, 3.6 * r, 1.7 * r, withAlpha(testPalette.primary));
            else
                verifyEllipse(shapes[k], centre, 2.2 * r, 2.7 * r, withAlpha(testPalette.secondary));
        }
        verifyEllipse(shapes[6], origin, 1.8 * r, 1.8 * r, withAlpha(testPalette.center));
    }

    void geometricRoseDrawsItsLargestRingFirst()
    {
        const double r = 1.36;
        const auto shapes = flowerShapes(species(FlowerRendererKind::geometricRose), 10, origin.x(), origin.y(), r);
        QCOMPARE(shapes.size(), size_t(19));
        const double theta = 10 * pi / 180;
        size_t i = 0;
        // Rings go from level 3 down to 1 so the largest is drawn first and the smaller ones end
        // up in front; each level turns a further 0.22·level radians and only level 2 uses the
        // secondary colour.
        for (int level = 3; level >= 1; --level) {
            // With r = 1.36, level 3 gives q = 4.896: petal centres 2.6928 out, petals 4.70016 by
            // 2.54592.
            const double q = 1.2 * level * r;
            for (int k = 0; k < 6; ++k)
                verifyEllipse(shapes[i++], polar(origin, theta + 0.22 * level + k * pi / 3, 0.55 * q), 0.96 * q,
                              0.52 * q, withAlpha(level == 2 ? testPalette.secondary : testPalette.primary));
        }
        verifyEllipse(shapes[i], origin, 1.6 * r, 1.6 * r, withAlpha(testPalette.center));
    }

    void lilyPetalsReachTheirTips()
    {
        const double r = 1.36;
        const auto shapes = flowerShapes(species(FlowerRendererKind::lily), 30, origin.x(), origin.y(), r);
        QCOMPARE(shapes.size(), size_t(7));
        const double theta = pi / 6;
        for (int k = 0; k < 6; ++k) {
            // Each petal is a closed two-curve path from the centre out to a tip at 4.2r and back;
            // the outgoing curve leaves 0.55 rad clockwise of the petal axis and the return
            // mirrors it, so the petal is symmetric about angle a.
            const double a = theta + k * pi / 3;
            const QPointF tip = polar(origin, a, 4.2 * r);
            const StripShape &petal = shapes[k];
            QCOMPARE(petal.kind, StripShapeKind::fillPath);
            QCOMPARE(petal.path.segmentCount, 2);
            QVERIFY(nearPoint(petal.path.start, origin));
            const auto &out = petal.path.segments[0];
            QVERIFY(nearPoint(out.control1, polar(origin, a - 0.55, 2.6 * r)));
            // The control point near the tip lies 1.8r back from the tip along a direction turned
            // 0.45 rad, giving the tip its pointed shape.
            QVERIFY(nearPoint(out.control2, tip - 1.8 * r * QPointF(std::cos(a + 0.45), std::sin(a + 0.45))));
            QVERIFY(nearPoint(out.end, tip));
            const auto &back = petal.path.segments[1];
            QVERIFY(nearPoint(back.control1, tip - 1.8 * r * QPointF(std::cos(a - 0.45), std::sin(a - 0.45))));
            QVERIFY(nearPoint(back.control2, polar(origin, a + 0.55, 2.6 * r)));
            QVERIFY(nearPoint(back.end, origin));
        }
        verifyEllipse(shapes[6], origin, 1.7 * r, 1.7 * r, withAlpha(testPalette.center));
    }
};

// No widgets or screens are used here, so the test runs on a core application without a GUI.
QTEST_GUILESS_MAIN(TestFlowerPainter)
#include "tst_flowerpainter.moc"
