/*
 * Tests SimulatedNotch: parsing its environment value as WIDTHxHEIGHT, cutting a notch into a
 * screen's top edge, and how X11DisplayEnvironment::screens applies it to the primary screen, with
 * a default notch when the variable is unset or malformed and none for "none". cleanup unsets the
 * variable after each test so the next one starts without it.
 */
#include "platform/simulatednotch.h"
#include "platform/x11displayenvironment.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using namespace quenmoss;

namespace {

// Runs `work` with stderr going to a file and returns what was written.
template <typename Work>
QByteArray captureStderr(Work work)
{
    // The output lands in a temporary file; if that cannot be opened, the returned text makes the
    // caller's checks fail instead of hiding the output.
    QTemporaryFile file;
    if (!file.open())
        return "cannot capture";
    // Buffered stderr text is flushed before and after the swap so it reaches the descriptor in
    // use when it was written; the saved duplicate then restores the original stream.
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(file.handle(), STDERR_FILENO);
    work();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    file.seek(0);
    return file.readAll();
}

} // namespace

class TestSimulatedNotch : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { qunsetenv(SimulatedNotch::variableName); }
    void parse_data();
    void parse();
    void applyCentresTheNotchOnTheTopEdge();
    void primaryScreenGetsTheNotch();
    void withoutTheVariableThePrimaryScreenHasTheDefaultNotch();
    void noneRemovesTheNotch();
    void malformedValueIsReportedOnceAndTheDefaultUsed();
};

void TestSimulatedNotch::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSizeF>("expected"); // invalid size: rejected

    QTest::newRow("typical") << "188x32" << QSizeF(188, 32);
    QTest::newRow("fractional points") << "187.5x32.25" << QSizeF(187.5, 32.25);
    QTest::newRow("empty") << "" << QSizeF();
    QTest::newRow("one number") << "188" << QSizeF();
    // The separator must be a lower-case x with nothing around it, there must be exactly two
    // numbers, and both must be above zero.
    QTest::newRow("capital X") << "188X32" << QSizeF();
    QTest::newRow("zero width") << "0x32" << QSizeF();
    QTest::newRow("zero height") << "188x0" << QSizeF();
    QTest::newRow("negative") << "-188x32" << QSizeF();
    QTest::newRow("spaces") << "188 x 32" << QSizeF();
    QTest::newRow("trailing junk") << "188x32px" << QSizeF();
    QTest::newRow("three parts") << "188x32x4" << QSizeF();
    QTest::newRow("words") << "wide" << QSizeF();
}

void TestSimulatedNotch::parse()
{
    QFETCH(QString, text);
    QFETCH(QSizeF, expected);
    const std::optional<QSizeF> parsed = SimulatedNotch::parse(text);
    // A default QSizeF is invalid, so rejected rows expect no value and accepted rows must match
    // exactly.
    QCOMPARE(parsed.has_value(), expected.isValid());
    if (parsed)
        QCOMPARE(*parsed, expected);
}

void TestSimulatedNotch::applyCentresTheNotchOnTheTopEdge()
{
    ScreenInfo screen;
    // Worked numbers: side width = (1512 − 188) / 2 = 662; the strips sit at y = 982 − 32 = 950,
    // so the top edge lies at the largest y, and the right strip starts at 662 + 188 = 850.
    screen.frame = QRectF(0, 0, 1512, 982);
    SimulatedNotch::apply(screen, QSizeF(188, 32));
    QCOMPARE(screen.topLeftArea, std::optional<QRectF>(QRectF(0, 950, 662, 32)));
    QCOMPARE(screen.topRightArea, std::optional<QRectF>(QRectF(850, 950, 662, 32)));
    QCOMPARE(screen.topInset, 32.0);

    // A notch wider than the screen leaves empty areas, never negative ones.
    ScreenInfo narrow;
    narrow.frame = QRectF(100, 50, 150, 300);
    SimulatedNotch::apply(narrow, QSizeF(188, 32));
    // With width 150 the side width (150 − 188) / 2 would be −19; it must come out as zero
    // instead.
    QCOMPARE(narrow.topLeftArea->width(), 0.0);
    QCOMPARE(narrow.topRightArea->width(), 0.0);
}

void TestSimulatedNotch::primaryScreenGetsTheNotch()
{
    qputenv(SimulatedNotch::variableName, "188x32");
    const QList<ScreenInfo> screens = X11DisplayEnvironment().screens();
    QVERIFY(!screens.isEmpty());
    const ScreenInfo &primary = screens.first();
    const QSize size = QGuiApplication::primaryScreen()->geometry().size();
    QCOMPARE(primary.frame, QRectF(0, 0, size.width(), size.height()));
    // The same arithmetic as above, for whatever size the primary screen has.
    const double side = (size.width() - 188) / 2.0;
    QCOMPARE(primary.topLeftArea, std::optional<QRectF>(QRectF(0, size.height() - 32, side, 32)));
    QCOMPARE(primary.topRightArea, std::optional<QRectF>(QRectF(size.width() - side, size.height() - 32, side, 32)));
    QCOMPARE(primary.topInset, 32.0);
    QVERIFY(primary.displayNumber.has_value());
    QVERIFY(*primary.displayNumber != 0);
}

void TestSimulatedNotch::withoutTheVariableThePrimaryScreenHasTheDefaultNotch()
{
    const QList<ScreenInfo> screens = X11DisplayEnvironment().screens();
    QVERIFY(!screens.isEmpty());
    const double width = screens.first().frame.width();
    QCOMPARE(screens.first().topInset, 32.0);
    // Without the variable the notch is 188 wide and 32 high: the two side strips leave exactly
    // that much of the width.
    QCOMPARE(width - screens.first().topLeftArea->width() - screens.first().topRightArea->width(), 188.0);
}

void TestSimulatedNotch::noneRemovesTheNotch()
{
    qputenv(SimulatedNotch::variableName, "none");
    for (const ScreenInfo &screen : X11DisplayEnvironment().screens()) {
        QVERIFY(!screen.topLeftArea && !screen.topRightArea);
        QCOMPARE(screen.topInset, 0.0);
    }
}

void TestSimulatedNotch::malformedValueIsReportedOnceAndTheDefaultUsed()
{
    qputenv(SimulatedNotch::variableName, "188by32");
    QList<ScreenInfo> first;
    QList<ScreenInfo> second;
    const QByteArray written = captureStderr([&] {
        first = X11DisplayEnvironment().screens();
        second = X11DisplayEnvironment().screens();
    });
    // Two calls to screens() with one malformed value write a single line to stderr, naming the
    // variable.
    QCOMPARE(written.count('\n'), 1);
    QVERIFY(written.contains(SimulatedNotch::variableName));
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    // The default notch stands in for the value that could not be read.
    QCOMPARE(first.first().topInset, 32.0);
}

QTEST_MAIN(TestSimulatedNotch)
#include "tst_simulatednotch.moc"
