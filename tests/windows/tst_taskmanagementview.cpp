/*
 * Drives TaskManagementView through real widgets. Each case fills a FakeTaskWindowBackend, builds
 * the view in a plain window (Harness) or in a scroll area (ScrollHarness), then clicks, types and
 * scrolls as a user would. It checks the widgets as well as the model and the calls the backend
 * recorded. Controls are found by object names ending in a task id's text, and id(n) produces that
 * text for the tasks made by makeTask(n, ...). The same VirtualTime fills both time arguments of
 * the view, so overdue labels and tap gaps move only when a case advances it. The long-list cases
 * check that LazyRowList builds only the rows in view, reuses them and keeps view state by task
 * id.
 */
#include "base/uuidtext.h"
#include "base/virtualtime.h"
#include "windows/activetaskrow.h"
#include "windows/activetasksection.h"
#include "windows/completedtaskrow.h"
#include "windows/completedtasksection.h"
#include "windows/edittaskmodel.h"
#include "windows/edittasksheet.h"
#include "windows/emptystateview.h"
#include "windows/lazyrowlist.h"
#include "windows/faketaskwindowbackend.h"
#include "windows/linelimitedlabel.h"
#include "windows/popupkeys.h"
#include "windows/recalldeadlinepanel.h"
#include "windows/ruincrackicon.h"
#include "windows/ruinrow.h"
#include "windows/ruinsection.h"
#include "windows/segmentedcontrol.h"
#include "windows/taskmanagementmodel.h"
#include "windows/taskmanagementview.h"

#include <QApplication>
#include <QScreen>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

using namespace quenmoss;
using namespace quenmoss::testing;

namespace {

constexpr double t0 = 1'750'000'000;

// Returns the pictures folder under the current working directory, creating it first if needed,
// for the screenshots save writes.
QString pictureFolder()
{
    const QString folder = QDir::current().absoluteFilePath(QStringLiteral("pictures"));
    QDir().mkpath(folder);
    return folder;
}

// A window like the main one around the view, so the sheet and alerts have a window.
struct Harness {
    FakeTaskWindowBackend backend;
    VirtualTime time{Date{t0}};
    QWidget window;
    // Created in build with the window as parent, so the window owns it; it stays null until build
    // runs.
    TaskManagementView *view = nullptr;

    void build()
    {
        // 720 px is wide enough for each empty-state message on one line, which emptySections
        // checks.
        window.resize(720, 560);
        auto *layout = new QVBoxLayout(&window);
        // The one VirtualTime is passed in both time positions, so the cases control everything
        // time-driven in the view through h.time.
        view = new TaskManagementView(backend, time, time, &window);
        layout->addWidget(view);
        layout->addStretch(1);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Activating the window sends later key clicks where a user's keys would go.
        activate(&window);
    }
    // Keys go where a user's would: to the active window.
    static void activate(QWidget *top)
    {
        top->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(top));
    }
    static void escape(QWidget *dialog)
    {
        activate(dialog);
        // Keys go to the dialog's focus widget when it has one, otherwise to the dialog itself, as
        // for a user pressing Escape.
        QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Escape);
    }
    TaskManagementModel &model() const { return view->model(); }
    // find searches only inside the harness window. Sheets and alerts can be top-level windows of
    // their own, which findAnywhere covers.
    template <typename T = QWidget> T *find(const QString &name) const { return window.findChild<T *>(name); }
    template <typename T = QPushButton> T *findAnywhere(const QString &name) const
    {
        // Rows keep hidden controls under shared names; the visible one is what a user sees.
        for (QWidget *top : QApplication::topLevelWidgets())
            for (T *found : top->findChildren<T *>(name))
                if (found->isVisible())
                    return found;
        // Null when no widget with that name is visible, which cases use to check that a control
        // is hidden.
        return nullptr;
    }
    void click(const QString &name) const
    {
        auto *button = findAnywhere<QPushButton>(name);
        QVERIFY2(button, qPrintable(name));
        // Checking isEnabled first makes a disabled control fail the case. A click on a disabled
        // button would otherwise do nothing and pass unnoticed.
        QVERIFY2(button->isEnabled(), qPrintable(name));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void switchTo(TaskListSection section) const
    {
        // The segment index is int(section), so the switch's segments follow the TaskListSection
        // order; clicking must also change the model's section.
        QTest::mouseClick(view->sectionSwitch()->segment(int(section)), Qt::LeftButton);
        QCOMPARE(model().section(), section);
    }
    int visibleDividers(QWidget *section) const
    {
        int count = 0;
        // Counts horizontal-line frames visible within the section. Each pair of neighbouring rows
        // has one divider, so three rows give 2 and one row gives 0, as the cases expect.
        for (QFrame *frame : section->findChildren<QFrame *>())
            if (frame->frameShape() == QFrame::HLine && frame->isVisibleTo(section))
                ++count;
        return count;
    }
};

// The text form of taskID(n), the same text the rows put at the end of their controls' object
// names.
QString id(int n) { return uuidQString(taskID(n)); }

