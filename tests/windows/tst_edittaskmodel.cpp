/*
 * Tests for EditTaskModel that give it a save callback built from recordSave, so each test sees
 * exactly the TaskChanges a save sent and controls when and how that save finishes. A SaveLog
 * shared by reference collects the sent changes, can keep a save suspended through Hold, and makes
 * the save throw when failWith is set. The tests check three things: only changed fields are sent,
 * a failed save keeps the edits and shows its error, and a save attempted while another runs is
 * dropped.
 */
#include "support/coroutinetest.h"
#include "windows/edittaskmodel.h"
#include "windows/faketaskwindowbackend.h"

#include <QSignalSpy>
#include <QTest>

using namespace quenmoss;
using namespace quenmoss::testing;

namespace {

constexpr double t0 = 1'750'000'000;

// Keeps an awaiting save suspended until released. The awaiter refers to the hold: QCoro
// copies what it awaits.
struct Hold {
    struct Awaiter {
        Hold &hold;
        // When not held, the awaiter does not suspend and recordSave goes straight on to its
        // failure check.
        bool await_ready() const noexcept { return !hold.held; }
        void await_suspend(std::coroutine_handle<> handle) { hold.waiting.push_back(handle); }
        void await_resume() const noexcept {}
    };
    bool held = false;
    std::vector<std::coroutine_handle<>> waiting;
    Awaiter wait() { return Awaiter{*this}; }
    void release()
    {
        held = false;
        // The handles are moved out before resuming, so a resumed coroutine that waits again is
        // added to the fresh list rather than the one being iterated. clear() leaves waiting empty
        // whatever state the move left it in.
        auto all = std::move(waiting);
        waiting.clear();
        for (auto handle : all)
            handle.resume();
    }
};

// What the sheet sent, and how the next save ends.
struct SaveLog {
    std::vector<TaskChanges> sent;
    std::string failWith;
    Hold hold;
};

QCoro::Task<void> recordSave(SaveLog *log, TaskChanges changes)
{
    // The changes are logged before the wait, so sent shows what the save took when it started,
    // even while the save is held.
    log->sent.push_back(changes);
    co_await log->hold.wait();
    // Throwing after the hold is how a test makes the save fail; an empty failWith lets it
    // succeed.
    if (!log->failWith.empty())
        throw std::runtime_error(log->failWith);
}

} // namespace

Q_DECLARE_METATYPE(quenmoss::TaskChanges)
using Edit = std::function<void(EditTaskModel &)>;
// Lets each data row carry a lambda that edits the model; QFETCH needs the type registered.
Q_DECLARE_METATYPE(Edit)

class EditTaskModelTest : public QObject {
    Q_OBJECT

private slots:
    void sendsOnlyChangedFields_data();
    void sendsOnlyChangedFields();
    void failedSaveKeepsTheEdits();
    void saveWhileSavingIsIgnored();
};

void EditTaskModelTest::sendsOnlyChangedFields_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<TaskChanges>("expected");
    const Date later{t0 + 7200};

    QTest::newRow("nothing") << Edit([](EditTaskModel &) {}) << TaskChanges();
    QTest::newRow("tag removed") << Edit([](EditTaskModel &m) { m.setTag(std::nullopt); })
                                 << TaskChanges(std::nullopt, std::nullopt, TaskTagChange::set(std::nullopt), std::nullopt);
    QTest::newRow("tag changed") << Edit([](EditTaskModel &m) { m.setTag(TaskTag::life); })
                                 << TaskChanges(std::nullopt, std::nullopt, TaskTagChange::set(TaskTag::life), std::nullopt);
    // A field set away and then back to its starting value counts as unchanged, so this row and
    // the retyped title both expect an empty TaskChanges.
    QTest::newRow("urgency there and back") << Edit([](EditTaskModel &m) {
        m.setUrgency(Urgency::high);
        m.setUrgency(Urgency::medium);
    }) << TaskChanges();
    QTest::newRow("title retyped") << Edit([](EditTaskModel &m) {
        m.setTitle("");
        m.setTitle("写周报");
    }) << TaskChanges();
    // Titles are compared as typed with no trimming, so a trailing space or an all-space title is
    // sent.
    QTest::newRow("trailing space is a change")
        << Edit([](EditTaskModel &m) { m.setTitle("写周报 "); })
        << TaskChanges(std::string("写周报 "), std::nullopt, TaskTagChange::unchanged(), std::nullopt);
    QTest::newRow("empty title is sent as typed")
        << Edit([](EditTaskModel &m) { m.setTitle("   "); })
        << TaskChanges(std::string("   "), std::nullopt, TaskTagChange::unchanged(), std::nullopt);
    QTest::newRow("deadline and urgency") << Edit([later](EditTaskModel &m) {
        m.setDeadline(later);
        m.setUrgency(Urgency::low);
    }) << TaskChanges(std::nullopt, later, TaskTagChange::unchanged(), Urgency::low);
}

