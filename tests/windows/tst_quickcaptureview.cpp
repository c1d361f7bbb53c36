/*
 * Exercises the quick-capture form end to end on an app environment built by a harness with
 * virtual time. Each case builds a Form, which starts the environment, creates the view with a
 * launch uptime 12.5 ms in the past, counts the view's cancelled and created signals, and pins the
 * view to UTC. Cases drive the real child widgets found by object name, with keys or clicks. They
 * then wait for the asynchronous save to end and read tasks back from the task service to see what
 * was stored. Data-driven cases pair each input with success or the exact message the form must
 * show. The last cases check that tag and urgency names agree with the task filter and the hover
 * card.
 */
#include "windows/quickcaptureview.h"

#include "app/appenvironmentharness.h"
#include "notch/hovercardcontent.h"
#include "tasks/tasklabels.h"
#include "windows/popupkeys.h"
#include "windows/tasktagfilter.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace quenmoss;
using namespace quenmoss::testing;

namespace {

// 2025-06-15 21:00:00 UTC: after 20:00, so "tonight" is gone.
constexpr Date lateEvening{1'750'021'200.0};

// Owns one quick-capture view over its own harness environment. Members are destroyed in reverse
// order, so the view goes before the harness it borrows from, and environment stays valid for the
// view's whole life.
struct Form {
    EnvironmentHarness harness;
    AppEnvironment *environment = nullptr;
    std::unique_ptr<QuickCaptureView> view;
    // Both counters are raised only by the signal connections made in the constructor; cases
    // compare them with the number of cancels or creations they expect.
    int cancelled = 0;
    int created = 0;

    // The arguments become the app's command line, which is how the switch cases turn on the
    // default deadline or the latency readout. The started flag decides whether the environment's
    // start is awaited before the view exists.
    explicit Form(QStringList arguments = {QStringLiteral("quenmoss")}, bool started = true,
                  Date now = lateEvening)
    {
        // The clock is set before the environment is made, so the environment and the view both
        // see the same current time from the start.
        harness.time.setNow(now);
        environment = &harness.make(arguments);
        if (started)
            await(environment->start());
        // Virtual uptime does not move between here and the moment the title takes focus, so the
        // measured presentation latency comes out as exactly 12.5 ms, as
        // latencyReadoutOnlyWithItsSwitch checks.
        view = std::make_unique<QuickCaptureView>(*environment, harness.time.uptime() - 0.0125);
        // The lambdas capture this, so a Form must stay where it was built for as long as its view
        // can emit.
        QObject::connect(view.get(), &QuickCaptureView::cancelled, [this] { ++cancelled; });
        QObject::connect(view.get(), &QuickCaptureView::created, [this] { ++created; });
        // With UTC fixed, option deadlines such as tomorrow at nine become the exact timestamps
        // that the cases compare against.
        view->setTimeZone(QTimeZone::utc());
    }

    // Each accessor searches by object name on every call. The names must match those the view
    // assigns, and a name the view does not use yields null.
    QLineEdit *title() const { return view->findChild<QLineEdit *>(QStringLiteral("quickCapture.title")); }
    QComboBox *deadline() const { return view->findChild<QComboBox *>(QStringLiteral("quickCapture.deadline")); }
    QPushButton *saveButton() const { return view->findChild<QPushButton *>(QStringLiteral("quickCapture.save")); }
    QLabel *error() const { return view->findChild<QLabel *>(QStringLiteral("quickCapture.error")); }

    void showAndFocus()
    {
        view->show();
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        QTRY_VERIFY(title()->hasFocus());
    }

    // Waits until the save that was started has ended.
    void finishSave() { QTRY_VERIFY_WITH_TIMEOUT(!view->isSaving(), 5000); }

    // Awaits the service's active tasks, so a case sees what a save really stored rather than what
    // the form shows.
    std::vector<TaskRecord> activeTasks() { return await(environment->taskService().tasks(TaskStatus::active)); }
};

} // namespace

class TestQuickCaptureView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void savingCreatesTheTaskOrShowsWhy_data();
    void savingCreatesTheTaskOrShowsWhy();
    void failureKeepsTheInputAndASecondSaveSucceeds();
    void returnTwiceCreatesOneTask();
    void escapeCancelsWithoutCreating();
    void keysInAnOpenListStayInTheList_data();
    void keysInAnOpenListStayInTheList();
    void customDateRowAndItsLimits();
    void hiddenDateRowLeavesNoGap();
    void startsWithTheDefaultDeadlineWhenAsked();
    void latencyReadoutOnlyWithItsSwitch_data();
    void latencyReadoutOnlyWithItsSwitch();
    void formGoneBeforeItsSaveEndsIsLeftAlone();
    void tagNamesMatchTheOtherWindows_data();
    void tagNamesMatchTheOtherWindows();
    void urgencyNamesMatchTheOtherWindows_data();
    void urgencyNamesMatchTheOtherWindows();
};

