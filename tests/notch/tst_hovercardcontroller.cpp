/*
 * Drives HoverCardController through its public handlers (droplet hover and click, card hover,
 * dismiss, completeTask) against a fake host, pointer and event monitor, with one VirtualTime
 * passed for two constructor parameters so that delays fire only when a test advances time. Each
 * test starts from init, which builds fresh fakes, logs every protectedTaskIDsChanged and
 * hoveredTaskChanged emission and installs a completion callback that records its call and answers
 * completionAnswer after completionSeconds. Tests then check the session phase, the panels' front
 * state and frames, and those logs. cleanup destroys the controller before the next init replaces
 * the fakes it holds references to.
 */
#include "hovercardtasks.h"
#include "notchfakes.h"

#include "base/virtualtime.h"
#include "notch/hovercardcontent.h"
#include "notch/hovercardcontroller.h"
#include "notch/hovercardpanel.h"
#include "notch/hovercorridorpanel.h"
#include "notch/hovertaskcardview.h"
#include "support/coroutinetest.h"

#include <QPushButton>
#include <QTest>

#include <map>

using namespace quenmoss;
using namespace quenmoss::testing;

namespace {

// A stage of drops side by side under a notch at the top of a 1512 x 982 screen whose
// visible frame ends at 950: the drop of the i-th task shown (from 0) is 24 x 25 at
// x = 682 + 40 i, y = 932.
class FakeHoverCardHost final : public HoverCardHost {
public:
    // Tasks the host reports as active. activeTask hands out pointers into this vector, so a later
    // show that replaces it invalidates them.
    std::vector<TaskRecord> tasks;
    // Drop rectangle per task id, rebuilt by show; dropArea answers nullopt for any id missing
    // here.
    std::map<QUuid, QRectF> areas;
    // Tests reset this to make cardScreen report no screen, or overwrite its visibleFrame to move
    // the limits the card must stay inside.
    std::optional<ScreenInfo> screen;

    // The visible frame is 32 shorter than the full frame, so a drop at y 932 (bottom 957) reaches
    // beyond the visible frame's 950.
    FakeHoverCardHost()
    {
        ScreenInfo info;
        info.displayNumber = 7;
        info.frame = QRectF(0, 0, 1512, 982);
        info.visibleFrame = QRectF(0, 0, 1512, 950);
        screen = info;
    }

    // The tasks in progress, each with its drop in list order.
    void show(std::vector<TaskRecord> list)
    {
        tasks = std::move(list);
        // Cleared first so drops of tasks from an earlier show cannot still answer dropArea.
        areas.clear();
        for (std::size_t i = 0; i < tasks.size(); ++i)
            areas[tasks[i].id] = QRectF(682 + 40.0 * double(i), 932, 24, 25);
    }
    // std::map::at throws for an unknown id, so call this only for tasks passed to the latest
    // show.
    QRectF areaOf(const QUuid &taskID) const { return areas.at(taskID); }

    // Linear search by id. An id that was never shown gives nullptr, which is how a click on
    // idFor(9) reaches a task that is gone.
    const TaskRecord *activeTask(const QUuid &taskID) const override
    {
        for (const TaskRecord &task : tasks) {
            if (task.id == taskID)
                return &task;
        }
        return nullptr;
    }
    std::optional<QRectF> dropArea(const QUuid &taskID) const override
    {
        const auto found = areas.find(taskID);
        // Translates the map lookup into the optional the host interface returns: nullopt when the
        // task has no drop.
        return found == areas.end() ? std::nullopt : std::optional<QRectF>(found->second);
    }
    std::optional<ScreenInfo> cardScreen() const override { return screen; }
};

} // namespace

// The hover card on its own: its phases, delays, placement, protection and the complete
// button, over a stage that only answers what the card asks of it.
class TestHoverCardController : public QObject {
    Q_OBJECT

