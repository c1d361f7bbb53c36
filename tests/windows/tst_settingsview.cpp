/*
 * Tests the settings window through SettingsFixture. It covers the order of the sections, the
 * garden's species and flower counts, and the full-screen and redetect display rows. It also
 * covers launch at login against real autostart files in the harness directory, the flower
 * collection button, the reduce-motion row, the hotkey recorder, and a screenshot pass over each
 * section. The garden helpers give each flower a numbered id and cell, and the garden is stored
 * before the view opens so the view reads it at start.
 */
#include "settingsfixture.h"
#include "windows/hotkeyrecorder.h"
#include "windows/settingssection.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace quenmoss;
using namespace quenmoss::testing;

namespace {

// The texts the view shows when the autostart entry cannot be written or cannot be removed or
// rewritten.
const QString enableFailed = "无法启用登录时启动：自动启动文件夹无法写入。";
const QString disableFailed = "无法关闭登录时启动：自动启动文件无法删除或改写。";

FlowerSpecimen flower(const char *species, int n)
{
    FlowerSpecimen specimen;
    // n becomes the last group of the UUID, padded with zeros to 12 digits, so n = 3 gives an id
    // ending in 000000000003.
    specimen.id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar('0')));
    specimen.speciesID = species;
    // The cell index wraps at 128, so it stays below 128 however many flowers there are.
    specimen.cellIndex = n % 128;
    // Each flower is obtained one unit later than the one before it.
    specimen.obtainedAt = Date{1772712000.0 + n};
    return specimen;
}

GardenState gardenOf(const QStringList &species)
{
    GardenState garden = GardenState::empty(Date{1772712000});
    int n = 1;
    for (const QString &id : species)
        garden.flowers.push_back(flower(id.toUtf8().constData(), n++));
    // The completion total is set to the number of flowers, so the total row matches the flower
    // count.
    garden.totalCompletions = int64_t(garden.flowers.size());
    return garden;
}

// Screenshots are saved in the current working directory.
QString pngPath(const QString &name) { return QDir::current().filePath(name); }

} // namespace

class TestSettingsView : public QObject {
    Q_OBJECT
private slots:
    void sectionsInOrder()
    {
        SettingsFixture f;
        SettingsView &view = f.open();
        QStringList titles;
        for (auto *section : view.findChildren<SettingsSection *>())
            titles << section->title();
        QCOMPARE(titles, QStringList({"快速创建", "刘海显示", "系统", "百花花园", "数据与诊断", "关于"}));
    }

    void gardenSectionCountsSpeciesAndFlowers_data()
    {
        QTest::addColumn<QStringList>("flowers");
        QTest::addColumn<QString>("species");
        QTest::addColumn<QString>("total");
        // Species counts distinct ids, including ones the catalogue does not know:
        // "no_such_flower" and daisy give 2 / 16. The flower count counts every specimen.
        QTest::newRow("empty garden") << QStringList() << "0 / 16" << "0";
        QTest::newRow("three of one, one of another")
            << QStringList({"daisy", "daisy", "iris", "daisy"}) << "2 / 16" << "4";
        QTest::newRow("a species the catalogue does not know")
            << QStringList({"no_such_flower", "daisy"}) << "2 / 16" << "2";
    }

    void gardenSectionCountsSpeciesAndFlowers()
    {
        QFETCH(QStringList, flowers);
        QFETCH(QString, species);
        QFETCH(QString, total);
        SettingsFixture f;
        QVERIFY(f.storeGarden(gardenOf(flowers)));
        f.open();
        QCOMPARE(f.text("settings.garden.species"), species);
        QCOMPARE(f.text("settings.garden.flowers"), total);
    }

    void fullScreenToggleReevaluatesAtOnce()
    {
        SettingsFixture f;
        f.harness.make();
        await(f.environment().start());
        // The stage fake reports a full-screen window before the refresh, so the view opens with
        // the notch already hidden.
        f.harness.stage->observing = true;
        f.harness.stage->fullScreenShown = true;
        f.environment().windowCoordinator().refreshDisplayState();
        f.open();
        auto *hide = f.child<QCheckBox>("settings.display.hideInFullscreen");
        QVERIFY(hide->isChecked());
        QCOMPARE(f.text("settings.display.status"), QString("已按全屏偏好隐藏"));

        // Each click updates the environment state, the status text and the stored setting within
        // the click itself, with no waiting.
        hide->click();
        QVERIFY(!f.environment().state().hideInFullscreen());
        QVERIFY(!hide->isChecked());
        QCOMPARE(f.text("settings.display.status"), QString("刘海原型可见"));
        // The stored value is an explicit false, not a missing key.
        QCOMPARE(f.harness.settings->boolValue("display.hideInFullscreen"), std::optional<bool>(false));

        hide->click();
        QVERIFY(f.environment().state().hideInFullscreen());
        QCOMPARE(f.text("settings.display.status"), QString("已按全屏偏好隐藏"));
    }

