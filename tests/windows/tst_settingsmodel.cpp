/*
 * Exercises SettingsModel against FakeSettingsBackend, with no widgets. The tests set the fake's
 * hold flag so that answers wait until release(). They can also make the fake fail with a message
 * or with an empty one. Its calls list records the commands that reach it. With these, the tests
 * check when the model counts as loaded and that a toggle shows at once, then settles on what the
 * backend reports. They also check which messages exports and clear-all leave, which signals
 * backend changes raise, and that commands still reach the backend when the model is destroyed
 * first.
 */
#include "windows/settingsmodel.h"

#include "fakesettingsbackend.h"
#include "support/coroutinetest.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace quenmoss;
using namespace quenmoss::testing;

class TestSettingsModel : public QObject {
    Q_OBJECT
private slots:
    void loadedAfterBothReads_data();
    void loadedAfterBothReads();
    void aClickBeforeTheFirstReadWins();
    void launchAtLoginChange_data();
    void launchAtLoginChange();
    void exportOutcomes_data();
    void exportOutcomes();
    void clearAllOutcomes_data();
    void clearAllOutcomes();
    void figuresFollowTheBackend();
    void modelGoneBeforeItsCommandEndsIsLeftAlone();
};

void TestSettingsModel::loadedAfterBothReads_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("readFails");
    QTest::addColumn<bool>("reduceMotion");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("motionText");
    // enabled is the login item's real state and shown is what the toggle should display. When the
    // read fails, the toggle stays off even though the item is on.
    QTest::newRow("off, no reduced motion") << false << false << false << false << "系统未开启";
    QTest::newRow("on, reduced motion") << true << false << true << true << "系统已开启";
    // An unreadable login item leaves the toggle as it is.
    QTest::newRow("login item unreadable") << true << true << false << false << "系统未开启";
}

void TestSettingsModel::loadedAfterBothReads()
{
    QFETCH(bool, enabled);
    QFETCH(bool, readFails);
    QFETCH(bool, reduceMotion);
    QFETCH(bool, shown);
    QFETCH(QString, motionText);

    FakeSettingsBackend backend;
    backend.loginEnabled = enabled;
    backend.loginReadFails = readFails;
    backend.reduceMotion = reduceMotion;
    // Holding keeps both reads pending, so the test can check that the model is not loaded before
    // they answer.
    backend.hold = true;
    SettingsModel model(backend);
    QSignalSpy loaded(&model, &SettingsModel::loaded);
    model.readSystemSettings();
    QVERIFY(!model.hasLoaded());
    // Both reads are pending at the same moment, so the model issues them together and does not
    // wait for one before starting the other.
    QCOMPARE(backend.heldCount(), size_t(2));
    backend.release();
    // Releasing answers both reads. The loaded signal fires exactly once, and only after both have
    // answered.
    QVERIFY(model.hasLoaded());
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(model.launchAtLogin(), shown);
    QCOMPARE(model.reduceMotionText(), motionText);
    // Neither a successful read nor an unreadable login item leaves a system message.
    QVERIFY(!model.systemMessage());
}

void TestSettingsModel::aClickBeforeTheFirstReadWins()
{
    FakeSettingsBackend backend;
    backend.loginEnabled = false;
    backend.hold = true;
    SettingsModel model(backend);
    model.readSystemSettings();
    // The click is queued behind the reads; the read still answers "off".
    model.toggleLaunchAtLogin(true);
    // The click shows on the toggle before either read answers.
    QVERIFY(model.launchAtLogin());
    backend.release();
    QVERIFY(model.hasLoaded());
    // After release the toggle stays on: the read's "off" does not override the earlier click, and
    // the queued enable then reports success.
    QVERIFY(model.launchAtLogin());
    QCOMPARE(model.systemMessage(), std::optional(QStringLiteral("已启用登录时启动。")));
}