// A size change climbs one widget per turn of the event loop; a few turns let it reach the window.
void settle()
{
    // Ten turns is a fixed margin for size changes to reach the top; a deeper widget chain would
    // need more.
    for (int turn = 0; turn < 10; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The view in a scroll area, as the main window hosts it, for lists longer than the window.
struct ScrollHarness {
    FakeTaskWindowBackend backend;
    VirtualTime time{Date{t0}};
    QScrollArea area;
    TaskManagementView *view = nullptr;

    void build()
    {
        area.resize(720, 560);
        // A resizable widget gets the viewport's width, as in the main window; the list's height
        // then decides the scroll range.
        area.setWidgetResizable(true);
        // Built without a parent; setWidget hands it to the area, which then owns it.
        view = new TaskManagementView(backend, time, time);
        area.setWidget(view);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        Harness::activate(&area);
        settle();
    }
    void scrollTo(int value)
    {
        area.verticalScrollBar()->setValue(value);
        settle();
    }
    // Scrolls so that the top of the row lies at the top of the window.
    void scrollToRow(LazyRowList *list, const QUuid &task)
    {
        // The row's top is mapped from list to view coordinates. The view is the area's widget, so
        // that y is the scroll-bar value that brings the row to the top of the viewport.
        scrollTo(list->mapTo(view, list->rowRect(task).topLeft()).y());
    }
    template <typename T = QPushButton> T *find(const QString &name) const { return area.findChild<T *>(name); }
    // The part of the list that the window shows, in the list's coordinates.
    QRect seen(LazyRowList *list) const
    {
        // The viewport's origin mapped into the list, with the viewport's size: the rectangle of
        // the list that is on screen at this scroll position.
        return QRect(list->mapFrom(area.viewport(), QPoint(0, 0)), area.viewport()->size());
    }
};

// Tasks in progress of every kind of row: short and two-line titles, with and without a tag.
std::vector<TaskRecord> manyTasks(int count, int first = 1)
{
    std::vector<TaskRecord> tasks;
    for (int i = 0; i < count; ++i) {
        // Deadlines step 60 s from t0 + 600. Indexes 3, 7, 11 and so on (i % 4 == 3) are untagged,
        // the others cycle through the tags by i % 3, and urgencies cycle the same way. For
        // example, i = 3 is untagged with the urgency of index 0.
        TaskRecord task = makeTask(first + i, TaskStatus::active, t0 + 600 + 60.0 * i,
                                   i % 4 == 3 ? std::nullopt : std::optional(allTaskTags[size_t(i % 3)]),
                                   allUrgencies[size_t(i % 3)]);
        // Indexes 2, 7, 12 and so on get a long title, which wraps to two lines and makes a taller
        // row.
        if (i % 5 == 2)
            task.title = QStringLiteral("很长的任务标题").repeated(12).toStdString();
        tasks.push_back(task);
    }
    return tasks;
}

// Every row that exists sits where the list measured it, at the height its own layout
// asks for, and every row the window shows exists.
template <typename Section> void checkRowsMatchTheirPlaces(ScrollHarness &h, Section *section)
{
    LazyRowList *list = section->list();
    for (auto *row : section->shownRows()) {
        // Each built row is shown within the list, spans its full width, and has the height its
        // own layout asks for: heightForWidth when it has one, otherwise the size hint.
        QVERIFY(row->isVisibleTo(list));
        QCOMPARE(row->width(), list->width());
        const int wanted = row->hasHeightForWidth() ? row->heightForWidth(row->width()) : row->sizeHint().height();
        QCOMPARE(row->height(), wanted);
    }
    const QRect seen = h.seen(list);
    int built = 0;
    for (const QUuid &task : list->rowIDs()) {
        const QRect place = list->rowRect(task);
        QWidget *row = list->rowWidget(task);
        if (row) {
            // A built row sits exactly where the list measured it; a mismatch would mean the
            // list's measure and the row's real height drifted apart.
            QCOMPARE(row->geometry(), place);
            ++built;
            // A row handed from one task to another answers to the new task's names only.
            const QString text = uuidQString(task);
            int named = 0;
            QList<QObject *> parts = row->findChildren<QObject *>();
            parts.prepend(row);
            for (QObject *part : parts) {
                const QString name = part->objectName();
                // A uuid text is 36 characters, so a longer name ending in a valid uuid is a
                // per-task name. It must carry this task's id, which catches names left over from
                // the task a reused row served before.
                if (name.size() > 36 && !QUuid::fromString(name.right(36)).isNull()) {
                    QCOMPARE(name.right(36), text);
                    ++named;
                }
            }
            // Every built row must carry at least one per-task name, or the name check above would
            // pass on a row with no names at all.
            QVERIFY(named > 0);
        }
        // Any row whose place overlaps the visible part must exist, so the list never shows a gap
        // where a row belongs.
        if (place.intersects(seen))
            QVERIFY2(row, qPrintable(uuidQString(task)));
    }
    // Every built widget is counted in shownRows and no other, so the section's count and the
    // list's rows agree.
    QCOMPARE(size_t(built), section->shownRows().size());
    // The list is exactly as tall as its rows and their spacing.
    if (!list->rowIDs().empty()) {
        const QRect last = list->rowRect(list->rowIDs().back());
        // QRect::bottom is top + height - 1, so the list's height equals the last row's bottom
        // plus one, with no space left below it.
        QCOMPARE(list->height(), last.bottom() + 1);
    }
}

void save(QWidget *widget, const QString &name)
{
    // As on screen: pending layouts run before the picture is taken.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // grab renders the widget off screen; save returns false if the file cannot be written, which
    // fails the case.
    QVERIFY(widget->grab().save(pictureFolder() + QLatin1Char('/') + name + QStringLiteral(".png")));
}

} // namespace

class TaskManagementViewTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void emptySections_data();
    void emptySections();
    void rowsAreReusedAcrossPublications();
    void twoTapCancelByClicks();
    void commandsDisableTheRowsNotTheFilter();
    void keyboardCommandsLeaveTheFocusOnANeighbour_data();
    void keyboardCommandsLeaveTheFocusOnANeighbour();
    void errorLineOnlyWithAnError();
    void completedRowsNewestFirst();
    void editSheetKeepsItsErrorAndCancels();
    void keysInAnOpenPickerStayInThePicker_data();
    void keysInAnOpenPickerStayInThePicker();
    void alertsClearTheirStateHoweverTheyClose();
    void recallThroughTheWindow();
    void pickerMinimumDoesNotRewriteTheDeadline();
    void overdueTimesFollowOneMinuteTimer();
    void longTitlesStopAtTwoLines();
    void rowFramesAreReportedInStageCoordinates();
    void pictures();
    void longListsBuildOnlyTheRowsInView_data();
    void longListsBuildOnlyTheRowsInView();
    void rowStateSurvivesScrollingAway();
    void focusAndTabFollowTheList();
    void sectionsTakeOnlyTheirOwnHeight();
};

void TaskManagementViewTest::cleanup()
{
    // A popup left open by a failed case would take the next case's keys.
    while (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
}

void TaskManagementViewTest::emptySections_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    // Section and filter go in as ints and are cast back in the test; the filter value is ignored
    // outside the active section.
    QTest::newRow("in progress") << int(TaskListSection::active) << int(TaskTagFilter::all) << "还没有进行中的任务"
                                 << "点击右上角“新建任务”或按 Alt+T 开始。";
    QTest::newRow("in progress, filtered") << int(TaskListSection::active) << int(TaskTagFilter::life)
                                           << "此标签下没有任务" << "点击右上角“新建任务”或按 Alt+T 开始。";
    QTest::newRow("completed") << int(TaskListSection::completed) << 0 << "暂无完成记录" << "完成的任务会出现在这里。";
    QTest::newRow("ruins") << int(TaskListSection::ruined) << 0 << "时间废墟为空" << "到期任务会自动从进行中移入这里。";
}

void TaskManagementViewTest::emptySections()
{
    QFETCH(int, section);
    QFETCH(int, filter);
    QFETCH(QString, title);
    QFETCH(QString, message);
    Harness h;
    // A work task only: the life filter finds nothing.
    if (filter != int(TaskTagFilter::all))
        h.backend.active = {makeTask(1, TaskStatus::active, t0 + 600, TaskTag::work)};
    h.build();
    h.model().setTagFilter(TaskTagFilter(filter));
    h.switchTo(TaskListSection(section));
    EmptyStateView *empty = nullptr;
    switch (TaskListSection(section)) {
    case TaskListSection::active:
        empty = h.view->activeSection()->emptyState();
        QCOMPARE(h.view->activeSection()->countLabel()->text(), QStringLiteral("0 项"));
        break;
    case TaskListSection::completed:
        empty = h.view->completedSection()->emptyState();
        // With nothing completed, the clear button is disabled.
        QVERIFY(!h.find<QPushButton>(QStringLiteral("tasks.clearCompleted"))->isEnabled());
        break;
    case TaskListSection::ruined:
        empty = h.view->ruinSection()->emptyState();
        break;
    }
    QVERIFY(empty->isVisible());
    QCOMPARE(empty->title(), title);
    QCOMPARE(empty->message(), message);
    QVERIFY(!h.view->errorLabel()->isVisible());
    // The window is wide enough for the message on one line; it must not wrap to a column.
    QLabel *messageLabel = empty->messageLabel();
    const QFontMetrics metrics = messageLabel->fontMetrics();
    // QTRY because the label's width may still change while layouts settle after the switch.
    QTRY_VERIFY2(messageLabel->width() >= metrics.horizontalAdvance(message), qPrintable(message));
    // Less than two line spacings tall means the message stayed on one line.
    QVERIFY(messageLabel->height() < 2 * metrics.lineSpacing());

    if (TaskListSection(section) == TaskListSection::ruined) {
        // The ruin section's back button goes to the active section, and the section switch
        // follows the model.
        QTest::mouseClick(h.view->ruinSection()->backButton(), Qt::LeftButton);
        QCOMPARE(h.model().section(), TaskListSection::active);
        QCOMPARE(h.view->sectionSwitch()->currentIndex(), int(TaskListSection::active));
    }
}