void TestQuickCaptureView::initTestCase()
{
    // Fixes the default locale for the whole run; the expected widget texts and messages in every
    // case are written in Chinese.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
}

void TestQuickCaptureView::cleanup()
{
    // A popup left open by a failed case would take the next case's keys.
    while (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
}

// Each row gives a typed title, a deadline option, the seconds the custom date lies ahead at save
// time, and the expected message. An empty message means the save must succeed.
void TestQuickCaptureView::savingCreatesTheTaskOrShowsWhy_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("option");
    QTest::addColumn<double>("customSecondsAhead");
    QTest::addColumn<QString>("error");

    // The option column holds combo indices; the test body checks that index and enum value agree.
    const int custom = int(QuickDeadlineOption::custom);
    QTest::newRow("30 minutes") << QStringLiteral("写周报") << int(QuickDeadlineOption::after30Minutes) << 0.0
                                << QString();
    // The custom date is set one hour ahead and the clock is advanced by 3600 - 3600 = 0, so it is
    // still an hour ahead when saved.
    QTest::newRow("custom in an hour") << QStringLiteral("买花") << custom << 3600.0 << QString();
    QTest::newRow("no deadline chosen") << QStringLiteral("写周报") << int(QuickDeadlineOption::none) << 0.0
                                        << QStringLiteral("请选择截止时间。");
    QTest::newRow("tonight after 20:00") << QStringLiteral("写周报") << int(QuickDeadlineOption::tonightAt20) << 0.0
                                         << QStringLiteral("今天 20:00 已经过期，请选择其他时间。");
    // Advancing by 3600 - 30 = 3570 s leaves the custom date only 30 s ahead, under the one-minute
    // minimum.
    QTest::newRow("custom come too close") << QStringLiteral("写周报") << custom << 30.0
                                           << QStringLiteral("截止时间至少需要晚于当前时间 1 分钟。");
    QTest::newRow("empty title") << QString() << int(QuickDeadlineOption::after1Hour) << 0.0
                                 << QStringLiteral("任务名称不能为空。");
    // The form forwards a title of spaces to the service, so this row may start a save before the
    // message appears.
    QTest::newRow("spaces only, passed on for the service to refuse")
        << QStringLiteral("   ") << int(QuickDeadlineOption::after1Hour) << 0.0 << QStringLiteral("任务名称不能为空。");
    // One character over the limit that the message names.
    QTest::newRow("101 characters") << QString(101, QLatin1Char('x')) << int(QuickDeadlineOption::after1Hour) << 0.0
                                    << QStringLiteral("任务名称不能超过 100 个字符。");
}

void TestQuickCaptureView::savingCreatesTheTaskOrShowsWhy()
{
    QFETCH(QString, typed);
    QFETCH(int, option);
    QFETCH(double, customSecondsAhead);
    QFETCH(QString, error);

    Form form;
    form.showAndFocus();
    form.title()->setText(typed);
    form.deadline()->setCurrentIndex(option);
    // Proves that a combo index maps straight onto the QuickDeadlineOption value, which the data
    // rows rely on.
    QCOMPARE(int(form.view->deadlineOption()), option);
    if (option == int(QuickDeadlineOption::custom)) {
        // The picker refuses dates under a minute ahead; one that came too close since the
        // form was drawn is set here directly.
        form.view->setCustomDate(form.harness.time.now().adding(3600));
        // Moving the clock rather than the date keeps the picker's own one-minute floor from
        // clamping the value.
        form.harness.time.advance(3600 - customSecondsAhead);
    }
    QTest::keyClick(form.title(), Qt::Key_Return);
    // A valid input must start an asynchronous save at once. Rows expecting an error may be
    // refused before saving or by the service after a save starts.
    QVERIFY(form.view->isSaving() || !error.isEmpty());
    form.finishSave();

    const std::vector<TaskRecord> tasks = form.activeTasks();
    // With nothing picked, the stored task gets medium urgency and no tag.
    if (error.isEmpty()) {
        QCOMPARE(form.created, 1);
        QCOMPARE(tasks.size(), size_t(1));
        QCOMPARE(QString::fromStdString(tasks.front().title), typed);
        QCOMPARE(tasks.front().urgency, Urgency::medium);
        QCOMPARE(tasks.front().tag, std::optional<TaskTag>());
        QVERIFY(!form.view->errorMessage());
        QVERIFY(!form.error()->isVisibleTo(form.view.get()));
    } else {
        QCOMPARE(form.created, 0);
        QVERIFY(tasks.empty());
        QCOMPARE(form.view->errorMessage(), std::optional(error));
        QCOMPARE(form.error()->text(), error);
        QVERIFY(form.error()->isVisibleTo(form.view.get()));
        QTRY_VERIFY(form.title()->hasFocus());
        QCOMPARE(form.title()->text(), typed);
        QVERIFY(form.saveButton()->isEnabled());
    }
}

