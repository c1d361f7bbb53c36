/*
 * Tests a time engine that expires tasks held by a task service once their deadline has passed and
 * keeps one timer armed for the earliest remaining deadline, all driven by a virtual clock. Each
 * test builds a Fixture holding a task store in a temporary folder, a service, and an engine whose
 * expiration batches and error texts are collected into vectors. Tests create tasks some seconds
 * ahead of t0 and move the clock with setNow (wall clock only) or advance (elapsed time, which
 * fires due timers). They then call reconcile with a moment and a flag that chooses whether
 * expirations are reported, and check task status, the collected reports and the seconds left on
 * the armed timer.
 */
#include "base/atomicwriter.h"
#include "base/virtualtime.h"
#include "support/coroutinetest.h"
#include "tasks/taskservice.h"
#include "tasks/timeengine.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>

using namespace quenmoss;
using quenmoss::testing::await;

namespace {

// Fixed starting wall-clock time in seconds, so expected dates can be written as t0 plus an
// offset.
constexpr double t0 = 1'750'000'000;

// Rethrows the stored exception to read its message, so errors can be compared as plain strings;
// anything not derived from std::exception becomes "?".
std::string describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "?";
    }
}

// A started task service over a temporary folder, the engine on virtual time, and what
// the engine reported.
class Fixture {
public:
    // Passing false leaves the service unstarted, so a reconcile can be run against a service that
    // is not ready.
    explicit Fixture(bool startService = true)
    {
        // The lambda holds its own copy of the shared flag, so setting failWrites makes every
        // later store write throw FileWriteError instead of writing the file.
        TaskStoreIO io{[fail = failWrites](const QByteArray &bytes, const QString &path) {
            if (*fail)
                throw FileWriteError("磁盘已满。");
            writeDataAtomically(bytes, path);
        }};
        auto store = std::make_unique<TaskStore>(dir.path(), std::move(io));
        service = std::make_unique<TaskService>(std::move(store), time);
        engine = std::make_unique<TimeEngine>(*service, time, time);
        // Both callbacks are bound to receiver; a later test shows that callbacks bound to a
        // receiver that has been destroyed are not invoked.
        engine->setOnExpiration(&receiver, [this](const std::vector<ExpirationSnapshot> &expired) {
            notifications.push_back(expired);
        });
        engine->setOnError(&receiver, [this](std::exception_ptr error) { errors.push_back(describe(error)); });
        if (startService)
            await(service->start());
    }

    // Creates a medium-urgency task due secondsAhead after the current virtual time and returns
    // its id.
    QUuid create(double secondsAhead)
    {
        return await(service->create({"t", time.now().adding(secondsAhead), std::nullopt, Urgency::medium})).id;
    }

    // Lists every task (no filter) and looks for the id; an unknown id ends the whole test run
    // through qFatal rather than failing just this test.
    TaskStatus status(const QUuid &id)
    {
        for (const auto &r : await(service->tasks(std::nullopt)))
            if (r.id == id)
                return r.status;
        qFatal("no such task");
    }

    // Seconds until the engine's timer fires; negative when none is armed.
    double timerIn() const { return time.secondsUntilNext(); }

    // Declared before the service and engine, which rely on it and on time; members are destroyed
    // in reverse order, so the engine goes before the receiver, the service and the clock.
    QTemporaryDir dir;
    VirtualTime time{Date{t0}};
    // Shared so that the store's write function and the tests see the same flag.
    std::shared_ptr<std::atomic<bool>> failWrites = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<TaskService> service;
    QObject receiver;
    std::unique_ptr<TimeEngine> engine;
    // One entry per report, each holding the snapshots of one batch of expired tasks.
    std::vector<std::vector<ExpirationSnapshot>> notifications;
    std::vector<std::string> errors;
};

} // namespace