void EditTaskModelTest::sendsOnlyChangedFields()
{
    QFETCH(Edit, edit);
    QFETCH(TaskChanges, expected);
    // The task starts with tag work and title 写周报, and the rows are judged against these values.
    TaskRecord task = makeTask(1, TaskStatus::active, t0 + 600.5, TaskTag::work);
    task.title = "写周报";
    SaveLog log;
    EditTaskModel model(task, {}, [&log](TaskChanges changes) { return recordSave(&log, std::move(changes)); });
    edit(model);
    model.save();
    // QTRY_VERIFY spins the event loop until the save coroutine has finished.
    QTRY_VERIFY(!model.isSaving());
    // Even the no-change row expects exactly one send, because save() calls the callback with an
    // empty TaskChanges instead of skipping it.
    QCOMPARE(log.sent.size(), size_t(1));
    QVERIFY(log.sent[0] == expected);
}

void EditTaskModelTest::failedSaveKeepsTheEdits()
{
    const TaskRecord task = makeTask(1, TaskStatus::active, t0 + 600, TaskTag::work);
    SaveLog log;
    log.failWith = "任务名称不能为空。";
    bool cancelled = false;
    EditTaskModel model(task, [&cancelled] { cancelled = true; },
                        [&log](TaskChanges changes) { return recordSave(&log, std::move(changes)); });
    QSignalSpy focus(&model, &EditTaskModel::focusTitleRequested);
    model.setTitle("");
    model.save();
    QTRY_VERIFY(!model.isSaving());
    // The thrown message becomes errorMessage, the title field is asked for focus once, and the
    // empty title stays as typed.
    QCOMPARE(model.errorMessage(), std::optional<QString>(QStringLiteral("任务名称不能为空。")));
    QCOMPARE(focus.count(), 1);
    QCOMPARE(model.title(), std::string());
    QVERIFY(!cancelled);

    // Saving again hides the error at once.
    log.failWith.clear();
    // Holding this save keeps it running, so the cleared error and isSaving can be checked before
    // it ends.
    log.hold.held = true;
    model.setTitle("新标题");
    model.save();
    QVERIFY(!model.errorMessage());
    QVERIFY(model.isSaving());
    // Cancel still works while a save runs.
    model.cancel();
    QVERIFY(cancelled);
    log.hold.release();
    QTRY_VERIFY(!model.isSaving());
    QVERIFY(!model.errorMessage());
    QCOMPARE(log.sent.back().title, std::optional<std::string>("新标题"));
}

void EditTaskModelTest::saveWhileSavingIsIgnored()
{
    const TaskRecord task = makeTask(1, TaskStatus::active, t0 + 600);
    SaveLog log;
    // The hold is set before the first save, so that save stays running while the second save() is
    // tried.
    log.hold.held = true;
    EditTaskModel model(task, {}, [&log](TaskChanges changes) { return recordSave(&log, std::move(changes)); });
    model.save();
    // This edit comes after the first save took its changes, so only a second send could carry it.
    model.setUrgency(Urgency::high);
    model.save();
    QCOMPARE(log.sent.size(), size_t(1));
    // The changes were taken when the first save started.
    QVERIFY(!log.sent[0].urgency);
    log.hold.release();
    QTRY_VERIFY(!model.isSaving());
}

QTEST_MAIN(EditTaskModelTest)
#include "tst_edittaskmodel.moc"