    std::unique_ptr<VirtualTime> time;
    std::unique_ptr<FakePointer> pointer;
    std::unique_ptr<FakeEventMonitor> monitor;
    FakeHoverCardHost host;
    std::unique_ptr<HoverCardController> card;
    // One entry per protectedTaskIDsChanged emission. An empty set means that nothing is protected
    // any more.
    QList<QSet<QUuid>> announcements;
    // One entry per hoveredTaskChanged emission, nullopt when no drop is drawn as hovered.
    QList<std::optional<QUuid>> hovered;
    // Every call the controller made to the completion callback, with the task id and start point
    // it passed.
    QList<CompletionCall> completions;
    // Result the fake completion returns, and the delay before it arrives. Both are restored to
    // their defaults in init.
    bool completionAnswer = true;
    double completionSeconds = 2;

    Date now() const { return time->now(); }

    // Hovering enters the pending phase; advancing exactly presentationDelay must reach presented.
    // If the QCOMPARE fails, it returns only from this helper: the caller keeps running, but the
    // test is already marked failed.
    void hoverAndPresent(int n)
    {
        card->handleDropletHover(idFor(n), true);
        time->advance(HoverCardController::presentationDelay);
        QCOMPARE(card->session().phase, HoverCardPhase::presented);
    }

private slots:
    void init()
    {
        time = std::make_unique<VirtualTime>();
        pointer = std::make_unique<FakePointer>();
        monitor = std::make_unique<FakeEventMonitor>();
        // Assigning a fresh host drops the tasks and drop areas and restores the screen an earlier
        // test may have reset or reshaped.
        host = FakeHoverCardHost();
        announcements.clear();
        hovered.clear();
        completions.clear();
        completionAnswer = true;
        completionSeconds = 2;
        // The controller is built last because it keeps references to the fakes. The signals are
        // connected before any handler runs, so the first emission is logged.
        card = std::make_unique<HoverCardController>(host, *time, *time, *pointer, *monitor);
        connect(card.get(), &HoverCardController::protectedTaskIDsChanged, this,
                [this](const QSet<QUuid> &ids) { announcements.append(ids); });
        connect(card.get(), &HoverCardController::hoveredTaskChanged, this,
                [this](std::optional<QUuid> id) { hovered.append(id); });
        // The fake completion logs the request, then answers through the virtual clock, so nothing
        // resolves until a test advances time by completionSeconds.
        card->setCompleteTask([this](QUuid id, QPointF start) {
            completions.append({id, start});
            return answerAfter(time.get(), completionSeconds, completionAnswer);
        });
    }

    // The controller must go before init replaces time, pointer and monitor, which it still refers
    // to.
    void cleanup() { card.reset(); }

    // The stage draws the held drop as hovered, and none once the card closes.
    void hoveredDropFollowsTheCard()
    {
        host.show({taskDueIn(1, now(), 600), taskDueIn(2, now(), 900)});
        card->handleDropletHover(idFor(1), true);
        card->handleDropletHover(idFor(2), true);
        card->dismiss();
        // Each hover first clears the hovered drop and then names the new one, and dismiss clears
        // it once more: nullopt, 1, nullopt, 2, nullopt.
        const QList<std::optional<QUuid>> expected{std::nullopt, idFor(1), std::nullopt, idFor(2), std::nullopt};
        QCOMPARE(hovered, expected);
    }