// The first save is refused for the missing deadline; the tag and urgency picked before it must
// still be used by the second save.
void TestQuickCaptureView::failureKeepsTheInputAndASecondSaveSucceeds()
{
    Form form;
    form.showAndFocus();
    form.title()->setText(QStringLiteral("浇花"));
    form.view->findChild<QComboBox *>(QStringLiteral("quickCapture.tag"))->setCurrentIndex(2); // 生活
    form.view->findChild<QPushButton *>(QStringLiteral("quickCapture.urgency.low"))->click();
    QCOMPARE(form.view->tag(), std::optional(TaskTag::life));
    QCOMPARE(form.view->urgency(), Urgency::low);
    form.saveButton()->click();
    form.finishSave();
    QCOMPARE(form.view->errorMessage(), std::optional(QStringLiteral("请选择截止时间。")));

    form.deadline()->setCurrentIndex(int(QuickDeadlineOption::tomorrowAt9));
    // Clicking starts the second save at once, which clears the old message and disables the
    // button until the save ends.
    form.saveButton()->click();
    // The message goes as the new save starts.
    QVERIFY(!form.view->errorMessage());
    QVERIFY(!form.saveButton()->isEnabled());
    form.finishSave();
    QCOMPARE(form.created, 1);
    const std::vector<TaskRecord> tasks = form.activeTasks();
    QCOMPARE(tasks.size(), size_t(1));
    QCOMPARE(tasks.front().tag, std::optional(TaskTag::life));
    QCOMPARE(tasks.front().urgency, Urgency::low);
    QCOMPARE(tasks.front().deadline, Date{1'750'064'400.0}); // 2025-06-16 09:00 UTC
}

// Return, keypad Enter and a click fired while the first save is still running must add nothing
// more: one task and one created signal.
void TestQuickCaptureView::returnTwiceCreatesOneTask()
{
    Form form;
    form.showAndFocus();
    form.title()->setText(QStringLiteral("写周报"));
    form.deadline()->setCurrentIndex(int(QuickDeadlineOption::after1Hour));
    QTest::keyClick(form.title(), Qt::Key_Return);
    QTest::keyClick(form.title(), Qt::Key_Enter);
    form.saveButton()->click();
    form.finishSave();
    QCOMPARE(form.activeTasks().size(), size_t(1));
    QCOMPARE(form.created, 1);
    // A Return that reaches the form after its save ended, as the panel hides, adds nothing.
    QTest::keyClick(form.title(), Qt::Key_Return);
    form.view->hide();
    QTest::keyClick(form.title(), Qt::Key_Return);
    form.saveButton()->click();
    form.finishSave();
    // Gives any stray save time to finish before the tasks are counted.
    QTest::qWait(50);
    QCOMPARE(form.activeTasks().size(), size_t(1));
    QCOMPARE(form.created, 1);
}

// Escape in the title and the cancel button each emit cancelled once; neither may start a save.
void TestQuickCaptureView::escapeCancelsWithoutCreating()
{
    Form form;
    form.showAndFocus();
    form.title()->setText(QStringLiteral("写周报"));
    form.deadline()->setCurrentIndex(int(QuickDeadlineOption::after1Hour));
    QTest::keyClick(form.title(), Qt::Key_Escape);
    QCOMPARE(form.cancelled, 1);
    form.view->findChild<QPushButton *>(QStringLiteral("quickCapture.cancel"))->click();
    QCOMPARE(form.cancelled, 2);
    QTest::qWait(50);
    QVERIFY(form.activeTasks().empty());
    QCOMPARE(form.created, 0);
}

void TestQuickCaptureView::keysInAnOpenListStayInTheList_data()
{
    QTest::addColumn<QString>("picker");
    QTest::addColumn<int>("option");
    QTest::addColumn<bool>("pick");

    // Each picker gets one row where Return picks after Down and one where Esc just closes; the
    // suffix is appended to the row name.
    for (const bool pick : {true, false}) {
        const QByteArray key = pick ? ", Return picks" : ", Esc closes it";
        // The option column is set before the popup opens. Custom makes the calendar row visible,
        // and the tag row starts with a valid deadline so that the later Return can save.
        QTest::newRow("deadline list" + key) << QStringLiteral("quickCapture.deadline")
                                             << int(QuickDeadlineOption::none) << pick;
        QTest::newRow("tag list" + key) << QStringLiteral("quickCapture.tag") << int(QuickDeadlineOption::after1Hour)
                                        << pick;
        QTest::newRow("custom date calendar" + key)
            << QStringLiteral("quickCapture.customDate") << int(QuickDeadlineOption::custom) << pick;
    }
}

// Return and Esc in an open list or calendar are the popup's: they pick or close, and the
// form neither saves nor leaves. With the popup closed they are the form's again.
void TestQuickCaptureView::keysInAnOpenListStayInTheList()
{
    QFETCH(QString, picker);
    QFETCH(int, option);
    QFETCH(bool, pick);

    Form form;
    form.showAndFocus();
    form.view->setDeadlineOption(QuickDeadlineOption(option));
    QTest::keyClicks(form.title(), QStringLiteral("weekly report"));
    // Snapshots the deadline, tag and custom date so the case can tell whether the popup changed
    // any of them.
    const auto choices = [&form] {
        return std::tuple(form.view->deadlineOption(), form.view->tag(), form.view->customDate());
    };
    const auto before = choices();
    // Any save that starts shows up as a savingChanged emission, so a count of zero proves the
    // popup swallowed the key.
    QSignalSpy saving(form.view.get(), &QuickCaptureView::savingChanged);

    auto *control = form.view->findChild<QWidget *>(picker);
    QVERIFY(control && control->isVisible());
    QWidget *popup = openPopup(control);
    QVERIFY(popup);
    // A calendar takes the day that Down moves to at once; Esc then only closes it.
    if (pick)
        keyToPopup(popup, Qt::Key_Down);
    keyToPopup(popup, pick ? Qt::Key_Return : Qt::Key_Escape);
    QCOMPARE(saving.count(), 0);
    QCOMPARE(form.cancelled, 0);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QVERIFY(form.view->isVisible());
    QCOMPARE(form.view->title(), QStringLiteral("weekly report"));
    // The choices differ from the snapshot exactly when Down and Return picked an entry, and stay
    // equal after Esc.
    QCOMPARE(choices() != before, pick);
    QCOMPARE(form.created, 0);

    // Once the popup closes, focus goes back to its control, and the same key now belongs to the
    // form: Return saves, Esc cancels.
    QTRY_VERIFY(control->hasFocus());
    QTest::keyClick(control, pick ? Qt::Key_Return : Qt::Key_Escape);
    if (pick) {
        QVERIFY(saving.count() > 0);
        form.finishSave();
        QCOMPARE(form.created, 1);
        QCOMPARE(form.cancelled, 0);
    } else {
        QCOMPARE(form.cancelled, 1);
        QCOMPARE(saving.count(), 0);
    }
}

// The date picker is hidden until the custom option is chosen. Showing it and hiding it each emit
// preferredSizeChanged exactly once.
void TestQuickCaptureView::customDateRowAndItsLimits()
{
    Form form;
    form.showAndFocus();
    auto *picker = form.view->findChild<QDateTimeEdit *>();
    QVERIFY(picker);
    QVERIFY(!picker->isVisibleTo(form.view.get()));
    QSignalSpy resized(form.view.get(), &QuickCaptureView::preferredSizeChanged);
    form.deadline()->setCurrentIndex(int(QuickDeadlineOption::custom));
    QVERIFY(picker->isVisibleTo(form.view.get()));
    QCOMPARE(resized.count(), 1);

    // Now in milliseconds. The picker starts 1800 s ahead and refuses anything under 60 s ahead.
    const qint64 now = qint64(lateEvening.secondsSince1970) * 1000;
    QCOMPARE(picker->dateTime().toMSecsSinceEpoch(), now + 1800 * 1000);
    QCOMPARE(picker->minimumDateTime().toMSecsSinceEpoch(), now + 60 * 1000);
    // Earlier moments are refused by the picker itself.
    picker->setDateTime(QDateTime::fromMSecsSinceEpoch(now + 10 * 1000));
    // A request 10 s ahead is raised to the 60 s minimum.
    QCOMPARE(picker->dateTime().toMSecsSinceEpoch(), now + 60 * 1000);

    form.deadline()->setCurrentIndex(int(QuickDeadlineOption::after1Hour));
    QVERIFY(!picker->isVisibleTo(form.view.get()));
    QCOMPARE(resized.count(), 2);
}

// The rows of the options grid are evenly spaced while the custom date is hidden; showing
// it puts its row between the deadline and the tag.
void TestQuickCaptureView::hiddenDateRowLeavesNoGap()
{
    Form form;
    form.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.view.get()));
    auto *tag = form.view->findChild<QComboBox *>(QStringLiteral("quickCapture.tag"));
    // The row of urgency buttons is taken as the parent of the low button.
    auto *urgency = form.view->findChild<QPushButton *>(QStringLiteral("quickCapture.urgency.low"))->parentWidget();
    auto *custom = form.view->findChild<QDateTimeEdit *>(QStringLiteral("quickCapture.customDate"));
    // Positions are mapped into the view's coordinates, so widgets in different parents can be
    // compared.
    const auto top = [&](QWidget *widget) { return widget->mapTo(form.view.get(), QPoint()).y(); };
    const auto bottom = [&](QWidget *widget) { return top(widget) + widget->height(); };
    const auto gaps = [&] {
        // Lets pending layout requests run before the positions are read.
        QApplication::processEvents();
        return std::pair(top(tag) - bottom(form.deadline()), top(urgency) - bottom(tag));
    };

    const auto [deadlineToTag, tagToUrgency] = gaps();
    QCOMPARE(deadlineToTag, tagToUrgency);

    form.view->setDeadlineOption(QuickDeadlineOption::custom);
    QTRY_VERIFY(custom->isVisible());
    // Waits for the layout to place the newly shown date row below the deadline before measuring
    // the gaps.
    QTRY_VERIFY(top(custom) >= bottom(form.deadline()));
    QCOMPARE(top(custom) - bottom(form.deadline()), tagToUrgency);
    QCOMPARE(top(tag) - bottom(custom), tagToUrgency);

    form.view->setDeadlineOption(QuickDeadlineOption::after1Hour);
    QTRY_VERIFY(!custom->isVisible());
    // Once the date row is hidden again, the deadline-to-tag gap must shrink back to the regular
    // spacing.
    QTRY_COMPARE(gaps().first, tagToUrgency);
}

