/*
 * Checks the tray icon from two angles. The `_data` table gives six rows, one light and one dark
 * panel colour for each of 16, 22 and 24 px, and QFETCH hands each row to the rendering test. That
 * test blends `trayIconImage` over the panel and measures how tall the drop stands, how much it
 * covers and how much of it contrasts. The last test checks that `trayIcon` carries five square
 * sizes.
 */
#include "shell/trayicon.h"

#include <QColor>
#include <QDir>
#include <QPainter>
#include <QTest>

using namespace quenmoss;

namespace {

// Weights channel values in the range 0 to 1, so the result also lies in 0 to 1; the light panel
// (242, 242, 242) gives about 0.949 and the dark one about 0.118.
double luminance(QColor colour)
{
    return 0.2126 * colour.redF() + 0.7152 * colour.greenF() + 0.0722 * colour.blueF();
}

} // namespace

class TestTrayIcon : public QObject {
    Q_OBJECT
private slots:
    void readsOnLightAndDarkPanels_data();
    void readsOnLightAndDarkPanels();
    void iconOffersEveryTraySize();
};

void TestTrayIcon::readsOnLightAndDarkPanels_data()
{
    QTest::addColumn<int>("pixels");
    QTest::addColumn<QColor>("panel");
    for (const int size : {16, 22, 24}) {
        QTest::addRow("%d px, light panel", size) << size << QColor(242, 242, 242);
        QTest::addRow("%d px, dark panel", size) << size << QColor(30, 30, 30);
    }
}

void TestTrayIcon::readsOnLightAndDarkPanels()
{
    QFETCH(int, pixels);
    QFETCH(QColor, panel);

    const QImage icon = trayIconImage(pixels);
    QCOMPARE(icon.size(), QSize(pixels, pixels));
    // An opaque panel fill under `drawImage` makes each pixel the icon alpha-blended over the
    // panel, as a tray would show it.
    QImage onPanel(icon.size(), QImage::Format_ARGB32_Premultiplied);
    onPanel.fill(panel);
    QPainter(&onPanel).drawImage(0, 0, icon);

    // The drop stands tall in its square and most of it stands out from the panel.
    int top = pixels, bottom = -1, covered = 0, contrasting = 0;
    for (int y = 0; y < pixels; ++y) {
        for (int x = 0; x < pixels; ++x) {
            // Only mostly opaque icon pixels count as drop; faint antialiased edges are left out
            // of every measure.
            if (qAlpha(icon.pixel(x, y)) < 128)
                continue;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            ++covered;
            // On the dark panel (about 0.118) a drop pixel must have a luminance above about 0.298
            // to count.
            if (std::abs(luminance(onPanel.pixelColor(x, y)) - luminance(panel)) > 0.18)
                ++contrasting;
        }
    }
    // At 16 px the drop must span at least 12.8, so 13 rows, and cover at least 256 / 3 = 85
    // pixels, using integer division.
    QVERIFY2(bottom - top + 1 >= pixels * 0.8, "the drop is too small for its square");
    QVERIFY(covered >= pixels * pixels / 3);
    QVERIFY2(contrasting >= covered * 0.6, qPrintable(QStringLiteral("%1 of %2 pixels stand out").arg(contrasting).arg(covered)));

    // Saves an 8x nearest-neighbour enlargement named after the row tag with spaces turned into
    // underscores, for example "tray-16_px,_light_panel.png".
    if (const QString folder = qEnvironmentVariable("QUENMOSS_SNAPSHOT_DIR"); !folder.isEmpty()) {
        QDir().mkpath(folder);
        onPanel.scaled(pixels * 8, pixels * 8, Qt::KeepAspectRatio, Qt::FastTransformation)
            .save(QDir(folder).filePath(
                QStringLiteral("tray-%1.png").arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'))));
    }
}

void TestTrayIcon::iconOffersEveryTraySize()
{
    const QIcon icon = trayIcon();
    for (const int size : {16, 22, 24, 32, 48})
        QVERIFY2(icon.availableSizes().contains(QSize(size, size)), qPrintable(QString::number(size)));
}

QTEST_MAIN(TestTrayIcon)
#include "tst_trayicon.moc"
