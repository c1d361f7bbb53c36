/*
 * Renders a SegmentedControl off screen and checks, by sampling its pixels, that the chosen
 * segment's fill contrasts with every other segment's fill and that each segment's text reads on
 * its own fill. The helpers compute relative luminance and the WCAG contrast ratio. They take a
 * fill pixel from just inside a segment's left edge. They then scan the segment's middle rows for
 * the pixel most unlike that fill, which serves as the text colour.
 */
#include "windows/segmentedcontrol.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace quenmoss;

namespace {

// Relative luminance: each sRGB channel is made linear and then weighted, with green counting
// most, so white gives 1 and black gives 0.
double luminance(QColor color)
{
    // Channel values up to 0.03928 follow the straight part of the curve and larger ones follow
    // the power part, so 0.5 becomes about 0.214.
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

// The WCAG contrast ratio of two colours, 1 (none) to 21.
double contrast(QColor a, QColor b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The 0.05 added to both sides keeps black against black at 1 instead of dividing by zero;
    // white on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The segment's fill, beside its text.
QColor fillOf(const QImage &image, const QRect &segment)
{
    return image.pixelColor(segment.left() + 5, segment.center().y());
}

// The colour of the segment's text: the pixel of its middle row that stands out most
// from the fill.
QColor textOf(const QImage &image, const QRect &segment)
{
    const QColor fill = fillOf(image, segment);
    // Starting from the fill means a segment with no text pixels returns the fill itself, whose
    // contrast with the fill is 1, so it fails any text check.
    QColor best = fill;
    // Nine rows around the centre and an inset of 8 pixels from each side keep the scan off the
    // segment's borders.
    for (int y = segment.center().y() - 4; y <= segment.center().y() + 4; ++y)
        for (int x = segment.left() + 8; x < segment.right() - 8; ++x)
            if (contrast(image.pixelColor(x, y), fill) > contrast(best, fill))
                best = image.pixelColor(x, y);
    return best;
}

} // namespace

// Which segment is chosen must show at a glance: its fill stands apart from the others and
// its text reads on it.
class TestSegmentedControl : public QObject {
    Q_OBJECT

private slots:
    void chosenSegmentStandsOut_data()
    {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<int>("chosen");
        QTest::newRow("sections, first") << QStringList{"进行中", "已完成", "时间废墟"} << 0;
        QTest::newRow("sections, middle") << QStringList{"进行中", "已完成", "时间废墟"} << 1;
        QTest::newRow("urgency, last") << QStringList{"低", "中", "高"} << 2;
    }
    void chosenSegmentStandsOut()
    {
        QFETCH(QStringList, titles);
        QFETCH(int, chosen);
        SegmentedControl control(titles);
        control.setCurrentIndex(chosen);
        // A fixed width of 360 gives every data row the same room; the height comes from the size
        // hint.
        control.resize(360, control.sizeHint().height());
        control.show();
        QVERIFY(QTest::qWaitForWindowExposed(&control));
        const QImage image = control.grab().toImage();
        const auto rectOf = [&](int index) { return control.segment(index)->geometry(); };

        const QColor chosenFill = fillOf(image, rectOf(chosen));
        for (int index = 0; index < titles.size(); ++index) {
            if (index == chosen)
                continue;
            const QColor other = fillOf(image, rectOf(index));
            // 3.0 is the WCAG minimum for non-text contrast and 4.5 the minimum for normal text;
            // each unchosen segment must also keep its own text readable.
            QVERIFY2(contrast(chosenFill, other) >= 3.0,
                     qPrintable(QStringLiteral("%1 against %2").arg(chosenFill.name(), other.name())));
            QVERIFY(contrast(textOf(image, rectOf(index)), other) >= 4.5);
        }
        QVERIFY2(contrast(textOf(image, rectOf(chosen)), chosenFill) >= 4.5,
                 qPrintable(textOf(image, rectOf(chosen)).name() + QStringLiteral(" on ") + chosenFill.name()));
    }
};

QTEST_MAIN(TestSegmentedControl)
#include "tst_segmentedcontrol.moc"