// Without the switch, no deadline is chosen and the combo shows its placeholder; with the switch,
// the form starts at thirty minutes.
void TestQuickCaptureView::startsWithTheDefaultDeadlineWhenAsked()
{
    Form plain;
    QCOMPARE(plain.view->deadlineOption(), QuickDeadlineOption::none);
    QCOMPARE(plain.deadline()->currentText(), QStringLiteral("选择截止时间"));

    Form asked({QStringLiteral("quenmoss"), QStringLiteral("--ui-testing-default-deadline")});
    QCOMPARE(asked.view->deadlineOption(), QuickDeadlineOption::after30Minutes);
    QCOMPARE(asked.deadline()->currentText(), QStringLiteral("30 分钟后"));
    // Only the exact switch counts.
    Form longer({QStringLiteral("quenmoss"), QStringLiteral("--ui-testing-default-deadline=1")});
    QCOMPARE(longer.view->deadlineOption(), QuickDeadlineOption::none);
}

// The latency is measured in both rows; only the performance switch adds the label that reports
// it.
void TestQuickCaptureView::latencyReadoutOnlyWithItsSwitch_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("readout");
    QTest::newRow("plain") << QStringList{QStringLiteral("quenmoss")} << false;
    QTest::newRow("performance") << QStringList{QStringLiteral("quenmoss"), QStringLiteral("--ui-testing-performance")}
                                 << true;
}

