/*
 * Tests NotchLayoutEngine. The engine picks up to eight active tasks, orders them left to right
 * with the latest deadline first, and spreads their centres across the content width. Helpers
 * build tasks from a fixed now with ids that end in a number, and bitsOf compares doubles bit for
 * bit where exact repeatability matters. The tests cover the jitter hash, even and weighted
 * spacing, narrow widths, selection under hover, status filtering, tie order, the colour progress
 * steps and repeat calls.
 */
#include "notch/notchlayoutengine.h"

#include <QTest>

#include <cstring>

using namespace quenmoss;

namespace {

// A fixed reference time keeps deadlines and colour steps reproducible.
const Date now{1'750'000'000.0};

QUuid uuid(const char *text) { return QUuid::fromString(QLatin1String(text)); }

// A task whose id ends in `n`, due `minutes` after `now`.
TaskRecord task(int n, double minutes, TaskStatus status = TaskStatus::active, Urgency urgency = Urgency::medium)
{
    TaskRecord record;
    // Only the id's tail depends on n, so task(n, ...) and task(n, 0) share an id, which tests use
    // to rebuild expected ids.
    record.id = uuid(qPrintable(QStringLiteral("6F0C2A10-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))));
    record.title = "t";
    record.deadline = now.adding(minutes * 60);
    record.status = status;
    record.urgency = urgency;
    record.createdAt = now;
    record.visualStartAt = now;
    return record;
}

std::vector<QUuid> idsOf(const NotchLayoutSnapshot &snapshot)
{
    std::vector<QUuid> ids;
    for (const NotchLayoutItem &item : snapshot.items)
        ids.push_back(item.id);
    return ids;
}

uint64_t bitsOf(double value)
{
    // memcpy reads the exact bits, since QCOMPARE on doubles allows a small relative error that
    // these checks must not.
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

class TestNotchLayoutEngine : public QObject {
    Q_OBJECT

private slots:
    // Reference values computed independently from the hash definition, so a wrong byte
    // order, seed mask or shift shows up (the all-zero id cannot reveal byte order).
    void jitterMatchesTheHash_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<quint64>("seed");
        QTest::addColumn<int>("remainder");
        // The all-ones seed requires every bit of the seed to reach the hash.
        const quint64 last = 0xFFFFFFFFFFFFFFFFull;
        // The seed for index n is n times this step, as the row names say.
        const quint64 step = 0x9E3779B97F4A7C15ull;
        QTest::newRow("zero id, seed 0") << "00000000-0000-0000-0000-000000000000" << quint64(0) << 3862;
        QTest::newRow("zero id, last seed") << "00000000-0000-0000-0000-000000000000" << last << 4121;
        QTest::newRow("zero id, index 2") << "00000000-0000-0000-0000-000000000000" << step * 2 << 8604;
        QTest::newRow("mixed bytes, seed 0") << "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0" << quint64(0) << 1726;
        QTest::newRow("mixed bytes, last seed") << "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0" << last << 8370;
        QTest::newRow("mixed bytes, index 1") << "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0" << step << 6938;
        QTest::newRow("random id, index 2") << "E621E1F8-C36C-495A-93FC-0C247A3E6E5F" << step * 2 << 689;
        // This is the previous row's id in lower case; QUuid::fromString accepts either case.
        QTest::newRow("random id, lower-case text") << "e621e1f8-c36c-495a-93fc-0c247a3e6e5f" << quint64(0) << 3211;
    }
    void jitterMatchesTheHash()
    {
        QFETCH(QString, id);
        QFETCH(quint64, seed);
        QFETCH(int, remainder);
        const double value = NotchLayoutEngine::jitter(QUuid::fromString(id), seed);
        // jitter must return exactly remainder / 9999, with no difference in rounding.
        QCOMPARE(bitsOf(value), bitsOf(double(remainder) / 9999.0));
    }

    void evenSpacingWhenDropsFitNineteenApart()
    {
        std::vector<TaskRecord> tasks;
        // Task i is due 100 - i minutes ahead, so task 0 is the latest and sits leftmost.
        for (int i = 0; i < 8; ++i)
            tasks.push_back(task(i, 100 - i));
        const NotchLayoutSnapshot snapshot = NotchLayoutEngine().layout(tasks, 150, now, {});
        QCOMPARE(snapshot.items.size(), size_t(8));
        for (size_t i = 0; i < 8; ++i) {
            // Centres run from 12 to 150 - 12 = 138 in seven equal steps of (150 - 24) / 7 = 18,
            // with no shift away from the ideal positions.
            QCOMPARE(snapshot.items[i].resolvedX, 12.0 + 18.0 * double(i));
            QCOMPARE(snapshot.items[i].idealX, snapshot.items[i].resolvedX);
        }
    }

    // Expected centres computed outside this program from the slot weights.
    void widerRectangleSharesFreeSpaceByWeight()
    {
        TaskRecord a = task(1, 300);
        a.id = uuid("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
        TaskRecord b = task(2, 200);
        b.id = uuid("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
        TaskRecord c = task(3, 100);
        c.id = uuid("3B9AC9FF-1234-4ABC-8DEF-00000000CAFE");
        const std::vector<double> expected{28.763621480440683, 105.34085663531607, 154.5597707987865};

        // a, b and c are passed in display order (due in 300, 200 and 100 minutes), with bounds 12
        // and 190 - 12 = 178.
        QCOMPARE(NotchLayoutEngine::positions({a, b, c}, 12, 178), expected);

        // Shuffled input: display order is latest deadline first, so the same centres result.
        const NotchLayoutSnapshot snapshot = NotchLayoutEngine().layout({c, a, b}, 190, now, {});
        QCOMPARE(idsOf(snapshot), (std::vector<QUuid>{a.id, b.id, c.id}));
        for (size_t i = 0; i < 3; ++i)
            QCOMPARE(bitsOf(snapshot.items[i].resolvedX), bitsOf(expected[i]));
        // Both gaps stay above 19 points.
        QVERIFY(expected[1] - expected[0] > 19 && expected[2] - expected[1] > 19);
    }

    void narrowOrSingleLayouts_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("contentWidth");
        QTest::addColumn<QList<double>>("centres");
        QTest::newRow("one task in the middle") << 190.0 << 1 << 190.0 << QList<double>{95.0};
        // A single task sits at half the width: 177 / 2 = 88.5.
        QTest::newRow("one task, odd width") << 177.0 << 1 << 177.0 << QList<double>{88.5};
        // Widths below 24, including zero and negative ones, are raised to 24, which leaves every
        // centre at 12.
        QTest::newRow("width 10 raised to 24") << 10.0 << 3 << 24.0 << QList<double>{12.0, 12.0, 12.0};
        QTest::newRow("width 0") << 0.0 << 2 << 24.0 << QList<double>{12.0, 12.0};
        QTest::newRow("negative width") << -50.0 << 2 << 24.0 << QList<double>{12.0, 12.0};
        // Without tasks, the width is kept as given unless it is below 24.
        QTest::newRow("no tasks") << 190.0 << 0 << 190.0 << QList<double>{};
        QTest::newRow("no tasks, narrow") << 3.0 << 0 << 24.0 << QList<double>{};
    }
    void narrowOrSingleLayouts()
    {
        QFETCH(double, width);
        QFETCH(int, count);
        QFETCH(double, contentWidth);
        QFETCH(QList<double>, centres);
        std::vector<TaskRecord> tasks;
        for (int i = 0; i < count; ++i)
            tasks.push_back(task(i, 10 + i));
        const NotchLayoutSnapshot snapshot = NotchLayoutEngine().layout(tasks, width, now, {});
        // generatedAt echoes the now passed in.
        QCOMPARE(snapshot.generatedAt, now);
        QCOMPARE(snapshot.contentWidth, contentWidth);
        QCOMPARE(snapshot.items.size(), size_t(centres.size()));
        for (qsizetype i = 0; i < centres.size(); ++i)
            QCOMPARE(snapshot.items[size_t(i)].resolvedX, centres[i]);
    }

    void selectionKeepsEarliestAndHovered_data()
    {
        // Tasks 0..9 are due 10, 20, ... 100 minutes from now.
        QTest::addColumn<QList<int>>("hovered");
        QTest::addColumn<QList<int>>("shown"); // left to right
        QTest::newRow("no hover: eight earliest, latest leftmost") << QList<int>{} << QList<int>{7, 6, 5, 4, 3, 2, 1, 0};
        // A hovered task outside the earliest eight takes the place of the latest unhovered one: 9
        // replaces 7.
        QTest::newRow("latest task hovered") << QList<int>{9} << QList<int>{9, 6, 5, 4, 3, 2, 1, 0};
        QTest::newRow("shown task hovered") << QList<int>{3} << QList<int>{7, 6, 5, 4, 3, 2, 1, 0};
        // Two hovered tasks push out 7 and 6.
        QTest::newRow("two hidden tasks hovered") << QList<int>{8, 9} << QList<int>{9, 8, 5, 4, 3, 2, 1, 0};
        QTest::newRow("unknown id hovered") << QList<int>{42} << QList<int>{7, 6, 5, 4, 3, 2, 1, 0};
        // With more than eight hovered, only hovered tasks are kept, earliest first, so 9 and the
        // unhovered 0 are both dropped.
        QTest::newRow("nine hovered: the eight earliest of them")
            << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9} << QList<int>{8, 7, 6, 5, 4, 3, 2, 1};
    }
    void selectionKeepsEarliestAndHovered()
    {
        QFETCH(QList<int>, hovered);
        QFETCH(QList<int>, shown);
        std::vector<TaskRecord> tasks;
        // Input order is shuffled so that selection cannot depend on it.
        for (int i : {4, 9, 0, 7, 2, 5, 8, 1, 6, 3})
            tasks.push_back(task(i, 10.0 * (i + 1)));
        QSet<QUuid> hoveredIDs;
        for (int i : hovered)
            hoveredIDs.insert(task(i, 0).id);
        std::vector<QUuid> expected;
        for (int i : shown)
            expected.push_back(task(i, 0).id);
        QCOMPARE(idsOf(NotchLayoutEngine().layout(tasks, 190, now, hoveredIDs)), expected);
    }

    void onlyActiveTasksAreLaidOut()
    {
        const std::vector<TaskRecord> tasks{task(1, 10, TaskStatus::completed), task(2, 20),
                                            task(3, 30, TaskStatus::ruined), task(4, 40, TaskStatus::recalled),
                                            task(5, 50)};
        // Completed, ruined and recalled tasks are dropped, and hovering task 1 does not bring the
        // completed one back.
        QCOMPARE(idsOf(NotchLayoutEngine().layout(tasks, 190, now, {task(1, 0).id})),
                 (std::vector<QUuid>{task(5, 0).id, task(2, 0).id}));
    }

    // Equal deadlines order by the upper-case id text, smaller first, both when choosing the
    // eight and left to right. The pair below orders the other way under QUuid's operator<,
    // which compares the variant first.
    void equalDeadlinesOrderByIdText()
    {
        const QUuid smaller = uuid("00000000-0000-0000-C000-000000000000");
        const QUuid larger = uuid("FFFFFFFF-0000-0000-8000-000000000000");
        // This guards the premise: QUuid's own order places the two the other way round.
        QVERIFY(larger < smaller);

        TaskRecord first = task(1, 60);
        first.id = larger;
        TaskRecord second = task(2, 60);
        second.id = smaller;
        QCOMPARE(idsOf(NotchLayoutEngine().layout({first, second}, 190, now, {})),
                 (std::vector<QUuid>{smaller, larger}));

        // Seven earlier tasks leave one place for the two tied ones.
        std::vector<TaskRecord> tasks{first, second};
        // Tasks due 10 to 16 minutes ahead take seven places; only the tie with the smaller id
        // joins them, and as the latest it sits leftmost.
        for (int i = 0; i < 7; ++i)
            tasks.push_back(task(10 + i, 10 + i));
        const std::vector<QUuid> shown = idsOf(NotchLayoutEngine().layout(tasks, 190, now, {}));
        QCOMPARE(shown.size(), size_t(8));
        QCOMPARE(shown.front(), smaller);
    }

    void colorProgressSteps_data()
    {
        QTest::addColumn<double>("secondsLeft");
        QTest::addColumn<float>("progress");
        // Upper bounds are inclusive: up to 30 minutes gives 0.82, 1 hour 0.62, 3 hours 0.46, 6
        // hours 0.32, 12 hours 0.2, 1 day 0.1, and beyond that 0.02; overdue counts as the first
        // step.
        QTest::newRow("overdue an hour") << -3600.0 << 0.82f;
        QTest::newRow("due now") << 0.0 << 0.82f;
        QTest::newRow("30 minutes") << 1800.0 << 0.82f;
        // A quarter second past a bound already moves to the next step, so time is not rounded to
        // seconds.
        QTest::newRow("30 minutes and a bit") << 1800.25 << 0.62f;
        QTest::newRow("30 minutes 1 second") << 1801.0 << 0.62f;
        QTest::newRow("1 hour") << 3600.0 << 0.62f;
        QTest::newRow("1 hour 1 second") << 3601.0 << 0.46f;
        QTest::newRow("3 hours") << 10800.0 << 0.46f;
        QTest::newRow("3 hours 1 second") << 10801.0 << 0.32f;
        QTest::newRow("6 hours") << 21600.0 << 0.32f;
        QTest::newRow("6 hours 1 second") << 21601.0 << 0.2f;
        QTest::newRow("12 hours") << 43200.0 << 0.2f;
        QTest::newRow("12 hours 1 second") << 43201.0 << 0.1f;
        QTest::newRow("1 day") << 86400.0 << 0.1f;
        QTest::newRow("1 day 1 second") << 86401.0 << 0.02f;
        QTest::newRow("a year") << 31536000.0 << 0.02f;
    }
    void colorProgressSteps()
    {
        QFETCH(double, secondsLeft);
        QFETCH(float, progress);
        // The item also carries the task's id, deadline and urgency unchanged.
        TaskRecord record = task(1, 0, TaskStatus::active, Urgency::high);
        record.deadline = now.adding(secondsLeft);
        const NotchLayoutSnapshot snapshot = NotchLayoutEngine().layout({record}, 190, now, {});
        QCOMPARE(snapshot.items.size(), size_t(1));
        const NotchLayoutItem &item = snapshot.items.front();
        QCOMPARE(item.colorProgress, progress);
        QCOMPARE(item.id, record.id);
        QCOMPARE(item.deadline, record.deadline);
        QCOMPARE(item.importance, Urgency::high);
    }

    void identicalInputsGiveIdenticalSnapshots()
    {
        std::vector<TaskRecord> tasks;
        for (int i = 0; i < 12; ++i)
            tasks.push_back(task(i, 7.5 * i - 20, TaskStatus::active, allUrgencies[size_t(i % 3)]));
        // Task 11 is the latest, so only the hover puts it among the eight, in place of task 7.
        const QSet<QUuid> hovered{tasks[11].id};
        const NotchLayoutEngine engine;
        const NotchLayoutSnapshot first = engine.layout(tasks, 213.5, now, hovered);
        const NotchLayoutSnapshot second = engine.layout(tasks, 213.5, now, hovered);
        QCOMPARE(first.items.size(), size_t(8));
        // Two calls on the same engine must agree field for field and bit for bit.
        QVERIFY(first == second);
        for (size_t i = 0; i < first.items.size(); ++i)
            QCOMPARE(bitsOf(first.items[i].resolvedX), bitsOf(second.items[i].resolvedX));

        // Later time: only the time stamp and the colours move.
        const Date later = now.adding(3 * 3600);
        const NotchLayoutSnapshot afterwards = engine.layout(tasks, 213.5, later, hovered);
        QCOMPARE(afterwards.generatedAt, later);
        QCOMPARE(afterwards.contentWidth, first.contentWidth);
        QCOMPARE(idsOf(afterwards), idsOf(first));
        bool anyColourChanged = false;
        for (size_t i = 0; i < first.items.size(); ++i) {
            QCOMPARE(bitsOf(afterwards.items[i].resolvedX), bitsOf(first.items[i].resolvedX));
            anyColourChanged = anyColourChanged || afterwards.items[i].colorProgress != first.items[i].colorProgress;
        }
        // Task 11, due in 62.5 minutes (0.46), is overdue three hours later (0.82), so at least
        // one colour has to change.
        QVERIFY(anyColourChanged);
    }
};

QTEST_GUILESS_MAIN(TestNotchLayoutEngine)
#include "tst_notchlayoutengine.moc"