class TestTimeEngine : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dataHome;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dataHome.isValid());
        // Points XDG_DATA_HOME at a temporary folder, so anything resolved under the user data
        // directory during the tests lands there.
        qputenv("XDG_DATA_HOME", m_dataHome.path().toUtf8());
    }

    // Deadlines are seconds ahead of now; protectedIndexes pick tasks by position. In "earliest is
    // protected", the task due at 120 is skipped, so the timer goes to 300.
    void armsForTheEarliestUnprotectedDeadline_data()
    {
        QTest::addColumn<QList<double>>("deadlines");
        QTest::addColumn<QList<int>>("protectedIndexes");
        QTest::addColumn<double>("expectedTimer"); // negative: none

        QTest::newRow("no task in progress") << QList<double>{} << QList<int>{} << -1.0;
        QTest::newRow("earliest of several") << QList<double>{300, 120, 900} << QList<int>{} << 120.0;
        QTest::newRow("every task protected") << QList<double>{300, 120} << QList<int>{0, 1} << -1.0;
        QTest::newRow("earliest is protected") << QList<double>{300, 120, 900} << QList<int>{1} << 300.0;
    }

    void armsForTheEarliestUnprotectedDeadline()
    {
        QFETCH(QList<double>, deadlines);
        QFETCH(QList<int>, protectedIndexes);
        QFETCH(double, expectedTimer);

        Fixture f;
        std::vector<QUuid> ids;
        for (const double ahead : deadlines)
            ids.push_back(f.create(ahead));
        QSet<QUuid> protectedIDs;
        for (const int index : protectedIndexes)
            protectedIDs.insert(ids[index]);
        f.engine->setProtectedTaskIDs(protectedIDs);

        // Reconciling at the creation moment with reporting off expires nothing and only arms the
        // timer.
        await(f.engine->reconcile(f.time.now(), false));
        QCOMPARE(f.engine->isTimerArmed(), expectedTimer >= 0);
        QCOMPARE(f.timerIn(), expectedTimer);
        QVERIFY(f.errors.empty());
    }

    // The timer arms for 120 s; after 119.5 s nothing has fired. The next 0.5 s fires it, ruining
    // the first task with deadline and ruin time both t0+120, and the engine then re-arms for
    // 300−120 = 180 s.
    void timerFiresAtEachDeadlineAndNotifies()
    {
        Fixture f;
        const QUuid first = f.create(120);
        const QUuid second = f.create(300);
        await(f.engine->reconcile(f.time.now(), false));
        QCOMPARE(f.timerIn(), 120.0);

        // Not a moment early.
        f.time.advance(119.5);
        QCOMPARE(f.status(first), TaskStatus::active);
        QVERIFY(f.notifications.empty());

        f.time.advance(0.5);
        QTRY_COMPARE(f.notifications.size(), size_t(1));
        QCOMPARE(f.notifications[0], (std::vector<ExpirationSnapshot>{{first, Date{t0 + 120}, Date{t0 + 120}}}));
        QCOMPARE(f.status(first), TaskStatus::ruined);
        QCOMPARE(f.status(second), TaskStatus::active);
        QTRY_COMPARE(f.timerIn(), 180.0);

        f.time.advance(180);
        QTRY_COMPARE(f.notifications.size(), size_t(2));
        QCOMPARE(f.notifications[1], (std::vector<ExpirationSnapshot>{{second, Date{t0 + 300}, Date{t0 + 300}}}));
        QVERIFY(!f.engine->isTimerArmed());
        QVERIFY(f.errors.empty());
    }

    // A deadline equal to the reconcile moment counts as expired; the timer then covers only the
    // later task, 200−60 = 140 s away.
    void taskDueAtNowExpiresAndDoesNotCountForTheTimer()
    {
        Fixture f;
        const QUuid due = f.create(60);
        const QUuid later = f.create(200);
        f.time.setNow(Date{t0 + 60});
        await(f.engine->reconcile(f.time.now(), true));
        QCOMPARE(f.notifications, (std::vector<std::vector<ExpirationSnapshot>>{{{due, Date{t0 + 60}, Date{t0 + 60}}}}));
        QCOMPARE(f.status(later), TaskStatus::active);
        QCOMPARE(f.timerIn(), 140.0);
    }

    // With reporting off, overdue tasks are ruined but no callback runs; the second reconcile asks
    // for reports, finds nothing newly expired and, with no active tasks left, arms no timer.
    void silentReconcileExpiresWithoutTelling()
    {
        Fixture f;
        const QUuid a = f.create(60);
        const QUuid b = f.create(90);
        f.time.setNow(Date{t0 + 100});
        await(f.engine->reconcile(f.time.now(), false));
        QCOMPARE(f.status(a), TaskStatus::ruined);
        QCOMPARE(f.status(b), TaskStatus::ruined);
        QVERIFY(f.notifications.empty());

        // Telling is asked for, but nothing expired.
        await(f.engine->reconcile(f.time.now(), true));
        QVERIFY(f.notifications.empty());
        QVERIFY(!f.engine->isTimerArmed());
    }

    // The reconcile fails because the service was never started; the failure arrives through the
    // error callback, not as a thrown exception.
    void reconcileBeforeTheServiceStartedReportsTheError()
    {
        Fixture f(false);
        await(f.engine->reconcile(f.time.now(), true));
        QCOMPARE(f.errors, std::vector<std::string>{"任务服务尚未完成启动。"});
        QVERIFY(!f.engine->isTimerArmed());
        QVERIFY(f.notifications.empty());
    }

    // The failing save at t0+70 leaves the task active and the timer disarmed, even though the
    // task due at 600 remains. The next good reconcile records the reconcile moment, t0+70, as the
    // ruin time and re-arms for 600−70 = 530 s.
    void failedSaveDisarmsUntilTheNextReconcile()
    {
        Fixture f;
        const QUuid soon = f.create(60);
        f.create(600);
        await(f.engine->reconcile(f.time.now(), false));
        QVERIFY(f.engine->isTimerArmed());

        f.time.setNow(Date{t0 + 70});
        *f.failWrites = true;
        await(f.engine->reconcile(f.time.now(), true));
        QCOMPARE(f.errors, std::vector<std::string>{"磁盘已满。"});
        QVERIFY(!f.engine->isTimerArmed());
        QCOMPARE(f.status(soon), TaskStatus::active);
        QVERIFY(f.notifications.empty());

        // The next reconcile that succeeds expires it and reports it.
        *f.failWrites = false;
        await(f.engine->reconcile(f.time.now(), true));
        QCOMPARE(f.notifications, (std::vector<std::vector<ExpirationSnapshot>>{{{soon, Date{t0 + 60}, Date{t0 + 70}}}}));
        QCOMPARE(f.timerIn(), 530.0);
        QCOMPARE(f.errors.size(), size_t(1));
    }

    // Changing protection does not move an armed timer. When it fires at 120, the protected task
    // is skipped and the timer moves to the other task, 180 s away. Once protection is cleared,
    // the next reconcile ruins the task with its deadline as the ruin time.
    void protectionTakesEffectAtTheNextReconcile()
    {
        Fixture f;
        const QUuid hovered = f.create(120);
        const QUuid other = f.create(300);
        await(f.engine->reconcile(f.time.now(), false));

        f.engine->setProtectedTaskIDs({hovered});
        QCOMPARE(f.timerIn(), 120.0);

        // The timer armed before the change fires, finds the task protected and moves on.
        f.time.advance(120);
        QTRY_COMPARE(f.timerIn(), 180.0);
        QCOMPARE(f.status(hovered), TaskStatus::active);
        QVERIFY(f.notifications.empty());

        // Protection over after the deadline: the next reconcile expires it with notice.
        f.engine->setProtectedTaskIDs({});
        await(f.engine->reconcile(f.time.now(), true));
        QCOMPARE(f.notifications,
                 (std::vector<std::vector<ExpirationSnapshot>>{{{hovered, Date{t0 + 120}, Date{t0 + 120}}}}));
        QCOMPARE(f.status(other), TaskStatus::active);
        QCOMPARE(f.timerIn(), 180.0);
    }

    // After the wall clock is set back 30 s and 120 s elapse, the clock reads t0+90, so the fired
    // timer re-arms for the 30 s left to the wall-clock deadline of t0+120.
    void clockSetBackDelaysExpiryToTheWallClockDeadline()
    {
        Fixture f;
        const QUuid task = f.create(120);
        await(f.engine->reconcile(f.time.now(), false));

        // The wall clock goes back 30 s; the timer runs on elapsed time.
        f.time.setNow(Date{t0 - 30});
        f.time.advance(120);
        QTRY_COMPARE(f.timerIn(), 30.0);
        QCOMPARE(f.status(task), TaskStatus::active);

        f.time.advance(30);
        QTRY_COMPARE(f.notifications.size(), size_t(1));
        QCOMPARE(f.notifications[0][0].ruinedAt, Date{t0 + 120});
    }

    // Expiry is judged at the moment passed in (t0+50), but the timer delay is measured from the
    // clock (t0+70), which is already past the deadline, so the delay is zero. Running the due
    // timer ruins the task at t0+70.
    void deadlinePassedBeforeArmingFiresAtOnce()
    {
        Fixture f;
        const QUuid task = f.create(60);
        // The reconcile's own moment lies before the deadline, the clock already after it.
        f.time.setNow(Date{t0 + 70});
        await(f.engine->reconcile(Date{t0 + 50}, false));
        QCOMPARE(f.status(task), TaskStatus::active);
        QCOMPARE(f.timerIn(), 0.0);

        f.time.runDue();
        QTRY_COMPARE(f.notifications.size(), size_t(1));
        QCOMPARE(f.notifications[0], (std::vector<ExpirationSnapshot>{{task, Date{t0 + 60}, Date{t0 + 70}}}));
    }

    // Two reconciles are started before either finishes. The single pending timer shows that the
    // second did not add one beside the first; it is set for 120−61 = 59 s.
    void overlappingReconcilesLeaveOneTimer()
    {
        Fixture f;
        const QUuid overdue = f.create(60);
        f.create(120);
        f.create(300);
        f.time.setNow(Date{t0 + 61});
        // The first waits for the store while saving the ruin, the second for the lock.
        auto first = f.engine->reconcile(f.time.now(), false);
        auto second = f.engine->reconcile(f.time.now(), false);
        QVERIFY(f.service->isMutationInFlight());
        await(std::move(first));
        await(std::move(second));
        QCOMPARE(f.status(overdue), TaskStatus::ruined);
        QCOMPARE(f.time.pendingCount(), size_t(1));
        QCOMPARE(f.timerIn(), 59.0);
    }

    // shortLived is destroyed at the end of the block, after replacing the fixture's callbacks, so
    // neither the expiration at t0+61 nor the failed write at t0+121 may reach any callback.
    void callbacksOfAGoneReceiverAreNotCalled()
    {
        Fixture f;
        bool told = false;
        {
            QObject shortLived;
            f.engine->setOnExpiration(&shortLived, [&told](const std::vector<ExpirationSnapshot> &) { told = true; });
            f.engine->setOnError(&shortLived, [&told](std::exception_ptr) { told = true; });
        }
        const QUuid first = f.create(60);
        f.create(120);
        f.time.setNow(Date{t0 + 61});
        await(f.engine->reconcile(f.time.now(), true));
        QCOMPARE(f.status(first), TaskStatus::ruined);

        f.time.setNow(Date{t0 + 121});
        *f.failWrites = true;
        await(f.engine->reconcile(f.time.now(), true));
        QVERIFY(!told);
    }

    // Destroying the engine cancels its pending timer, so advancing past the deadline leaves the
    // task active.
    void engineGoneBeforeItsTimerFires()
    {
        Fixture f;
        const QUuid task = f.create(120);
        await(f.engine->reconcile(f.time.now(), false));
        f.engine.reset();
        QCOMPARE(f.time.pendingCount(), size_t(0));
        f.time.advance(200);
        QCOMPARE(f.status(task), TaskStatus::active);
    }

    // Destroying the engine while a reconcile is pending still lets the service finish ruining the
    // task, but no report is sent and no timer is left behind.
    void engineGoneDuringAReconcile()
    {
        Fixture f;
        const QUuid task = f.create(60);
        f.time.setNow(Date{t0 + 61});
        auto pending = f.engine->reconcile(f.time.now(), true);
        f.engine.reset();
        await(std::move(pending));
        // The service finished its part; nobody was told and nothing was armed.
        QCOMPARE(f.status(task), TaskStatus::ruined);
        QVERIFY(f.notifications.empty());
        QCOMPARE(f.time.pendingCount(), size_t(0));
    }
};

// No widgets are needed, so a GUI-less test main is used; the moc include is required because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestTimeEngine)
#include "tst_timeengine.moc"