void TestQuickCaptureView::latencyReadoutOnlyWithItsSwitch()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, readout);

    Form form(arguments);
    QSignalSpy measured(form.view.get(), &QuickCaptureView::presentationLatencyMeasured);
    form.showAndFocus();
    // QTRY waits because the measurement is reported only after the title takes the focus.
    QTRY_COMPARE(measured.count(), 1);
    // Requested 12.5 ms of (virtual) uptime before the field took the focus.
    QVERIFY(form.view->presentationLatencyMilliseconds());
    QVERIFY(qAbs(*form.view->presentationLatencyMilliseconds() - 12.5) < 1e-6);
    auto *label = form.view->findChild<QLabel *>(QStringLiteral("quickCapture.latency"));
    QCOMPARE(label != nullptr, readout);
    if (label) {
        // The value is shown in milliseconds with three decimals, both as text and as the
        // accessible name.
        QCOMPARE(label->text(), QStringLiteral("12.500"));
        QCOMPARE(label->accessibleName(), QStringLiteral("12.500"));
        // The label exists and can be read by name, but it takes at most one pixel each way.
        QVERIFY(label->width() <= 1 && label->height() <= 1);
    }
    // Measured once per form.
    form.view->hide();
    form.view->show();
    // Gives a second measurement the chance to arrive, if the view were to take one.
    QTest::qWait(50);
    QCOMPARE(measured.count(), 1);
}