    void cardLayout_data()
    {
        // Each row gives a visible frame, a drop, and the expected 280 x 172 card and 8-wide
        // corridor between them.
        QTest::addColumn<QRectF>("visibleFrame");
        QTest::addColumn<QRectF>("drop");
        QTest::addColumn<QRectF>("cardFrame");
        QTest::addColumn<QRectF>("corridor");
        const QRectF visible(0, 0, 1512, 950);
        // Right of the drop: x = 706 + 8; top level with the drop's top 600 -> y = 428.
        QTest::newRow("room on the right") << visible << QRectF(682, 575, 24, 25) << QRectF(714, 428, 280, 172)
                                           << QRectF(706, 428, 8, 172);
        // 1424 + 8 + 280 > 1504: to the left, x = 1400 - 8 - 280 = 1112.
        QTest::newRow("right edge: on the left") << visible << QRectF(1400, 575, 24, 25)
                                                 << QRectF(1112, 428, 280, 172) << QRectF(1392, 428, 8, 172);
        // Top 957 would put the card above the visible frame: held at 950 - 8 - 172 = 770;
        // the corridor spans from the card's bottom 770 to the drop's top 957.
        QTest::newRow("near the top") << visible << QRectF(682, 932, 24, 25) << QRectF(714, 770, 280, 172)
                                      << QRectF(706, 770, 8, 187);
        // A visible frame only 150 high from y 800: the card's bottom stays 8 above 800,
        // so its top 980 is above the drop's 957 and the corridor reaches up to it.
        QTest::newRow("short visible frame") << QRectF(0, 800, 1512, 150) << QRectF(682, 932, 24, 25)
                                             << QRectF(714, 808, 280, 172) << QRectF(706, 808, 8, 172);
    }

    void cardLayout()
    {
        QFETCH(QRectF, visibleFrame);
        QFETCH(QRectF, drop);
        QFETCH(QRectF, cardFrame);
        QFETCH(QRectF, corridor);
        // The screen is always set here because init rebuilt the host. Only its visible frame
        // changes per row.
        host.screen->visibleFrame = visibleFrame;
        const auto layout = card->cardLayout(drop);
        QVERIFY(layout);
        QCOMPARE(layout->cardFrame, cardFrame);
        QCOMPARE(layout->corridorFrame, corridor);
    }

    void noScreenHidesTheCard()
    {
        host.screen.reset();
        // With no screen there is no layout at all, rather than a card placed against some
        // fallback frame.
        QVERIFY(!card->cardLayout(QRectF(682, 932, 24, 25)));
    }

    // Trace: leaving the drop schedules a check, and entering the corridor cancels it, so a whole
    // second passes with the card still shown. After leaving the card hover, the check repeats
    // every 0.25 s: at 0.25 the pointer is inside, so the card stays. The pointer then moves out,
    // and 0.249 s later the card is still up; at 0.25 it closes.
    void dismissalWaitsWhilePointerInside()
    {
        host.show({taskDueIn(1, now(), 600)});
        hoverAndPresent(1);
        card->handleDropletHover(idFor(1), false);
        pointer->position = card->corridorFrame()->center();
        card->handleCardHover(true); // into the corridor: the check is cancelled
        time->advance(1);
        QVERIFY(card->cardPanel()->isOrderedFront());

        card->handleCardHover(false);
        pointer->position = card->cardFrame()->center();
        time->advance(0.25); // still inside the card: checks again
        QCOMPARE(card->session().phase, HoverCardPhase::presented);
        pointer->position = QPointF(10, 10);
        time->advance(0.249);
        QCOMPARE(card->session().phase, HoverCardPhase::presented);
        time->advance(0.001);
        QCOMPARE(card->session().phase, HoverCardPhase::idle);
        QVERIFY(!card->cardPanel()->isOrderedFront());
        QVERIFY(!card->corridorPanel()->isOrderedFront());
        QVERIFY(!card->cardFrame());
        QCOMPARE(announcements.last(), QSet<QUuid>{});
        // Once closed, the card's frames are gone, protection is announced as empty and no global
        // event monitor remains.
        QVERIFY(!monitor->global);
    }

