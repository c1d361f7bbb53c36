/*
 * Checks the hover card shown beside a drop. It covers the formatting of remaining time, the
 * complete button's state, and the card view's fixed size, title cutting, opacity, button layout
 * and painting inside its padding. It also checks the session that freezes remaining time and
 * protects the hovered task. The integration tests run on a WindowCoordinator that init builds
 * from fakes, with one VirtualTime serving as both its clock and its scheduler, so advancing
 * virtual time runs the hover delay and completion answers without waiting. Protected-task
 * announcements and completion requests are recorded in fields the tests inspect; a typical test
 * shows tasks with showTasks, hovers and presents the card, then drives it through the fake
 * pointer and event monitor.
 */
#include "hovercardtasks.h"
#include "notchfakes.h"

#include "base/virtualtime.h"
#include "notch/hovercardcontent.h"
#include "notch/hovercardpanel.h"
#include "notch/hovercorridorpanel.h"
#include "notch/liquidrenderer.h"
#include "notch/hovertaskcardview.h"
#include "notch/windowcoordinator.h"
#include "platform/motionpreference.h"
#include "platform/windowlevel.h"
#include "support/fakedisplayenvironment.h"
#include "tasks/taskdatarules.h"

#include <QApplication>
#include <QFontInfo>
#include <QPainter>
#include <QPushButton>
#include <QtMath>
#include <QTest>

using namespace quenmoss;
using namespace quenmoss::testing;

class TestHoverCard : public QObject {
    Q_OBJECT

    std::unique_ptr<VirtualTime> time;
    std::unique_ptr<FakeDisplayEnvironment> display;
    std::unique_ptr<FakePointer> pointer;
    std::unique_ptr<MotionPreference> motion;
    // Borrowed from the coordinator, which owns the monitor once init moves it in; it is valid
    // only while the coordinator lives.
    FakeEventMonitor *monitor = nullptr;
    std::unique_ptr<WindowCoordinator> coordinator;
    // One entry per protectedTaskIDsChanged emission, in order.
    QList<QSet<QUuid>> announcements;
    // One entry per completion request, holding the task id and start point the coordinator
    // passed.
    QList<CompletionCall> completions;
    // What the completion handler answers, and after how many virtual seconds; init restores both
    // defaults before each test.
    bool completionAnswer = true;
    double completionSeconds = 2;

    Date now() const { return time->now(); }

    // Hit area of the only drop: x = 664 + resolvedX - 12, y = 932, 24 x 25.
    QRectF dropArea(const QUuid &id) const { return coordinator->currentHitTargets().at(id).frame; }

    // Feeds tasks to the coordinator, requires the stage to be visible on the fake screen, then
    // runs the virtual-time work already due without advancing time.
    void showTasks(std::vector<TaskRecord> tasks)
    {
        coordinator->update(std::move(tasks));
        QCOMPARE(coordinator->refreshDisplayState(), NotchVisibilityReason::visible);
        time->runDue();
    }

    // Hovers drop n and advances exactly the presentation delay, which must be enough to present
    // the card.
    void hoverAndPresent(int n)
    {
        coordinator->hoverCard().handleDropletHover(idFor(n), true);
        time->advance(HoverCardController::presentationDelay);
        QCOMPARE(coordinator->hoverCard().session().phase, HoverCardPhase::presented);
    }