void TaskManagementViewTest::rowsAreReusedAcrossPublications()
{
    Harness h;
    h.backend.active = {makeTask(1, TaskStatus::active, t0 + 600), makeTask(2, TaskStatus::active, t0 + 700, TaskTag::work),
                        makeTask(3, TaskStatus::active, t0 + 800)};
    h.build();
    ActiveTaskSection *section = h.view->activeSection();
    QCOMPARE(section->countLabel()->text(), QStringLiteral("3 项"));
    // Three rows, two dividers between them.
    QCOMPARE(h.visibleDividers(section), 2);
    ActiveTaskRow *row = section->row(taskID(2));
    QVERIFY(row);
    auto *edit = h.find<QPushButton>(QStringLiteral("task.edit.") + id(2));
    edit->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), edit);

    // Republished with a new title and a new order: the same row, still focused.
    h.backend.active[1].title = "改过的标题";
    h.backend.active[1].deadline = Date{t0 + 900};
    std::rotate(h.backend.active.begin() + 1, h.backend.active.begin() + 2, h.backend.active.end());
    h.backend.publish();
    // The publication updates the existing row for task 2 instead of building a new one, which is
    // why the focus on its edit button survives.
    QCOMPARE(section->row(taskID(2)), row);
    QCOMPARE(section->shownRows().back(), row);
    QCOMPARE(h.find<LineLimitedLabel>(QStringLiteral("task.title.") + id(2))->text(), QStringLiteral("改过的标题"));
    QCOMPARE(QApplication::focusWidget(), edit);
    QCOMPARE(h.visibleDividers(section), 2);

    // A filter change and a section switch keep the row and give its focus back.
    h.model().setTagFilter(TaskTagFilter::work);
    // Only task 2 carries the work tag, so one row remains, with no dividers.
    QCOMPARE(section->shownRows().size(), size_t(1));
    QCOMPARE(h.visibleDividers(section), 0);
    QCOMPARE(QApplication::focusWidget(), edit);
    h.switchTo(TaskListSection::ruined);
    h.switchTo(TaskListSection::active);
    QCOMPARE(section->row(taskID(2)), row);
    // QTRY because the focus returns to the row only after the switch back has been processed.
    QTRY_COMPARE(QApplication::focusWidget(), edit);

    // An untagged task shows no tag capsule.
    h.model().setTagFilter(TaskTagFilter::all);
    // Task 1 has no tag, so its tag label is hidden within its row, while task 2's shows its tag
    // text.
    QVERIFY(!section->row(taskID(1))->tagLabel()->isVisibleTo(section->row(taskID(1))));
    QVERIFY(section->row(taskID(2))->tagLabel()->isVisibleTo(section->row(taskID(2))));
    QCOMPARE(section->row(taskID(2))->tagLabel()->text(), QStringLiteral("工作"));
}

void TaskManagementViewTest::twoTapCancelByClicks()
{
    Harness h;
    h.backend.active = {makeTask(1, TaskStatus::active, t0 + 600), makeTask(2, TaskStatus::active, t0 + 700)};
    h.build();
    h.click(QStringLiteral("task.cancel.") + id(1));
    // Marking a task shows a keep button and a confirm button in its row.
    QVERIFY(h.findAnywhere(QStringLiteral("tasks.keepTask")));
    QVERIFY(h.findAnywhere(QStringLiteral("tasks.confirmCancel")));
    QCOMPARE(h.findAnywhere(QStringLiteral("tasks.confirmCancel"))->text(), QStringLiteral("确认取消"));
    h.click(QStringLiteral("task.cancel.") + id(2));
    // Tapping cancel on task 2 moves the mark: task 1's cancel button is back, and task 2's is
    // replaced by the confirm controls.
    QVERIFY(h.findAnywhere(QStringLiteral("task.cancel.") + id(1)));
    QVERIFY(!h.findAnywhere(QStringLiteral("task.cancel.") + id(2)));
    h.click(QStringLiteral("tasks.keepTask"));
    QVERIFY(!h.findAnywhere(QStringLiteral("tasks.keepTask")));
    QVERIFY(h.backend.calls.empty());
    // Mark task 2 again, then confirm, which sends the one cancel of this case.
    h.click(QStringLiteral("task.cancel.") + id(2));
    h.click(QStringLiteral("tasks.confirmCancel"));
    QTRY_VERIFY(!h.model().isMutating());
    QCOMPARE(h.backend.active.size(), size_t(1));
    QVERIFY(!h.view->activeSection()->row(taskID(2)));
    QCOMPARE(h.view->activeSection()->countLabel()->text(), QStringLiteral("1 项"));
}

void TaskManagementViewTest::commandsDisableTheRowsNotTheFilter()
{
    Harness h;
    h.backend.active = {makeTask(1, TaskStatus::active, t0 + 600), makeTask(2, TaskStatus::active, t0 + 700)};
    h.backend.completed = {makeTask(3, TaskStatus::completed, t0 - 600)};
    h.backend.ruined = {makeTask(4, TaskStatus::ruined, t0 - 600)};
    h.build();
    h.backend.hold = true;
    h.click(QStringLiteral("task.complete.") + id(1));
    QVERIFY(h.model().isMutating());
    // While any command runs, every row's command buttons are disabled, including those of the row
    // whose command is held.
    for (const QString &name : {QStringLiteral("task.edit.") + id(2), QStringLiteral("task.complete.") + id(2),
                                QStringLiteral("task.cancel.") + id(1)})
        QVERIFY2(!h.find<QPushButton>(name)->isEnabled(), qPrintable(name));
    // The filter and the section switch stay usable while a command runs, since they send no
    // command.
    QVERIFY(h.find<QComboBox>(QStringLiteral("tasks.tagFilter"))->isEnabled());
    QVERIFY(h.view->sectionSwitch()->isEnabled());
    h.switchTo(TaskListSection::completed);
    QVERIFY(!h.find<QPushButton>(QStringLiteral("tasks.clearCompleted"))->isEnabled());
    h.switchTo(TaskListSection::ruined);
    // Ruin rows are disabled too, and they are enabled again once the held command finishes.
    QVERIFY(!h.find<QPushButton>(QStringLiteral("ruins.recall.") + id(4))->isEnabled());
    QVERIFY(!h.find<QPushButton>(QStringLiteral("ruins.burn.") + id(4))->isEnabled());
    h.backend.release();
    QTRY_VERIFY(!h.model().isMutating());
    QVERIFY(h.find<QPushButton>(QStringLiteral("ruins.burn.") + id(4))->isEnabled());
    h.switchTo(TaskListSection::active);
    QVERIFY(h.find<QPushButton>(QStringLiteral("task.edit.") + id(2))->isEnabled());
    // The completion started from the row's centre.
    const QRectF frame = h.backend.rowFrames.value(taskID(1));
    // If no frame was reported for task 1, the completion starts at the fallback origin; otherwise
    // it starts at the frame's centre.
    QCOMPARE(h.backend.calls[0].point, frame.isEmpty() ? h.backend.fallbackOrigin : frame.center());
}

void TaskManagementViewTest::keyboardCommandsLeaveTheFocusOnANeighbour_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("task");
    QTest::addColumn<int>("neighbour");
    // A removed middle row hands the focus to the row below it, and a removed last row to the row
    // above. A failed completion keeps the row, and the focus stays on it.
    QTest::newRow("complete the middle row") << "complete" << 2 << 3;
    QTest::newRow("complete the last row") << "complete" << 3 << 2;
    QTest::newRow("cancel the middle row") << "cancel" << 2 << 3;
    QTest::newRow("a completion that fails") << "fail" << 2 << 2;
}