    void hoveringOntoANeighbour()
    {
        host.show({taskDueIn(1, now(), 600), taskDueIn(2, now(), 1200)});
        hoverAndPresent(1);
        card->handleDropletHover(idFor(2), true);
        // Moving to a neighbour announces the protection moving: {1}, then empty, then {2}, and
        // the card hides while the new hover is pending.
        QCOMPARE(announcements, (QList<QSet<QUuid>>{{idFor(1)}, {}, {idFor(2)}}));
        QCOMPARE(card->session().phase, HoverCardPhase::hoverPending);
        QVERIFY(!card->cardPanel()->isOrderedFront());
        time->advance(0.15);
        // Drop 2 spans x 722 to 746, so the card shown beside it starts at 746 + 8 = 754.
        QCOMPARE(card->cardPanel()->stageFrame().x(), host.areaOf(idFor(2)).right() + 8);
    }

    void clickPinsAtOnce()
    {
        host.show({taskDueIn(1, now(), 600)});
        card->handleDropletHover(idFor(1), true);
        card->handleDropletClick(idFor(1));
        QCOMPARE(card->session().phase, HoverCardPhase::pinned);
        QVERIFY(card->cardPanel()->isOrderedFront());
        // The hover and the click together announce protection only once.
        QCOMPARE(announcements.size(), 1);
        // Leaving does not close a pinned card.
        card->handleDropletHover(idFor(1), false);
        time->advance(5);
        QCOMPARE(card->session().phase, HoverCardPhase::pinned);
    }

    void clickOnAGoneTaskDismisses()
    {
        host.show({taskDueIn(1, now(), 600)});
        hoverAndPresent(1);
        // Clicking an id the host no longer reports resets the session to its default and clears
        // protection.
        card->handleDropletClick(idFor(9));
        QCOMPARE(card->session(), HoverCardSession{});
        QCOMPARE(announcements.last(), QSet<QUuid>{});
    }

    void protectionEndsSixtySecondsAfterTheHover()
    {
        host.show({taskDueIn(1, now(), 3600)});
        hoverAndPresent(1);
        // These two advances bracket the end of protection: still active 59.849 s after
        // presentation, off 0.001 s later.
        time->advance(59.849);
        QCOMPARE(card->session().isProtectionActive, true);
        time->advance(0.001);
        QCOMPARE(card->session().isProtectionActive, false);
        QCOMPARE(announcements, (QList<QSet<QUuid>>{{idFor(1)}, {}}));
        // The card stays open with the frozen time.
        QCOMPARE(card->session().phase, HoverCardPhase::presented);
        QVERIFY(card->cardPanel()->isOrderedFront());
        // The task was due in 3600 s, and the expected text still carries 60 minutes. The content
        // keeps the time taken at the hover, not the roughly 59 minutes now left.
        QCOMPARE(card->cardPanel()->cardView()->content().remainingTimeText(),
                 QStringLiteral("剩余 60 分钟"));
    }

    void deadlinePassingWhilePinned()
    {
        // Due in 30 s: the 60 s advance lets the deadline pass while the card is pinned.
        host.show({taskDueIn(1, now(), 30)});
        card->handleDropletClick(idFor(1));
        time->advance(60);
        QCOMPARE(card->session().phase, HoverCardPhase::graceExpired);
        QVERIFY(card->session().isProtectionActive);
        // Protection stays on through the grace expiry, so no new announcement is emitted.
        QCOMPARE(announcements, QList<QSet<QUuid>>{{idFor(1)}}); // still protected: nothing new
        const HoverCardContent &content = card->cardPanel()->cardView()->content();
        QVERIFY(content.isGraceExpired);
        QCOMPARE(card->cardPanel()->cardView()->completeButton()->text(), QStringLiteral("已到期"));
        QVERIFY(!card->cardPanel()->cardView()->completeButton()->isEnabled());

        // The button does nothing now.
        card->completeTask();
        QVERIFY(completions.isEmpty());

        // Leaving now closes it, although it had been pinned.
        card->handleDropletHover(idFor(1), false);
        // One 0.25 s check is enough to close it, because a grace-expired card no longer counts as
        // pinned.
        time->advance(0.25);
        QCOMPARE(card->session().phase, HoverCardPhase::idle);
        QCOMPARE(announcements.last(), QSet<QUuid>{});
    }

