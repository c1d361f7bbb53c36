/*
 * Exercises DisplayPolicy against a FakeDisplayEnvironment whose screen list, mirror map,
 * frontmost process, main screen index and window list are set field by field, and whose query
 * counters show what the policy read. evaluate(hideInFullscreen) is checked for the order in which
 * it picks a NotchVisibilityReason, and for reading the window list and frontmost process only
 * when the preference is on. The static helpers windowCoversScreen and notchGeometry are tested on
 * their own with worked sizes. probeScreens is tested on screen order and on missing display
 * numbers, and the reason enum on its round trip through raw strings.
 */
#include "notch/displaypolicy.h"
#include "support/fakedisplayenvironment.h"

#include <QTest>

using namespace quenmoss;
using quenmoss::testing::FakeDisplayEnvironment;

// Lets QTest data columns and QFETCH carry the reason enum.
Q_DECLARE_METATYPE(quenmoss::NotchVisibilityReason)

namespace {

// Serves both as the frontmost process id and as a window's owner, so a window matches only when
// both use this value.
constexpr int32_t frontPid = 4242;

// Notched screen with display number 1, 1512 by 982, which windowCoversScreen measures against and
// most rows start from.
ScreenInfo builtIn() { return FakeDisplayEnvironment::notchedScreen(1, 1512, 982, 188, 32); }
ScreenInfo external() { return FakeDisplayEnvironment::plainScreen(2, 1920, 1080, 1512, 0); }

// Each field is optional, so a row can leave out only the owner, the layer or the size and show
// that this one gap stops a match.
WindowInfo window(std::optional<int32_t> pid, std::optional<int> layer, std::optional<QSizeF> size)
{
    WindowInfo info;
    info.ownerProcess = pid;
    info.layer = layer;
    info.size = size;
    return info;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot named x_data feeds rows to the slot x.
class TestDisplayPolicy : public QObject {
    Q_OBJECT
private slots:
    void decision_data();
    void decision();
    void windowCoversScreen_data();
    void windowCoversScreen();
    void fullScreenTestNeedsFrontmostProcessMainScreenAndList_data();
    void fullScreenTestNeedsFrontmostProcessMainScreenAndList();
    void fullScreenTestMeasuresTheMainScreen();
    void notchGeometry_data();
    void notchGeometry();
    void screensWithoutANotch_data();
    void screensWithoutANotch();
    void visibleCarriesTheFirstNotchedScreensGeometry();
    void probeSkipsScreensWithoutANumberForMirroring();
    void reasonRawValues_data();
    void reasonRawValues();
    void unknownRawValuesAreRejected();
};

// The rows fix the order of checks: no notch before mirroring, mirroring before the screen count,
// and both before the full-screen preference.
void TestDisplayPolicy::decision_data()
{
    QTest::addColumn<bool>("notched");
    QTest::addColumn<bool>("externalAttached");
    QTest::addColumn<bool>("mirrored");
    QTest::addColumn<bool>("fullScreenWindow");
    QTest::addColumn<bool>("hideInFullscreen");
    QTest::addColumn<NotchVisibilityReason>("expected");
    // Records whether evaluate touched the window list at all. Every row with the preference on
    // expects it read, even when no notch or mirroring decides the reason.
    QTest::addColumn<bool>("windowListRead");

    using R = NotchVisibilityReason;
    QTest::newRow("single notched screen") << true << false << false << false << true << R::visible << true;
    QTest::newRow("no notch") << false << false << false << false << true << R::unsupportedNoNotch << true;
    QTest::newRow("no notch wins over mirroring and several screens")
        << false << true << true << true << true << R::unsupportedNoNotch << true;
    QTest::newRow("notched with an external screen") << true << true << false << false << true << R::multipleDisplays << true;
    QTest::newRow("mirroring decided before the screen count")
        << true << true << true << false << true << R::mirroredDisplay << true;
    QTest::newRow("mirrored into one listed screen") << true << false << true << false << true << R::mirroredDisplay << true;
    QTest::newRow("mirroring wins over full screen") << true << false << true << true << true << R::mirroredDisplay << true;
    QTest::newRow("full screen hides when asked")
        << true << false << false << true << true << R::hiddenByFullscreenPreference << true;
    QTest::newRow("full screen ignored when the preference is off")
        << true << false << false << true << false << R::visible << false;
    QTest::newRow("preference off never reads the window list")
        << true << true << false << true << false << R::multipleDisplays << false;
}

void TestDisplayPolicy::decision()
{
    QFETCH(bool, notched);
    QFETCH(bool, externalAttached);
    QFETCH(bool, mirrored);
    QFETCH(bool, fullScreenWindow);
    QFETCH(bool, hideInFullscreen);
    QFETCH(NotchVisibilityReason, expected);
    QFETCH(bool, windowListRead);

    FakeDisplayEnvironment environment;
    // The unnotched screen keeps display number 1, so only the notch differs between rows.
    environment.screenList = {notched ? builtIn() : FakeDisplayEnvironment::plainScreen(1, 1512, 982)};
    if (externalAttached)
        environment.screenList.append(external());
    // The mirror map is keyed by display number. The "mirrored into one listed screen" row shows
    // mirroring is reported even when display 2 is not in the list.
    if (mirrored)
        environment.mirrors.insert(1, 2);
    environment.frontmost = frontPid;
    if (fullScreenWindow)
        environment.windows = QList<WindowInfo>{window(frontPid, 0, QSizeF(1512, 982))};

    const DisplayEvaluation result = DisplayPolicy(environment).evaluate(hideInFullscreen);
    QCOMPARE(result.reason, expected);
    // A geometry comes back exactly when the result is visible, and never with a hiding reason.
    QCOMPARE(result.geometry.has_value(), expected == NotchVisibilityReason::visible);
    QCOMPARE(environment.windowListQueries > 0, windowListRead);
    // With the preference off, the policy must not ask for the frontmost process either.
    if (!hideInFullscreen)
        QCOMPARE(environment.frontmostQueries, 0);
}

// Sizes pass within two points per side: 1510 to 1514 wide and 980 to 984 high match 1512 by 982,
// while 1509 or 979 fail. The layer must be 0 and the owner must be the given process.
void TestDisplayPolicy::windowCoversScreen_data()
{
    QTest::addColumn<WindowInfo>("window");
    QTest::addColumn<bool>("covers");

    QTest::newRow("exact size") << window(frontPid, 0, QSizeF(1512, 982)) << true;
    QTest::newRow("two points smaller in both") << window(frontPid, 0, QSizeF(1510, 980)) << true;
    QTest::newRow("two points larger in both") << window(frontPid, 0, QSizeF(1514, 984)) << true;
    QTest::newRow("three points narrower") << window(frontPid, 0, QSizeF(1509, 982)) << false;
    QTest::newRow("three points lower") << window(frontPid, 0, QSizeF(1512, 979)) << false;
    QTest::newRow("not on the normal layer") << window(frontPid, 3, QSizeF(1512, 982)) << false;
    QTest::newRow("another process") << window(frontPid + 1, 0, QSizeF(1512, 982)) << false;
    // A missing owner, layer or size each fails rather than being read as a match.
    QTest::newRow("no owner") << window(std::nullopt, 0, QSizeF(1512, 982)) << false;
    QTest::newRow("no layer") << window(frontPid, std::nullopt, QSizeF(1512, 982)) << false;
    QTest::newRow("no size") << window(frontPid, 0, std::nullopt) << false;
}

void TestDisplayPolicy::windowCoversScreen()
{
    QFETCH(WindowInfo, window);
    QFETCH(bool, covers);
    QCOMPARE(DisplayPolicy::windowCoversScreen(window, frontPid, builtIn()), covers);
}

// Full-screen detection gives false when any one of the frontmost process, the main screen or the
// window list is missing.
void TestDisplayPolicy::fullScreenTestNeedsFrontmostProcessMainScreenAndList_data()
{
    QTest::addColumn<bool>("hasFrontmost");
    QTest::addColumn<bool>("hasMainScreen");
    QTest::addColumn<bool>("hasWindowList");
    QTest::addColumn<bool>("expected");

    QTest::newRow("all present") << true << true << true << true;
    QTest::newRow("no frontmost process") << false << true << true << false;
    QTest::newRow("no main screen") << true << false << true << false;
    QTest::newRow("no window list") << true << true << false << false;
}

void TestDisplayPolicy::fullScreenTestNeedsFrontmostProcessMainScreenAndList()
{
    QFETCH(bool, hasFrontmost);
    QFETCH(bool, hasMainScreen);
    QFETCH(bool, hasWindowList);
    QFETCH(bool, expected);

    FakeDisplayEnvironment environment;
    environment.screenList = {builtIn()};
    // An index of -1 stands for no main screen.
    environment.mainScreenIndex = hasMainScreen ? 0 : -1;
    if (hasFrontmost)
        environment.frontmost = frontPid;
    // The first window belongs to another process and is too small, so a true result needs the
    // policy to look past it to the second entry.
    environment.windows = QList<WindowInfo>{window(frontPid + 1, 0, QSizeF(800, 600)),
                                            window(frontPid, 0, QSizeF(1512, 982))};
    if (!hasWindowList)
        environment.windows = std::nullopt;
    QCOMPARE(DisplayPolicy(environment).isFrontmostAppFullScreen(), expected);
}

// The window matches the external screen's 1920 by 1080 but not the built-in 1512 by 982, so the
// result flips with the main screen index alone.
void TestDisplayPolicy::fullScreenTestMeasuresTheMainScreen()
{
    FakeDisplayEnvironment environment;
    environment.screenList = {builtIn(), external()};
    environment.frontmost = frontPid;
    environment.windows = QList<WindowInfo>{window(frontPid, 0, QSizeF(1920, 1080))};

    environment.mainScreenIndex = 0;
    QVERIFY(!DisplayPolicy(environment).isFrontmostAppFullScreen());
    environment.mainScreenIndex = 1;
    QVERIFY(DisplayPolicy(environment).isFrontmostAppFullScreen());
}

// Coordinates grow upward, so areas at y 950 with height 32 end at the screen's top, 982.
void TestDisplayPolicy::notchGeometry_data()
{
    QTest::addColumn<ScreenInfo>("screen");
    QTest::addColumn<QRectF>("notchFrame");
    QTest::addColumn<QRectF>("renderFrame");

    ScreenInfo reference = FakeDisplayEnvironment::plainScreen(7, 1512, 982);
    reference.topLeftArea = QRectF(0, 950, 662, 32);
    reference.topRightArea = QRectF(850, 950, 662, 32);
    reference.topInset = 32;
    // The notch is as wide as the screen minus both area widths, 1512 - 662 - 662 = 188, from x
    // 662 and 32 high. The render frame starts 2 points further right, is 185 wide and reaches 25
    // points lower, to y 925, while keeping the notch's top edge at 982.
    QTest::newRow("reference screen") << reference << QRectF(662, 950, 188, 32) << QRectF(664, 925, 185, 57);

    // Uneven areas on a screen that does not start at the origin: still centred.
    ScreenInfo uneven = FakeDisplayEnvironment::plainScreen(7, 1512, 982, -1512, 100);
    uneven.topLeftArea = QRectF(-1512, 1050, 600, 32);
    uneven.topRightArea = QRectF(-600, 1050, 724, 32);
    uneven.topInset = 32;
    // Width is again 1512 - 600 - 724 = 188, centred on the screen's middle, -1512 + 756 = -756,
    // so x = -850 rather than on the 312-point gap between the areas. The render frame keeps the
    // same offsets: x -848, y 1050 - 25.
    QTest::newRow("uneven areas, offset screen")
        << uneven << QRectF(-756 - 94, 1050, 188, 32) << QRectF(-756 - 92, 1025, 185, 57);
}

void TestDisplayPolicy::notchGeometry()
{
    QFETCH(ScreenInfo, screen);
    QFETCH(QRectF, notchFrame);
    QFETCH(QRectF, renderFrame);

    const std::optional<NotchGeometry> geometry = DisplayPolicy::notchGeometry(screen);
    QVERIFY(geometry);
    // The geometry carries the screen's display number as its screen ID.
    QCOMPARE(geometry->screenID, 7u);
    QCOMPARE(geometry->notchFrame, notchFrame);
    QCOMPARE(geometry->renderFrame, renderFrame);
}

// Each row breaks one condition a notch needs, and none may yield a geometry.
void TestDisplayPolicy::screensWithoutANotch_data()
{
    QTest::addColumn<ScreenInfo>("screen");

    ScreenInfo noGap = builtIn();
    // 756 + 756 fills the whole 1512 width, leaving a notch width of zero, which counts as no
    // notch.
    noGap.topLeftArea->setWidth(756);
    noGap.topRightArea->setWidth(756);
    QTest::newRow("areas leave no width") << noGap;

    ScreenInfo overlapping = builtIn();
    // 800 + 800 leaves a negative width, 1512 - 1600 = -88.
    overlapping.topLeftArea->setWidth(800);
    overlapping.topRightArea->setWidth(800);
    QTest::newRow("areas overlap") << overlapping;

    ScreenInfo noInset = builtIn();
    noInset.topInset = 0;
    QTest::newRow("no top inset") << noInset;

    ScreenInfo noNumber = builtIn();
    // Without a display number the screen gets no geometry, even though its areas and inset are
    // those of the notched screen.
    noNumber.displayNumber.reset();
    QTest::newRow("no display number") << noNumber;

    ScreenInfo oneArea = builtIn();
    oneArea.topRightArea.reset();
    QTest::newRow("one area missing") << oneArea;

    QTest::newRow("plain screen") << FakeDisplayEnvironment::plainScreen(1, 1512, 982);
}

void TestDisplayPolicy::screensWithoutANotch()
{
    QFETCH(ScreenInfo, screen);
    // The static helper and evaluate must agree: a screen without geometry makes evaluate report
    // no notch, here with the preference off.
    QVERIFY(!DisplayPolicy::notchGeometry(screen));

    FakeDisplayEnvironment environment;
    environment.screenList = {screen};
    QCOMPARE(DisplayPolicy(environment).evaluate(false).reason, NotchVisibilityReason::unsupportedNoNotch);
}

void TestDisplayPolicy::visibleCarriesTheFirstNotchedScreensGeometry()
{
    FakeDisplayEnvironment environment;
    // The notch is centred at (1728 - 200) / 2 = 764 from the left, and 1117 - 38 = 1079 puts its
    // top edge at the screen's top.
    environment.screenList = {FakeDisplayEnvironment::notchedScreen(9, 1728, 1117, 200, 38)};
    const DisplayEvaluation result = DisplayPolicy(environment).evaluate(true);
    QCOMPARE(result.reason, NotchVisibilityReason::visible);
    QVERIFY(result.geometry);
    QCOMPARE(result.geometry->screenID, 9u);
    QCOMPARE(result.geometry->notchFrame, QRectF(764, 1079, 200, 38));

    // The probe finds a notch on a later screen too.
    environment.screenList = {FakeDisplayEnvironment::plainScreen(1, 1920, 1080), builtIn()};
    const ScreenProbe probe = DisplayPolicy(environment).probeScreens();
    // Expects two screens, the notch flag set, and no mirroring, since the mirror map is empty.
    QCOMPARE(probe, (ScreenProbe{2, true, false}));
}

void TestDisplayPolicy::probeSkipsScreensWithoutANumberForMirroring()
{
    FakeDisplayEnvironment environment;
    ScreenInfo unnumbered = external();
    unnumbered.displayNumber.reset();
    environment.screenList = {builtIn(), unnumbered};
    environment.mirrors.insert(0, 1); // would answer for a screen read as number 0
    // The unnumbered screen still counts toward the two screens but is skipped for the mirror
    // lookup, so the third flag stays false.
    QCOMPARE(DisplayPolicy(environment).probeScreens(), (ScreenProbe{2, true, false}));

    // With no screens, the probe gives zero and no flags, and evaluate falls back to no notch even
    // with the preference on.
    environment.screenList = {};
    QCOMPARE(DisplayPolicy(environment).probeScreens(), (ScreenProbe{0, false, false}));
    QCOMPARE(DisplayPolicy(environment).evaluate(true).reason, NotchVisibilityReason::unsupportedNoNotch);
}

// Each reason has one raw string spelled like its enumerator, and the test checks both directions.
void TestDisplayPolicy::reasonRawValues_data()
{
    using R = NotchVisibilityReason;
    QTest::addColumn<NotchVisibilityReason>("reason");
    QTest::addColumn<QString>("raw");

    QTest::newRow("visible") << R::visible << QStringLiteral("visible");
    QTest::newRow("no notch") << R::unsupportedNoNotch << QStringLiteral("unsupportedNoNotch");
    QTest::newRow("several displays") << R::multipleDisplays << QStringLiteral("multipleDisplays");
    QTest::newRow("mirrored") << R::mirroredDisplay << QStringLiteral("mirroredDisplay");
    QTest::newRow("full screen") << R::hiddenByFullscreenPreference << QStringLiteral("hiddenByFullscreenPreference");
}

void TestDisplayPolicy::reasonRawValues()
{
    QFETCH(NotchVisibilityReason, reason);
    QFETCH(QString, raw);
    const std::string text = raw.toStdString();
    // rawValue returns a string_view, so the expected text is held in a std::string that outlives
    // the comparison.
    QCOMPARE(rawValue(reason), std::string_view(text));
    QCOMPARE(notchVisibilityReasonFromRaw(text), std::optional<NotchVisibilityReason>(reason));
}

void TestDisplayPolicy::unknownRawValuesAreRejected()
{
    // Matching is exact, so a capitalised spelling is rejected.
    QVERIFY(!notchVisibilityReasonFromRaw("Visible"));
    QVERIFY(!notchVisibilityReasonFromRaw(""));
}

// QTEST_GUILESS_MAIN creates only a QCoreApplication, since these tests neither paint nor open
// windows.
QTEST_GUILESS_MAIN(TestDisplayPolicy)
#include "tst_displaypolicy.moc"
