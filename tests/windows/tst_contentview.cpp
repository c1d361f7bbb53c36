/*
 * Drives ContentView over a real AppEnvironment made by EnvironmentHarness on virtual time. Root
 * builds the environment, lets a test write settings or files before start, starts it and builds
 * the view. Early tests cover the welcome-or-overview choice, the counting tiles, the error
 * callout, the header buttons, the display status and the empty-list hint. RuinOverview then shows
 * thirty ruins, and the last two tests recall or burn one row by mouse or by keys, checking that
 * scrolling stays put and the keyboard focus stays visible. Rows at another scale rerun in a child
 * process.
 */
#include "windows/contentview.h"

#include "app/appenvironmentharness.h"
#include "garden/flowercatalog.h"
#include "garden/gardenstate.h"
#include "platform/hotkeyservice.h"
#include "platform/settingskeys.h"
#include "windows/activetasksection.h"
#include "windows/emptystateview.h"
#include "windows/environmenttaskbackend.h"
#include "windows/lazyrowlist.h"
#include "windows/recalldeadlinepanel.h"
#include "windows/ruinrow.h"
#include "windows/ruinsection.h"
#include "windows/segmentedcontrol.h"
#include "windows/symbolglyph.h"
#include "windows/taskmanagementmodel.h"
#include "windows/taskmanagementview.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace quenmoss;
using namespace quenmoss::testing;

// Registers the optional type with Qt's meta-type system, which QTest::addColumn and QFETCH need
// before they can carry it.
Q_DECLARE_METATYPE(std::optional<HotKeyCombination>)

