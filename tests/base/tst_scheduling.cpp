/*
 * Checks the scheduling primitives. VirtualTime runs scheduled work only when advance moves its
 * clock past the due time, and the callbacks see each item's own due time through now and uptime.
 * QtScheduler is checked against SystemClock and against the QTimer children of the application
 * object. SerialExecutor and AsyncMutex are driven through coroutine tasks that testing::await and
 * testing::awaitError wait on.
 */
#include "base/asyncmutex.h"
#include "base/clock.h"
#include "base/serialexecutor.h"
#include "base/virtualtime.h"
#include "support/coroutinetest.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QTest>

#include <climits>
#include <stdexcept>
#include <thread>

using namespace quenmoss;

namespace {

// Takes the lock, records id, then sleeps 5 ms on the real scheduler while still holding it. It
// then throws or records -id, so a missing -id marks a holder that threw.
QCoro::Task<void> holdLock(AsyncMutex &mutex, std::vector<int> &order, int id, bool fail)
{
    auto guard = co_await mutex.lock();
    order.push_back(id);
    co_await sleepFor(QtScheduler::shared(), 0.005);
    if (fail)
        throw std::runtime_error("boom");
    order.push_back(-id);
}

} // namespace

class TestScheduling : public QObject {
    Q_OBJECT
private slots:
    void virtualTimeRunsDueWorkInOrder()
    {
        VirtualTime time(Date{100});
        std::vector<std::pair<int, double>> ran;
        // Starting at 100, a is due at 102, b and c at 101, and the cancelled item at 100.5.
        auto a = time.after(2.0, [&] { ran.push_back({1, time.now().secondsSince1970}); });
        auto b = time.after(1.0, [&] { ran.push_back({2, time.now().secondsSince1970}); });
        auto c = time.after(1.0, [&] { ran.push_back({3, time.now().secondsSince1970}); });
        auto cancelled = time.after(0.5, [&] { ran.push_back({4, 0}); });
        cancelled.cancel();
        time.advance(1.5);
        QCOMPARE(ran.size(), size_t(2));
        // b and c share a due time and run in the order they were scheduled. Each sees now() at
        // 101, its due time, not the 101.5 target of the advance.
        QCOMPARE(ran[0], (std::pair<int, double>{2, 101.0}));
        QCOMPARE(ran[1], (std::pair<int, double>{3, 101.0}));
        QCOMPARE(time.now(), Date{101.5});
        QVERIFY(a.isPending());
        time.advance(10);
        // a sees 102 although this advance runs the clock on to 111.5.
        QCOMPARE(ran.back(), (std::pair<int, double>{1, 102.0}));
        QVERIFY(!a.isPending());
    }

    void droppedHandleCancels()
    {
        VirtualTime time;
        int count = 0;
        {
            auto handle = time.every(1.0, [&] { ++count; });
            time.advance(3.5);
        }
        time.advance(10);
        // Ticks at 1, 2 and 3 fall inside the first advance. Leaving the scope drops the handle,
        // which cancels the repeat, so the next ten seconds add none.
        QCOMPARE(count, 3);
        QCOMPARE(time.pendingCount(), size_t(0));
    }

    void workScheduledFromWorkRunsInTheSameAdvance()
    {
        VirtualTime time;
        std::vector<double> at;
        // Declared outside the callback, so the inner handle outlives it; a handle local to the
        // lambda would be dropped, and so cancelled, at its end.
        ScheduledWork second;
        auto first = time.after(1, [&] {
            at.push_back(time.uptime());
            second = time.after(1, [&] { at.push_back(time.uptime()); });
        });
        time.advance(5);
        // The values show a default VirtualTime starting at uptime 1000. The inner item, due at
        // 1002, still runs within the same 5-second advance.
        QCOMPARE(at, (std::vector<double>{1001, 1002}));
    }