    void hoveringAnOverdueDropProtectsNothing()
    {
        host.show({taskDueIn(1, now(), -5)});
        hoverAndPresent(1);
        // A task already 5 s overdue gets an empty protection set on hover, and 60 s later there
        // is still just that one announcement.
        QCOMPARE(announcements, QList<QSet<QUuid>>{{}});
        QCOMPARE(card->cardPanel()->cardView()->content().remainingTimeText(),
                 QStringLiteral("不足 1 分钟"));
        time->advance(60);
        QCOMPARE(card->session().phase, HoverCardPhase::presented);
        QCOMPARE(announcements.size(), 1);
    }

    void completion_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("succeeds") << true;
        QTest::newRow("fails") << false;
    }

    void completion()
    {
        QFETCH(bool, answer);
        completionAnswer = answer;
        host.show({taskDueIn(1, now(), 600)});
        hoverAndPresent(1);
        QPushButton *button = card->cardPanel()->cardView()->completeButton();
        button->click();
        QCOMPARE(completions.size(), 1);
        QCOMPARE(completions[0].id, idFor(1));
        // Drop 0 is 682..706 by 932..957, so the completion starts from its centre (694, 944.5).
        QCOMPARE(completions[0].start, host.areaOf(idFor(1)).center());
        // While the request runs, the button shows its in-progress label and is disabled, and
        // completeTask is refused.
        QCOMPARE(button->text(), QStringLiteral("完成中\u2026"));
        QVERIFY(!button->isEnabled());
        card->completeTask(); // pressed twice: still one completion
        QCOMPARE(completions.size(), 1);

        time->advance(completionSeconds);
        // Success closes the card. Failure keeps it in front and restores the button's label and
        // enabled state.
        QCOMPARE(card->session().phase == HoverCardPhase::idle, answer);
        QCOMPARE(card->cardPanel()->isOrderedFront(), !answer);
        if (!answer) {
            QCOMPARE(button->text(), QStringLiteral("完成"));
            QVERIFY(button->isEnabled());
        }
    }

    // A completion for task 1 is answered only after the card was dismissed and task 2 was pinned.
    void lateAnswerOnlyClosesItsOwnCard()
    {
        host.show({taskDueIn(1, now(), 600), taskDueIn(2, now(), 45)});
        hoverAndPresent(1);
        card->completeTask();
        // Dismissed meanwhile; the user now looks at another, nearly due task.
        card->dismiss();
        card->handleDropletClick(idFor(2));
        QCOMPARE(announcements.last(), QSet<QUuid>{idFor(2)});
        // The late answer for task 1 must leave task 2's pinned card and its protection untouched.
        time->advance(completionSeconds);
        QCOMPARE(card->session().phase, HoverCardPhase::pinned);
        QVERIFY(card->session().holds(idFor(2)));
        QCOMPARE(announcements.last(), QSet<QUuid>{idFor(2)});
        QVERIFY(card->cardPanel()->isOrderedFront());
    }

    // The first request for task 1 takes 5 s, so it is still pending when the card is dismissed
    // and shown again for the same task.
    void secondCompletionOfTheSameTaskIsRefused()
    {
        completionSeconds = 5;
        host.show({taskDueIn(1, now(), 600)});
        hoverAndPresent(1);
        card->completeTask();
        card->dismiss();
        hoverAndPresent(1);
        // The reopened card already shows the in-progress label for the pending request, and a
        // second request is not sent.
        QCOMPARE(card->cardPanel()->cardView()->completeButton()->text(), QStringLiteral("完成中\u2026"));
        card->completeTask();
        QCOMPARE(completions.size(), 1);
        // The one pending answer arrives and closes the card, which shows the same task.
        time->advance(5);
        QCOMPARE(card->session().phase, HoverCardPhase::idle);
    }
};

QTEST_MAIN(TestHoverCardController)
#include "tst_hovercardcontroller.moc"
