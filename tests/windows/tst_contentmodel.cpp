/*
 * Checks ContentModel against FakeContentBackend. It covers the choice to show the welcome and the
 * storing of its confirmation, the overview values and the one changed signal the model passes on,
 * and the requests its buttons and refresh forward. Each test sets the fake's fields, builds the
 * model over it, then reads either the model's answers or the fake's calls list.
 */
#include "windows/contentbackend.h"
#include "windows/contentmodel.h"

#include "base/virtualtime.h"
#include "faketaskwindowbackend.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>

#include <string>
#include <vector>

using namespace quenmoss;
using namespace quenmoss::testing;

namespace {

// A main window backend over plain values that records the requests it is given.
class FakeContentBackend : public ContentBackend {
public:
    // Plain values that the model reads through the overrides below. Tests set them before
    // building the model, or before emitting changed.
    bool uiTesting = false;
    bool confirmed = false;
    bool gone = false;
    bool ready = true;
    std::optional<QString> error;
    std::size_t active = 0, completed = 0, ruined = 0, species = 0;
    NotchVisibilityReason reason = NotchVisibilityReason::visible;
    QString summary;
    std::vector<std::string> calls;
    // Handed out by taskBackend. The one VirtualTime serves as both the clock and the scheduler.
    FakeTaskWindowBackend tasks;
    VirtualTime time;

    bool isUITesting() const override { return uiTesting; }
    bool welcomeConfirmed() const override { return confirmed; }
    // The call is recorded before gone is checked, so a store that fails still counts. While gone
    // is set it returns false and confirmed stays false.
    bool confirmWelcome() override
    {
        calls.push_back("confirmWelcome");
        if (gone)
            return false;
        confirmed = true;
        return true;
    }
    bool taskStoreReady() const override { return ready; }
    std::optional<QString> taskErrorMessage() const override { return error; }
    std::size_t activeTaskCount() const override { return active; }
    std::size_t completedTaskCount() const override { return completed; }
    std::size_t ruinedTaskCount() const override { return ruined; }
    std::size_t speciesCount() const override { return species; }
    NotchVisibilityReason visibilityReason() const override { return reason; }
    QString geometrySummary() const override { return summary; }
    void requestFlowerCollection() override { calls.push_back("flowerCollection"); }
    void requestSettings() override { calls.push_back("settings"); }
    void requestQuickCapture() override { calls.push_back("quickCapture"); }
    void refreshTaskLists() override { calls.push_back("refresh"); }
    TaskWindowBackend &taskBackend() override { return tasks; }
    const Clock &clock() const override { return time; }
    Scheduler &scheduler() override { return time; }
};

} // namespace

class TestContentModel : public QObject {
    Q_OBJECT
private slots:
    void welcomeIsShownUntilConfirmed_data();
    void welcomeIsShownUntilConfirmed();
    void overviewFollowsTheBackend();
    void buttonsAndRefreshReachTheBackend();
};

// stores is the number of confirmWelcome calls expected per press of the button. The test
// multiplies it by two for the gone row, because a failed store leaves the welcome up and the
// second press tries again.
void TestContentModel::welcomeIsShownUntilConfirmed_data()
{
    QTest::addColumn<bool>("uiTesting");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<bool>("gone");
    QTest::addColumn<bool>("welcome");
    QTest::addColumn<bool>("welcomeAfterTheButton");
    QTest::addColumn<int>("stores");
    // The first press stores the confirmation and hides the welcome. The second press then finds
    // no welcome and stores nothing, so one call in all.
    QTest::newRow("first start") << false << false << false << true << false << 1;
    QTest::newRow("confirmed before") << false << true << false << false << false << 0;
    // Tests never see the welcome and never store it.
    QTest::newRow("ui testing") << true << false << false << false << false << 0;
    // Each press calls the store, and each fails. The welcome stays, welcomeFinished never fires,
    // and the count is 1 × 2 = 2.
    QTest::newRow("application gone") << false << false << true << true << true << 1;
}

void TestContentModel::welcomeIsShownUntilConfirmed()
{
    QFETCH(bool, uiTesting);
    QFETCH(bool, confirmed);
    QFETCH(bool, gone);
    QFETCH(bool, welcome);
    QFETCH(bool, welcomeAfterTheButton);
    QFETCH(int, stores);

    FakeContentBackend backend;
    backend.uiTesting = uiTesting;
    backend.confirmed = confirmed;
    backend.gone = gone;
    ContentModel model(backend);
    QSignalSpy finished(&model, &ContentModel::welcomeFinished);
    QCOMPARE(model.showsWelcome(), welcome);
    // Pressing twice covers both cases: a press after a successful store must not store again, and
    // a press after a failed one must retry.
    model.finishWelcome();
    model.finishWelcome();
    QCOMPARE(model.showsWelcome(), welcomeAfterTheButton);
    // welcomeFinished fires once, and only in a row where the welcome was shown and then went
    // away.
    QCOMPARE(finished.count(), welcome && !welcomeAfterTheButton ? 1 : 0);
    QCOMPARE(int(std::count(backend.calls.begin(), backend.calls.end(), "confirmWelcome")), stores * (gone ? 2 : 1));
}

void TestContentModel::overviewFollowsTheBackend()
{
    FakeContentBackend backend;
    ContentModel model(backend);
    QSignalSpy changed(&model, &ContentModel::changed);
    backend.ready = false;
    backend.error = QStringLiteral("无法读取任务文件。");
    backend.active = 4;
    backend.completed = 3;
    backend.ruined = 2;
    backend.species = 1;
    backend.reason = NotchVisibilityReason::hiddenByFullscreenPreference;
    backend.summary = QStringLiteral("1512×982");
    // One emission after changing every field. It checks that a single backend change refreshes
    // all values and yields exactly one changed signal from the model.
    emit backend.changed();
    QCOMPARE(changed.count(), 1);
    // ready is false, so creating a task is refused.
    QVERIFY(!model.canCreateTask());
    QCOMPARE(model.errorMessage(), backend.error);
    QCOMPARE(model.activeCount(), 4);
    QCOMPARE(model.completedCount(), 3);
    QCOMPARE(model.ruinCount(), 2);
    QCOMPARE(model.speciesCount(), 1);
    QCOMPARE(model.visibilityReason(), NotchVisibilityReason::hiddenByFullscreenPreference);
    // The text comes from the reason alone; the backend supplies no text for it.
    QCOMPARE(model.visibilityText(), QStringLiteral("已按全屏偏好隐藏"));
    QCOMPARE(model.geometrySummary(), QStringLiteral("1512×982"));
}

void TestContentModel::buttonsAndRefreshReachTheBackend()
{
    FakeContentBackend backend;
    ContentModel model(backend);
    // refresh both emits refreshStarted and forwards to the backend. The calls vector shows that
    // each request reaches the backend once, in the order made.
    QSignalSpy refreshing(&model, &ContentModel::refreshStarted);
    model.requestFlowerCollection();
    model.requestSettings();
    model.requestQuickCapture();
    model.refresh();
    QCOMPARE(refreshing.count(), 1);
    QCOMPARE(backend.calls, (std::vector<std::string>{"flowerCollection", "settings", "quickCapture", "refresh"}));
}

QTEST_MAIN(TestContentModel)
#include "tst_contentmodel.moc"
