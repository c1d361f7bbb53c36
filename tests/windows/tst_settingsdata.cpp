/*
 * Drives the settings view through SettingsFixture to check its data and garden rows: the task
 * count of each list, the garden total and coverage, task and diagnostics export through a fake
 * save panel, and the clear-all confirmation with a working and with a failing task store. Most
 * tests build the harness, start the environment and seed tasks or a stored garden before opening
 * the view, so the view reads that seeded state. Some open the view on a fresh fixture and seed
 * afterwards, to show that the view follows later changes. The about rows are checked against the
 * same version helpers the app uses.
 */
#include "diagnostics/appversion.h"
#include "settingsfixture.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>

using namespace quenmoss;
using namespace quenmoss::testing;

namespace {

// A garden with `completions` completions, `watered` cells with grass and one flower.
GardenState grownGarden(int64_t completions, int watered)
{
    // Cells 0 to watered - 1 each get density 3. The single daisy has a fixed id so every run
    // builds the same garden.
    GardenState garden = GardenState::empty(Date{1772712000});
    garden.totalCompletions = completions;
    for (int i = 0; i < watered; ++i)
        garden.cells[size_t(i)].density = 3;
    FlowerSpecimen daisy;
    daisy.id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000001"));
    daisy.speciesID = "daisy";
    daisy.obtainedAt = Date{1772712000};
    garden.flowers.push_back(daisy);
    return garden;
}

// One task in each list: in progress, completed and ruined.
void fillThreeLists(SettingsFixture &f)
{
    const TaskRecord done = f.harness.addTask("完成的任务", 60);
    // The first task is completed at once and so lands in the completed list.
    await(f.environment().commands().completeTask(done.id, QPointF()));
    // The task of length 2 lapses when time advances by 300 while the one of 600 is still running;
    // the reconcile that follows moves the lapsed one to the ruined list, giving one task in each
    // list.
    f.harness.addTask("会过期的任务", 2);
    f.harness.addTask("进行中的任务", 600);
    f.harness.time.advance(300);
    await(f.environment().reconcileAfterContextChange());
}

// Looks up a button of the clear-all message box by its object name and gives null if the box has
// no such child.
QPushButton *alertButton(SettingsView &view, const char *objectName)
{
    return view.clearAllConfirmation()->findChild<QPushButton *>(QString::fromLatin1(objectName));
}

} // namespace

class TestSettingsData : public QObject {
    Q_OBJECT
private slots:
    void countsAndGardenFigures_data()
    {
        QTest::addColumn<bool>("grown");
        QTest::addColumn<bool>("tasks");
        QTest::addColumn<QStringList>("counts");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("coverage");
        // The counts are in the order active, completed, ruined, matching the list the test builds
        // from the view.
        QTest::newRow("nothing yet") << false << false << QStringList({"0", "0", "0"}) << "0" << "0%";
        // 47 of 128 cells is 36.7 %, shown rounded.
        QTest::newRow("a grown garden") << true << false << QStringList({"0", "0", "0"}) << "12" << "37%";
        // The completion waters cells of its own choosing; the coverage is not fixed here.
        QTest::newRow("one task in each list") << false << true << QStringList({"1", "1", "1"}) << "1" << "";
    }

    void countsAndGardenFigures()
    {
        QFETCH(bool, grown);
        QFETCH(bool, tasks);
        QFETCH(QStringList, counts);
        QFETCH(QString, total);
        QFETCH(QString, coverage);
        SettingsFixture f;
        // The garden is stored before the harness is made and started, so it is already there when
        // startup reads it.
        if (grown)
            QVERIFY(f.storeGarden(grownGarden(12, 47)));
        f.harness.make();
        await(f.environment().start());
        if (tasks)
            fillThreeLists(f);
        SettingsView &view = f.open();
        // The three data labels are read by object name and compared as one list, so a swapped
        // pair shows in the failure output.
        QCOMPARE(QStringList({f.text("settings.data.active"), f.text("settings.data.completed"),
                              f.text("settings.data.ruined")}),
                 counts);
        auto *totalRow = view.findChild<QWidget *>("settings.garden.total");
        auto *coverageRow = view.findChild<QWidget *>("settings.garden.coverage");
        QVERIFY(totalRow && coverageRow);
        // The row's accessible name is its label, a space and the figure, for example "花园完成积累 12".
        QCOMPARE(totalRow->accessibleName(), "花园完成积累 " + total);
        // An empty expected coverage ends the test before the coverage and label checks, because
        // in that row the coverage depends on which cells the completion waters.
        if (coverage.isEmpty())
            return;
        QCOMPARE(coverageRow->accessibleName(), "底边草地覆盖 " + coverage);
        QStringList shown;
        // Besides the accessible name, some child label must show the bare figure, such as "37%".
        for (QLabel *label : coverageRow->findChildren<QLabel *>())
            shown << label->text();
        QVERIFY2(shown.contains(coverage), qPrintable(shown.join('|')));
        shown.clear();
        for (QLabel *label : totalRow->findChildren<QLabel *>())
            shown << label->text();
        QVERIFY2(shown.contains(total), qPrintable(shown.join('|')));
    }

