/*
 * Checks StageCoordinates, which maps rectangles and points between a stage space whose y axis
 * grows upward from the bottom of the primary screen and Qt's top-down virtual desktop. Each data
 * row pairs a primary-screen geometry with a stage value and its expected Qt value. Both
 * directions are compared, so every row also proves that fromQt undoes toQt. A third case checks
 * the rounding done when a stage rectangle becomes integer window geometry.
 */
#include "platform/stagecoordinates.h"

#include <QTest>

using namespace quenmoss;

class TestStageCoordinates : public QObject {
    Q_OBJECT
private slots:
    void rectangles_data();
    void rectangles();
    void points_data();
    void points();
    void windowGeometryRoundsEdges_data();
    void windowGeometryRoundsEdges();
};

void TestStageCoordinates::rectangles_data()
{
    QTest::addColumn<QRectF>("primary");
    QTest::addColumn<QRectF>("stage");
    QTest::addColumn<QRectF>("qt");

    const QRectF laptop(0, 0, 1512, 982);
    // Qt y is the primary's bottom edge minus the stage top edge, 0 + 982 - (925 + 57) = 0, while
    // x passes through unchanged.
    QTest::newRow("render area under the notch") << laptop << QRectF(664, 925, 185, 57) << QRectF(664, 0, 185, 57);
    QTest::newRow("strip along the bottom edge") << laptop << QRectF(0, 0, 1512, 64) << QRectF(0, 918, 1512, 64);
    QTest::newRow("whole screen") << laptop << QRectF(0, 0, 1512, 982) << QRectF(0, 0, 1512, 982);
    // A second screen left of the primary one puts the primary at x = 1920 in Qt.
    QTest::newRow("primary not at the virtual origin")
        << QRectF(1920, 0, 1512, 982) << QRectF(10, 20, 30, 40) << QRectF(1930, 922, 30, 40);
    // A negative stage x passes through, and a stage top above the primary's height gives a Qt y
    // of 982 - (1000 + 20) = -38.
    QTest::newRow("above and left of the primary")
        << laptop << QRectF(-100, 1000, 50, 20) << QRectF(-100, -38, 50, 20);
    // The primary's own y is added, so 200 + 982 - (0 + 100) = 1082.
    QTest::newRow("primary lower than the top of the desktop")
        << QRectF(0, 200, 1512, 982) << QRectF(0, 0, 100, 100) << QRectF(0, 1082, 100, 100);
}

void TestStageCoordinates::rectangles()
{
    QFETCH(QRectF, primary);
    QFETCH(QRectF, stage);
    QFETCH(QRectF, qt);
    const StageCoordinates coordinates(primary);
    QCOMPARE(coordinates.toQt(stage), qt);
    QCOMPARE(coordinates.fromQt(qt), stage);
}

void TestStageCoordinates::points_data()
{
    QTest::addColumn<QRectF>("primary");
    QTest::addColumn<QPointF>("stage");
    QTest::addColumn<QPointF>("qt");

    const QRectF laptop(0, 0, 1512, 982);
    QTest::newRow("bottom left corner") << laptop << QPointF(0, 0) << QPointF(0, 982);
    QTest::newRow("top left corner") << laptop << QPointF(0, 982) << QPointF(0, 0);
    QTest::newRow("below the notch") << laptop << QPointF(756, 932) << QPointF(756, 50);
    // Points flip without a height: 100 + 982 - 5 = 1077 for y, and 1920 + 5 = 1925 for x.
    QTest::newRow("offset primary") << QRectF(1920, 100, 1512, 982) << QPointF(5, 5) << QPointF(1925, 1077);
}

void TestStageCoordinates::points()
{
    QFETCH(QRectF, primary);
    QFETCH(QPointF, stage);
    QFETCH(QPointF, qt);
    const StageCoordinates coordinates(primary);
    QCOMPARE(coordinates.toQt(stage), qt);
    QCOMPARE(coordinates.fromQt(qt), stage);
}

void TestStageCoordinates::windowGeometryRoundsEdges_data()
{
    QTest::addColumn<QRectF>("stage");
    QTest::addColumn<QRect>("window");

    QTest::newRow("whole points") << QRectF(664, 925, 185, 57) << QRect(664, 0, 185, 57);
    // Halves round away from zero on both edges, so the width is kept.
    QTest::newRow("half points") << QRectF(100.5, 900, 17, 25) << QRect(101, 57, 17, 25);
    // Two areas that meet at 117.25 still meet after rounding.
    QTest::newRow("left of a shared edge") << QRectF(100, 932, 17.25, 25) << QRect(100, 25, 17, 25);
    QTest::newRow("right of a shared edge") << QRectF(117.25, 932, 16.75, 25) << QRect(117, 25, 17, 25);
    // An empty rectangle keeps zero size, and its corner flips to 982 - 50 = 932.
    QTest::newRow("empty") << QRectF(50, 50, 0, 0) << QRect(50, 932, 0, 0);
}

void TestStageCoordinates::windowGeometryRoundsEdges()
{
    QFETCH(QRectF, stage);
    QFETCH(QRect, window);
    QCOMPARE(StageCoordinates(QRectF(0, 0, 1512, 982)).toQtWindowGeometry(stage), window);
}

QTEST_GUILESS_MAIN(TestStageCoordinates)
#include "tst_stagecoordinates.moc"
