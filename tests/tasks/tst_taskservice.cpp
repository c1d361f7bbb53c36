/*
 * Tests the task service's contract: it refuses every operation until start has loaded the tasks
 * file, it checks input before anything is written, it keeps the in-memory table unchanged when a
 * save fails, and it runs mutations one at a time in the order they arrive. Each test builds a
 * Fixture that wires a TaskService over a TaskStore in a temporary directory. The store uses a
 * recording writer, a virtual clock starting at t0 and a fake folder claim. Tests seed the tasks
 * file directly, await service coroutines, then compare the service's table against what the
 * writer recorded and against the file on disk. The folder claim can be refused and retaken, which
 * lets tests model another running copy saving into the same folder in between.
 */
#include "base/atomicwriter.h"
#include "base/checkedjson.h"
#include "base/uuidtext.h"
#include "base/virtualtime.h"
#include "support/coroutinetest.h"
#include "support/fakefolderclaim.h"
#include "support/tempdir.h"
#include "tasks/storeenvelope.h"
#include "tasks/taskservice.h"
#include "tasks/taskserviceerror.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

using namespace quenmoss;
using quenmoss::testing::await;
using quenmoss::testing::awaitError;

namespace {

// Start time of every fixture's virtual clock; each seeded date in the tests is an offset in
// seconds from it, so orders and deadlines can be read as small numbers.
constexpr double t0 = 1'750'000'000;

// Writes through the real atomic write unless told to fail; keeps every byte it wrote.
struct RecordingWriter {
    // The flag is checked and the list is filled from inside the store's write callback, while
    // tests read them directly; count() and the direct reads in
    // concurrentMutationsRunOneAfterAnother take the mutex first.
    std::atomic<bool> fail{false};
    std::mutex mutex;
    // Holds only writes that succeeded, in the order they finished; a write that throws adds
    // nothing.
    std::vector<QByteArray> written;

    int count()
    {
        std::lock_guard lock(mutex);
        return int(written.size());
    }
};

// Builds a predictable UUID whose last group is n zero-padded to twelve digits, e.g. n = 9 gives
// 00000000-0000-4000-8000-000000000009, the text that appears in the not-found messages below.
QUuid fixedID(int n)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// Builds a medium-urgency record titled "task n" whose timestamps match its status. A ruin is
// ruined at its deadline, a completed task is completed 10 s after creation, and a recalled record
// is ruined at its deadline and recalled 10 s later. For example, record(2, ruined, t0 - 50, t0 -
// 200) has ruinedAt t0 - 50.
TaskRecord record(int n, TaskStatus status, double deadline, double createdAt)
{
    TaskRecord r;
    r.id = fixedID(n);
    r.title = "task " + std::to_string(n);
    r.deadline = Date{deadline};
    r.urgency = Urgency::medium;
    r.status = status;
    r.createdAt = Date{createdAt};
    r.visualStartAt = Date{createdAt};
    switch (status) {
    case TaskStatus::active:
        break;
    case TaskStatus::ruined:
        r.ruinedAt = Date{deadline};
        break;
    case TaskStatus::completed:
        r.completedAt = Date{createdAt + 10};
        break;
    case TaskStatus::recalled:
        r.ruinedAt = Date{deadline};
        r.recalledAt = Date{deadline + 10};
        break;
    }
    return r;
}

// Keeps the input order, so comparing id lists checks the order of the service's lists as well as
// their members.
std::vector<QUuid> idsOf(const std::vector<TaskRecord> &records)
{
    std::vector<QUuid> ids;
    for (const auto &r : records)
        ids.push_back(r.id);
    return ids;
}

// Each test gets its own directory, clock, writer and claim. The service is built in the
// constructor but not started, so tests can seed the file or exercise the not-started path first.
class Fixture {
public:
    Fixture()
    {
        // The lambda captures the shared_ptr by value, so it keeps the RecordingWriter alive on
        // its own. A failing write throws before the real atomic write, leaving the file untouched
        // and nothing recorded.
        TaskStoreIO io{[w = writer](const QByteArray &bytes, const QString &path) {
            if (w->fail)
                throw FileWriteError("磁盘已满。");
            writeDataAtomically(bytes, path);
            std::lock_guard lock(w->mutex);
            w->written.push_back(bytes);
        }};
        // The store keeps a raw pointer to the claim; the claim is declared before the service, so
        // it is destroyed after it.
        io.folderClaim = &claim;
        auto store = std::make_unique<TaskStore>(dir.path(), std::move(io));
        // The service takes ownership of the store and shares the fixture's virtual clock, so
        // advancing f.time changes what the service treats as now.
        service = std::make_unique<TaskService>(std::move(store), time);
    }

    QString primary() const { return dir.filePath("tasks.json"); }
    QString previous() const { return dir.filePath("tasks.previous.json"); }

    // A tasks file holding `records`, written before the service starts.
    void seed(const std::vector<TaskRecord> &records)
    {
        // Written with the test helper rather than the store, so seeding never goes through the
        // recording writer and writer counts start at zero. The save time t0 - 1000 lies before
        // any time a test later expects.
        const StoreEnvelope envelope{1, Date{t0 - 1000}, records};
        QVERIFY(quenmoss::testing::writeAll(primary(), QByteArray::fromStdString(json::dumpPretty(envelope.toJson()))));
    }

    // Discards the load outcome; tests that check the outcome call service->start() themselves.
    void start() { await(service->start()); }

    // A null status asks for every task. list() asks for a single status, and the tests below
    // check the order of each.
    std::vector<TaskRecord> all() { return await(service->tasks(std::nullopt)); }
    std::vector<TaskRecord> list(TaskStatus status) { return await(service->tasks(status)); }

    // Searches the whole table each time; returns nullopt when the id is absent, e.g. after cancel
    // or burn.
    std::optional<TaskRecord> find(const QUuid &id)
    {
        for (auto &r : all())
            if (r.id == id)
                return r;
        return std::nullopt;
    }

    // Parses the primary file from disk, so checks made with it see what was saved rather than
    // what the service holds in memory.
    StoreEnvelope file() const
    {
        return StoreEnvelope::fromJson(json::parse(quenmoss::testing::readAll(primary()).toStdString()));
    }

    // The deadline defaults to one hour ahead of the virtual clock, well past the one-minute
    // minimum, so this helper's creates are never refused for their deadline.
    TaskRecord create(const std::string &title, double secondsAhead = 3600)
    {
        return await(service->create({title, time.now().adding(secondsAhead), std::nullopt, Urgency::medium}));
    }