// A row goes quiet while its command runs; a user on the keyboard must find the focus on
// the row that took its place (the one above, for the last row), not lose it.
void TaskManagementViewTest::keyboardCommandsLeaveTheFocusOnANeighbour()
{
    QFETCH(QString, command);
    QFETCH(int, task);
    QFETCH(int, neighbour);
    Harness h;
    h.backend.active = {makeTask(1, TaskStatus::active, t0 + 600), makeTask(2, TaskStatus::active, t0 + 700),
                        makeTask(3, TaskStatus::active, t0 + 800)};
    h.build();
    // "fail" is a completion that the backend fails, so the command name goes back to "complete"
    // to build the button's name.
    const bool fails = command == "fail";
    if (fails) {
        h.backend.failWith = "写入任务文件失败。";
        command = "complete";
    }
    auto *button = h.findAnywhere<QPushButton>(QStringLiteral("task.%1.").arg(command) + id(task));
    QVERIFY(button);
    // A tab reason, as if the user had tabbed here, since the focus rules under test are for
    // keyboard users.
    button->setFocus(Qt::TabFocusReason);
    h.backend.hold = true;
    QTest::keyClick(button, Qt::Key_Space);
    if (command == "cancel") {
        // After the first Space on cancel, the focus moves to the row's confirm button, so a
        // second Space confirms without the mouse.
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("tasks.confirmCancel"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    }
    QVERIFY(h.model().isMutating());
    h.backend.release();
    QTRY_VERIFY(!h.model().isMutating());
    // Waits for the outcome the view shows, the error line or the removed row, before looking at
    // the focus.
    if (fails)
        QTRY_VERIFY(h.view->errorLabel()->isVisible());
    else
        QTRY_VERIFY(!h.view->activeSection()->row(taskID(task)));
    // The focus move may be posted after the row changes, so the event loop runs a few turns
    // first.
    settle();
    QWidget *focus = QApplication::focusWidget();
    QVERIFY2(focus, "no focus");
    QWidget *row = h.view->activeSection()->row(taskID(neighbour));
    QVERIFY(row);
    // The focus must be inside the neighbour's row and on a control that can be used, not left on
    // a hidden or disabled one.
    QVERIFY2(row->isAncestorOf(focus), qPrintable(focus->objectName()));
    QVERIFY(focus->isVisible() && focus->isEnabled());
}

void TaskManagementViewTest::errorLineOnlyWithAnError()
{
    Harness h;
    h.backend.active = {makeTask(1, TaskStatus::active, t0 + 600), makeTask(2, TaskStatus::active, t0 + 700)};
    h.build();
    QVERIFY(!h.view->errorLabel()->isVisible());
    h.backend.failWith = "写入任务文件失败。";
    h.click(QStringLiteral("task.complete.") + id(1));
    QTRY_VERIFY(h.view->errorLabel()->isVisible());
    QCOMPARE(h.find<QLabel>(QStringLiteral("tasks.error"))->text(), QStringLiteral("写入任务文件失败。"));
    h.backend.failWith.clear();
    h.backend.hold = true;
    h.click(QStringLiteral("task.complete.") + id(2));
    // The error line hides as soon as the next command starts, while it is still held, and stays
    // hidden after it succeeds.
    QVERIFY(!h.view->errorLabel()->isVisible());
    h.backend.release();
    QTRY_VERIFY(!h.model().isMutating());
    QVERIFY(!h.view->errorLabel()->isVisible());
}

void TaskManagementViewTest::completedRowsNewestFirst()
{
    Harness h;
    TaskRecord late = makeTask(1, TaskStatus::completed, t0);
    late.completedAt = Date{t0 - 3600};
    TaskRecord early = makeTask(2, TaskStatus::completed, t0);
    early.completedAt = Date{t0 - 7200};
    TaskRecord missing = makeTask(3, TaskStatus::completed, t0);
    missing.completedAt.reset();
    h.backend.completed = {late, early, missing};
    h.build();
    h.switchTo(TaskListSection::completed);
    CompletedTaskSection *section = h.view->completedSection();
    QCOMPARE(section->shownRows().size(), size_t(3));
    // Sorted by completion time, newest first: task 1, completed 3600 s ago, comes before task 2,
    // completed 7200 s ago.
    QCOMPARE(section->shownRows()[0]->objectName(), QStringLiteral("completed.task.") + id(1));
    QCOMPARE(h.visibleDividers(section), 2);
    QVERIFY(section->row(taskID(1))->completedAtLabel()->text().startsWith(QStringLiteral("完成于 ")));
    // A record without a completion time shows no completion label.
    QVERIFY(!section->row(taskID(3))->completedAtLabel()->isVisible());

    // Clearing needs the confirmation alert; the clear runs only on its confirm button.
    h.click(QStringLiteral("tasks.clearCompleted"));
    QVERIFY(h.model().showsClearCompletedConfirmation());
    h.click(QStringLiteral("tasks.confirmClearCompleted"));
    QTRY_VERIFY(!h.model().isMutating());
    QVERIFY(!h.model().showsClearCompletedConfirmation());
    QVERIFY(section->emptyState()->isVisible());
    QVERIFY(section->shownRows().empty());
}

void TaskManagementViewTest::editSheetKeepsItsErrorAndCancels()
{
    Harness h;
    h.backend.active = {makeTask(1, TaskStatus::active, t0 + 600, TaskTag::work)};
    h.build();
    h.click(QStringLiteral("task.edit.") + id(1));
    EditTaskSheet *sheet = h.view->editSheet();
    QVERIFY(sheet);
    QTRY_VERIFY(sheet->isVisible());
    // Window-modal, so the sheet blocks its own window rather than the whole application.
    QCOMPARE(sheet->windowModality(), Qt::WindowModal);
    QCOMPARE(sheet->findChild<QLineEdit *>(QStringLiteral("edit.title"))->text(), QStringLiteral("任务 1"));
    QVERIFY(!sheet->errorLabel()->isVisible());

    h.backend.failWith = "任务名称不能为空。";
    QLineEdit *title = sheet->titleField();
    title->selectAll();
    QTest::keyClick(title, Qt::Key_Delete);
    // The sheet is its own window, so it must be active for the Return key to reach its title
    // field.
    Harness::activate(sheet);
    QTest::keyClick(title, Qt::Key_Return); // Return saves
    QTRY_VERIFY(sheet->errorLabel()->isVisible());
    QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("edit.error"))->text(), QStringLiteral("任务名称不能为空。"));
    QVERIFY(sheet->isVisible());
    QCOMPARE(h.model().editingTask()->id, taskID(1));
    QVERIFY(!h.view->errorLabel()->isVisible());
    QCOMPARE(h.backend.calls.size(), size_t(1));
    // The failed save sent only the emptied title; the tag was left untouched, so its change is
    // not set.
    QCOMPARE(h.backend.calls[0].changes.title, std::optional<std::string>(""));
    QVERIFY(!h.backend.calls[0].changes.tag.isSet);
    // After the failure, the sheet keeps the focus on the title field, ready for a correction.
    QTRY_COMPARE(QApplication::focusWidget(), title);

    // Escape cancels without a command.
    Harness::escape(sheet);
    QVERIFY(!h.model().editingTask());
    QTRY_VERIFY(!h.view->editSheet());
    QCOMPARE(h.backend.calls.size(), size_t(1));

    // A successful save closes the sheet.
    h.backend.failWith.clear();
    h.click(QStringLiteral("task.edit.") + id(1));
    QTRY_VERIFY(h.view->editSheet() && h.view->editSheet()->isVisible());
    h.view->editSheet()->tagPicker()->setCurrentIndex(0);
    // setCurrentIndex alone does not emit activated, so the case emits it as a user's pick would.
    // Index 0 is the untagged choice, as the saved change below shows.
    emit h.view->editSheet()->tagPicker()->activated(0);
    h.click(QStringLiteral("edit.save"));
    QTRY_VERIFY(!h.view->editSheet());
    // Only the tag changed, and it was set to none; every other field of the change is left unset.
    QCOMPARE(h.backend.calls.back().changes,
             TaskChanges(std::nullopt, std::nullopt, TaskTagChange::set(std::nullopt), std::nullopt));
    QVERIFY(!h.backend.active[0].tag);
}