void TestSettingsModel::launchAtLoginChange_data()
{
    QTest::addColumn<bool>("before");
    QTest::addColumn<bool>("requested");
    QTest::addColumn<QString>("error");
    QTest::addColumn<std::optional<std::string>>("throws");
    QTest::addColumn<bool>("after");
    QTest::addColumn<QString>("message");
    // A missing throws value means the worker does not fail. An empty string means it fails
    // without text, which gives the generic message.
    const std::optional<std::string> none;
    QTest::newRow("on") << false << true << QString() << none << true << "已启用登录时启动。";
    QTest::newRow("off") << true << false << QString() << none << false << "已关闭登录时启动。";
    // The toggle shows what the login item reports after the refusal.
    QTest::newRow("on refused") << false << true << "无法启用" << none << false << "无法启用";
    QTest::newRow("off refused") << true << false << "无法关闭" << none << true << "无法关闭";
    // Nothing is known of the item: the toggle goes back.
    QTest::newRow("worker failed") << false << true << QString() << std::optional(std::string("线程出错")) << false
                                   << "线程出错";
    QTest::newRow("worker failed without words")
        << true << false << QString() << std::optional(std::string()) << true << "无法更改登录时启动。";
}

void TestSettingsModel::launchAtLoginChange()
{
    QFETCH(bool, before);
    QFETCH(bool, requested);
    QFETCH(QString, error);
    QFETCH(std::optional<std::string>, throws);
    QFETCH(bool, after);
    QFETCH(QString, message);

    FakeSettingsBackend backend;
    backend.loginEnabled = before;
    // loginChangeError makes the backend refuse with that text; loginChangeThrows makes the worker
    // itself fail.
    backend.loginChangeError = error;
    backend.loginChangeThrows = throws;
    SettingsModel model(backend);
    // Without hold the read answers at once, so the starting state is known before the change is
    // made.
    model.readSystemSettings();
    QCOMPARE(model.launchAtLogin(), before);

    QSignalSpy shown(&model, &SettingsModel::launchAtLoginChanged);
    backend.hold = true;
    model.toggleLaunchAtLogin(requested);
    // The click shows at once.
    QCOMPARE(model.launchAtLogin(), requested);
    backend.release();
    QCOMPARE(model.launchAtLogin(), after);
    // At least one signal is needed: the change shown at once raises one, and the settled state
    // may raise another.
    QVERIFY(shown.count() >= 1);
    QCOMPARE(model.systemMessage(), std::optional(message));
}

void TestSettingsModel::exportOutcomes_data()
{
    QTest::addColumn<bool>("diagnostics");
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::addColumn<std::optional<std::string>>("failWith");
    QTest::addColumn<std::optional<QString>>("message");
    // Only the file name of the chosen path appears in the message. A cancelled export leaves no
    // message at all, and a failure with empty text falls back to "导出失败。".
    QTest::newRow("tasks written") << false << std::optional(QStringLiteral("/home/u/Quenmoss-tasks.json"))
                                   << std::optional<std::string>() << std::optional(QStringLiteral("已导出：Quenmoss-tasks.json"));
    QTest::newRow("diagnostics written") << true << std::optional(QStringLiteral("/tmp/a/log.json"))
                                         << std::optional<std::string>() << std::optional(QStringLiteral("已导出：log.json"));
    QTest::newRow("cancelled") << false << std::optional<QString>() << std::optional<std::string>()
                               << std::optional<QString>();
    QTest::newRow("failed") << true << std::optional<QString>() << std::optional(std::string("无法写入文件。"))
                            << std::optional(QStringLiteral("无法写入文件。"));
    QTest::newRow("failed without words") << false << std::optional<QString>() << std::optional(std::string())
                                          << std::optional(QStringLiteral("导出失败。"));
}

void TestSettingsModel::exportOutcomes()
{
    QFETCH(bool, diagnostics);
    QFETCH(std::optional<QString>, answer);
    QFETCH(std::optional<std::string>, failWith);
    QFETCH(std::optional<QString>, message);

    FakeSettingsBackend backend;
    backend.exportAnswer = answer;
    backend.failWith = failWith;
    SettingsModel model(backend);
    // The message is checked straight after the call, so with hold off the fake answers within the
    // call.
    diagnostics ? model.exportDiagnostics() : model.exportTasks();
    QCOMPARE(backend.calls, std::vector<std::string>{diagnostics ? "exportDiagnostics" : "exportTasks"});
    QCOMPARE(model.dataMessage(), message);
}