    // Members are constructed in this order before the constructor body runs and destroyed in
    // reverse, so the service goes first and the directory, clock, writer and claim outlive it.
    QTemporaryDir dir;
    VirtualTime time{Date{t0}};
    std::shared_ptr<RecordingWriter> writer = std::make_shared<RecordingWriter>();
    testing::FakeFolderClaim claim;
    std::unique_ptr<TaskService> service;
};

// Another copy of the program, running on the same folder: it loads the file as it is
// now, changes it with `change` and saves.
void saveAsAnotherCopy(const QString &directory, const std::function<void(std::vector<TaskRecord> &)> &change)
{
    // This store gets no io, so its save bypasses the fixture's recording writer and the fixture's
    // folder claim. The files it writes are seen only when the fixture's service reads the folder
    // again.
    TaskStore other(directory);
    await(other.load());
    std::vector<TaskRecord> records = await(other.currentEnvelope()).tasks;
    change(records);
    // Saved at t0 + 5, a time distinct from the seed's save time and the fixture clock.
    await(other.save(std::move(records), Date{t0 + 5}));
}

std::vector<TaskRecord> sortedByID(std::vector<TaskRecord> records)
{
    // Sorting both sides by id lets the table and the file be compared whatever order the service
    // lists them in.
    std::sort(records.begin(), records.end(), [](const TaskRecord &a, const TaskRecord &b) { return a.id < b.id; });
    return records;
}

// Inputs braced straight into an await: the temporaries must be destroyed exactly once.
QCoro::Task<QUuid> createAndRenameInline(TaskService &service, Date deadline)
{
    // The title has spaces around it that create trims; the update then replaces the title while
    // its unchanged-tag and null fields leave tag and urgency as created.
    const TaskRecord created = co_await service.create({"  内联  ", deadline, TaskTag::work, Urgency::high});
    co_await service.update(created.id, {std::string("改名"), std::nullopt, TaskTagChange::unchanged(), std::nullopt});
    co_return created.id;
}

// Converted to int for the QTest data columns and cast back in the tests; list sits last because
// addOperationRows leaves it out.
enum class Operation { create, update, complete, cancel, reconcile, clearCompleted, clearAll, recall, burn, list };

// Arguments are named locals: g++ 12 destroys a temporary built inside a co_await
// expression twice.
QCoro::Task<void> run(TaskService &service, Operation operation, QUuid id, Date now)
{
    switch (operation) {
    case Operation::create: {
        // The one-hour deadline keeps create from being refused for its deadline in any test that
        // runs it.
        CreateTaskInput input{"new", now.adding(3600), std::nullopt, Urgency::low};
        co_await service.create(std::move(input));
        break;
    }
    case Operation::update: {
        TaskChanges changes{std::string("renamed"), std::nullopt, TaskTagChange::unchanged(), std::nullopt};
        co_await service.update(id, std::move(changes));
        break;
    }
    case Operation::complete:
        co_await service.complete(id, now);
        break;
    case Operation::cancel:
        co_await service.cancel(id);
        break;
    case Operation::reconcile: {
        QSet<QUuid> none;
        // A million seconds ahead with no protected ids, so every active task in the seeded tables
        // is overdue and expires.
        co_await service.reconcileExpirations(now.adding(1'000'000), std::move(none));
        break;
    }
    case Operation::clearCompleted:
        co_await service.clearCompleted();
        break;
    case Operation::clearAll:
        co_await service.clearAll();
        break;
    case Operation::recall:
        // The new deadline is an hour after the given now, so recall passes its one-minute check
        // and is refused, if at all, only for the target's status or absence.
        co_await service.recall(id, now.adding(3600), now);
        break;
    case Operation::burn:
        co_await service.burn(id);
        break;
    case Operation::list: {
        std::optional<TaskStatus> every;
        co_await service.tasks(every);
        break;
    }
    }
}

// Lists the nine mutating operations; the listing read is added only where a test also covers it.
void addOperationRows()
{
    QTest::addColumn<int>("operation");
    QTest::newRow("create") << int(Operation::create);
    QTest::newRow("update") << int(Operation::update);
    QTest::newRow("complete") << int(Operation::complete);
    QTest::newRow("cancel") << int(Operation::cancel);
    QTest::newRow("reconcile expirations") << int(Operation::reconcile);
    QTest::newRow("clear completed") << int(Operation::clearCompleted);
    QTest::newRow("clear all") << int(Operation::clearAll);
    QTest::newRow("recall") << int(Operation::recall);
    QTest::newRow("burn") << int(Operation::burn);
}

} // namespace

class TestTaskService : public QObject {
    Q_OBJECT
private:
    // Kept for the whole test object so the data home set in initTestCase exists for every test.
    QTemporaryDir m_dataHome;

private slots:
    void initTestCase()
    {
        // The store's log lines go to a diagnostics file under the data home.
        QVERIFY(m_dataHome.isValid());
        // initTestCase runs before any test function, so every Fixture's store sees this data
        // home.
        qputenv("XDG_DATA_HOME", m_dataHome.path().toUtf8());
    }

    void everyOperationWaitsForStart_data()
    {
        // Reading the list must also wait for start, so it is checked here as well.
        addOperationRows();
        QTest::newRow("task list") << int(Operation::list);
    }

    void everyOperationWaitsForStart()
    {
        QFETCH(int, operation);
        Fixture f;
        f.seed({record(1, TaskStatus::active, t0 + 3600, t0 - 100), record(2, TaskStatus::ruined, t0 - 50, t0 - 200)});
        // Recall and burn need a ruin and the others an active task, so the only reason left for
        // refusal is that start has not run.
        const QUuid id = Operation(operation) == Operation::recall || Operation(operation) == Operation::burn ? fixedID(2) : fixedID(1);
        // The expected message says the task service has not finished starting.
        QCOMPARE(awaitError(run(*f.service, Operation(operation), id, f.time.now())),
                 std::optional<std::string>("任务服务尚未完成启动。"));
        // A refused operation writes nothing and leaves no mutation marked in flight.
        QCOMPARE(f.writer->count(), 0);
        QVERIFY(!f.service->isMutationInFlight());
    }