void TaskManagementViewTest::keysInAnOpenPickerStayInThePicker_data()
{
    QTest::addColumn<QString>("picker");
    QTest::addColumn<bool>("pick");
    // Six rows: each of the three pickers, once picking with Return and once closing with Escape.
    for (const bool pick : {true, false}) {
        const QByteArray key = pick ? ", Return picks" : ", Esc closes it";
        QTest::newRow("edit sheet tag list" + key) << QStringLiteral("edit.tag") << pick;
        QTest::newRow("edit sheet deadline calendar" + key) << QStringLiteral("edit.deadline") << pick;
        QTest::newRow("recall deadline calendar" + key) << QStringLiteral("recall.deadline") << pick;
    }
}

// Return and Esc in an open list or calendar pick or close it; the sheet does not save or
// cancel, the recall panel stays. With the popup closed they are the sheet's and panel's.
void TaskManagementViewTest::keysInAnOpenPickerStayInThePicker()
{
    QFETCH(QString, picker);
    QFETCH(bool, pick);

    Harness h;
    h.backend.active = {makeTask(1, TaskStatus::active, t0 + 600, TaskTag::work)};
    h.backend.ruined = {makeTask(2, TaskStatus::ruined, t0 - 600)};
    h.build();
    QWidget *control = nullptr;
    std::function<QString()> value;
    std::function<bool()> open;
    const bool recall = picker == QStringLiteral("recall.deadline");
    if (recall) {
        h.switchTo(TaskListSection::ruined);
        // Ten clicks 0.2 s apart arm the recall, which opens the deadline panel in the ruin's row.
        for (int tap = 0; tap < 10; ++tap) {
            h.click(QStringLiteral("ruins.recall.") + id(2));
            h.time.advance(0.2);
        }
        RuinRow *row = h.view->ruinSection()->row(taskID(2));
        QVERIFY(row->deadlinePanel());
        control = row->deadlinePanel()->picker();
        // The recall case's value is the model's recall deadline in seconds; the panel counts as
        // open while the row has it.
        value = [&h] { return QString::number(h.model().recallDeadline().secondsSince1970); };
        open = [row] { return row->deadlinePanel() != nullptr; };
    } else {
        h.click(QStringLiteral("task.edit.") + id(1));
        EditTaskSheet *sheet = h.view->editSheet();
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isVisible());
        Harness::activate(sheet);
        control = picker == QStringLiteral("edit.tag") ? static_cast<QWidget *>(sheet->tagPicker())
                                                       : static_cast<QWidget *>(sheet->deadlinePicker());
        // The sheet case's value joins the tag (-1 when untagged) and the deadline, so a change to
        // either one counts.
        value = [sheet] {
            const EditTaskModel &model = sheet->model();
            return QStringLiteral("%1 %2").arg(model.tag() ? int(*model.tag()) : -1).arg(model.deadline().secondsSince1970);
        };
        open = [&h] { return h.view->editSheet() && h.model().editingTask(); };
    }
    const QString before = value();

    // These are the popup helpers from popupkeys.h; the control's popup must be open before the
    // keys are sent.
    QWidget *popup = openPopup(control);
    QVERIFY(popup);
    // A calendar takes the day that Down moves to at once; Esc then only closes it.
    if (pick)
        keyToPopup(popup, Qt::Key_Down);
    keyToPopup(popup, pick ? Qt::Key_Return : Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    // Closing the popup, either way, leaves the sheet or panel open and sends nothing to the
    // backend.
    QVERIFY(open());
    QVERIFY(h.backend.calls.empty());
    // The value changes when the case picks, and stays the same when it only closes the popup.
    QCOMPARE(value() != before, pick);

    // With the popup closed, the focus is back on its control, so the next key belongs to the
    // sheet or panel.
    QTRY_VERIFY(control->hasFocus());
    if (!pick) {
        // This Escape is no longer the popup's, so it closes the sheet or the recall panel, still
        // without a command.
        QTest::keyClick(control, Qt::Key_Escape);
        QTRY_VERIFY(!open());
        QVERIFY(h.backend.calls.empty());
    } else if (!recall) {
        // The recall panel binds no Return; the sheet saves.
        QTest::keyClick(control, Qt::Key_Return);
        QTRY_COMPARE(h.backend.calls.size(), size_t(1));
        QCOMPARE(h.backend.calls[0].name, std::string("update"));
    }
}

void TaskManagementViewTest::alertsClearTheirStateHoweverTheyClose()
{
    Harness h;
    h.backend.ruined = {makeTask(1, TaskStatus::ruined, t0 - 600), makeTask(2, TaskStatus::ruined, t0 - 900)};
    h.backend.completed = {makeTask(3, TaskStatus::completed, t0 - 600)};
    h.build();
    h.switchTo(TaskListSection::ruined);

    h.click(QStringLiteral("ruins.burn.") + id(1));
    QMessageBox *alert = h.view->burnAlert();
    QVERIFY(alert);
    QTRY_VERIFY(alert->isVisible());
    // As read: word joiners keep the phrases on one line each.
    QCOMPARE(alert->text().remove(QChar(0x2060)), QStringLiteral("彻底焚毁这项任务？"));
    // Escape closes the alert and clears the model's pending burn, the same as the keep button.
    Harness::escape(alert);
    QVERIFY(!h.model().pendingBurnTask());
    QTRY_VERIFY(!h.view->burnAlert());

    h.click(QStringLiteral("ruins.burn.") + id(1));
    QTRY_VERIFY(h.view->burnAlert() && h.view->burnAlert()->isVisible());
    QPushButton *keep = nullptr;
    // The keep button is found by its text, since the alert's buttons are looked up through the
    // message box rather than by name.
    for (QAbstractButton *button : h.view->burnAlert()->buttons())
        if (button->text() == QStringLiteral("保留废墟"))
            keep = qobject_cast<QPushButton *>(button);
    QVERIFY(keep);
    QTest::mouseClick(keep, Qt::LeftButton);
    QVERIFY(!h.model().pendingBurnTask());
    QVERIFY(h.backend.calls.empty());

    h.click(QStringLiteral("ruins.burn.") + id(2));
    QTRY_VERIFY(h.view->burnAlert() && h.view->burnAlert()->isVisible());
    // Confirming sends one burn for task 2, and one ruin row is left.
    h.click(QStringLiteral("ruins.confirmBurn"));
    QTRY_VERIFY(!h.model().isMutating());
    QCOMPARE(h.backend.calls.size(), size_t(1));
    QCOMPARE(h.backend.calls[0].id, taskID(2));
    QCOMPARE(h.view->ruinSection()->shownRows().size(), size_t(1));

    h.switchTo(TaskListSection::completed);
    h.click(QStringLiteral("tasks.clearCompleted"));
    QTRY_VERIFY(h.view->clearCompletedAlert() && h.view->clearCompletedAlert()->isVisible());
    // The clear-completed alert also clears its state on Escape and on its keep button, and
    // neither sends a command.
    Harness::escape(h.view->clearCompletedAlert());
    QVERIFY(!h.model().showsClearCompletedConfirmation());
    h.click(QStringLiteral("tasks.clearCompleted"));
    QTRY_VERIFY(h.view->clearCompletedAlert() && h.view->clearCompletedAlert()->isVisible());
    h.click(QStringLiteral("tasks.keepCompleted"));
    QVERIFY(!h.model().showsClearCompletedConfirmation());
    QCOMPARE(h.backend.completed.size(), size_t(1));
    QCOMPARE(h.backend.calls.size(), size_t(1));
}