// The view is destroyed while its save is running. The save must still store the task, and the
// created signal never reaches the counter, because Qt drops a sender's connections when the
// sender is destroyed.
void TestQuickCaptureView::formGoneBeforeItsSaveEndsIsLeftAlone()
{
    Form form;
    form.showAndFocus();
    form.title()->setText(QStringLiteral("写周报"));
    form.deadline()->setCurrentIndex(int(QuickDeadlineOption::after1Hour));
    form.saveButton()->click();
    QVERIFY(form.view->isSaving());
    form.view.reset();
    // The save still creates the task; nothing of the form is touched afterwards.
    QTRY_COMPARE(form.activeTasks().size(), size_t(1));
    QCOMPARE(form.created, 0);
}

// The form, the task list's filter and the hover card read the same names.
void TestQuickCaptureView::tagNamesMatchTheOtherWindows_data()
{
    QTest::addColumn<TaskTag>("tag");
    QTest::addColumn<TaskTagFilter>("filter");
    QTest::addColumn<QString>("name");
    QTest::newRow("work") << TaskTag::work << TaskTagFilter::work << QStringLiteral("工作");
    QTest::newRow("life") << TaskTag::life << TaskTagFilter::life << QStringLiteral("生活");
    QTest::newRow("inspiration") << TaskTag::inspiration << TaskTagFilter::inspiration << QStringLiteral("灵感");
}

// The tag combo stores each tag as its int value in the item data, and index 0 is the no-tag
// entry; each row checks that the form, the task labels, the filter title and the hover card all
// give the same name.
void TestQuickCaptureView::tagNamesMatchTheOtherWindows()
{
    QFETCH(TaskTag, tag);
    QFETCH(TaskTagFilter, filter);
    QFETCH(QString, name);

    Form form;
    auto *picker = form.view->findChild<QComboBox *>(QStringLiteral("quickCapture.tag"));
    QCOMPARE(picker->itemText(0), QStringLiteral("无标签"));
    QCOMPARE(picker->itemText(picker->findData(int(tag))), name);
    QCOMPARE(tagName(tag), name);
    QCOMPARE(title(filter), name);
    QCOMPARE(HoverCardContent::tagName(tag), name);
}

void TestQuickCaptureView::urgencyNamesMatchTheOtherWindows_data()
{
    QTest::addColumn<Urgency>("urgency");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("name");
    QTest::newRow("low") << Urgency::low << QStringLiteral("quickCapture.urgency.low") << QStringLiteral("低");
    QTest::newRow("medium") << Urgency::medium << QStringLiteral("quickCapture.urgency.medium") << QStringLiteral("中");
    QTest::newRow("high") << Urgency::high << QStringLiteral("quickCapture.urgency.high") << QStringLiteral("高");
}

// The urgency buttons' texts must equal the shared label and the hover card's name for the same
// urgency.
void TestQuickCaptureView::urgencyNamesMatchTheOtherWindows()
{
    QFETCH(Urgency, urgency);
    QFETCH(QString, button);
    QFETCH(QString, name);

    Form form;
    QCOMPARE(form.view->findChild<QPushButton *>(button)->text(), name);
    QCOMPARE(urgencyName(urgency), name);
    QCOMPARE(HoverCardContent::urgencyName(urgency), name);
}

// The test class declares Q_OBJECT in this .cpp, so the moc output for it is included here.
QTEST_MAIN(TestQuickCaptureView)
#include "tst_quickcaptureview.moc"