    void countsFollowTheEnvironment()
    {
        SettingsFixture f;
        // The view is opened before the task is added, so a count of 1 shows the view updates from
        // the environment and does not only read at opening.
        f.open();
        f.harness.addTask("新任务", 60);
        QCOMPARE(f.text("settings.data.active"), QString("1"));
    }

    void exports_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("message");
        QTest::newRow("tasks under the suggested name") << "settings.exportTasks" << "Quenmoss-tasks.json"
                                                        << "Quenmoss-tasks.json" << "已导出：Quenmoss-tasks.json";
        QTest::newRow("tasks under a name of the user's") << "settings.exportTasks" << "Quenmoss-tasks.json"
                                                          << "备份/我的任务.json" << "已导出：我的任务.json";
        QTest::newRow("diagnostics") << "settings.exportDiagnostics" << "Quenmoss-diagnostics-7days.json"
                                     << "Quenmoss-diagnostics-7days.json"
                                     << "已导出：Quenmoss-diagnostics-7days.json";
    }

    void exports()
    {
        QFETCH(QString, button);
        QFETCH(QString, suggested);
        QFETCH(QString, chosen);
        QFETCH(QString, message);
        SettingsFixture f;
        f.harness.make();
        await(f.environment().start());
        f.harness.addTask("导出的任务", 60);
        SettingsView &view = f.open();
        // The fake panel answers with a path under the harness directory. In the row with the
        // user's own name, that path is in a subfolder, which mkpath creates first.
        const QString target = f.harness.dir.filePath("exports/" + chosen);
        QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
        f.harness.savePanel->answer = target;

        view.findChild<QPushButton *>(button)->click();
        // The export finishes later, so the test waits for the message. The message names only the
        // file, so "备份/我的任务.json" is reported as "我的任务.json".
        QTRY_COMPARE(view.dataMessage(), std::optional<QString>(message));
        QCOMPARE(f.text("settings.data.message"), message);
        // The panel is asked exactly once and offered the suggested name, whatever name is then
        // chosen.
        QCOMPARE(f.harness.savePanel->suggestedNames, QStringList({suggested}));
        const QJsonDocument written = QJsonDocument::fromJson(readAll(target));
        if (button == "settings.exportTasks") {
            // A task export is an object with schemaVersion 1 and the one added task; a
            // diagnostics export is a JSON array.
            QCOMPARE(written.object().value("schemaVersion").toInt(), 1);
            QCOMPARE(written.object().value("tasks").toArray().size(), 1);
        } else {
            QVERIFY(written.isArray());
        }
    }

    void cancelledExportKeepsTheEarlierResult()
    {
        SettingsFixture f;
        SettingsView &view = f.open();
        const QString first = f.harness.dir.filePath("Quenmoss-tasks.json");
        f.harness.savePanel->answer = first;
        auto *exportTasks = view.findChild<QPushButton *>("settings.exportTasks");
        exportTasks->click();
        QTRY_COMPARE(view.dataMessage(), std::optional<QString>("已导出：Quenmoss-tasks.json"));

        // An empty answer stands for the user cancelling the save panel.
        f.harness.savePanel->answer = std::nullopt;
        view.findChild<QPushButton *>("settings.exportDiagnostics")->click();
        // The second suggestion shows that the cancelled request reached the panel. The short wait
        // then lets any late result arrive before the earlier message is checked again.
        QTRY_COMPARE(f.harness.savePanel->suggestedNames.size(), 2);
        QTest::qWait(20);
        QCOMPARE(view.dataMessage(), std::optional<QString>("已导出：Quenmoss-tasks.json"));
    }

    void failedExportShowsTheError()
    {
        SettingsFixture f;
        SettingsView &view = f.open();
        // The chosen folder is a plain file: the write fails.
        QVERIFY(writeAll(f.harness.dir.filePath("blocker"), "a file"));
        f.harness.savePanel->answer = f.harness.dir.filePath("blocker/Quenmoss-tasks.json");

        view.findChild<QPushButton *>("settings.exportTasks")->click();
        // The test only asks for a non-empty message that does not start with the success prefix;
        // the exact error text is not fixed here.
        QTRY_VERIFY(view.dataMessage());
        QVERIFY(!view.dataMessage()->isEmpty());
        QVERIFY(!view.dataMessage()->startsWith("已导出"));
        QCOMPARE(f.text("settings.data.message"), *view.dataMessage());
    }

    void clearAll_data()
    {
        // When failWrites is set, the harness refuses task writes once the alert's confirm button
        // is clicked.
        QTest::addColumn<bool>("failWrites");
        QTest::newRow("succeeds") << false;
        QTest::newRow("the tasks file cannot be written") << true;
    }

    void clearAll()
    {
        QFETCH(bool, failWrites);
        SettingsFixture f;
        // The stored garden and one task in each list give the clear something to empty in every
        // row it resets.
        QVERIFY(f.storeGarden(grownGarden(12, 47)));
        f.harness.make();
        await(f.environment().start());
        fillThreeLists(f);
        SettingsView &view = f.open();
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        view.findChild<QPushButton *>("settings.clearAll")->click();
        // The click only asks for confirmation; nothing is deleted until the alert's confirm
        // button is clicked.
        QVERIFY(view.showsClearAllConfirmation());
        QMessageBox *alert = view.clearAllConfirmation();
        QTRY_VERIFY(alert->isVisible());
        // The texts as read: word joiners keep the phrases on one line each.
        QCOMPARE(alert->text().remove(QChar(0x2060)), QString("清除全部任务数据？"));
        QCOMPARE(alert->informativeText().remove(QChar(0x2060)),
                 QString("进行中、已完成、废墟、召回历史和百花图鉴都会被永久删除，且无法恢复。"));

        // The species text is kept so the test can show that a failed clear leaves the garden as
        // it was.
        const QString speciesBefore = f.text("settings.garden.species");
        *f.harness.failTaskWrites = failWrites;
        alertButton(view, "settings.clearAll.confirm")->click();
        // The confirmation closes as soon as confirm is clicked, before the clear has finished.
        QVERIFY(!view.showsClearAllConfirmation());
        QTRY_VERIFY(view.dataMessage());
        if (!failWrites) {
            // On success every list count and the flower count fall to 0, the species row reads 0
            // / 16, and coverage and total both return to 0.
            QCOMPARE(*view.dataMessage(), QString("全部任务数据已清除。"));
            for (const char *name : {"settings.data.active", "settings.data.completed", "settings.data.ruined",
                                     "settings.garden.flowers"})
                QCOMPARE(f.text(name), QString("0"));
            QCOMPARE(f.text("settings.garden.species"), QString("0 / 16"));
            QCOMPARE(view.findChild<QWidget *>("settings.garden.coverage")->accessibleName(),
                     QString("底边草地覆盖 0%"));
            QCOMPARE(view.findChild<QWidget *>("settings.garden.total")->accessibleName(), QString("花园完成积累 0"));
        } else {
            // On failure the view repeats the environment's task error message word for word, and
            // the in-progress task and the garden stay.
            QVERIFY(f.environment().state().taskErrorMessage());
            QCOMPARE(*view.dataMessage(), *f.environment().state().taskErrorMessage());
            QCOMPARE(f.text("settings.data.active"), QString("1"));
            QCOMPARE(f.text("settings.garden.species"), speciesBefore);
        }
    }

    void cancelInTheAlertChangesNothing()
    {
        SettingsFixture f;
        f.harness.make();
        await(f.environment().start());
        f.harness.addTask("留下的任务", 60);
        SettingsView &view = f.open();
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // An export first sets a data message, so the test can see that cancelling the alert
        // leaves that message in place.
        f.harness.savePanel->answer = f.harness.dir.filePath("Quenmoss-tasks.json");
        view.findChild<QPushButton *>("settings.exportTasks")->click();
        QTRY_VERIFY(view.dataMessage());

        view.findChild<QPushButton *>("settings.clearAll")->click();
        QTRY_VERIFY(view.clearAllConfirmation()->isVisible());
        alertButton(view, "settings.clearAll.cancel")->click();
        QVERIFY(!view.showsClearAllConfirmation());
        // The test waits until the message box is hidden, then waits 20 ms more so that any late
        // change would show up.
        QTRY_VERIFY(!view.clearAllConfirmation()->isVisible());
        QTest::qWait(20);
        QCOMPARE(view.dataMessage(), std::optional<QString>("已导出：Quenmoss-tasks.json"));
        QCOMPARE(f.environment().state().activeTasks().size(), size_t(1));
        QCOMPARE(f.text("settings.data.active"), QString("1"));
    }

    void aboutShowsVersionAndIdentifier()
    {
        SettingsFixture f;
        f.open();
        // The version row reads "version (build)", built from the same helpers the app itself
        // uses.
        QCOMPARE(f.text("settings.version"), QString("%1 (%2)").arg(appVersionString(), appBuildString()));
        QCOMPARE(f.text("settings.bundleID"), QString("com.fennorth.Quenmoss"));
    }
};

QTEST_MAIN(TestSettingsData)
#include "tst_settingsdata.moc"