void TaskManagementViewTest::recallThroughTheWindow()
{
    Harness h;
    h.backend.ruined = {makeTask(1, TaskStatus::ruined, t0 - 600), makeTask(2, TaskStatus::ruined, t0 - 900)};
    h.build();
    h.switchTo(TaskListSection::ruined);
    RuinRow *row = h.view->ruinSection()->row(taskID(1));
    QCOMPARE(row->recallButton()->text(), QStringLiteral("点击召回"));
    // The accessible name carries the task title and the current tap count.
    QCOMPARE(row->recallButton()->accessibleName(), QStringLiteral("召回 任务 1，当前 0 次"));
    for (int tap = 1; tap <= 10; ++tap) {
        h.click(QStringLiteral("ruins.recall.") + id(1));
        h.time.advance(0.2);
    }
    // After ten taps, 0.2 s apart, the button shows 10 of 10 and is disabled, all ten cracks show,
    // the panel opens, and each tap gave one haptic.
    QCOMPARE(row->recallButton()->text(), QStringLiteral("继续召回 10/10"));
    QVERIFY(!row->recallButton()->isEnabled());
    QCOMPARE(row->crackIcon()->visibleCount(), 10);
    QVERIFY(row->deadlinePanel() && row->deadlinePanel()->isVisible());
    QCOMPARE(h.backend.haptics.size(), size_t(10));

    // The burn alert of the armed ruin leaves the panel open.
    h.click(QStringLiteral("ruins.burn.") + id(1));
    QTRY_VERIFY(h.view->burnAlert() && h.view->burnAlert()->isVisible());
    Harness::escape(h.view->burnAlert());
    QVERIFY(row->deadlinePanel());

    // The section switch keeps the panel and the cracks.
    h.switchTo(TaskListSection::active);
    h.switchTo(TaskListSection::ruined);
    QVERIFY(row->deadlinePanel() && row->deadlinePanel()->isVisible());

    // Preset buttons are found by their text inside the panel.
    for (QPushButton *button : row->deadlinePanel()->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("1 小时后"))
            QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(h.model().recallDeadline(), h.time.now().adding(3600));
    // A second later, the 30-minute preset counts from the new time: now + 1800, not t0 + 1800.
    h.time.advance(1);
    for (QPushButton *button : row->deadlinePanel()->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("30 分钟后"))
            QTest::mouseClick(button, Qt::LeftButton);
    const Date chosen = h.time.now().adding(1800);
    QCOMPARE(h.model().recallDeadline(), chosen);
    // The picker shows the same moment in milliseconds, rounded from the model's seconds.
    QCOMPARE(row->deadlinePanel()->picker()->dateTime().toMSecsSinceEpoch(), std::llround(chosen.secondsSince1970 * 1000));

    h.backend.hold = true;
    // The panel and cracks go as soon as confirm is clicked, while the command is still held, and
    // the other ruin's buttons are disabled meanwhile.
    h.click(QStringLiteral("ruins.confirmRecall"));
    QVERIFY(!row->deadlinePanel());
    QCOMPARE(row->crackIcon()->visibleCount(), 0);
    QVERIFY(!h.find<QPushButton>(QStringLiteral("ruins.recall.") + id(2))->isEnabled());
    QVERIFY(!h.find<QPushButton>(QStringLiteral("ruins.burn.") + id(2))->isEnabled());
    h.backend.release();
    QTRY_VERIFY(!h.model().isMutating());
    QCOMPARE(h.backend.calls.back().name, std::string("recall"));
    QCOMPARE(h.backend.calls.back().deadline, chosen);
    // After the recall finishes, the republished list no longer has the ruin's row.
    QVERIFY(!h.view->ruinSection()->row(taskID(1)));
}

void TaskManagementViewTest::pickerMinimumDoesNotRewriteTheDeadline()
{
    Harness h;
    h.backend.ruined = {makeTask(1, TaskStatus::ruined, t0 - 600)};
    h.build();
    h.switchTo(TaskListSection::ruined);
    for (int tap = 0; tap < 10; ++tap)
        h.model().registerRecallTap(taskID(1));
    RecallDeadlinePanel *panel = h.view->ruinSection()->row(taskID(1))->deadlinePanel();
    QVERIFY(panel);
    // A deadline that has slipped below the picker's earliest choice stays as chosen; the
    // task service judges it when the recall runs.
    const Date stale = h.time.now().adding(10);
    h.model().setRecallDeadline(stale);
    h.time.advance(30);
    panel->refresh();
    QCOMPARE(h.model().recallDeadline(), stale);
    // With the clock at t0 + 30, the picker's minimum is at least t0 + 90 s, less one second of
    // slack on the millisecond comparison.
    QVERIFY(panel->picker()->minimumDateTime().toMSecsSinceEpoch() >= qint64((t0 + 90) * 1000) - 1000);
    // The user's own choice in the picker does reach the model.
    const QDateTime later = QDateTime::fromSecsSinceEpoch(qint64(t0) + 7200);
    // A change made in the picker itself does reach the model.
    panel->picker()->setDateTime(later);
    QCOMPARE(h.model().recallDeadline(), Date{double(later.toSecsSinceEpoch())});
}

void TaskManagementViewTest::overdueTimesFollowOneMinuteTimer()
{
    Harness h;
    h.backend.ruined = {makeTask(1, TaskStatus::ruined, t0 - 30), makeTask(2, TaskStatus::ruined, t0 - 7500)};
    h.build();
    h.switchTo(TaskListSection::ruined);
    QCOMPARE(h.view->ruinSection()->row(taskID(1))->overdueLabel()->text(), QStringLiteral("已逾期 1 分钟"));
    // 7500 s overdue is 125 minutes, shown as 2 hours 5 minutes.
    QCOMPARE(h.view->ruinSection()->row(taskID(2))->overdueLabel()->text(), QStringLiteral("已逾期 2 小时 5 分钟"));
    // All rows share one pending timer, not one per row.
    QCOMPARE(h.time.pendingCount(), size_t(1)); // one timer for the whole list
    h.time.advance(150);
    // After the clock advances, both labels have moved on by the same two minutes, since one timer
    // refreshes them together.
    QCOMPARE(h.view->ruinSection()->row(taskID(1))->overdueLabel()->text(), QStringLiteral("已逾期 2 分钟"));
    QCOMPARE(h.view->ruinSection()->row(taskID(2))->overdueLabel()->text(), QStringLiteral("已逾期 2 小时 7 分钟"));
    // Two ruins, one divider.
    QCOMPARE(h.visibleDividers(h.view->ruinSection()), 1);
}

void TaskManagementViewTest::longTitlesStopAtTwoLines()
{
    Harness h;
    TaskRecord task = makeTask(1, TaskStatus::active, t0 + 600);
    task.title = std::string(QStringLiteral("很长的任务标题").repeated(14).toStdString());
    h.backend.active = {task};
    h.build();
    auto *title = h.find<LineLimitedLabel>(QStringLiteral("task.title.") + id(1));
    QCOMPARE(title->lineCount(), 2);
    QVERIFY(title->isElided());
    // A title that cannot fit stops at two lines and is elided, and its height is exactly two line
    // spacings.
    QCOMPARE(title->heightForWidth(title->width()), 2 * title->fontMetrics().lineSpacing());
}

