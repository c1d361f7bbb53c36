#include "platform/virtualnotchpanel.h"

#include <QImage>
#include <QTest>

using namespace quenmoss;

class TestVirtualNotchPanel : public QObject {
    Q_OBJECT

private slots:
    void drawsABlackNotchWithRoundedLowerCorners()
    {
        VirtualNotchPanel panel;
        panel.setStageFrame(QRectF(600, 950, 188, 32));
        panel.orderFront();
        const QImage image = panel.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        image.save(QStringLiteral("virtualnotch.png"));
        const double ratio = image.devicePixelRatio();
        QCOMPARE(image.width(), qRound(188 * ratio));
        QCOMPARE(image.height(), qRound(32 * ratio));
        auto alphaAt = [&](double x, double y) { return qAlpha(image.pixel(int(x * ratio), int(y * ratio))); };
        auto isBlack = [&](double x, double y) {
            const QRgb p = image.pixel(int(x * ratio), int(y * ratio));
            return qAlpha(p) == 255 && qRed(p) == 0 && qGreen(p) == 0 && qBlue(p) == 0;
        };
        // Square along the top edge, where it meets the screen's edge.
        QVERIFY(isBlack(0.5, 0.5));
        QVERIFY(isBlack(187.5, 0.5));
        QVERIFY(isBlack(94, 16));
        QVERIFY(isBlack(94, 31.5));
        // Rounded below: the outermost lower corner pixels stay clear.
        QCOMPARE(alphaAt(0.5, 31.5), 0);
        QCOMPARE(alphaAt(187.5, 31.5), 0);
        // The window is shaped to the outline, so nothing shows there without a compositor either.
        QVERIFY(!panel.mask().contains(QPoint(0, 31)));
        QVERIFY(panel.mask().contains(QPoint(94, 31)));
    }

    void outlineRadiusIsAQuarterOfTheHeight()
    {
        const QPainterPath path = VirtualNotchPanel::outline(QSizeF(200, 40));
        QCOMPARE(path.boundingRect(), QRectF(0, 0, 200, 40));
        // The lower edge runs straight between the two 10-point corners.
        QVERIFY(path.contains(QPointF(10.5, 39.5)));
        QVERIFY(!path.contains(QPointF(1, 39)));
        QVERIFY(path.contains(QPointF(0.5, 29.5)));
    }
};

QTEST_MAIN(TestVirtualNotchPanel)
#include "tst_virtualnotchpanel.moc"