    void inputsBracedInsideAnAwait()
    {
        Fixture f;
        f.start();
        // Passes only if the braced temporaries inside the coroutine survive both awaits intact;
        // the stored title, tag and urgency are then checked.
        const QUuid id = await(createAndRenameInline(*f.service, f.time.now().adding(3600)));
        const auto stored = f.find(id);
        QVERIFY(stored.has_value());
        QCOMPARE(QString::fromStdString(stored->title), QStringLiteral("改名"));
        QCOMPARE(stored->tag, std::optional(TaskTag::work));
        QCOMPARE(stored->urgency, Urgency::high);
    }

    void startReportsTheLoadAndFillsTheTable()
    {
        Fixture f;
        // An empty directory loads as empty rather than as an error, and the table stays empty.
        QCOMPARE(await(f.service->start()), StoreLoadOutcome::empty());
        QVERIFY(f.all().empty());

        Fixture g;
        const std::vector<TaskRecord> seeded{record(1, TaskStatus::active, t0 + 3600, t0 - 100),
                                             record(2, TaskStatus::completed, t0 - 50, t0 - 200)};
        g.seed(seeded);
        // The seeded records come back field for field, including their exact dates.
        QCOMPARE(await(g.service->start()), StoreLoadOutcome::loaded());
        QCOMPARE(g.all().size(), size_t(2));
        QCOMPARE(g.find(fixedID(1)), std::optional(seeded[0]));
        QCOMPARE(g.find(fixedID(2)), std::optional(seeded[1]));
    }

    void failedStartLeavesTheServiceNotStarted()
    {
        Fixture f;
        // The primary file is unparseable and there is no previous copy, so start fails with the
        // corrupt-and-no-backup message.
        QVERIFY(quenmoss::testing::writeAll(f.primary(), "not json"));
        QCOMPARE(awaitError(f.service->start()), std::optional<std::string>("主任务文件已损坏，且没有可用备份。"));
        QVERIFY(!f.service->isStarted());
        QCOMPARE(awaitError(f.service->tasks(std::nullopt)), std::optional<std::string>("任务服务尚未完成启动。"));

        // A later start over a usable file succeeds.
        f.seed({record(1, TaskStatus::active, t0 + 3600, t0 - 100)});
        // Start can be retried after a failure; the seed overwrote the bad primary file.
        QCOMPARE(await(f.service->start()), StoreLoadOutcome::loaded());
        QCOMPARE(f.all().size(), size_t(1));
    }

    void operationQueuedBehindStartPassesTheStartedCheck()
    {
        Fixture f;
        // Start is still running when create is issued, so create queues behind it instead of
        // being refused as not started.
        auto starting = f.service->start();
        auto creating = f.service->create({"queued", f.time.now().adding(120), std::nullopt, Urgency::high});
        // The pending create already counts as in flight before either coroutine is awaited.
        QVERIFY(f.service->isMutationInFlight());
        await(std::move(starting));
        const TaskRecord created = await(std::move(creating));
        QCOMPARE(f.all(), std::vector<TaskRecord>{created});
    }

    void createValidatesTitleAndDeadline_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<double>("secondsAhead");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("storedTitle");