    void redetectShowsTheNewState()
    {
        SettingsFixture f;
        f.open();
        f.harness.stage->reason = NotchVisibilityReason::multipleDisplays;
        // Calls are counted before the click, so the check holds however many refreshes opening
        // the view made.
        const auto before = f.harness.stage->calls.count("refreshDisplayState");
        f.child<QPushButton>("settings.display.redetect")->click();
        QCOMPARE(f.harness.stage->calls.count("refreshDisplayState"), before + 1);
        QCOMPARE(f.text("settings.display.status"), QString("多显示器模式已暂停"));
    }

    void launchAtLogin_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("initially");
        QTest::addColumn<bool>("after");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("userEntryExists");
        QTest::newRow("on") << "none" << false << true << "已启用登录时启动。" << true;
        QTest::newRow("off") << "user entry" << true << false << "已关闭登录时启动。" << false;
        // The toggle goes back to what the login item reports, and that setting back
        // must not run the opposite operation and report it as a success.
        QTest::newRow("on fails") << "folder is a file" << false << false << enableFailed << false;
        // With the system entry present and the user folder blocked by a file, the user entry
        // cannot be written, so the toggle stays on.
        QTest::newRow("off fails") << "system entry, folder is a file" << true << true << disableFailed << false;
        // No desktop could start such an entry: refused, not reported as on.
        QTest::newRow("on, program path with %") << "program path with %" << false << false
                                                  << "无法启用登录时启动：本程序所在的路径含有百分号 %，桌面环境无法从这里启动它。"
                                                  << false;
    }

    void launchAtLogin()
    {
        QFETCH(QString, setup);
        QFETCH(bool, initially);
        QFETCH(bool, after);
        QFETCH(QString, message);
        QFETCH(bool, userEntryExists);
        SettingsFixture f;
        QVERIFY(QDir().mkpath(f.harness.dir.filePath("config")));
        if (setup == "user entry") {
            QVERIFY(QDir().mkpath(f.userAutostart()));
            QVERIFY(writeAll(f.userEntry(), LoginItem::desktopEntry("/usr/bin/quenmoss")));
        }
        if (setup.startsWith("system entry")) {
            QVERIFY(QDir().mkpath(f.systemAutostart()));
            QVERIFY(writeAll(QDir(f.systemAutostart()).filePath(loginItemFileName),
                             "[Desktop Entry]\nType=Application\nExec=quenmoss\n"));
        }
        // A plain file where the user autostart folder belongs makes any write into that folder
        // fail.
        if (setup.endsWith("folder is a file"))
            QVERIFY(writeAll(f.userAutostart(), "not a folder"));
        if (setup == "program path with %")
            f.executable = "/opt/100% %f/quenmoss";

        SettingsView &view = f.open();
        auto *toggle = f.child<QCheckBox>("settings.launchAtLogin");
        QCOMPARE(toggle->isChecked(), initially);
        QVERIFY(!view.systemMessage());
        // No system message and no message label appear until the toggle is clicked.
        QVERIFY(f.child<QLabel>("settings.system.message")->isHidden());

        toggle->click();
        QTRY_VERIFY(view.systemMessage());
        QCOMPARE(*view.systemMessage(), message);
        QCOMPARE(f.text("settings.system.message"), message);
        QCOMPARE(toggle->isChecked(), after);
        QCOMPARE(view.launchAtLogin(), after);
        // The user entry file exists only where the expected state is on and the write could
        // succeed.
        QCOMPARE(QFileInfo(f.userEntry()).isFile(), userEntryExists);
        // Nothing else runs later and overwrites the result.
        QTest::qWait(50);
        QCOMPARE(*view.systemMessage(), message);
    }

    void launchAtLoginOnAndOffAgain()
    {
        SettingsFixture f;
        SettingsView &view = f.open();
        auto *toggle = f.child<QCheckBox>("settings.launchAtLogin");
        // Each click waits for its message before the next one, so the "off" acts on the entry
        // that the "on" wrote.
        toggle->click();
        QTRY_COMPARE(view.systemMessage(), std::optional<QString>("已启用登录时启动。"));
        toggle->click();
        QTRY_COMPARE(view.systemMessage(), std::optional<QString>("已关闭登录时启动。"));
        QVERIFY(!QFileInfo::exists(f.userEntry()));
        QVERIFY(!toggle->isChecked());
    }

    void openFlowerCollectionCallsTheShell()
    {
        SettingsFixture f;
        SettingsView &view = f.open();
        auto *open = f.child<QPushButton>("settings.garden.openCollection");
        open->click(); // no callback yet: nothing happens
        QVERIFY(!view.systemMessage() && !view.dataMessage());
        int requests = 0;
        // The handler is connected only after the first click, so that click reaches no listener.
        QObject::connect(&f.environment(), &AppEnvironment::flowerCollectionRequested, [&requests] { ++requests; });
        open->click();
        QCOMPARE(requests, 1);
    }

    void reduceMotionRow_data()
    {
        QTest::addColumn<bool>("reduce");
        QTest::addColumn<QString>("text");
        QTest::newRow("on") << true << "系统已开启";
        QTest::newRow("off") << false << "系统未开启";
    }

    void reduceMotionRow()
    {
        QFETCH(bool, reduce);
        QFETCH(QString, text);
        SettingsFixture f;
        // The reduce-motion value is set before the view opens, which is when the row reads it.
        f.reduceMotion = reduce;
        f.open();
        QCOMPARE(f.text("settings.reduceMotion"), text);
    }

    void recorderSetsTheQuickCaptureHotKey()
    {
        SettingsFixture f;
        SettingsView &view = f.open();
        view.show();
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        HotKeyRecorder *recorder = view.hotKeyRecorder();
        // Before any recording the field shows the default Alt+T.
        QCOMPARE(recorder->fieldText(), QString("Alt+T"));
        recorder->startRecording();
        QTest::keyClick(recorder, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        // The service stores the combination in its own form, as a key code plus modifier flags,
        // and not as Qt's key and modifiers.
        QCOMPARE(f.hotKeys->combination(HotKeyService::quickCapture),
                 std::optional(HotKeyCombination{0x28, HotKeyCombination::controlModifier
                                                           | HotKeyCombination::shiftModifier}));
    }

    void looksRightInEverySection()
    {
        SettingsFixture f;
        // Five flowers of four species, two tasks and a launch-at-login message give every section
        // something to show.
        QVERIFY(f.storeGarden(gardenOf({"daisy", "daisy", "iris", "lavender", "crystal_rose"})));
        f.harness.make();
        await(f.environment().start());
        f.harness.addTask("写周报", 90);
        f.harness.addTask("买菜", 30);
        SettingsView &view = f.open();
        view.resize(540, 650);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        f.child<QCheckBox>("settings.launchAtLogin")->click();
        QTRY_VERIFY(view.systemMessage());
        QScrollBar *bar = view.scrollArea()->verticalScrollBar();
        // The form is taller than the window the shell gives it.
        QVERIFY(bar->maximum() > 0);

        QList<QImage> shots;
        int index = 0;
        for (auto *section : view.findChildren<SettingsSection *>()) {
            // Scrolls so each section sits at the viewport edge with no margin. processEvents lets
            // the scroll take effect before the grab.
            view.scrollArea()->ensureWidgetVisible(section, 0, 0);
            QCoreApplication::processEvents();
            const QImage shot = view.grab().toImage();
            QVERIFY(shot.save(pngPath(QStringLiteral("settings-%1.png").arg(++index))));
            shots << shot;
        }
        // A last shot is taken at the bottom of the scroll range, since the final sections may
        // never reach the top of the viewport.
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        QVERIFY(view.grab().save(pngPath("settings-end.png")));
        // The first and last shots differ, which shows the scrolling really moved the form.
        QVERIFY(shots.first() != shots.last());
    }
};

QTEST_MAIN(TestSettingsView)
#include "tst_settingsview.moc"