void TestSettingsModel::clearAllOutcomes_data()
{
    QTest::addColumn<std::optional<std::string>>("failWith");
    QTest::addColumn<QString>("message");
    QTest::newRow("cleared") << std::optional<std::string>() << "全部任务数据已清除。";
    QTest::newRow("failed") << std::optional(std::string("无法写入任务文件。")) << "无法写入任务文件。";
    QTest::newRow("failed without words") << std::optional(std::string()) << "清除数据失败。";
}

void TestSettingsModel::clearAllOutcomes()
{
    QFETCH(std::optional<std::string>, failWith);
    QFETCH(QString, message);

    FakeSettingsBackend backend;
    backend.failWith = failWith;
    SettingsModel model(backend);
    QSignalSpy asked(&model, &SettingsModel::clearAllConfirmationRequested);
    // Asking only raises the confirmation and its signal; the backend receives nothing yet.
    model.askToClearAll();
    QVERIFY(model.showsClearAllConfirmation());
    QCOMPARE(asked.count(), 1);
    QVERIFY(backend.calls.empty());
    // Dismissing only hides the confirmation. confirmClearAll still sends clearAll when called
    // directly afterwards.
    model.dismissClearAll();
    QVERIFY(!model.showsClearAllConfirmation());
    await(model.confirmClearAll());
    QCOMPARE(backend.calls, std::vector<std::string>{"clearAll"});
    QCOMPARE(model.dataMessage(), std::optional(message));
}

void TestSettingsModel::figuresFollowTheBackend()
{
    FakeSettingsBackend backend;
    SettingsModel model(backend);
    QSignalSpy display(&model, &SettingsModel::displayChanged);
    QSignalSpy garden(&model, &SettingsModel::gardenChanged);
    QSignalSpy data(&model, &SettingsModel::dataChanged);

    backend.reason = NotchVisibilityReason::mirroredDisplay;
    // A change of visibility reason updates the display text. setHideInFullscreen then sends
    // "hide" to the backend and raises displayChanged a second time.
    emit backend.visibilityReasonChanged();
    QCOMPARE(model.displayStatusText(), QStringLiteral("镜像显示模式已暂停"));
    model.setHideInFullscreen(true);
    QVERIFY(model.hideInFullscreen());
    QCOMPARE(display.count(), 2);

    backend.active = 3;
    backend.completed = 2;
    backend.ruined = 1;
    backend.coverage = 42;
    // A change in the ruined tasks raises dataChanged but leaves gardenChanged untouched.
    emit backend.ruinedTasksChanged();
    QCOMPARE(data.count(), 1);
    QCOMPARE(garden.count(), 0);
    QCOMPARE(model.activeCountText(), QStringLiteral("3"));
    QCOMPARE(model.completedCountText(), QStringLiteral("2"));
    QCOMPARE(model.ruinedCountText(), QStringLiteral("1"));
    QCOMPARE(model.coveragePercent(), 42);
    // A new garden changes the garden and the data figures.
    emit backend.gardenSnapshotChanged();
    QCOMPARE(garden.count(), 1);
    QCOMPARE(data.count(), 2);
    // The fake's snapshot holds no flowers, so no species are found.
    QCOMPARE(model.speciesFoundText(), QStringLiteral("0 / 16"));

    model.redetectDisplays();
    model.openFlowerCollection();
    // The calls are recorded in the order they were made, starting with the hide sent by
    // setHideInFullscreen.
    QCOMPARE(backend.calls, (std::vector<std::string>{"hide", "redetect", "flowerCollection"}));
}

void TestSettingsModel::modelGoneBeforeItsCommandEndsIsLeftAlone()
{
    FakeSettingsBackend backend;
    // Kept in a unique_ptr so the model can be destroyed while its commands are still held.
    auto model = std::make_unique<SettingsModel>(backend);
    backend.hold = true;
    model->readSystemSettings();
    model->toggleLaunchAtLogin(true);
    model->exportTasks();
    (void)model->confirmClearAll();
    // The model is gone while the read, enable, export and clear are all held.
    model.reset();
    backend.release();
    // The read is not recorded in calls. The three commands still run when released, and the login
    // item ends enabled even though no model is left to show it.
    QCOMPARE(backend.calls, (std::vector<std::string>{"enable", "exportTasks", "clearAll"}));
    QVERIFY(backend.loginEnabled);
}

QTEST_MAIN(TestSettingsModel)
#include "tst_settingsmodel.moc"