    // The largest difference, over the band between the card's edge and its content, from
    // the left edge's middle at the same distance from the edge: only the border and the
    // material may show there. The rounded corners are left out.
    static int bandDeviation(const QImage &card, double scale)
    {
        // The band is measured in device pixels and rounded down, so the content's edge pixels are
        // not counted as band.
        const int band = qFloor(HoverTaskCardView::padding * scale);
        // One pixel beyond the scaled corner radius, so antialiased pixels at the end of each
        // corner arc are skipped as well.
        const int corner = qCeil(HoverTaskCardView::cornerRadius * scale) + 1;
        const int w = card.width();
        const int h = card.height();
        int worst = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // dx and dy are the distances to the nearest vertical and the nearest horizontal
                // edge.
                const int dx = std::min(x, w - 1 - x);
                const int dy = std::min(y, h - 1 - y);
                // Skips pixels inside the content and those in the four corner squares.
                if (std::min(dx, dy) >= band || (dx < corner && dy < corner))
                    continue;
                const QRgb seen = card.pixel(x, y);
                // The reference pixel lies on row h / 2 at column min(dx, dy); with w = 280 and h
                // = 172, pixel (3, 50) has dx = 3 and dy = 50 and is compared with (3, 86).
                const QRgb plain = card.pixel(std::min(dx, dy), h / 2);
                // All four channels count, alpha included.
                worst = std::max({worst, std::abs(qRed(seen) - qRed(plain)), std::abs(qGreen(seen) - qGreen(plain)),
                                  std::abs(qBlue(seen) - qBlue(plain)), std::abs(qAlpha(seen) - qAlpha(plain))});
            }
        }
        return worst;
    }