void TaskManagementViewTest::rowFramesAreReportedInStageCoordinates()
{
    Harness h;
    h.backend.active = {makeTask(1, TaskStatus::active, t0 + 600), makeTask(2, TaskStatus::active, t0 + 700)};
    h.build();
    // Runs what is due on the virtual clock before the frames are checked.
    h.time.runDue();
    QCoreApplication::processEvents();
    QWidget *area = h.view->activeSection()->row(taskID(2))->frameArea();
    // Stage coordinates: y grows upwards from the primary screen's bottom edge.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint topLeft = area->mapToGlobal(QPoint(0, 0));
    // Stage y counts up from the screen's bottom edge. For a screen at y 0 and 1080 tall, an area
    // at y 300 and 50 tall gets y = 1080 - (300 + 50) = 730.
    const QRectF expected(topLeft.x() - screen.x(), screen.y() + screen.height() - (topLeft.y() + area->height()),
                          area->width(), area->height());
    QTRY_COMPARE(h.backend.rowFrames.value(taskID(2)), expected);
    QVERIFY(h.backend.rowFrames.contains(taskID(1)));

    // A completion from the window starts at the centre of that frame.
    h.click(QStringLiteral("task.complete.") + id(2));
    QTRY_VERIFY(!h.model().isMutating());
    // The completion starts at the centre of the frame the row reported.
    QCOMPARE(h.backend.calls.back().point, expected.center());
    // The frame outlives the row.
    QVERIFY(!h.view->activeSection()->row(taskID(2)));
    // The backend keeps the frame after the completed row is removed.
    QVERIFY(h.backend.rowFrames.contains(taskID(2)));
}

void TaskManagementViewTest::pictures()
{
    Harness h;
    h.backend.active = {makeTask(1, TaskStatus::active, t0 + 1800, TaskTag::work, Urgency::high),
                        makeTask(2, TaskStatus::active, t0 + 5400, std::nullopt, Urgency::low),
                        makeTask(3, TaskStatus::active, t0 + 86400, TaskTag::inspiration, Urgency::medium)};
    h.backend.active[0].title = "写完季度报告并发给团队";
    h.backend.completed = {makeTask(4, TaskStatus::completed, t0 - 600), makeTask(5, TaskStatus::completed, t0 - 900)};
    h.backend.ruined = {makeTask(6, TaskStatus::ruined, t0 - 4000), makeTask(7, TaskStatus::ruined, t0 - 100000)};
    h.backend.ruined[0].title = "稳定性测试废墟";
    h.build();
    // Task 2 is marked, so the first picture shows a row with its confirm controls.
    h.click(QStringLiteral("task.cancel.") + id(2));
    save(h.view, QStringLiteral("active"));
    h.switchTo(TaskListSection::completed);
    save(h.view, QStringLiteral("completed"));
    h.switchTo(TaskListSection::ruined);
    // Three taps on one ruin and ten on another: one picture shows partial cracks, the next an
    // armed ruin with its panel.
    for (int tap = 0; tap < 3; ++tap)
        h.model().registerRecallTap(taskID(7));
    h.time.advance(2);
    save(h.view, QStringLiteral("ruins"));
    for (int tap = 0; tap < 10; ++tap)
        h.model().registerRecallTap(taskID(6));
    h.time.advance(2);
    save(h.view, QStringLiteral("ruins-recall-panel"));

    h.click(QStringLiteral("ruins.burn.") + id(6));
    QTRY_VERIFY(h.view->burnAlert() && h.view->burnAlert()->isVisible());
    save(h.view->burnAlert(), QStringLiteral("alert-burn"));
    Harness::escape(h.view->burnAlert());
    h.switchTo(TaskListSection::completed);
    h.click(QStringLiteral("tasks.clearCompleted"));
    QTRY_VERIFY(h.view->clearCompletedAlert() && h.view->clearCompletedAlert()->isVisible());
    save(h.view->clearCompletedAlert(), QStringLiteral("alert-clear-completed"));
    Harness::escape(h.view->clearCompletedAlert());

    h.switchTo(TaskListSection::active);
    // The save fails, so the sheet's picture shows its error line.
    h.backend.failWith = "截止时间至少需要晚于当前时间 1 分钟。";
    h.click(QStringLiteral("task.edit.") + id(1));
    QTRY_VERIFY(h.view->editSheet() && h.view->editSheet()->isVisible());
    h.click(QStringLiteral("edit.save"));
    QTRY_VERIFY(h.view->editSheet()->errorLabel()->isVisible());
    save(h.view->editSheet(), QStringLiteral("edit-sheet-error"));
    Harness::escape(h.view->editSheet());

    h.backend.failWith.clear();
    h.backend.active.clear();
    h.backend.completed.clear();
    h.backend.ruined.clear();
    // Publishing empty lists gives the pictures of the three empty states.
    h.backend.publish();
    save(h.view, QStringLiteral("active-empty"));
    h.switchTo(TaskListSection::completed);
    save(h.view, QStringLiteral("completed-empty"));
    h.switchTo(TaskListSection::ruined);
    save(h.view, QStringLiteral("ruins-empty"));
}

void TaskManagementViewTest::longListsBuildOnlyTheRowsInView_data()
{
    QTest::addColumn<int>("section");
    QTest::newRow("in progress") << int(TaskListSection::active);
    QTest::newRow("completed") << int(TaskListSection::completed);
    QTest::newRow("ruins") << int(TaskListSection::ruined);
}

// Scrolls a long list from top to bottom and back: the rows in view exist at their places
// and the others do not; a publication reuses the rows that exist.
template <typename Section> void scrollThrough(ScrollHarness &h, Section *section, const std::vector<QUuid> &order)
{
    // Must match the 200 tasks built in longListsBuildOnlyTheRowsInView.
    constexpr size_t count = 200;
    settle();
    QCOMPARE(section->rowCount(), count);
    // Out of 200 rows, fewer than 30 exist: only those near the visible part are built.
    QVERIFY2(section->shownRows().size() < 30, qPrintable(QString::number(section->shownRows().size())));
    checkRowsMatchTheirPlaces(h, section);
    // Later checks would only repeat a failure that has already been recorded, so the case stops
    // at the first one.
    if (QTest::currentTestFailed())
        return;
    // A row in the middle, then the last one, then back to the top.
    for (const size_t target : {count / 2, count - 1, size_t(0)}) {
        h.scrollToRow(section->list(), order[target]);
        QVERIFY(section->row(order[target]));
        QVERIFY(section->shownRows().size() < 30);
        checkRowsMatchTheirPlaces(h, section);
        if (QTest::currentTestFailed())
            return;
    }
    // Back at the top, the last row's widget is gone again.
    QVERIFY(!section->row(order[count - 1]));
    // Rows handed on while paging down and back look like rows built for their tasks.
    h.scrollToRow(section->list(), order[count / 2 - 3]);
    save(&h.area, QStringLiteral("long-list-") + QString::fromUtf8(QTest::currentDataTag()).replace(' ', '-'));
    h.scrollTo(0);
    auto *first = section->row(order[0]);
    QVERIFY(first);
    // A publication with the same tasks keeps the top row's widget.
    h.backend.publish();
    QCOMPARE(section->row(order[0]), first);
    checkRowsMatchTheirPlaces(h, section);
}