    void timerMillisecondsRoundsUpAndClamps_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("ms");
        QTest::newRow("zero") << 0.0 << 0;
        QTest::newRow("negative") << -5.0 << 0;
        QTest::newRow("sub-millisecond") << 0.0001 << 1;
        // 1.0001 s is 1000.1 ms, which rounds up to 1001.
        QTest::newRow("just above") << 1.0001 << 1001;
        QTest::newRow("exact") << 2.5 << 2500;
        // 30 days is 2,592,000,000 ms, above INT_MAX (2,147,483,647), so it clamps.
        QTest::newRow("thirty days") << 30.0 * 86400 << INT_MAX;
    }
    void timerMillisecondsRoundsUpAndClamps()
    {
        QFETCH(double, seconds);
        QFETCH(int, ms);
        QCOMPARE(timerMilliseconds(seconds), ms);
    }

    void qtSchedulerNeverFiresEarly()
    {
        QtScheduler scheduler;
        const double start = SystemClock::shared().uptime();
        double firedAt = -1;
        // 0.0305 s is 30.5 ms; a timer rounded down to 30 ms could fire before the deadline this
        // checks.
        auto handle = scheduler.after(0.0305, [&] { firedAt = SystemClock::shared().uptime(); });
        QTRY_VERIFY(firedAt > 0);
        QVERIFY2(firedAt - start >= 0.0305, qPrintable(QString::number(firedAt - start)));
        bool cancelledRan = false;
        {
            auto dropped = scheduler.after(0.001, [&] { cancelledRan = true; });
        }
        // Waits well past the 1 ms deadline, so the dropped handle must already have cancelled the
        // work.
        QTest::qWait(30);
        QVERIFY(!cancelledRan);
    }

    void qtSchedulerRepeatsUntilCancelledAndFreesItsTimers()
    {
        QtScheduler scheduler;
        const auto timers = [] { return QCoreApplication::instance()->findChildren<QTimer *>(Qt::FindDirectChildrenOnly).size(); };
        const auto before = timers();
        int ticks = 0;
        auto repeating = scheduler.every(0.005, [&] { ++ticks; });
        auto oneShot = scheduler.after(3600, [] {});
        // Each pending schedule holds one QTimer parented directly to the application object.
        QCOMPARE(timers(), before + 2);
        QTRY_VERIFY(ticks >= 2);

        repeating.cancel();
        oneShot.cancel();
        const int ticksAtCancel = ticks;
        QTest::qWait(30);
        QCOMPARE(ticks, ticksAtCancel);
        // Cancelled timers count as gone only after the posted DeferredDelete events are
        // delivered.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(timers(), before);
    }

    void serialExecutorKeepsOrderAndRethrows()
    {
        SerialExecutor executor;
        std::vector<int> order;
        std::mutex lock;
        auto slow = executor.run([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::lock_guard g(lock);
            order.push_back(1);
            return 1;
        });
        auto fast = executor.run([&] {
            std::lock_guard g(lock);
            order.push_back(2);
            return 2;
        });
        // fast is awaited first, yet order still shows slow ran before it, because the executor
        // runs jobs one at a time in submission order.
        QCOMPARE(testing::await(std::move(fast)), 2);
        QCOMPARE(testing::await(std::move(slow)), 1);
        QCOMPARE(order, (std::vector<int>{1, 2}));
        auto failing = executor.run([]() -> int { throw std::runtime_error("disk full"); });
        // The exception's message reaches the awaiting side as the error text.
        QCOMPARE(testing::awaitError(std::move(failing)), std::optional<std::string>("disk full"));
        // Awaiting leaves the test on the application's main thread.
        QVERIFY(QThread::currentThread() == QCoreApplication::instance()->thread());
    }

    void asyncMutexIsFifoAndReleasesOnException()
    {
        AsyncMutex mutex;
        std::vector<int> order;
        auto first = holdLock(mutex, order, 1, true);
        auto second = holdLock(mutex, order, 2, false);
        auto third = holdLock(mutex, order, 3, false);
        // The first task holds the lock and the other two queue up, since each task runs until its
        // first suspension when created.
        QCOMPARE(mutex.waiterCount(), size_t(2));
        QVERIFY(testing::awaitError(std::move(first)).has_value());
        testing::await(std::move(second));
        testing::await(std::move(third));
        // 1 has no -1 because it threw. Its guard still released the lock, handing it to 2 and
        // then 3 in arrival order.
        QCOMPARE(order, (std::vector<int>{1, 2, -2, 3, -3}));
        QVERIFY(!mutex.isLocked());
    }
};

QTEST_GUILESS_MAIN(TestScheduling)
#include "tst_scheduling.moc"