private slots:
    // The program puts the CJK face first in the application font; its lines are much
    // taller than a Latin face's, which is what the card has to make room for.
    void initTestCase()
    {
        QFont font = QApplication::font();
        // The previous family stays in the list as a fallback after the CJK face.
        font.setFamilies({QStringLiteral("Noto Sans CJK SC"), font.family()});
        QApplication::setFont(font);
        // Fails the whole test case on a system without that face, since the layout checks below
        // rely on its line height.
        QCOMPARE(QFontInfo(QFont()).family(), QStringLiteral("Noto Sans CJK SC"));
    }

    void init()
    {
        time = std::make_unique<VirtualTime>();
        display = std::make_unique<FakeDisplayEnvironment>();
        ScreenInfo screen = FakeDisplayEnvironment::notchedScreen(7, 1512, 982, 188, 32);
        // The visible frame's top, 950, is what the card is held under in
        // hoverPresentsBesideTheDropAfterTheDelay.
        screen.visibleFrame = QRectF(0, 0, 1512, 950);
        display->screenList = {screen};
        pointer = std::make_unique<FakePointer>();
        motion = std::make_unique<MotionPreference>();
        // The motion preference is overridden, so results do not depend on the machine's setting.
        motion->setOverride(false);
        // Cleared here because the test object, and with it these fields, lives across all tests.
        announcements.clear();
        completions.clear();
        completionAnswer = true;
        completionSeconds = 2;

        WindowCoordinatorDependencies dependencies;
        dependencies.display = display.get();
        // One VirtualTime serves as clock and scheduler, so advancing it both moves now() and
        // fires the work scheduled up to then.
        dependencies.clock = time.get();
        dependencies.scheduler = time.get();
        dependencies.motion = motion.get();
        dependencies.pointer = pointer.get();
        dependencies.screenObserver = std::make_unique<FakeScreenObserver>();
        auto eventMonitor = std::make_unique<FakeEventMonitor>();
        // The pointer is kept before the move, so tests can drive a monitor that the coordinator
        // owns.
        monitor = eventMonitor.get();
        dependencies.eventMonitor = std::move(eventMonitor);
        // The factory hands back an empty pointer, so no renderer is created.
        dependencies.makeRenderer = [](const Clock &) { return std::unique_ptr<LiquidRenderer>(); };
        dependencies.uiTesting = false;
        dependencies.gardenStrip = std::make_unique<FakeGardenStrip>();
        coordinator = std::make_unique<WindowCoordinator>(std::move(dependencies));
        // Records every change of the protected task ids.
        connect(coordinator.get(), &NotchStage::protectedTaskIDsChanged, this,
                [this](const QSet<QUuid> &ids) { announcements.append(ids); });
        // Each request is logged, and answerAfter supplies the reply using the current
        // completionSeconds and completionAnswer; completionThroughTheStage shows the session
        // ending once that many virtual seconds pass.
        coordinator->setOnCompleteTask([this](QUuid id, QPointF start) {
            completions.append({id, start});
            return answerAfter(time.get(), completionSeconds, completionAnswer);
        });
        // Installed last, after the handlers above are connected.
        coordinator->installEventMonitors();
    }

    // Destroys the coordinator before the next init replaces the display, time, motion and pointer
    // objects it was given raw pointers to.
    void cleanup() { coordinator.reset(); }

    void remainingTimeText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("grace");
        QTest::addColumn<QString>("text");
        // Minutes are rounded up: 60 s gives 1 minute, but 60.5 s and 61 s give 2. Anything under
        // 60 s, including 0 s without grace, gives the under-a-minute text, and grace turns 0 s
        // into the expired text.
        QTest::newRow("nothing left") << 0.0 << false << QStringLiteral("不足 1 分钟");
        QTest::newRow("nothing left, grace") << 0.0 << true << QStringLiteral("已到期");
        QTest::newRow("59.9 s") << 59.9 << false << QStringLiteral("不足 1 分钟");
        QTest::newRow("60 s") << 60.0 << false << QStringLiteral("剩余 1 分钟");
        QTest::newRow("60.5 s rounds up") << 60.5 << false << QStringLiteral("剩余 2 分钟");
        QTest::newRow("61 s") << 61.0 << false << QStringLiteral("剩余 2 分钟");
        QTest::newRow("an hour stays minutes") << 3600.0 << false << QStringLiteral("剩余 60 分钟");
        // 172800 s is 2880 minutes, written without digit grouping and not converted to hours or
        // days.
        QTest::newRow("two days, no separators") << 172800.0 << false << QStringLiteral("剩余 2880 分钟");
    }
    void remainingTimeText()
    {
        QFETCH(double, seconds);
        QFETCH(bool, grace);
        QFETCH(QString, text);
        HoverCardContent content;
        content.frozenRemainingTime = seconds;
        content.isGraceExpired = grace;
        QCOMPARE(content.remainingTimeText(), text);
    }

    void completeButton_data()
    {
        QTest::addColumn<bool>("grace");
        QTest::addColumn<bool>("completing");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("enabled");
        // Grace overrides completing; only the row with neither set leaves the button enabled.
        QTest::newRow("ready") << false << false << QStringLiteral("完成") << true;
        QTest::newRow("completing") << false << true << QStringLiteral("完成中\u2026") << false;
        QTest::newRow("grace wins over completing") << true << true << QStringLiteral("已到期") << false;
        QTest::newRow("grace") << true << false << QStringLiteral("已到期") << false;
    }
    void completeButton()
    {
        QFETCH(bool, grace);
        QFETCH(bool, completing);
        QFETCH(QString, title);
        QFETCH(bool, enabled);
        HoverCardContent content;
        content.isGraceExpired = grace;
        content.isCompleting = completing;
        HoverTaskCardView view;
        view.setContent(content);
        QCOMPARE(view.completeButton()->text(), title);
        QCOMPARE(view.completeButton()->isEnabled(), enabled);
        // The button must carry this exact object name.
        QCOMPARE(view.completeButton()->objectName(), QStringLiteral("notchCard.complete"));
        // The view stays 280 by 172 whatever its content.
        QCOMPARE(view.size(), QSize(280, 172));
    }

    void longTitleIsCutToTwoLines()
    {
        HoverCardContent content;
        // 200 w characters cannot fit in two lines, so the second line must end in an ellipsis.
        content.task.title = std::string(200, 'w');
        HoverTaskCardView view;
        view.setContent(content);
        const QStringList lines = view.titleLines();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[1].endsWith(QChar(0x2026)));
        QCOMPARE(view.size(), QSize(280, 172));
    }

    // No blur is to be had behind the card, so whatever it lets through stays readable
    // between its own lines: laid over white and over black, the card must look the same.
    void cardHidesWhatLiesBehind()
    {
        HoverCardContent content;
        content.task = taskDueIn(1, now(), 600);
        content.frozenRemainingTime = 600;
        HoverTaskCardView view;
        view.setContent(content);
        // Converted to premultiplied ARGB so drawImage composites it correctly over each backdrop.
        const QImage card = view.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        auto over = [&card](QColor backdrop) {
            QImage image(card.size(), QImage::Format_ARGB32_Premultiplied);
            // The same pixel ratio makes the card draw one to one over its backdrop.
            image.setDevicePixelRatio(card.devicePixelRatio());
            image.fill(backdrop);
            QPainter painter(&image);
            painter.drawImage(QPointF(0, 0), card);
            return image;
        };
        const QImage onWhite = over(Qt::white);
        const QImage onBlack = over(Qt::black);
        // Away from the rounded corners and the antialiased outline.
        const int inset = qCeil(HoverTaskCardView::cornerRadius * card.devicePixelRatio());
        int worst = 0;
        // A 2-pixel border is skipped as well.
        for (int y = 2; y < card.height() - 2; ++y) {
            for (int x = 2; x < card.width() - 2; ++x) {
                const bool nearCorner = (x < inset || x >= card.width() - inset) && (y < inset || y >= card.height() - inset);
                if (nearCorner)
                    continue;
                const QRgb a = onWhite.pixel(x, y);
                const QRgb b = onBlack.pixel(x, y);
                // Over white a pixel can only be as bright as over black or brighter, so white
                // minus black measures how much backdrop passes through; an opaque pixel gives 0.
                worst = std::max({worst, qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)});
            }
        }
        // Up to 3 levels per channel are tolerated.
        QVERIFY2(worst <= 3, qPrintable(QStringLiteral("the backdrop shows through by %1 levels").arg(worst)));
    }

    // The card measures its button only when it is shown; a card given its content while
    // hidden (as at launch) must come up exactly like one that was already on screen.
    void buttonPlacedTheSameWhenFirstShown_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("completing");
        QTest::addColumn<bool>("grace");
        QTest::newRow("short title") << QStringLiteral("写周报") << false << false;
        QTest::newRow("two-line title, completing")
            << QStringLiteral("把第三季度的预算表和所有附件整理好以后发给财务部门的同事再抄送给团队负责人") << true << false;
        QTest::newRow("grace expired") << QStringLiteral("Reply") << false << true;
    }
    void buttonPlacedTheSameWhenFirstShown()
    {
        QFETCH(QString, title);
        QFETCH(bool, completing);
        QFETCH(bool, grace);
        HoverCardContent content;
        content.task = taskDueIn(1, now(), 600);
        content.task.title = title.toStdString();
        content.frozenRemainingTime = 600;
        content.isCompleting = completing;
        content.isGraceExpired = grace;
        const QRectF frame(300, 500, HoverTaskCardView::width, HoverTaskCardView::height);

        // Content is set before the panel is ever shown, as at launch.
        HoverCardPanel firstShown;
        firstShown.cardView()->setContent(content);
        firstShown.setStageFrame(frame);
        firstShown.orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&firstShown));

        // This panel is shown first, 200 points higher, and given its content only afterwards.
        HoverCardPanel alreadyShown;
        alreadyShown.setStageFrame(frame.translated(0, -200));
        alreadyShown.orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&alreadyShown));
        alreadyShown.cardView()->setContent(content);

        QPushButton *button = firstShown.cardView()->completeButton();
        const QRect placed = button->geometry();
        QCOMPARE(placed, alreadyShown.cardView()->completeButton()->geometry());
        // The button takes its own size hint, which must be wider than its text.
        QCOMPARE(placed.size(), button->sizeHint());
        QVERIFY(placed.width() > QFontMetrics(button->font()).horizontalAdvance(button->text()));
        // QRect::right is left + width - 1, hence the + 1: the button's right edge sits exactly at
        // the inner padding.
        QCOMPARE(placed.right() + 1, int(HoverTaskCardView::width - HoverTaskCardView::padding));
        QVERIFY(placed.top() > 0 && placed.bottom() < int(HoverTaskCardView::height));

        const QImage grabbed = firstShown.grab().toImage();
        // Frames are saved only when the environment variable names a directory; spaces in the
        // data tag become dashes in the file name.
        if (qEnvironmentVariableIsSet("QUENMOSS_TEST_FRAME_DIR"))
            grabbed.save(qEnvironmentVariable("QUENMOSS_TEST_FRAME_DIR")
                         + QStringLiteral("/hover-card-first-shown-%1.png").arg(QTest::currentDataTag()).replace(' ', '-'));
        // A whole-image comparison: the two panels must not differ anywhere.
        QCOMPARE(grabbed, alreadyShown.grab().toImage());
        // The button's face shows at its place: blue when it can be pressed, grey when not.
        const QColor face = grabbed.pixelColor((placed.left() + 3) * grabbed.devicePixelRatio(),
                                               placed.center().y() * grabbed.devicePixelRatio());
        // The face is sampled 3 points inside the button's left edge at mid-height, scaled to
        // device pixels; an enabled button must be clearly blue, a disabled one must have red and
        // blue within 30 of each other.
        if (!completing && !grace)
            QVERIFY2(face.blue() > 200 && face.red() < 60, qPrintable(face.name()));
        else
            QVERIFY2(std::abs(face.red() - face.blue()) < 30, qPrintable(face.name()));
    }

    // Everything the card draws stays inside its padding, the complete button whole, with
    // the longest title (cut to two lines) in the interface font.
    void contentStaysInsideThePadding_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("tagged");
        QTest::addColumn<int>("lines");
        const QString chinese = QStringLiteral("整理第三季度的预算表和所有附件，核对每一项数字以后发给财务部门的同事，"
                                               "再抄送给团队负责人并约好下周二上午的评审会议，会前把上次会议记录里"
                                               "提到的问题逐条回复清楚，最后更新项目看板，并在周五之前把结果发到群里");
        const QString latin = QStringLiteral("Gather the third quarter budget sheets and every attachment, check the "
                                             "numbers, then send them to finance");
        // Every title row is added once for scale 1 and once for scale 2.
        for (const double scale : {1.0, 2.0}) {
            // Returns the row so the later columns can be streamed onto it; tags read like "scale
            // 2, one-line title".
            const auto row = [scale](const char *name) -> QTestData & {
                return QTest::addRow("scale %d, %s", int(scale), name) << scale;
            };
            // Titles are cut to maximumTitleLength characters before use.
            row("two-line Chinese title") << chinese.left(maximumTitleLength) << true << 2;
            row("two-line Chinese title, no tag") << chinese.left(maximumTitleLength) << false << 2;
            row("two-line Latin title") << latin.left(maximumTitleLength) << true << 2;
            row("one-line title") << QStringLiteral("写周报") << true << 1;
            row("one-line title, no tag") << QStringLiteral("写周报") << false << 1;
        }
    }
    void contentStaysInsideThePadding()
    {
        QFETCH(double, scale);
        QFETCH(QString, title);
        QFETCH(bool, tagged);
        QFETCH(int, lines);
        HoverCardContent content;
        // A work tag is added only when the row asks for one, so the layout is checked both with
        // and without a tag.
        content.task = taskDueIn(1, now(), 1500, tagged ? std::optional<TaskTag>(TaskTag::work) : std::nullopt);
        content.task.title = title.toStdString();
        content.frozenRemainingTime = 1500;
        HoverCardPanel panel;
        panel.cardView()->setContent(content);
        panel.setStageFrame(QRectF(300, 500, HoverTaskCardView::width, HoverTaskCardView::height));
        panel.orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        HoverTaskCardView &view = *panel.cardView();
        QCOMPARE(view.titleLines().size(), lines);

        const double padding = HoverTaskCardView::padding;
        // The card's rectangle shrunk by the padding on every side; the button must lie wholly
        // inside it.
        const QRectF inside = QRectF(0, 0, HoverTaskCardView::width, HoverTaskCardView::height)
                                  .adjusted(padding, padding, -padding, -padding);
        const QRect button = view.completeButton()->geometry();
        QVERIFY2(inside.contains(QRectF(button)), qPrintable(QStringLiteral("button at %1,%2 %3x%4")
                                                                 .arg(button.x())
                                                                 .arg(button.y())
                                                                 .arg(button.width())
                                                                 .arg(button.height())));

        // The image is sized in device pixels and drawn at scale through its pixel ratio.
        QImage image(QSize(280, 172) * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        // DrawChildren without DrawWindowBackground: only what the view and its children paint
        // lands on the transparent image.
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        if (qEnvironmentVariableIsSet("QUENMOSS_TEST_FRAME_DIR"))
            image.save(qEnvironmentVariable("QUENMOSS_TEST_FRAME_DIR") + QStringLiteral("/hover-card-%1.png")
                           .arg(QString::fromUtf8(QTest::currentDataTag()).remove(',').replace(' ', '-')));
        const int deviation = bandDeviation(image, scale);
        // Up to 2 levels of difference in the band are tolerated.
        QVERIFY2(deviation <= 2, qPrintable(QStringLiteral("something is drawn in the padding (%1 levels)").arg(deviation)));
    }

    void escapeInTheCardPanelIsSwallowed()
    {
        HoverCardPanel panel;
        QCOMPARE(panel.level(), WindowLevel::screenSaver);
        QVERIFY(!panel.ignoresMouseEvents());
        QTest::keyClick(&panel, Qt::Key_Escape); // nobody listens: nothing happens
        int dismissals = 0;
        // Dismissal is reported through dismissRequested, once for each Escape.
        connect(&panel, &HoverCardPanel::dismissRequested, this, [&] { ++dismissals; });
        QTest::keyClick(&panel, Qt::Key_Escape);
        QTest::keyClick(&panel, Qt::Key_Escape);
        QCOMPARE(dismissals, 2);
        // Other keys do nothing.
        QTest::keyClick(&panel, Qt::Key_A);
        QCOMPARE(dismissals, 2);
    }

    void sessionProtection_data()
    {
        QTest::addColumn<double>("deadlineIn");
        QTest::addColumn<TaskStatus>("status");
        QTest::addColumn<bool>("protectedAtBegin");
        QTest::addColumn<double>("frozen");
        // Protection starts active only for an active task whose deadline is still ahead. The
        // frozen time is the time left, floored at 0 once the deadline has passed, and a task that
        // is not active still freezes its 600 s.
        QTest::newRow("deadline ahead") << 600.0 << TaskStatus::active << true << 600.0;
        QTest::newRow("deadline now") << 0.0 << TaskStatus::active << false << 0.0;
        QTest::newRow("deadline passed") << -30.0 << TaskStatus::active << false << 0.0;
        QTest::newRow("not in progress") << 600.0 << TaskStatus::ruined << false << 600.0;
    }
    void sessionProtection()
    {
        QFETCH(double, deadlineIn);
        QFETCH(TaskStatus, status);
        QFETCH(bool, protectedAtBegin);
        QFETCH(double, frozen);
        TaskRecord task = taskDueIn(1, now(), deadlineIn);
        task.status = status;
        HoverCardSession session;
        session.begin(task, now());
        QCOMPARE(session.phase, HoverCardPhase::hoverPending);
        QCOMPARE(session.isProtectionActive, protectedAtBegin);
        QCOMPARE(session.frozenRemainingTime, frozen);
        // In every row protection is set to end 60 s after the session begins.
        QCOMPARE(session.protectionEndsAt, std::optional<Date>(now().adding(60)));
        // The protected set is empty exactly when protection is not active.
        QCOMPARE(session.protectedTaskIDs().isEmpty(), !protectedAtBegin);
    }

    void hoverThenLeaveBeforeTheDelay()
    {
        showTasks({taskDueIn(1, now(), 600)});
        // Hovering announces the task as protected at once, before any card appears.
        coordinator->hoverCard().handleDropletHover(idFor(1), true);
        QCOMPARE(announcements, QList<QSet<QUuid>>{{idFor(1)}});
        QCOMPARE(coordinator->hoveredTaskID(), std::optional<QUuid>(idFor(1)));
        time->advance(0.1);
        coordinator->hoverCard().handleDropletHover(idFor(1), false);
        // Leaving before the delay announces an empty set and resets the session to its default.
        QCOMPARE(announcements, (QList<QSet<QUuid>>{{idFor(1)}, {}}));
        QCOMPARE(coordinator->hoverCard().session(), HoverCardSession{});
        QVERIFY(!coordinator->hoveredTaskID());
        // Well past the delay, the card stays hidden and no global monitor was ever installed.
        time->advance(1);
        QVERIFY(!coordinator->hoverCard().cardPanel()->isOrderedFront());
        QVERIFY(!monitor->global);
    }

    void hoverPresentsBesideTheDropAfterTheDelay()
    {
        showTasks({taskDueIn(1, now(), 600)});
        coordinator->hoverCard().handleDropletHover(idFor(1), true);
        time->advance(0.149);
        QVERIFY(!coordinator->hoverCard().cardPanel()->isOrderedFront());
        // The card appears exactly at 0.15 s of virtual time, and not 1 ms before.
        time->advance(0.001);
        QCOMPARE(coordinator->hoverCard().session().phase, HoverCardPhase::presented);
        QVERIFY(coordinator->hoverCard().cardPanel()->isOrderedFront());
        QVERIFY(coordinator->hoverCard().corridorPanel()->isOrderedFront());
        // A global event monitor is installed while the card is presented.
        QVERIFY(monitor->global);

        const QRectF drop = dropArea(idFor(1));
        QCOMPARE(drop.y(), 932.0);
        QCOMPARE(coordinator->hoverCard().cardPanel()->stageFrame(), *coordinator->hoverCard().cardFrame());
        // The card's top is level with the drop area's top (957) but held 8 points under
        // the visible frame's top 950: 950 - 8 - 172 = 770.
        QCOMPARE(*coordinator->hoverCard().cardFrame(), QRectF(drop.right() + 8, 770, 280, 172));
        // The corridor fills the gap between drop and card: 8 wide from the drop's right edge,
        // spanning from the card's 770 to the drop area's top at 957, so 187 high.
        QCOMPARE(*coordinator->hoverCard().corridorFrame(), QRectF(drop.right(), 770, 8, 957 - 770));
        const HoverCardContent &content = coordinator->hoverCard().cardPanel()->cardView()->content();
        QCOMPARE(content.frozenRemainingTime, 600.0);
        QVERIFY(!content.isGraceExpired);
        // 600 frozen seconds read as 10 minutes.
        QCOMPARE(content.remainingTimeText(), QStringLiteral("剩余 10 分钟"));

        // Re-entering the drop changes nothing, not even the frozen time.
        time->advance(30);
        coordinator->hoverCard().handleDropletHover(idFor(1), true);
        QCOMPARE(coordinator->hoverCard().session().frozenRemainingTime, 600.0);
        // No second announcement is made.
        QCOMPARE(announcements.size(), 1);
    }

    void monitoredEvents_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<MonitoredEvent>("event");
        QTest::addColumn<bool>("pointerInsideCard");
        QTest::addColumn<bool>("dismissed");
        const MonitoredEvent escape{MonitoredEvent::Kind::keyDown, true};
        const MonitoredEvent letter{MonitoredEvent::Kind::keyDown, false};
        const MonitoredEvent click{MonitoredEvent::Kind::leftMouseDown, false};
        // Escape and outside clicks dismiss only a presented card; a pending hover ignores them,
        // and a click with the pointer inside the card frame keeps the card.
        QTest::newRow("Escape") << true << escape << false << true;
        QTest::newRow("Escape while pending") << false << escape << false << false;
        QTest::newRow("another key") << true << letter << false << false;
        QTest::newRow("click elsewhere") << true << click << false << true;
        QTest::newRow("click in the card") << true << click << true << false;
        QTest::newRow("click elsewhere while pending") << false << click << false << false;
    }
    void monitoredEvents()
    {
        QFETCH(bool, present);
        QFETCH(MonitoredEvent, event);
        QFETCH(bool, pointerInsideCard);
        QFETCH(bool, dismissed);
        showTasks({taskDueIn(1, now(), 600)});
        if (present)
            hoverAndPresent(1);
        else
            coordinator->hoverCard().handleDropletHover(idFor(1), true);
        // Inside clicks use the card's centre; (5, 5) lies outside the card frame used here.
        pointer->position = pointerInsideCard ? coordinator->hoverCard().cardFrame()->center() : QPointF(5, 5);
        monitor->send(event);
        // Handled on a later turn of the main loop, not inside the monitor.
        QVERIFY(coordinator->hoverCard().session().phase != HoverCardPhase::idle);
        // runDue performs the deferred handling without moving time.
        time->runDue();
        QCOMPARE(coordinator->hoverCard().session().phase == HoverCardPhase::idle, dismissed);
    }

    void taskGoneFromTheListDismisses()
    {
        showTasks({taskDueIn(1, now(), 600), taskDueIn(2, now(), 900)});
        hoverAndPresent(1);
        // Same id with a new title: the presented card takes the new title.
        TaskRecord renamed = taskDueIn(1, now(), 600);
        renamed.title = "改过的标题";
        coordinator->update({renamed, taskDueIn(2, now(), 900)});
        QCOMPARE(coordinator->hoverCard().cardPanel()->cardView()->content().task.title, std::string("改过的标题"));
        // With task 1 missing from the update, the session ends and the card is hidden.
        coordinator->update({taskDueIn(2, now(), 900)});
        QCOMPARE(coordinator->hoverCard().session().phase, HoverCardPhase::idle);
        QVERIFY(!coordinator->hoverCard().cardPanel()->isOrderedFront());
    }

    // The stage's completion runs from the card's button, starting at the drop's centre.
    void completionThroughTheStage()
    {
        showTasks({taskDueIn(1, now(), 600)});
        hoverAndPresent(1);
        coordinator->hoverCard().cardPanel()->cardView()->completeButton()->click();
        QCOMPARE(completions.size(), 1);
        QCOMPARE(completions[0].id, idFor(1));
        // The completion starts from the drop area's centre.
        QCOMPARE(completions[0].start, dropArea(idFor(1)).center());
        // Once the handler's answer arrives after completionSeconds, the session ends and
        // protection is lifted.
        time->advance(completionSeconds);
        QCOMPARE(coordinator->hoverCard().session().phase, HoverCardPhase::idle);
        QCOMPARE(announcements.last(), QSet<QUuid>{});
    }

    void stageHidingDismisses()
    {
        showTasks({taskDueIn(1, now(), 600)});
        hoverAndPresent(1);
        // Adding a second screen and refreshing the display state must dismiss the card and clear
        // protection.
        display->screenList.append(FakeDisplayEnvironment::plainScreen(8, 800, 600, 1512, 0));
        coordinator->refreshDisplayState();
        QCOMPARE(coordinator->hoverCard().session().phase, HoverCardPhase::idle);
        QCOMPARE(announcements.last(), QSet<QUuid>{});
        QVERIFY(!coordinator->hoverCard().cardPanel()->isOrderedFront());
    }

    void cardPicture()
    {
        for (const double scale : {1.0, 2.0}) {
            HoverCardContent content;
            content.task = taskDueIn(1, now(), 1500);
            content.task.title = "整理季度报告并发给团队，附上所有图表和下周的计划安排，再确认一遍数字";
            content.frozenRemainingTime = 1500;
            HoverTaskCardView view;
            view.setContent(content);
            QImage image(QSize(280, 172) * scale, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            image.fill(Qt::transparent);
            view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            if (qEnvironmentVariableIsSet("QUENMOSS_TEST_FRAME_DIR"))
                image.save(qEnvironmentVariable("QUENMOSS_TEST_FRAME_DIR")
                           + QStringLiteral("/hover-card-scale-%1.png").arg(int(scale)));
            // Clear outside the rounded corner, card material inside.
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
            // The card's centre, at 140 by 86 points, must be nearly opaque.
            QVERIFY(qAlpha(image.pixel(int(140 * scale), int(86 * scale))) > 200);
        }
    }
};

// QTEST_MAIN supplies main with the QApplication that the fonts, widgets and panels need.
QTEST_MAIN(TestHoverCard)
#include "tst_hovercard.moc"