        const QString family = QStringLiteral("👩‍👩‍👧‍👦"); // four people joined: one character
        const QString accented = QStringLiteral("e\u0301\u0302"); // a letter with two combining marks
        // Spaces, tabs, line breaks and the ideographic space all count as blank, so this title
        // trims to empty.
        QTest::newRow("blanks and line breaks only") << " \n\t\u3000 " << 3600.0 << "任务名称不能为空。" << "";
        QTest::newRow("blanks around the text are dropped") << "  买牛奶 \n" << 3600.0 << "" << "买牛奶";
        // The limit is 100 characters, checked after trimming.
        QTest::newRow("100 characters") << QString(100, 'a') << 3600.0 << "" << QString(100, 'a');
        QTest::newRow("101 characters") << QString(101, 'a') << 3600.0 << "任务名称不能超过 100 个字符。" << "";
        // Each joined emoji counts as one character, so 100 of them fit even though their UTF-16
        // length is far longer.
        QTest::newRow("100 joined emoji") << family.repeated(100) << 3600.0 << "" << family.repeated(100);
        QTest::newRow("101 letters with combining marks") << accented.repeated(101) << 3600.0
                                                           << "任务名称不能超过 100 个字符。" << "";
        QTest::newRow("101 characters padded to fit after trimming") << " " + QString(100, 'b') + " " << 3600.0 << ""
                                                                     << QString(100, 'b');
        // The minimum gap is inclusive: exactly 60 s ahead is accepted while 59 s is refused.
        QTest::newRow("deadline exactly a minute ahead") << "x" << 60.0 << "" << "x";
        QTest::newRow("deadline 59 seconds ahead") << "x" << 59.0 << "截止时间至少需要晚于当前时间 1 分钟。" << "";
        QTest::newRow("deadline in the past") << "x" << -5.0 << "截止时间至少需要晚于当前时间 1 分钟。" << "";
        // The title is checked before the deadline, so a blank title hides a too-soon deadline.
        QTest::newRow("bad title wins over bad deadline") << "   " << 10.0 << "任务名称不能为空。" << "";
        // An infinite deadline and one beyond the end of year 9999 both get the invalid-deadline
        // message rather than being accepted as far in the future.
        QTest::newRow("deadline at infinity") << "x" << std::numeric_limits<double>::infinity()
                                              << "截止时间无效：只能设在公元 9999 年底之前。" << "";
        QTest::newRow("deadline in year 10000") << "x" << 253402300800.0 << "截止时间无效：只能设在公元 9999 年底之前。"
                                                << "";
    }

    void createValidatesTitleAndDeadline()
    {
        QFETCH(QString, title);
        QFETCH(double, secondsAhead);
        QFETCH(QString, error);
        QFETCH(QString, storedTitle);

        Fixture f;
        f.start();
        const Date now = f.time.now();
        const CreateTaskInput input{title.toStdString(), now.adding(secondsAhead), TaskTag::life, Urgency::high};
        // An empty expected error marks a row that must succeed.
        if (!error.isEmpty()) {
            try {
                await(f.service->create(input));
                QFAIL("created");
            } catch (const TaskDomainError &failure) {
                QCOMPARE(QString::fromUtf8(failure.what()), error);
                // For a too-soon deadline the error also carries the earliest deadline that would
                // be accepted, now + 60.
                if (failure.kind() == TaskDomainError::Kind::deadlineTooSoon)
                    QCOMPARE(failure.minimum(), now.adding(60));
            }
            QVERIFY(f.all().empty());
            // A refused create never reaches the store, so the primary file is never created.
            QVERIFY(!QFile::exists(f.primary()));
            return;
        }
        const TaskRecord created = await(f.service->create(input));
        QVERIFY(!created.id.isNull());
        QCOMPARE(QString::fromStdString(created.title), storedTitle);
        QCOMPARE(created.deadline, input.deadline);
        QCOMPARE(created.tag, std::optional(TaskTag::life));
        QCOMPARE(created.urgency, Urgency::high);
        QCOMPARE(created.status, TaskStatus::active);
        // The creation time and visual start both come from the service's clock, not from the
        // input.
        QCOMPARE(created.createdAt, now);
        QCOMPARE(created.visualStartAt, now);
        QVERIFY(!created.completedAt && !created.ruinedAt && !created.recalledAt && !created.recalledFromID);
        QCOMPARE(f.all(), std::vector<TaskRecord>{created});
        const StoreEnvelope saved = f.file();
        QCOMPARE(saved.savedAt, now);
        QCOMPARE(saved.tasks, std::vector<TaskRecord>{created});
    }

    void createGivesEachTaskItsOwnID()
    {
        Fixture f;
        f.start();
        const auto a = f.create("a");
        const auto b = f.create("a");
        // Equal titles do not share an id, and both tasks are saved.
        QVERIFY(a.id != b.id);
        QCOMPARE(f.file().tasks.size(), size_t(2));
    }

    void updateRefusals_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("title");
        QTest::addColumn<double>("secondsAhead"); // 0: no deadline given
        QTest::addColumn<QString>("error");

        // Only title and deadline are varied here; an empty title cell means no title is given and
        // 0 s means no deadline.
        QTest::newRow("unknown id") << 9 << "" << 0.0 << "未找到任务 00000000-0000-4000-8000-000000000009。";
        QTest::newRow("a ruin") << 2 << "" << 0.0 << "任务状态无效：需要 active，当前为 ruined。";
        QTest::newRow("a completed task") << 3 << "" << 0.0 << "任务状态无效：需要 active，当前为 completed。";
        QTest::newRow("empty title") << 1 << " \n" << 0.0 << "任务名称不能为空。";
        QTest::newRow("long title") << 1 << QString(101, 'z') << 0.0 << "任务名称不能超过 100 个字符。";
        QTest::newRow("deadline too soon") << 1 << "" << 59.0 << "截止时间至少需要晚于当前时间 1 分钟。";
        QTest::newRow("bad title wins over bad deadline") << 1 << "  " << 30.0 << "任务名称不能为空。";
        // The lookup and status check come first: a ruin with a bad title and deadline reports its
        // status.
        QTest::newRow("lookup wins over bad title") << 2 << "  " << 30.0 << "任务状态无效：需要 active，当前为 ruined。";
    }

    void updateRefusals()
    {
        QFETCH(int, target);
        QFETCH(QString, title);
        QFETCH(double, secondsAhead);
        QFETCH(QString, error);

        Fixture f;
        f.seed({record(1, TaskStatus::active, t0 + 3600, t0 - 100), record(2, TaskStatus::ruined, t0 - 50, t0 - 200),
                record(3, TaskStatus::completed, t0 + 50, t0 - 300)});
        f.start();
        const auto before = f.all();
        const QByteArray fileBefore = quenmoss::testing::readAll(f.primary());
        // Fields left unset in TaskChanges are not changed.
        TaskChanges changes;
        if (!title.isEmpty())
            changes.title = title.toStdString();
        if (secondsAhead > 0)
            changes.deadline = f.time.now().adding(secondsAhead);
        // The expected messages name the required and current status, e.g. active required and
        // ruined found for task 2.
        QCOMPARE(awaitError(f.service->update(fixedID(target), changes)), std::optional(error.toStdString()));
        QCOMPARE(f.all(), before);
        // The file bytes are compared as well, so a refused update must not save at all.
        QCOMPARE(quenmoss::testing::readAll(f.primary()), fileBefore);
    }

    void updateAppliesOnlyWhatIsGiven_data()
    {
        QTest::addColumn<bool>("title");
        QTest::addColumn<bool>("deadline");
        QTest::addColumn<int>("tag"); // -1 unchanged, 0 set to none, 1 set to inspiration
        QTest::addColumn<bool>("urgency");

        QTest::newRow("nothing given") << false << false << -1 << false;
        QTest::newRow("title only") << true << false << -1 << false;
        QTest::newRow("deadline only") << false << true << -1 << false;
        QTest::newRow("tag removed") << false << false << 0 << false;
        QTest::newRow("tag replaced") << false << false << 1 << false;
        QTest::newRow("urgency only") << false << false << -1 << true;
        QTest::newRow("everything") << true << true << 1 << true;
    }

    void updateAppliesOnlyWhatIsGiven()
    {
        QFETCH(bool, title);
        QFETCH(bool, deadline);
        QFETCH(int, tag);
        QFETCH(bool, urgency);

        Fixture f;
        TaskRecord original = record(1, TaskStatus::active, t0 + 3600, t0 - 100);
        original.tag = TaskTag::work;
        // A visual start differing from the creation time shows that update leaves visualStartAt
        // alone.
        original.visualStartAt = Date{t0 - 90};
        f.seed({original, record(2, TaskStatus::ruined, t0 - 50, t0 - 200)});
        f.start();
        // Advancing the clock 5 s lets the check on savedAt show that the update saved at the new
        // time.
        f.time.advance(5);

        TaskChanges changes;
        TaskRecord expected = original;
        if (title) {
            changes.title = "  整理书架\n";
            expected.title = "整理书架";
        }
        if (deadline) {
            changes.deadline = f.time.now().adding(60);
            expected.deadline = *changes.deadline;
        }
        if (tag >= 0) {
            // TaskTagChange::set with nullopt removes the tag, which differs from unchanged(),
            // which leaves it as it is.
            changes.tag = TaskTagChange::set(tag == 0 ? std::nullopt : std::optional(TaskTag::inspiration));
            expected.tag = changes.tag.value;
        }
        if (urgency) {
            changes.urgency = Urgency::low;
            expected.urgency = Urgency::low;
        }
        // Counted after start, so exactly one write is expected from the update.
        const int writesBefore = f.writer->count();
        await(f.service->update(fixedID(1), changes));
        QCOMPARE(f.find(fixedID(1)), std::optional(expected));
        QCOMPARE(f.find(fixedID(2)), std::optional(record(2, TaskStatus::ruined, t0 - 50, t0 - 200)));
        // Saved also when nothing changed: the file's save time moves.
        QCOMPARE(f.writer->count(), writesBefore + 1);
        QCOMPARE(f.file().savedAt, f.time.now());
    }

    void completeRecordsTheGivenDate()
    {
        Fixture f;
        // The deadline t0 - 30 has passed but the task is still active, so it can be completed;
        // completion does not depend on the deadline.
        TaskRecord overdue = record(1, TaskStatus::active, t0 - 30, t0 - 100);
        overdue.tag = TaskTag::inspiration;
        overdue.urgency = Urgency::high;
        f.seed({overdue});
        f.start();

        // The completion date is t0 + 7 while the clock still reads t0, so the checks show that
        // the given date is used.
        const Date at{t0 + 7};
        const CompletionSnapshot snapshot = await(f.service->complete(fixedID(1), at));
        QCOMPARE(snapshot, (CompletionSnapshot{fixedID(1), at, TaskTag::inspiration, Urgency::high}));
        TaskRecord expected = overdue;
        expected.status = TaskStatus::completed;
        expected.completedAt = at;
        QCOMPARE(f.find(fixedID(1)), std::optional(expected));
        // The save time is the given date too, not the clock.
        QCOMPARE(f.file().savedAt, at);

        // Completing again is refused because the status is already completed; the message names
        // active as required.
        QCOMPARE(awaitError(f.service->complete(fixedID(1), at)),
                 std::optional<std::string>("任务状态无效：需要 active，当前为 completed。"));
        QCOMPARE(awaitError(f.service->complete(fixedID(5), at)),
                 std::optional<std::string>("未找到任务 00000000-0000-4000-8000-000000000005。"));
    }

    void cancelDeletesTheTask()
    {
        Fixture f;
        f.seed({record(1, TaskStatus::active, t0 + 3600, t0 - 100), record(2, TaskStatus::ruined, t0 - 50, t0 - 200)});
        f.start();
        // Cancel removes the record from the table and from the file; it does not keep it under
        // another status.
        await(f.service->cancel(fixedID(1)));
        QCOMPARE(idsOf(f.all()), std::vector<QUuid>{fixedID(2)});
        QCOMPARE(idsOf(f.file().tasks), std::vector<QUuid>{fixedID(2)});

        // Only an active task can be cancelled; a second cancel of the removed task reports it as
        // not found.
        QCOMPARE(awaitError(f.service->cancel(fixedID(2))),
                 std::optional<std::string>("任务状态无效：需要 active，当前为 ruined。"));
        QCOMPARE(awaitError(f.service->cancel(fixedID(1))),
                 std::optional<std::string>("未找到任务 00000000-0000-4000-8000-000000000001。"));
    }

    void reconcileExpiresOverdueUnprotectedTasks()
    {
        Fixture f;
        // Deadlines are t0 + 20, t0 + 10, t0 + 5 and t0 + 21, plus a completed task long past its
        // deadline that reconcile must never touch.
        f.seed({record(1, TaskStatus::active, t0 + 20, t0 - 100), record(2, TaskStatus::active, t0 + 10, t0 - 100),
                record(3, TaskStatus::active, t0 + 5, t0 - 100), record(4, TaskStatus::active, t0 + 21, t0 - 100),
                record(5, TaskStatus::completed, t0 - 500, t0 - 900)});
        f.start();

        // Nothing overdue: nothing written.
        QVERIFY(await(f.service->reconcileExpirations(Date{t0}, {})).empty());
        QCOMPARE(f.writer->count(), 0);

        const Date now{t0 + 20};
        // Task 3 is passed as protected, so it stays active although its deadline t0 + 5 is the
        // earliest.
        const auto expired = await(f.service->reconcileExpirations(now, {fixedID(3)}));
        // Deadline equal to now expires; the protected task stays in progress.
        QCOMPARE(expired, (std::vector<ExpirationSnapshot>{{fixedID(2), Date{t0 + 10}, now}, {fixedID(1), Date{t0 + 20}, now}}));
        for (const int n : {1, 2}) {
            const auto ruin = f.find(fixedID(n));
            QCOMPARE(ruin->status, TaskStatus::ruined);
            QCOMPARE(ruin->ruinedAt, std::optional(now));
        }
        QCOMPARE(f.find(fixedID(3))->status, TaskStatus::active);
        QCOMPARE(f.find(fixedID(4))->status, TaskStatus::active);
        QCOMPARE(f.file().savedAt, now);

        // Once no longer protected, the overdue task expires at the next reconcile.
        const auto later = await(f.service->reconcileExpirations(Date{t0 + 21}, {}));
        // At t0 + 21, task 3 (now unprotected) and task 4 (deadline equal to now) expire. As in
        // the previous call, the snapshots come in deadline order and each holds the id, the
        // deadline and the time it expired.
        QCOMPARE(later, (std::vector<ExpirationSnapshot>{{fixedID(3), Date{t0 + 5}, Date{t0 + 21}},
                                                         {fixedID(4), Date{t0 + 21}, Date{t0 + 21}}}));
    }

    void clearCompletedRemovesOnlyCompletedTasks()
    {
        Fixture f;
        f.seed({record(1, TaskStatus::active, t0 + 3600, t0 - 100), record(2, TaskStatus::ruined, t0 - 50, t0 - 200)});
        f.start();
        // With nothing completed the call writes nothing.
        await(f.service->clearCompleted());
        QCOMPARE(f.writer->count(), 0);

        await(f.service->complete(fixedID(1), Date{t0}));
        await(f.service->clearCompleted());
        // One write for the complete and one for the clear.
        QCOMPARE(f.writer->count(), 2);
        QCOMPARE(idsOf(f.all()), std::vector<QUuid>{fixedID(2)});
        QCOMPARE(idsOf(f.file().tasks), std::vector<QUuid>{fixedID(2)});
    }

    void clearAllEmptiesTheFileAndItsPreviousCopy()
    {
        Fixture f;
        f.start();
        f.create("a");
        f.create("b");
        // After two saves a previous copy exists next to the primary.
        QVERIFY(QFile::exists(f.previous()));
        f.time.advance(3);
        await(f.service->clearAll());
        QVERIFY(f.all().empty());
        QVERIFY(f.service->isStarted());
        // clearAll removes the previous copy as well, and the service stays started.
        QVERIFY(!QFile::exists(f.previous()));
        const StoreEnvelope saved = f.file();
        QVERIFY(saved.tasks.empty());
        QCOMPARE(saved.savedAt, f.time.now());
        // Still usable afterwards.
        f.create("c");
        QCOMPARE(f.all().size(), size_t(1));
    }

    void clearAllWithNoTaskStillRemovesThePreviousCopy()
    {
        Fixture f;
        f.start();
        const auto a = f.create("a");
        await(f.service->cancel(a.id));
        QVERIFY(f.all().empty());
        // The previous copy still holds the cancelled task.
        QVERIFY(quenmoss::testing::readAll(f.previous()).contains(uuidText(a.id).c_str()));
        // The primary already holds no tasks here, so its bytes and the write count show whether
        // clearAll saved it again.
        const QByteArray primaryBefore = quenmoss::testing::readAll(f.primary());
        const int writesBefore = f.writer->count();

        // With the table already empty, clearAll only removes the previous copy and does not write
        // the primary.
        await(f.service->clearAll());
        QVERIFY(!QFile::exists(f.previous()));
        QCOMPARE(quenmoss::testing::readAll(f.primary()), primaryBefore);
        QCOMPARE(f.writer->count(), writesBefore);

        // Nothing left to remove: still no failure.
        await(f.service->clearAll());
        QVERIFY(!QFile::exists(f.previous()));
    }

    void recallRefusals_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<double>("secondsAhead");
        QTest::addColumn<QString>("error");

        // The deadline is checked before the lookup: an unknown id with a too-soon deadline
        // reports the deadline.
        QTest::newRow("deadline too soon for an unknown id") << 9 << 30.0 << "截止时间至少需要晚于当前时间 1 分钟。";
        QTest::newRow("unknown id") << 9 << 60.0 << "未找到任务 00000000-0000-4000-8000-000000000009。";
        QTest::newRow("a task in progress") << 1 << 3600.0 << "任务状态无效：需要 ruined，当前为 active。";
        QTest::newRow("an already recalled ruin") << 4 << 3600.0 << "任务状态无效：需要 ruined，当前为 recalled。";
    }

    void recallRefusals()
    {
        QFETCH(int, target);
        QFETCH(double, secondsAhead);
        QFETCH(QString, error);

        Fixture f;
        f.seed({record(1, TaskStatus::active, t0 + 3600, t0 - 100), record(4, TaskStatus::recalled, t0 - 50, t0 - 200)});
        f.start();
        const auto before = f.all();
        // The given date is "now" for the rule, not the clock.
        const Date now{t0 + 500};
        // A deadline of now + 60 would be too soon against a clock at t0 if it were used, so
        // passing with the given now shows the given now is what counts.
        QCOMPARE(awaitError(f.service->recall(fixedID(target), now.adding(secondsAhead), now)),
                 std::optional(error.toStdString()));
        QCOMPARE(f.all(), before);
        QCOMPARE(f.writer->count(), 0);
    }

    void recallKeepsTheRuinAndMakesANewTask()
    {
        Fixture f;
        TaskRecord ruin = record(2, TaskStatus::ruined, t0 - 50, t0 - 200);
        ruin.tag = TaskTag::work;
        ruin.urgency = Urgency::low;
        f.seed({ruin});
        f.start();

        const Date now{t0 + 500};
        const Date deadline = now.adding(60);
        // Recall creates a new task instead of reviving the ruin; the ruin stays in the table as
        // recalled.
        const TaskRecord renewed = await(f.service->recall(fixedID(2), deadline, now));
        QVERIFY(renewed.id != ruin.id && !renewed.id.isNull());
        QCOMPARE(renewed.title, ruin.title);
        QCOMPARE(renewed.tag, ruin.tag);
        QCOMPARE(renewed.urgency, ruin.urgency);
        QCOMPARE(renewed.deadline, deadline);
        QCOMPARE(renewed.status, TaskStatus::active);
        QCOMPARE(renewed.createdAt, now);
        QCOMPARE(renewed.visualStartAt, now);
        // The new task points back at the ruin it came from.
        QCOMPARE(renewed.recalledFromID, std::optional(ruin.id));
        QVERIFY(!renewed.completedAt && !renewed.ruinedAt && !renewed.recalledAt);

        TaskRecord recalled = ruin;
        recalled.status = TaskStatus::recalled;
        recalled.recalledAt = now;
        QCOMPARE(f.find(ruin.id), std::optional(recalled));
        QCOMPARE(f.list(TaskStatus::active), std::vector<TaskRecord>{renewed});
        QVERIFY(f.list(TaskStatus::ruined).empty());
        // Marking the ruin and adding the new task take a single save.
        QCOMPARE(f.writer->count(), 1);
        QCOMPARE(f.file().savedAt, now);
    }

    void burnDeletesTheRuinAndUnlinksItsRecall()
    {
        Fixture f;
        TaskRecord recalled = record(2, TaskStatus::recalled, t0 - 50, t0 - 200);
        TaskRecord fromRecalled = record(3, TaskStatus::active, t0 + 3600, t0 - 40);
        fromRecalled.recalledFromID = recalled.id;
        TaskRecord ruin = record(4, TaskStatus::ruined, t0 - 20, t0 - 100);
        TaskRecord fromRuin = record(5, TaskStatus::completed, t0 + 3600, t0 - 10);
        fromRuin.recalledFromID = ruin.id;
        f.seed({recalled, fromRecalled, ruin, fromRuin});
        f.start();

        // Only a ruin can be burned; a recalled record is refused.
        QCOMPARE(awaitError(f.service->burn(recalled.id)),
                 std::optional<std::string>("任务状态无效：需要 ruined，当前为 recalled。"));
        QCOMPARE(awaitError(f.service->burn(fixedID(9))),
                 std::optional<std::string>("未找到任务 00000000-0000-4000-8000-000000000009。"));
        QCOMPARE(f.writer->count(), 0);

        // Burning deletes the ruin and clears recalledFromID on the task made from it, which here
        // is already completed.
        await(f.service->burn(ruin.id));
        QVERIFY(!f.find(ruin.id));
        TaskRecord unlinked = fromRuin;
        unlinked.recalledFromID.reset();
        QCOMPARE(f.find(fromRuin.id), std::optional(unlinked));
        // A link to a different record, the recalled task 2, is left as it is.
        QCOMPARE(f.find(fromRecalled.id), std::optional(fromRecalled));
        QCOMPARE(f.file().tasks.size(), size_t(3));
    }

    void listsAreInTheirDocumentedOrder()
    {
        Fixture f;
        std::vector<TaskRecord> seeded{
            record(1, TaskStatus::active, t0 + 300, t0 - 10), record(2, TaskStatus::active, t0 + 100, t0 - 10),
            record(3, TaskStatus::active, t0 + 300, t0 - 20), record(4, TaskStatus::ruined, t0 - 300, t0 - 900),
            record(5, TaskStatus::ruined, t0 - 100, t0 - 900), record(6, TaskStatus::ruined, t0 - 100, t0 - 800),
            record(7, TaskStatus::completed, t0 + 1, t0 - 900), record(8, TaskStatus::completed, t0 + 2, t0 - 500),
            record(9, TaskStatus::completed, t0 + 3, t0 - 700), record(10, TaskStatus::recalled, t0 - 700, t0 - 950),
        };
        // 7 and 9 completed at the same instant: the later creation comes first.
        seeded[6].completedAt = Date{t0 - 5};
        seeded[7].completedAt = Date{t0 - 1};
        seeded[8].completedAt = Date{t0 - 5};
        f.seed(seeded);
        f.start();

        const auto ids = [](std::initializer_list<int> numbers) {
            std::vector<QUuid> result;
            for (const int n : numbers)
                result.push_back(fixedID(n));
            return result;
        };
        // Active tasks come by deadline ascending. Tasks 1 and 3 share t0 + 300, and 3, created
        // earlier, comes first.
        QCOMPARE(idsOf(f.list(TaskStatus::active)), ids({2, 3, 1}));
        // Ruins come by ruin time descending, which record() sets to the deadline. Tasks 5 and 6
        // tie at t0 - 100, and 6, created later, comes first.
        QCOMPARE(idsOf(f.list(TaskStatus::ruined)), ids({6, 5, 4}));
        // Completed tasks come by completion time descending, so task 8, completed at t0 - 1,
        // leads.
        QCOMPARE(idsOf(f.list(TaskStatus::completed)), ids({8, 9, 7}));
        QCOMPARE(idsOf(f.list(TaskStatus::recalled)), ids({10}));
        // The unfiltered list joins the status lists in the order active, ruined, completed,
        // recalled.
        QCOMPARE(idsOf(f.all()), ids({2, 3, 1, 6, 5, 4, 8, 9, 7, 10}));
    }

    void failedSaveLeavesMemoryUnchanged_data() { addOperationRows(); }

    void failedSaveLeavesMemoryUnchanged()
    {
        QFETCH(int, operation);
        Fixture f;
        // Task 1 is already overdue and task 3 completed, so reconcile and clear completed each
        // have something to change and really attempt a save.
        f.seed({record(1, TaskStatus::active, t0 - 10, t0 - 100), record(2, TaskStatus::ruined, t0 - 50, t0 - 200),
                record(3, TaskStatus::completed, t0 + 50, t0 - 300)});
        f.start();
        // Clearing all data writes through the store's own path; the others save.
        const QUuid id = Operation(operation) == Operation::recall || Operation(operation) == Operation::burn ? fixedID(2) : fixedID(1);
        const auto before = f.all();
        // From here every write throws with the disk-full message before touching the file.
        f.writer->fail = true;
        QCOMPARE(awaitError(run(*f.service, Operation(operation), id, f.time.now())),
                 std::optional<std::string>("磁盘已满。"));
        QCOMPARE(f.all(), before);
        // The lock is released on failure, so no mutation stays marked in flight.
        QVERIFY(!f.service->isMutationInFlight());

        // The lock was released: the same operation now goes through.
        f.writer->fail = false;
        await(run(*f.service, Operation(operation), id, f.time.now()));
        // The retry succeeds and changes the table, showing that the failed attempt left nothing
        // behind to block it.
        QVERIFY(f.all() != before);
    }

    // This copy loaded the file while another owned the folder; the other saved, then
    // let the folder go. The first change after taking it keeps what the other saved and
    // is made on top of it, and the table shows both.
    void aLateClaimBuildsOnWhatAnotherCopySaved_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QList<int>>("kept");
        QTest::addColumn<int>("added");
        // Tasks 4 and 5 come from the other copy's save; the kept column lists which seeded
        // numbers must still be in the file.
        const QList<int> all{1, 2, 3, 4, 5};
        QTest::newRow("create") << int(Operation::create) << all << 1;
        QTest::newRow("update") << int(Operation::update) << all << 0;
        QTest::newRow("complete") << int(Operation::complete) << all << 0;
        // Cancel removes only task 1; the tasks the other copy added survive.
        QTest::newRow("cancel") << int(Operation::cancel) << QList<int>{2, 3, 4, 5} << 0;
        QTest::newRow("reconcile expirations") << int(Operation::reconcile) << all << 0;
        // Clear completed removes task 3 from the seed and task 5 from the other copy, which shows
        // the clear works on the reread file.
        QTest::newRow("clear completed") << int(Operation::clearCompleted) << QList<int>{1, 2, 4} << 0;
        QTest::newRow("clear all") << int(Operation::clearAll) << QList<int>{} << 0;
        QTest::newRow("recall") << int(Operation::recall) << all << 1;
        // Burn removes the ruin, task 2.
        QTest::newRow("burn") << int(Operation::burn) << QList<int>{1, 3, 4, 5} << 0;
    }
    void aLateClaimBuildsOnWhatAnotherCopySaved()
    {
        QFETCH(int, operation);
        QFETCH(QList<int>, kept);
        QFETCH(int, added);
        Fixture f;
        f.seed({record(1, TaskStatus::active, t0 + 3600, t0 - 100), record(2, TaskStatus::ruined, t0 - 50, t0 - 200),
                record(3, TaskStatus::completed, t0 + 50, t0 - 300)});
        // While refused, the service still starts and loads but does not hold the folder.
        f.claim.refusing = true;
        f.start();
        saveAsAnotherCopy(f.dir.path(), [](std::vector<TaskRecord> &records) {
            records.push_back(record(4, TaskStatus::active, t0 + 7200, t0 - 10));
            records.push_back(record(5, TaskStatus::completed, t0 + 60, t0 - 20));
        });
        f.claim.refusing = false;
        // Retaking the claim means the next mutation must first reread the file the other copy
        // saved.
        f.claim.takeAgain();
        // Set up after the retake, so it counts only the reread caused by the operation.
        QSignalSpy reread(f.service.get(), &TaskService::recordsReread);

        const QUuid id = Operation(operation) == Operation::recall || Operation(operation) == Operation::burn ? fixedID(2) : fixedID(1);
        // run's reconcile expires every active task, but the tasks stay in the file, which is why
        // its row keeps all five.
        await(run(*f.service, Operation(operation), id, f.time.now()));

        const std::vector<TaskRecord> stored = f.file().tasks;
        // Counts stored records that are not among the numbered tasks; only create and recall add
        // one.
        int others = 0;
        for (int n = 1; n <= 5; ++n) {
            const bool there = std::any_of(stored.begin(), stored.end(), [n](const TaskRecord &r) { return r.id == fixedID(n); });
            QVERIFY2(there == kept.contains(n), qPrintable(QStringLiteral("task %1").arg(n)));
        }
        for (const TaskRecord &r : stored)
            others += std::none_of(kept.begin(), kept.end(), [&r](int n) { return r.id == fixedID(n); }) ? 1 : 0;
        QCOMPARE(others, added);
        QCOMPARE(sortedByID(f.all()), sortedByID(stored));
        // Exactly one reread is reported, so the table the service shows was refreshed from the
        // file.
        QCOMPARE(reread.count(), 1);
    }

    // Taken late over a file nobody changed: nothing to read again, one write.
    void aLateClaimOverAnUnchangedFileWritesOnce()
    {
        Fixture f;
        f.seed({record(1, TaskStatus::active, t0 + 3600, t0 - 100)});
        // The claim is refused only during start, and nobody writes the file before it is retaken.
        f.claim.refusing = true;
        f.start();
        f.claim.refusing = false;
        f.claim.takeAgain();
        QSignalSpy reread(f.service.get(), &TaskService::recordsReread);
        const TaskRecord created = f.create("new");
        // The create's save is the only write, and with the file unchanged no reread is reported.
        QCOMPARE(f.writer->count(), 1);
        QCOMPARE(reread.count(), 0);
        QCOMPARE(f.file().tasks.size(), std::size_t(2));
        QVERIFY(f.find(created.id));
    }

    // What the other copy did may leave the change nothing to act on: it is refused as it
    // would be after a launch, and the table shows the file.
    void aChangeThatNoLongerAppliesIsRefusedOnTheFile_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("error");
        QTest::newRow("complete a task completed there")
            << int(Operation::complete)
            << QString::fromUtf8(TaskDomainError::invalidStatus(TaskStatus::active, TaskStatus::completed).what());
        QTest::newRow("recall a ruin burned there")
            << int(Operation::recall) << QString::fromUtf8(TaskDomainError::taskNotFound(fixedID(2)).what());
    }
    void aChangeThatNoLongerAppliesIsRefusedOnTheFile()
    {
        QFETCH(int, operation);
        QFETCH(QString, error);
        Fixture f;
        f.seed({record(1, TaskStatus::active, t0 + 3600, t0 - 100), record(2, TaskStatus::ruined, t0 - 50, t0 - 200)});
        f.claim.refusing = true;
        f.start();
        // The other copy leaves only task 1, completed, so task 2 has been removed and task 1 is
        // no longer active.
        saveAsAnotherCopy(f.dir.path(), [](std::vector<TaskRecord> &records) {
            records = {record(1, TaskStatus::completed, t0 + 3600, t0 - 100)};
        });
        // Kept to show that the refused change saves nothing over the other copy's file.
        const QByteArray onDisk = testing::readAll(f.primary());
        f.claim.refusing = false;
        f.claim.takeAgain();

        // Recall targets the ruin the other copy removed; complete targets the task it completed.
        const QUuid id = Operation(operation) == Operation::recall ? fixedID(2) : fixedID(1);
        QCOMPARE(awaitError(run(*f.service, Operation(operation), id, f.time.now())), std::optional(error.toStdString()));
        QCOMPARE(testing::readAll(f.primary()), onDisk);
        // Even though the change was refused, the table now matches the file rather than what was
        // loaded at start.
        QCOMPARE(f.all(), f.file().tasks);
    }

    void concurrentMutationsRunOneAfterAnother()
    {
        Fixture f;
        f.start();
        // Neither create is awaited yet; both are started back to back.
        auto first = f.service->create({"first", f.time.now().adding(600), std::nullopt, Urgency::low});
        auto second = f.service->create({"second", f.time.now().adding(300), std::nullopt, Urgency::low});
        // The first waits for the store, the second for the lock; readers see the old table.
        QVERIFY(f.service->isMutationInFlight());
        QVERIFY(f.all().empty());

        const TaskRecord a = await(std::move(first));
        const TaskRecord b = await(std::move(second));
        QVERIFY(!f.service->isMutationInFlight());
        // The second task has the nearer deadline, t0 + 300 against t0 + 600, so it lists first.
        QCOMPARE(idsOf(f.list(TaskStatus::active)), (std::vector<QUuid>{b.id, a.id}));

        // The second save was built on the table the first adopted.
        std::lock_guard lock(f.writer->mutex);
        // Read under the writer's mutex, as count() does.
        QCOMPARE(f.writer->written.size(), size_t(2));
        const auto firstSave = StoreEnvelope::fromJson(json::parse(f.writer->written[0].toStdString()));
        const auto secondSave = StoreEnvelope::fromJson(json::parse(f.writer->written[1].toStdString()));
        QCOMPARE(idsOf(firstSave.tasks), std::vector<QUuid>{a.id});
        QCOMPARE(secondSave.tasks.size(), size_t(2));
    }

    void mutationsKeepTheirOrderOfArrival()
    {
        Fixture f;
        f.seed({record(1, TaskStatus::active, t0 + 3600, t0 - 100)});
        f.start();
        // Completing waits for the update ahead of it and so sees the new title; the
        // cancel behind it then finds a completed task.
        auto update = f.service->update(fixedID(1), {std::string("renamed"), std::nullopt, TaskTagChange::unchanged(), std::nullopt});
        auto complete = f.service->complete(fixedID(1), Date{t0 + 1});
        auto cancel = f.service->cancel(fixedID(1));
        await(std::move(update));
        await(std::move(complete));
        // The cancel runs after the complete and so finds a completed task.
        QCOMPARE(awaitError(std::move(cancel)), std::optional<std::string>("任务状态无效：需要 active，当前为 completed。"));
        const auto done = f.find(fixedID(1));
        QCOMPARE(done->title, std::string("renamed"));
        QCOMPARE(done->status, TaskStatus::completed);
    }
};

// The tests need an event loop for the coroutines and signal spies but no GUI.
QTEST_GUILESS_MAIN(TestTaskService)
#include "tst_taskservice.moc"