namespace {

// Every Root's virtual clock starts here, so deadlines given relative to now fall at the same
// moments on each run.
constexpr Date morning{1'749'981'600.0};

struct Root {
    EnvironmentHarness harness;
    AppEnvironment *environment = nullptr;
    std::unique_ptr<ContentView> view;

    // The clock is set before make and prepare runs after make, so settings and files written in
    // prepare are there when start reads them. With started false the environment stays unstarted
    // and its task store is not ready.
    explicit Root(QStringList arguments = {QStringLiteral("quenmoss")},
                  std::function<void(EnvironmentHarness &)> prepare = {}, bool started = true)
    {
        harness.time.setNow(morning);
        environment = &harness.make(arguments);
        if (prepare)
            prepare(harness);
        if (started)
            await(environment->start());
        // The view is built after start, so it reads the started state from the outset.
        view = std::make_unique<ContentView>(*environment);
    }

    // The type defaults to QLabel, and the result is null when no child has that name. count reads
    // a tile label's text.
    template <typename T = QLabel> T *find(const QString &name) const { return view->findChild<T *>(name); }
    QString count(const char *name) const { return find(QLatin1String(name))->text(); }
};

void welcomed(EnvironmentHarness &harness)
{
    // Passed as prepare, this makes the view open on the overview rather than the welcome.
    harness.settings->setValue(SettingsKeys::welcomeConfirmed, true);
}

// A size change climbs one widget per turn of the event loop; a few turns let it reach the window.
void settle()
{
    // Ten turns, each first delivering posted events and then processing the rest.
    for (int turn = 0; turn < 10; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Qt reads the scale factor once, at start: a row at another scale than this program's
// runs in a copy of it started at that scale, and the copy's failures are the row's.
bool atOtherScale(qreal scale)
{
    // The variable defaults to "1". With it unset, a row at scale 2.0 returns true and reruns in a
    // copy of the program.
    return qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble() != scale;
}

void runRowAtScale(qreal scale)
{
    // The copy is this test program itself, run with -silent and one "function:tag" argument so
    // that only this row runs. Merged channels put the copy's failure messages in the text the
    // check reports.
    QProcess copy;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    copy.setProcessEnvironment(environment);
    copy.setProcessChannelMode(QProcess::MergedChannels);
    // For example "ruinCommandsLeaveTheOverviewStill:recall the third row, window at the top,
    // scale 2".
    const QString row = QLatin1String(QTest::currentTestFunction()) + QLatin1Char(':') + QLatin1String(QTest::currentDataTag());
    copy.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-silent"), row});
    QVERIFY2(copy.waitForFinished(240'000), "the copy at the other scale did not finish");
    const QByteArray output = copy.readAll();
    QVERIFY2(copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0, output.constData());
}

// The main window's overview on thirty ruins, as the shell shows it.
struct RuinOverview {
    Root root{{QStringLiteral("quenmoss")}, welcomed};
    std::vector<TaskRecord> ruins;
    TaskManagementView *tasks = nullptr;
    QScrollArea *area = nullptr;
    LazyRowList *list = nullptr;

    void build(qreal scale)
    {
        // Thirty tasks, each with a deadline one step later than the one before. The clock then
        // moves 3600 and reconcileNow makes them ruins; the size check confirms all thirty became
        // ruins.
        for (int i = 0; i < 30; ++i)
            root.harness.addTask(qPrintable(QStringLiteral("废墟 %1").arg(i + 1)), 2 + i);
        root.harness.time.advance(3600);
        await(root.environment->commands().reconcileNow(false));
        // The refresh makes state().ruinedTasks hold the ruins the test then indexes by row.
        await(root.environment->commands().refreshTaskLists());
        ruins = root.environment->state().ruinedTasks();
        QCOMPARE(ruins.size(), size_t(30));

        ContentView *view = root.view.get();
        view->resize(860, 760);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view));
        // Confirms that this process really runs at the row's scale; a copy started with the wrong
        // variable fails here.
        QCOMPARE(view->devicePixelRatioF(), scale);
        tasks = qobject_cast<TaskManagementView *>(view->taskManagementSlot());
        // Switches the task panel to the ruined section, so the ruin list is the one shown.
        QTest::mouseClick(tasks->sectionSwitch()->segment(int(TaskListSection::ruined)), Qt::LeftButton);
        settle();
        area = qobject_cast<QScrollArea *>(view->overview());
        list = tasks->ruinSection()->list();
    }
    QScrollBar *scroll() const { return area->verticalScrollBar(); }
    // Where the top of a row lies in the window.
    int onScreen(const QUuid &id) const { return list->mapTo(area->viewport(), list->rowRect(id).topLeft()).y(); }
    // The window's focus is in the list, and the window shows it.
    bool focusSeen() const
    {
        // The focus must be the list itself or a control inside it; anything else counts as not
        // seen.
        QWidget *focus = root.view->focusWidget();
        if (!focus || (focus != list && !list->isAncestorOf(focus)))
            return false;
        const QRect place(focus->mapTo(area->viewport(), QPoint(0, 0)), focus->size());
        const QRect seen = area->viewport()->rect();
        // The list itself need only overlap the viewport, since it is taller than the window. A
        // control inside it must lie wholly within the viewport.
        return focus == list ? seen.intersects(place) : seen.contains(place);
    }
};

// A control with the keyboard focus shows a ring: its picture differs from the one drawn
// as after a click, without the window's keyboard focus marks.
bool ringDrawn(QWidget *control)
{
    QWidget *top = control->window();
    // The window's focus-mark flag is saved, cleared for the second picture, and restored
    // afterwards, so the window keeps its state.
    const bool marked = top->testAttribute(Qt::WA_KeyboardFocusChange);
    const QImage shown = control->grab().toImage();
    top->setAttribute(Qt::WA_KeyboardFocusChange, false);
    const QImage plain = control->grab().toImage();
    top->setAttribute(Qt::WA_KeyboardFocusChange, marked);
    // Both conditions hold only when the control has focus and the marks change its picture.
    return control->hasFocus() && shown != plain;
}

// What the window shows of the overview, for a person to look at.
void savePicture(const RuinOverview &h, const QString &name)
{
    // Pending layout and paint events are delivered first, so the picture shows the latest state.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // Pictures go into a pictures folder under the working directory, created when absent; a
    // failed save fails the test.
    const QString folder = QDir::current().absoluteFilePath(QStringLiteral("pictures"));
    QDir().mkpath(folder);
    QVERIFY(h.area->viewport()->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
}

QPushButton *buttonTitled(QWidget *parent, const QString &text)
{
    // Searches every descendant and returns the first button whose text matches exactly.
    for (QPushButton *button : parent->findChildren<QPushButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

} // namespace

class TestContentView : public QObject {
    Q_OBJECT
private slots:
    void faceAtCreation_data();
    void faceAtCreation();
    void confirmingTheWelcomeStoresItAndShowsTheOverview();
    void overviewRefreshesEachTimeItComesOnScreen();
    void tilesCountTasksAndSpecies();
    void errorCalloutShowsThePublishedTextVerbatim();
    void headerButtonsCallTheRequests();
    void displayStatusFollowsTheReason_data();
    void displayStatusFollowsTheReason();
    void emptyListHintFollowsTheHotKey_data();
    void emptyListHintFollowsTheHotKey();
    void ruinCommandsLeaveTheOverviewStill_data();
    void ruinCommandsLeaveTheOverviewStill();
    void keyboardRecallAndBurnKeepAVisibleFocus_data();
    void keyboardRecallAndBurnKeepAVisibleFocus();
};

void TestContentView::faceAtCreation_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("welcome");

    const QString program = QStringLiteral("quenmoss");
    // An invalid QVariant means the key is never written.
    QTest::newRow("first launch") << QStringList{program} << QVariant() << true;
    QTest::newRow("confirmed") << QStringList{program} << QVariant(true) << false;
    QTest::newRow("stored false") << QStringList{program} << QVariant(false) << true;
    // Only a stored bool true counts as confirmed. Text that reads "true" still shows the welcome.
    QTest::newRow("stored as text") << QStringList{program} << QVariant(QStringLiteral("true")) << true;
    // The --ui-testing switch hides the welcome even with false stored.
    QTest::newRow("ui testing") << QStringList{program, "--ui-testing"} << QVariant(false) << false;
    // A longer switch that begins with the same words does not count, so the switch is matched
    // whole.
    QTest::newRow("longer switch alone") << QStringList{program, "--ui-testing-seed-ruin"} << QVariant() << true;
}

void TestContentView::faceAtCreation()
{
    QFETCH(QStringList, arguments);
    QFETCH(QVariant, stored);
    QFETCH(bool, welcome);

    Root root(arguments, [&](EnvironmentHarness &harness) {
        if (stored.isValid())
            harness.settings->setValue(SettingsKeys::welcomeConfirmed, stored);
    });
    QCOMPARE(root.view->showsWelcome(), welcome);
    // Exactly one of the two buttons exists: continue on the welcome, new task on the overview.
    QCOMPARE(root.find<QPushButton>(QStringLiteral("welcome.continue")) != nullptr, welcome);
    QCOMPARE(root.find<QPushButton>(QStringLiteral("main.newTask")) != nullptr, !welcome);
    // A view never writes the preference by being shown.
    root.view->show();
    QTest::qWait(20);
    // Compared with what was stored, including an invalid QVariant when nothing was written.
    QCOMPARE(root.harness.settings->value(SettingsKeys::welcomeConfirmed), stored);
}

void TestContentView::confirmingTheWelcomeStoresItAndShowsTheOverview()
{
    Root root;
    root.view->show();
    // The spy is attached before the first turn of the event loop. No refresh starts while the
    // welcome is up.
    QSignalSpy refreshed(root.view.get(), &ContentView::refreshStarted);
    QTest::qWait(20);
    QCOMPARE(refreshed.count(), 0);

    // Leaving the welcome starts the first refresh, checked below.
    root.find<QPushButton>(QStringLiteral("welcome.continue"))->click();
    QVERIFY(!root.view->showsWelcome());
    QVERIFY(root.view->overview()->isVisible());
    // The welcome's button goes away only after the event loop runs, so the check waits for it.
    QTRY_VERIFY(!root.find<QPushButton>(QStringLiteral("welcome.continue")));
    QCOMPARE(refreshed.count(), 1);
    // On disk at once, so a crash right after does not bring the welcome back.
    UserSettings reread(root.harness.settings->filePath());
    QCOMPARE(reread.boolValue(SettingsKeys::welcomeConfirmed), std::optional(true));

    // A later window starts on the overview.
    ContentView later(*root.environment);
    QVERIFY(!later.showsWelcome());
}

void TestContentView::overviewRefreshesEachTimeItComesOnScreen()
{
    Root root({QStringLiteral("quenmoss")}, welcomed);
    QSignalSpy refreshed(root.view.get(), &ContentView::refreshStarted);
    root.view->show();
    // The refresh starts from the event loop after showing, so the count is awaited; each further
    // show adds one.
    QTRY_COMPARE(refreshed.count(), 1);
    root.view->hide();
    root.view->show();
    QTRY_COMPARE(refreshed.count(), 2);
}

void TestContentView::tilesCountTasksAndSpecies()
{
    // With no tasks and no stored garden, every tile shows zero.
    Root empty({QStringLiteral("quenmoss")}, welcomed);
    for (const char *tile : {"main.count.active", "main.count.completed", "main.count.ruins", "main.count.species"})
        QCOMPARE(empty.count(tile), QStringLiteral("0"));

    // Three flowers of one species and one of another.
    Root root({QStringLiteral("quenmoss")}, [](EnvironmentHarness &harness) {
        welcomed(harness);
        // The garden is written as garden.json before start, so the environment reads it at start.
        // Three flowers take catalog entry 0 and one takes entry 1, in cells 10 to 13, giving two
        // species.
        GardenState garden = GardenState::empty(morning);
        const auto &catalog = FlowerSpeciesDefinition::catalog();
        for (int i = 0; i < 4; ++i) {
            const FlowerSpeciesDefinition &species = catalog.at(i < 3 ? 0 : 1);
            FlowerSpecimen flower;
            flower.id = QUuid::createUuid();
            flower.speciesID = species.id;
            flower.rarity = species.rarity;
            flower.cellIndex = 10 + i;
            flower.obtainedAt = morning;
            garden.flowers.push_back(flower);
        }
        garden.totalCompletions = 4;
        QDir().mkpath(harness.dataFolder());
        QFile file(QDir(harness.dataFolder()).filePath(QStringLiteral("garden.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(garden.encoded()));
    });
    QCOMPARE(root.count("main.count.species"), QStringLiteral("2"));

    // Three tasks, of which one is completed: active reads 2, completed 1, and ruins stays 0.
    root.harness.addTask("一", 30);
    root.harness.addTask("二", 60);
    const TaskRecord done = root.harness.addTask("三", 90);
    await(root.environment->commands().completeTask(done.id, QPointF()));
    QCOMPARE(root.count("main.count.active"), QStringLiteral("2"));
    QCOMPARE(root.count("main.count.completed"), QStringLiteral("1"));
    QCOMPARE(root.count("main.count.ruins"), QStringLiteral("0"));
}

void TestContentView::errorCalloutShowsThePublishedTextVerbatim()
{
    Root root({QStringLiteral("quenmoss")}, welcomed);
    root.view->show();
    QLabel *error = root.find(QStringLiteral("main.error"));
    QWidget *callout = error->parentWidget();
    QVERIFY(!callout->isVisible());
    // The natural height of the overview's content before any error. It is compared at the end to
    // show that the hidden callout gives its space back.
    const int spacedHeight = root.view->overview()->findChild<QWidget *>()->sizeHint().height();

    // A failed command publishes its description.
    const TaskRecord task = root.harness.addTask("写周报");
    *root.harness.failTaskWrites = true;
    // With task writes failing, the cancel fails and the environment publishes the message.
    QVERIFY(awaitError(root.environment->commands().cancelTask(task.id)));
    QCOMPARE(root.environment->state().taskErrorMessage(), std::optional(QStringLiteral("无法写入任务文件。")));
    QCOMPARE(error->text(), QStringLiteral("无法写入任务文件。"));
    QVERIFY(callout->isVisible());

    *root.harness.failTaskWrites = false;
    // A refresh while writes work clears the message, and with it the callout.
    await(root.environment->commands().refreshTaskLists());
    QVERIFY(!root.environment->state().taskErrorMessage());
    QVERIFY(!callout->isVisible());
    QCOMPARE(root.view->overview()->findChild<QWidget *>()->sizeHint().height(), spacedHeight);
}

void TestContentView::headerButtonsCallTheRequests()
{
    // Not started: the store is not ready, so only a new task is refused.
    Root root({QStringLiteral("quenmoss")}, welcomed, false);
    QStringList requests;
    AppEnvironment *environment = root.environment;
    // The quick-capture connection is kept so it can be removed at the end.
    const QMetaObject::Connection quick = QObject::connect(environment, &AppEnvironment::quickCaptureRequested,
                                                           [&] { requests << QStringLiteral("quick"); });
    QObject::connect(environment, &AppEnvironment::settingsRequested, [&] { requests << QStringLiteral("settings"); });
    QObject::connect(environment, &AppEnvironment::flowerCollectionRequested,
                     [&] { requests << QStringLiteral("collection"); });
    auto *newTask = root.find<QPushButton>(QStringLiteral("main.newTask"));
    QVERIFY(!newTask->isEnabled());
    root.find<QPushButton>(QStringLiteral("main.flowerCollection"))->click();
    // The settings button is found by its text, and every button with that text is clicked.
    for (QPushButton *button : root.view->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("设置"))
            button->click();
    QCOMPARE(requests, (QStringList{QStringLiteral("collection"), QStringLiteral("settings")}));

    // Starting makes the task store ready, which enables the new-task button.
    await(root.environment->start());
    QVERIFY(newTask->isEnabled());
    newTask->click();
    QCOMPARE(requests.last(), QStringLiteral("quick"));

    // With nobody listening the buttons do nothing.
    QObject::disconnect(quick);
    newTask->click();
    // The disconnected click adds nothing, so the list stays at the three earlier entries.
    QCOMPARE(requests.size(), 3);
}

void TestContentView::displayStatusFollowsTheReason_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("symbol");
    QTest::addColumn<QString>("summary");

    // Each row pairs a reason with the status text, the symbol and the geometry summary it should
    // show.
    QTest::newRow("visible") << int(NotchVisibilityReason::visible) << QStringLiteral("刘海原型可见")
                             << int(SymbolGlyph::checkmarkCircle)
                             << QStringLiteral("单屏刘海环境满足 M0B 渲染条件。");
    QTest::newRow("no notch") << int(NotchVisibilityReason::unsupportedNoNotch) << QStringLiteral("设备无内置刘海")
                              << int(SymbolGlyph::laptopWarning)
                              << QStringLiteral("未从 NSScreen auxiliary areas 获取到刘海几何。");
    QTest::newRow("displays") << int(NotchVisibilityReason::multipleDisplays) << QStringLiteral("多显示器模式已暂停")
                              << int(SymbolGlyph::displaysSlashed)
                              << QStringLiteral("MVP 阶段任意外接显示器都暂停刘海窗口。");
    QTest::newRow("mirrored") << int(NotchVisibilityReason::mirroredDisplay) << QStringLiteral("镜像显示模式已暂停")
                              << int(SymbolGlyph::displays) << QStringLiteral("MVP 阶段不在镜像环境显示刘海窗口。");
    QTest::newRow("full screen") << int(NotchVisibilityReason::hiddenByFullscreenPreference)
                                 << QStringLiteral("已按全屏偏好隐藏") << int(SymbolGlyph::eyeSlashed)
                                 << QStringLiteral("任务时间状态继续运行，只隐藏窗口。");
}

void TestContentView::displayStatusFollowsTheReason()
{
    QFETCH(int, reason);
    QFETCH(QString, text);
    QFETCH(int, symbol);
    QFETCH(QString, summary);

    Root root({QStringLiteral("quenmoss")}, welcomed);
    // Start from a different reason so the change itself is seen.
    const auto other = reason == int(NotchVisibilityReason::visible) ? NotchVisibilityReason::mirroredDisplay
                                                                     : NotchVisibilityReason::visible;
    // The reason is changed twice, so the view must react to the change even when the target
    // reason is the environment's starting one.
    root.environment->handleDisplayStateChange(other, std::nullopt);
    root.environment->handleDisplayStateChange(static_cast<NotchVisibilityReason>(reason), std::nullopt);
    QLabel *label = root.find(QStringLiteral("main.displayStatus"));
    QCOMPARE(label->text(), text);
    QCOMPARE(root.find(QStringLiteral("main.displayStatus.symbol"))->property("symbol").toInt(), symbol);
    QCOMPARE(root.find(QStringLiteral("main.geometrySummary"))->text(), summary);
}

void TestContentView::emptyListHintFollowsTheHotKey_data()
{
    QTest::addColumn<std::optional<HotKeyCombination>>("recorded");
    QTest::addColumn<QString>("hint");
    // A recorded combination whose display text the hint must contain; the cleared row expects the
    // hint without any key.
    QTest::newRow("recorded") << std::optional(HotKeyCombination{
        0x60, HotKeyCombination::controlModifier | HotKeyCombination::shiftModifier})
                              << QStringLiteral("点击右上角“新建任务”或按 Ctrl+Shift+F5 开始。");
    QTest::newRow("cleared") << std::optional<HotKeyCombination>() << QStringLiteral("点击右上角“新建任务”开始。");
}

void TestContentView::emptyListHintFollowsTheHotKey()
{
    QFETCH(std::optional<HotKeyCombination>, recorded);
    QFETCH(QString, hint);

    // The shell stores the default before any window opens.
    Root root({QStringLiteral("quenmoss")}, [](EnvironmentHarness &harness) {
        welcomed(harness);
        // The default shortcut is stored in prepare, before start. That is why the first hint
        // below names Alt+T.
        harness.environment->hotKeys().setCombination(HotKeyService::quickCapture, HotKeyService::quickCaptureDefault);
    });
    root.view->show();
    auto *tasks = qobject_cast<TaskManagementView *>(root.view->taskManagementSlot());
    QVERIFY(tasks);
    EmptyStateView *empty = tasks->activeSection()->emptyState();
    QTRY_VERIFY(empty->isVisible());
    QCOMPARE(empty->message(), QStringLiteral("点击右上角“新建任务”或按 Alt+T 开始。"));

    // A separate adapter over the same environment. Its spy shows that one setCombination
    // announces the shortcut change once.
    EnvironmentTaskBackend adapter(*root.environment);
    QSignalSpy announced(&adapter, &TaskWindowBackend::quickCaptureShortcutChanged);
    // As the settings window's recorder stores it.
    root.environment->hotKeys().setCombination(HotKeyService::quickCapture, recorded);
    QCOMPARE(announced.count(), 1);
    // Empty text when the combination is cleared.
    QCOMPARE(adapter.quickCaptureShortcutText(), recorded ? recorded->displayText() : QString());
    // At once, without the list being published again.
    QCOMPARE(empty->message(), hint);
}

void TestContentView::ruinCommandsLeaveTheOverviewStill_data()
{
    QTest::addColumn<bool>("burn");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("middle");
    QTest::addColumn<qreal>("scale");
    // Each row is added twice, with ", scale 1" or ", scale 2" appended to its tag.
    for (const qreal scale : {1.0, 2.0}) {
        const QByteArray at = ", scale " + QByteArray::number(scale);
        // Index 2 is the third ruin and lies near the top. Index 15 lies far enough down that
        // centring it needs a scroll.
        QTest::newRow("recall the third row, window at the top" + at) << false << 2 << false << scale;
        QTest::newRow("recall a row in the middle of the window" + at) << false << 15 << true << scale;
        QTest::newRow("burn the third row, window at the top" + at) << true << 2 << false << scale;
        QTest::newRow("burn a row in the middle of the window" + at) << true << 15 << true << scale;
    }
}

void TestContentView::ruinCommandsLeaveTheOverviewStill()
{
    QFETCH(bool, burn);
    QFETCH(int, index);
    QFETCH(bool, middle);
    QFETCH(qreal, scale);
    // In the copy the variable already matches the scale, so the copy runs the row itself instead
    // of starting another copy.
    if (atOtherScale(scale)) {
        runRowAtScale(scale);
        return;
    }
    RuinOverview h;
    h.build(scale);
    // A failed QVERIFY inside build returns only from build, so the test checks for failure here
    // and stops.
    if (QTest::currentTestFailed())
        return;
    const QUuid target = h.ruins[size_t(index)].id;
    const QUuid next = h.ruins[size_t(index) + 1].id;
    if (middle) {
        // Moves the target's top to the middle of the viewport. With the value at 0, the target at
        // 900 and a viewport 600 high, the value becomes 600 and the target sits at 300.
        h.scroll()->setValue(h.scroll()->value() + h.onScreen(target) - h.area->viewport()->height() / 2);
        settle();
    }
    const int scrolled = h.scroll()->value();
    // Top rows leave the value at 0; middle rows must have scrolled.
    QVERIFY(middle == (scrolled > 0));

    RuinRow *row = h.tasks->ruinSection()->row(target);
    QPushButton *confirm = nullptr;
    if (burn) {
        QTest::mouseClick(row->burnButton(), Qt::LeftButton);
        QTRY_VERIFY(h.tasks->burnAlert() && h.tasks->burnAlert()->isVisible());
        confirm = h.tasks->burnAlert()->findChild<QPushButton *>(QStringLiteral("ruins.confirmBurn"));
    } else {
        // Ten clicks on recall open the deadline panel, which is checked next. The preset then
        // sets the deadline before the confirm button is fetched.
        for (int tap = 0; tap < 10; ++tap)
            QTest::mouseClick(row->recallButton(), Qt::LeftButton);
        QVERIFY(row->deadlinePanel());
        for (QPushButton *preset : row->deadlinePanel()->findChildren<QPushButton *>())
            if (preset->text() == QStringLiteral("1 小时后"))
                QTest::mouseClick(preset, Qt::LeftButton);
        confirm = row->deadlinePanel()->findChild<QPushButton *>(QStringLiteral("ruins.confirmRecall"));
    }
    settle();
    // Opening the panel or the alert must not scroll, and the next row must still lie below the
    // target.
    QCOMPARE(h.scroll()->value(), scrolled);
    const int targetAt = h.onScreen(target);
    QVERIFY(h.onScreen(next) > targetAt);

    QVERIFY(confirm);
    QTest::mouseClick(confirm, Qt::LeftButton);
    // The count shows the command has finished; isMutating shows the model is done applying it.
    QTRY_COMPARE(h.root.environment->state().ruinedTasks().size(), size_t(29));
    QTRY_VERIFY(!h.tasks->model().isMutating());
    settle();

    // The view stays where it was; the list closes up under it.
    QCOMPARE(h.scroll()->value(), scrolled);
    // The next row now sits where the target was: the list closed up without the view moving.
    QCOMPARE(h.onScreen(next), targetAt);
    // The focus stays in the list on screen, and Tab goes on from there without scrolling.
    QVERIFY(h.focusSeen());
    QWidget *focused = h.root.view->focusWidget();
    // Activating the window brings the application's focus in line with the window's focus widget
    // before Tab is sent.
    h.root.view->activateWindow();
    QTRY_COMPARE(QApplication::focusWidget(), focused);
    QTest::keyClick(focused, Qt::Key_Tab);
    // Tab must land on a control, not on the list itself.
    QVERIFY(QApplication::focusWidget() != h.list);
    QVERIFY(h.focusSeen());
    QCOMPARE(h.scroll()->value(), scrolled);
}

void TestContentView::keyboardRecallAndBurnKeepAVisibleFocus_data()
{
    QTest::addColumn<bool>("burn");
    QTest::addColumn<int>("index");
    QTest::newRow("recall the third row") << false << 2;
    QTest::newRow("burn the third row") << true << 2;
    QTest::newRow("recall the last row") << false << 29;
    QTest::newRow("burn the last row") << true << 29;
}

// One click on "点击召回", then only keys, as a user who goes on from the keyboard: the
// tenth tap puts the focus into the deadline panel, never on to the burn button; after
// the recall or burn the focus is on the next row (the one above, for the last row).
void TestContentView::keyboardRecallAndBurnKeepAVisibleFocus()
{
    QFETCH(bool, burn);
    QFETCH(int, index);

    RuinOverview h;
    h.build(1.0);
    if (QTest::currentTestFailed())
        return;
    // For the last row the neighbour is the row above, and the view is first scrolled to the
    // bottom so the row is on screen.
    const bool last = size_t(index) + 1 == h.ruins.size();
    const QUuid target = h.ruins[size_t(index)].id;
    const QUuid neighbour = h.ruins[size_t(last ? index - 1 : index + 1)].id;
    if (last) {
        h.scroll()->setValue(h.scroll()->maximum());
        settle();
    }
    // Each key goes to whatever holds the application's focus at that moment, as a keyboard would
    // send it.
    const auto press = [](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); };

    RuinRow *row = h.tasks->ruinSection()->row(target);
    QVERIFY(row);
    // The mouse click is the first of the ten taps and leaves the focus on the recall button.
    QTest::mouseClick(row->recallButton(), Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), row->recallButton());
    if (burn) {
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), row->burnButton());
        press(Qt::Key_Space);
        QTRY_VERIFY(h.tasks->burnAlert() && h.tasks->burnAlert()->isVisible());
        QMessageBox *alert = h.tasks->burnAlert();
        alert->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(alert));
        auto *confirm = alert->findChild<QPushButton *>(QStringLiteral("ruins.confirmBurn"));
        // The alert's own focus: the application's may still lag behind its activation.
        for (int tab = 0; tab < 4 && alert->focusWidget() != confirm; ++tab)
            QTest::keyClick(alert->focusWidget() ? alert->focusWidget() : alert, Qt::Key_Tab);
        QCOMPARE(alert->focusWidget(), confirm);
        QTest::keyClick(confirm, Qt::Key_Space);
    } else {
        // Nine Spaces make taps 2 to 10, completing the ten together with the click.
        for (int tap = 2; tap <= 10; ++tap)
            press(Qt::Key_Space);
        RecallDeadlinePanel *panel = row->deadlinePanel();
        QVERIFY(panel);
        // The recall button stays disabled while the panel is open.
        QVERIFY(!row->recallButton()->isEnabled());
        QPushButton *first = buttonTitled(panel, QStringLiteral("30 分钟后"));
        QVERIFY(first);
        QCOMPARE(QApplication::focusWidget(), first);
        settle();
        // Under the last row the panel opens below what the window shows.
        if (!last)
            QVERIFY(h.focusSeen());
        QVERIFY(ringDrawn(first));
        if (!last)
            savePicture(h, QStringLiteral("ruins-armed-by-keys"));
        // One Space more takes the preset; it does not ask to burn the ruin.
        press(Qt::Key_Space);
        QVERIFY(!h.tasks->burnAlert());
        // The first preset gives a deadline 1800 seconds after the clock's now.
        QCOMPARE(h.tasks->model().recallDeadline(), h.root.harness.time.now().adding(1800));
        // Tab goes through the panel to its confirm button.
        QPushButton *confirm = panel->confirmButton();
        // At most twelve Tabs, and each must keep the focus inside the panel.
        for (int tab = 0; tab < 12 && QApplication::focusWidget() != confirm; ++tab) {
            press(Qt::Key_Tab);
            QVERIFY(panel->isAncestorOf(QApplication::focusWidget()));
        }
        QCOMPARE(QApplication::focusWidget(), confirm);
        press(Qt::Key_Space);
    }
    QTRY_COMPARE(h.root.environment->state().ruinedTasks().size(), size_t(29));
    QTRY_VERIFY(!h.tasks->model().isMutating());
    settle();

    RuinRow *next = h.tasks->ruinSection()->row(neighbour);
    QVERIFY(next);
    // The view's own focus widget is checked first; the application's focus is checked after the
    // window is activated.
    QCOMPARE(h.root.view->focusWidget(), next->recallButton());
    h.root.view->activateWindow();
    QTRY_COMPARE(QApplication::focusWidget(), next->recallButton());
    QVERIFY(h.focusSeen());
    QVERIFY(ringDrawn(next->recallButton()));
    savePicture(h, QLatin1String(burn ? "ruins-after-burn-by-keys-" : "ruins-after-recall-by-keys-") +
                       QString::number(index));
}

QTEST_MAIN(TestContentView)
#include "tst_contentview.moc"