void TaskManagementViewTest::longListsBuildOnlyTheRowsInView()
{
    QFETCH(int, section);
    ScrollHarness h;
    std::vector<QUuid> order;
    for (TaskRecord task : manyTasks(200)) {
        switch (TaskListSection(section)) {
        case TaskListSection::active:
            h.backend.active.push_back(task);
            break;
        case TaskListSection::completed:
            task.status = TaskStatus::completed;
            // Now and then a record without its completion time: a row of another height.
            if (h.backend.completed.size() % 7 == 3)
                task.completedAt.reset();
            else
                task.completedAt = Date{t0 - 60.0 * double(h.backend.completed.size())};
            h.backend.completed.push_back(task);
            break;
        case TaskListSection::ruined:
            task.status = TaskStatus::ruined;
            // Each ruin is 60 s further overdue than the one before, beginning 600 s before t0.
            task.deadline = Date{t0 - 600 - 60.0 * double(h.backend.ruined.size())};
            h.backend.ruined.push_back(task);
            break;
        }
    }
    h.build();
    h.view->model().setSection(TaskListSection(section));
    settle();
    switch (TaskListSection(section)) {
    case TaskListSection::active: {
        // A marked row is wider in its buttons, so its title may take another line.
        h.view->model().cancelTapped(h.backend.active[3]);
        for (const TaskRecord &task : h.view->model().filteredActiveTasks())
            order.push_back(task.id);
        scrollThrough(h, h.view->activeSection(), order);
        break;
    }
    case TaskListSection::completed:
        for (const TaskRecord &task : h.backend.completed)
            order.push_back(task.id);
        scrollThrough(h, h.view->completedSection(), order);
        break;
    case TaskListSection::ruined:
        // An armed ruin carries its deadline panel: a taller row in the middle of the list.
        for (int tap = 0; tap < 10; ++tap)
            h.view->model().registerRecallTap(h.backend.ruined[100].id);
        for (const TaskRecord &task : h.backend.ruined)
            order.push_back(task.id);
        scrollThrough(h, h.view->ruinSection(), order);
        QVERIFY(h.view->ruinSection()->list()->rowRect(order[100]).height() >
                h.view->ruinSection()->list()->rowRect(order[99]).height());
        break;
    }
}

void TaskManagementViewTest::rowStateSurvivesScrollingAway()
{
    ScrollHarness h;
    h.backend.active = manyTasks(200);
    // Emptied first, because each ruin's deadline is derived from the list's current size.
    h.backend.ruined = {};
    for (TaskRecord ruin : manyTasks(200, 1001)) {
        ruin.status = TaskStatus::ruined;
        ruin.deadline = Date{t0 - 600 - 60.0 * double(h.backend.ruined.size())};
        h.backend.ruined.push_back(ruin);
    }
    h.build();
    ActiveTaskSection *active = h.view->activeSection();
    QVERIFY(active->row(taskID(1)));

    // The cancel mark is the view's, by task id: a row built again shows it.
    h.view->model().cancelTapped(h.backend.active[0]);
    h.scrollToRow(active->list(), taskID(200));
    // Scrolled to the end, the row for task 1 no longer exists.
    QVERIFY(!active->row(taskID(1)));
    // A row first built down here reports where it is, in stage coordinates.
    QWidget *area = active->row(taskID(200))->frameArea();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint topLeft = area->mapToGlobal(QPoint(0, 0));
    // The same stage conversion as in rowFramesAreReportedInStageCoordinates, for a row that was
    // built only after scrolling.
    const QRectF expected(topLeft.x() - screen.x(), screen.y() + screen.height() - (topLeft.y() + area->height()),
                          area->width(), area->height());
    QTRY_COMPARE(h.backend.rowFrames.value(taskID(200)), expected);
    h.scrollTo(0);
    ActiveTaskRow *rebuilt = active->row(taskID(1));
    QVERIFY(rebuilt);
    auto *confirm = rebuilt->findChild<QPushButton *>(QStringLiteral("tasks.confirmCancel"));
    QVERIFY(confirm && confirm->isVisible());
    QCOMPARE(confirm->text(), QStringLiteral("确认取消"));
    QVERIFY(rebuilt->findChild<QPushButton *>(QStringLiteral("tasks.keepTask"))->isVisible());
    // Only the marked task's rebuilt row has the confirm control; its neighbour has none.
    QVERIFY(!active->row(taskID(2))->findChild<QPushButton *>(QStringLiteral("tasks.confirmCancel")));

    // So is the recall count: a ruin built again shows its cracks at once, without replaying them.
    h.view->model().setSection(TaskListSection::ruined);
    settle();
    RuinSection *ruins = h.view->ruinSection();
    // Three taps on the first ruin, then a scroll to ruin 1200 at the end, which removes its row.
    for (int tap = 0; tap < 3; ++tap)
        h.view->model().registerRecallTap(taskID(1001));
    h.scrollToRow(ruins->list(), taskID(1200));
    QVERIFY(!ruins->row(taskID(1001)));
    h.scrollTo(0);
    RuinRow *ruin = ruins->row(taskID(1001));
    QVERIFY(ruin);
    QCOMPARE(ruin->crackIcon()->visibleCount(), 3);
    // The rebuilt ruin shows its three cracks at once, not animating, and the button text shows 3
    // of 10.
    QVERIFY(!ruin->crackIcon()->isAnimating());
    QCOMPARE(ruin->recallButton()->text(), QStringLiteral("继续召回 3/10"));
}

void TaskManagementViewTest::focusAndTabFollowTheList()
{
    ScrollHarness h;
    h.backend.active = manyTasks(200);
    h.build();
    ActiveTaskSection *section = h.view->activeSection();
    // Down and back up: the rows at the top are built again after the ones below, so their
    // controls join the focus chain last.
    h.scrollToRow(section->list(), taskID(100));
    h.scrollTo(0);

    // Tab goes through the rows in list order, scrolling and building rows as it goes.
    QPushButton *start = h.find(QStringLiteral("task.edit.") + id(1));
    QVERIFY(start);
    start->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), start);
    // Each row: edit, complete, cancel ("keep" only shows on a marked row).
    for (int tab = 0; tab < 3 * 20; ++tab)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    settle();
    QWidget *reached = QApplication::focusWidget();
    QVERIFY(reached);
    QCOMPARE(reached->objectName(), QStringLiteral("task.edit.") + id(21));
    // Tabbing scrolled the list so that the reached control is on screen.
    QVERIFY(h.seen(section->list()).contains(reached->mapTo(section->list(), QPoint(0, 0))));
    // Shift+Tab goes back to the last control of row 20, its cancel button.
    QTest::keyClick(reached, Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("task.cancel.") + id(20));

    // The focused row stays while the list scrolls away from it and keeps the focus, and a
    // section switch there and back gives it back.
    QWidget *focused = QApplication::focusWidget();
    h.scrollToRow(section->list(), taskID(200));
    // The focused button's grandparent is still row 20's widget: the focused row is kept while the
    // list scrolls away from it.
    QCOMPARE(section->row(taskID(20)), focused->parentWidget()->parentWidget());
    QCOMPARE(QApplication::focusWidget(), focused);
    h.view->model().setSection(TaskListSection::completed);
    settle();
    h.view->model().setSection(TaskListSection::active);
    settle();
    QTRY_COMPARE(QApplication::focusWidget(), focused);
}

void TaskManagementViewTest::sectionsTakeOnlyTheirOwnHeight()
{
    ScrollHarness h;
    h.backend.active = manyTasks(100);
    h.backend.completed = {makeTask(300, TaskStatus::completed, t0 - 600)};
    h.build();
    // A hundred rows make the active section taller than 2000 px.
    QVERIFY(h.view->activeSection()->height() > 2000);
    h.view->model().setSection(TaskListSection::completed);
    settle();
    // The completed history is as tall as it needs, not as the longer list in progress.
    CompletedTaskSection *completed = h.view->completedSection();
    // With one row, the completed section is no taller than its own size hint, not as tall as the
    // long active list.
    QTRY_VERIFY(completed->height() <= completed->sizeHint().height());
    QCOMPARE(completed->shownRows().size(), size_t(1));
    // The view then shrinks to the viewport's height, so no height left over from the active list
    // stays scrollable.
    QCOMPARE(h.view->height(), h.area.viewport()->height());
}

QTEST_MAIN(TaskManagementViewTest)
#include "tst_taskmanagementview.moc"
