/*
 * End-to-end checks of the ruins section of the main window that drive the real program through
 * the accessibility tree and synthetic X input, then read the tasks file back from disk. Helpers
 * write ruined tasks straight into a tasks file, find a task by id and build the accessible name
 * that carries each recall button's press count. One test recalls the seeded ruin with ten presses
 * and a deadline preset, then burns a second ruin. The data-driven test checks that a pause, a
 * press on another ruin or Escape resets the count. The server, its window manager and the
 * accessibility bridge start once and serve every test.
 */
#include "e2eaccessibility.h"
#include "e2eharness.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUuid>

using namespace quenmoss::e2e;

namespace {

// The title of the ruin that the seed option adds; its row and its task in the file are found by
// it.
const QString seededTitle = QStringLiteral("稳定性测试废墟");
const QString mainTitle = QStringLiteral("Quenmoss");

// UTC with a literal Z and whole seconds, the same shape as the stored timestamps, so hand-written
// tasks match the program's own.
QString isoText(const QDateTime &moment) { return moment.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")); }

// Turns a stored timestamp into whole seconds so deadlines can be compared against the test's own
// clock readings.
qint64 secondsOf(const QJsonValue &text)
{
    return QDateTime::fromString(text.toString(), Qt::ISODate).toSecsSinceEpoch();
}

// Adds a ruin whose deadline passed `ago` seconds ago to the tasks file, which is made
// when missing.
bool addRuin(const QString &tasksFile, const QString &id, const QString &title, int ago = 3600)
{
    QFile file(tasksFile);
    // This default envelope is used only for a new file. An existing file replaces it wholesale,
    // keeping that file's savedAt and schemaVersion.
    QJsonObject envelope{{"savedAt", isoText(QDateTime::currentDateTimeUtc())}, {"schemaVersion", 1}, {"tasks", QJsonArray()}};
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return false;
        // Text that is not a JSON object yields an empty object, and the ruin then goes into a
        // fresh tasks array with no other keys.
        envelope = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
    } else if (!QDir().mkpath(QFileInfo(tasksFile).absolutePath())) {
        return false;
    }
    // With the default ago of 3600, the deadline is an hour back. Creation and visual start sit
    // two hours before it, and ruinedAt one second after it, so the times stay in order.
    const QDateTime deadline = QDateTime::currentDateTimeUtc().addSecs(-ago);
    QJsonObject ruin{
        {"id", id},
        {"title", title},
        {"deadline", isoText(deadline)},
        {"tag", "life"},
        {"urgency", 0},
        {"status", "ruined"},
        {"createdAt", isoText(deadline.addSecs(-7200))},
        {"visualStartAt", isoText(deadline.addSecs(-7200))},
        {"ruinedAt", isoText(deadline.addSecs(1))},
    };
    // The array is copied out, extended and put back, because a value read from a QJsonObject is a
    // copy and cannot be appended to in place.
    QJsonArray tasks = envelope.value("tasks").toArray();
    tasks.append(ruin);
    envelope.insert("tasks", tasks);
    // Reopened with truncation so the new text replaces the old outright; a short write counts as
    // failure.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = QJsonDocument(envelope).toJson();
    return file.write(bytes) == bytes.size();
}

// A linear scan that returns the first task with that id, or nothing. The empty result is how a
// burned task is detected.
std::optional<QJsonObject> taskWithId(const QList<QJsonObject> &tasks, const QString &id)
{
    for (const QJsonObject &task : tasks)
        if (task.value("id").toString() == id)
            return task;
    return std::nullopt;
}

// Each recall button carries this name. Tests read the press count through it; for example, a
// count of 10 marks an armed button.
QString recallName(const QString &title, int count)
{
    return QStringLiteral("召回 %1，当前 %2 次").arg(title).arg(count);
}

} // namespace

// The ruins section of the main window on the real binary: the seeded ruin recalled by
// ten presses and a chosen deadline, another ruin burned, and what both leave in the
// tasks file and the diagnostics log.
class TestTaskWindow : public QObject {
    Q_OBJECT

    XServer m_server;
    Accessibility m_accessibility;

private slots:
    void initTestCase()
    {
        // The window manager is switched on, and the accessibility bridge is started against this
        // server before any test runs.
        XServer::Options options;
        options.windowManager = true;
        QVERIFY2(m_server.start(options), qPrintable(m_server.error()));
        QVERIFY2(m_accessibility.start(m_server), qPrintable(m_accessibility.error()));
    }

    void cleanupTestCase() { m_accessibility.stop(); }

    void recallTheSeededRuinThenBurnAnother()
    {
        Home home;
        // The seed option asks the program to add its ruin, and the store name keeps every write
        // out of the user's data folder.
        const QStringList arguments{"--ui-testing", "--ui-testing-store=e2e-ruins", "--ui-testing-seed-ruin"};
        const QString tasksFile = QDir(home.temporaryStore("e2e-ruins")).filePath("tasks.json");

        // First launch: the fixture seeds its ruin into the empty store.
        QString seededId;
        {
            AppRun seed(m_server, home);
            QVERIFY(seed.start(arguments));
            QVERIFY2(seed.waitForDiagnostic("INFO store store_started"), seed.standardError().constData());
            std::optional<QList<QJsonObject>> tasks;
            // Seeding happens after startup, so the file is polled until it holds exactly one
            // ruined task; the last read stays in tasks for the checks below.
            QVERIFY2(waitUntil(
                         [&] {
                             tasks = tasksIn(tasksFile);
                             return tasks && tasks->size() == 1 &&
                                    tasks->first().value("status").toString() == QStringLiteral("ruined");
                         },
                         20000),
                     seed.standardError().constData());
            QCOMPARE(tasks->first().value("title").toString(), seededTitle);
            // Kept to find this ruin again after the recall, since the renewed copy gets its own
            // id.
            seededId = tasks->first().value("id").toString();
            seed.terminate();
        }
        // A second ruin, so that the fixture finds the store in use next time.
        const QString otherId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const QString otherTitle = QStringLiteral("去年的报税");
        // Written while no run is open, so the next launch loads both ruins from disk.
        QVERIFY(addRuin(tasksFile, otherId, otherTitle));

        AppRun run(m_server, home);
        // prepare is called on the run before it starts, the order every test here keeps.
        m_accessibility.prepare(run);
        QVERIFY(run.start(arguments));
        // The outcome must be loaded this time, since the store already holds two tasks.
        QVERIFY2(run.waitForDiagnostic("INFO store store_started outcome=loaded"), run.standardError().constData());
        const AccessibleNode app = m_accessibility.application(run.processId());
        QVERIFY2(!app.isNull(), qPrintable(m_accessibility.error()));
        AccessibleNode window;
        // The assignment inside the lambda keeps the found window for use once the wait succeeds.
        QVERIFY(waitUntil([&] { return !(window = m_accessibility.window(app, mainTitle)).isNull(); }, 20000));

        // The section picker's third segment.
        const AccessibleNode ruinsSegment = m_accessibility.waitFor(window, QStringLiteral("时间废墟"));
        QVERIFY2(!ruinsSegment.isNull(), qPrintable(m_accessibility.dump(window)));
        QVERIFY2(m_accessibility.click(m_server, ruinsSegment), qPrintable(m_accessibility.error()));

        // Both ruins are listed, each with no press counted; the fixture added nothing.
        const AccessibleNode recall = m_accessibility.waitFor(window, recallName(seededTitle, 0));
        QVERIFY2(!recall.isNull(), qPrintable(m_accessibility.dump(window)));
        QVERIFY2(!m_accessibility.find(window, recallName(otherTitle, 0)).isNull(), qPrintable(m_accessibility.dump(window)));
        // Still two tasks: the seed option adds no ruin to a store that is already in use.
        QCOMPARE(tasksIn(tasksFile)->size(), 2);

        // Ten presses in quick succession, as one xdotool run so that no pause between
        // them reaches a second however loaded the machine is.
        QVERIFY2(m_accessibility.scrollIntoView(m_server, recall), qPrintable(m_accessibility.error()));
        const std::optional<QPoint> point = m_accessibility.centre(recall);
        QVERIFY(point);
        m_server.xdotool({"mousemove", QString::number(point->x()), QString::number(point->y())});
        // Taken before the first press, this is the earliest instant the chosen deadline can be
        // counted from.
        const qint64 beforePresses = QDateTime::currentSecsSinceEpoch();
        // Ten clicks 120 ms apart span nine gaps, or 1080 ms in all, yet no single gap comes near
        // a second.
        m_server.xdotool({"click", "--repeat", "10", "--delay", "120", "1"});
        // Armed: the count reads 10 and the button takes no more presses.
        AccessibleNode armed;
        QVERIFY2(waitUntil([&] { return !(armed = m_accessibility.find(window, recallName(seededTitle, 10))).isNull(); },
                           20000),
                 qPrintable(m_accessibility.dump(window)));
        // At 10 the button is disabled, so stray clicks cannot push the count past the armed
        // state.
        QVERIFY(!m_accessibility.isEnabled(armed));
        m_server.screenshot("taskwindow-armed");
        // The deadline panel under the ruin: a preset, then confirm.
        const AccessibleNode oneHour = m_accessibility.waitFor(window, QStringLiteral("1 小时后"), "push button");
        QVERIFY2(!oneHour.isNull(), qPrintable(m_accessibility.dump(window)));
        QVERIFY2(m_accessibility.click(m_server, oneHour), qPrintable(m_accessibility.error()));
        const qint64 presetAt = QDateTime::currentSecsSinceEpoch();
        const AccessibleNode confirm = m_accessibility.waitFor(window, QStringLiteral("确认召回"), "push button");
        QVERIFY(!confirm.isNull());
        QVERIFY2(m_accessibility.click(m_server, confirm), qPrintable(m_accessibility.error()));

        // On disk: the ruin is kept as recalled, and a new task in progress with the same
        // title points back at it, due an hour after the preset was chosen.
        std::optional<QList<QJsonObject>> tasks;
        std::optional<QJsonObject> renewed;
        // Polls until some task points back at the seeded id through recalledFromID, which marks
        // the renewed copy.
        QVERIFY2(waitUntil(
                     [&] {
                         tasks = tasksIn(tasksFile);
                         if (!tasks)
                             return false;
                         for (const QJsonObject &task : *tasks)
                             if (task.value("recalledFromID").toString() == seededId)
                                 renewed = task;
                         return renewed.has_value();
                     },
                     20000),
                 qPrintable(m_accessibility.dump(window)));
        // Three tasks: the recalled original, its renewed copy and the untouched other ruin.
        QCOMPARE(tasks->size(), 3);
        const std::optional<QJsonObject> old = taskWithId(*tasks, seededId);
        QVERIFY(old);
        QCOMPARE(old->value("status").toString(), QStringLiteral("recalled"));
        QVERIFY(old->contains("recalledAt"));
        QCOMPARE(renewed->value("status").toString(), QStringLiteral("active"));
        QCOMPARE(renewed->value("title").toString(), seededTitle);
        const qint64 deadline = secondsOf(renewed->value("deadline"));
        // The deadline must lie an hour after a moment between the first press and the preset
        // click, widened by 2 s for whole-second rounding. For example, presses at t and the
        // preset at t+3 allow t+3598 to t+3605.
        QVERIFY2(deadline >= beforePresses + 3600 - 2 && deadline <= presetAt + 3600 + 2,
                 qPrintable(renewed->value("deadline").toString()));
        const QString renewedId = renewed->value("id").toString();
        // The log line must link the old id to the new one, exactly as both are stored on disk.
        QVERIFY(run.waitForDiagnostic(
            QStringLiteral("INFO store task_recalled old_id=%1 new_id=%2").arg(seededId, renewedId)));
        // The row has left the list.
        QVERIFY(waitUntil([&] { return m_accessibility.findByPrefix(window, "召回 " + seededTitle).isNull(); }, 20000));

        // Burn the other ruin: its button, then the alert's confirmation.
        AccessibleNode otherRecall = m_accessibility.find(window, recallName(otherTitle, 0));
        QVERIFY2(!otherRecall.isNull(), qPrintable(m_accessibility.dump(window)));
        // Only one burn button may remain, the other ruin's, because the recalled row has left the
        // list.
        const QList<AccessibleNode> burnButtons = m_accessibility.findAll(window, QStringLiteral("焚毁"), "push button");
        QCOMPARE(burnButtons.size(), 1);
        QVERIFY(waitUntil([&] { return m_accessibility.isEnabled(burnButtons.first()); }, 20000));
        QVERIFY2(m_accessibility.click(m_server, burnButtons.first()), qPrintable(m_accessibility.error()));
        // Searched from the application node rather than the main window, since the confirmation
        // belongs to the alert.
        const AccessibleNode confirmBurn = m_accessibility.waitFor(app, QStringLiteral("确认焚毁"), "push button");
        QVERIFY2(!confirmBurn.isNull(), qPrintable(m_accessibility.dump(app)));
        m_server.screenshot("taskwindow-burn-alert");
        QVERIFY2(m_accessibility.click(m_server, confirmBurn), qPrintable(m_accessibility.error()));

        // Gone for good from the file; the recalled pair stays as it was.
        QVERIFY2(waitUntil(
                     [&] {
                         tasks = tasksIn(tasksFile);
                         // Done once the other id no longer appears in the file.
                         return tasks && !taskWithId(*tasks, otherId);
                     },
                     20000),
                 qPrintable(m_accessibility.dump(app)));
        // Two tasks left: burning removed the ruin outright instead of marking it.
        QCOMPARE(tasks->size(), 2);
        QCOMPARE(taskWithId(*tasks, seededId)->value("status").toString(), QStringLiteral("recalled"));
        QCOMPARE(taskWithId(*tasks, renewedId)->value("status").toString(), QStringLiteral("active"));
        QVERIFY(run.waitForDiagnostic(QStringLiteral("INFO store task_burned id=") + otherId));
        // The empty ruins section.
        QVERIFY2(!m_accessibility.waitFor(window, QStringLiteral("时间废墟为空")).isNull(),
                 qPrintable(m_accessibility.dump(window)));
        m_server.screenshot("taskwindow-ruins-empty");
        QVERIFY(run.isRunning());
        run.terminate();
    }

    // How presses on the real window count: a pause, a press on another ruin and Escape
    // each start over.
    void pressesStartOver_data()
    {
        // pauseMs is a real wait before the follow-up action. countA and countB are the press
        // counts each button must show afterwards.
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<QString>("then"); // "A", "B" or a key
        QTest::addColumn<int>("firstPresses");
        QTest::addColumn<int>("countA");
        QTest::addColumn<int>("countB");
        // Five presses, then a 1.5 s pause. The next press on A starts again at 1, and B stays at
        // 0.
        QTest::newRow("a pause over a second") << 1500 << "A" << 5 << 1 << 0;
        // A press on B resets A to 0 and counts as B's first.
        QTest::newRow("another ruin") << 0 << "B" << 5 << 0 << 1;
        // Ten presses arm A and open the deadline panel. Escape closes it, and both counts read 0.
        QTest::newRow("Escape closes the deadline panel") << 0 << "Escape" << 10 << 0 << 0;
    }
    void pressesStartOver()
    {
        QFETCH(int, pauseMs);
        QFETCH(QString, then);
        QFETCH(int, firstPresses);
        QFETCH(int, countA);
        QFETCH(int, countB);
        Home home;
        const QString tasksFile = QDir(home.temporaryStore("e2e-presses")).filePath("tasks.json");
        const QString titleA = QStringLiteral("修好自行车");
        const QString titleB = QStringLiteral("回复房东");
        // A is due later, so it is listed first.
        QVERIFY(addRuin(tasksFile, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), titleA, 600));
        QVERIFY(addRuin(tasksFile, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), titleB, 7200));

        AppRun run(m_server, home);
        m_accessibility.prepare(run);
        // No seed option, so the store holds only the two ruins written above.
        QVERIFY(run.start({"--ui-testing", "--ui-testing-store=e2e-presses"}));
        QVERIFY2(run.waitForDiagnostic("INFO store store_started outcome=loaded"), run.standardError().constData());
        const AccessibleNode app = m_accessibility.application(run.processId());
        QVERIFY2(!app.isNull(), qPrintable(m_accessibility.error()));
        AccessibleNode window;
        QVERIFY(waitUntil([&] { return !(window = m_accessibility.window(app, mainTitle)).isNull(); }, 20000));
        const AccessibleNode ruinsSegment = m_accessibility.waitFor(window, QStringLiteral("时间废墟"));
        QVERIFY2(!ruinsSegment.isNull(), qPrintable(m_accessibility.dump(window)));
        QVERIFY2(m_accessibility.click(m_server, ruinsSegment), qPrintable(m_accessibility.error()));

        const AccessibleNode recallA = m_accessibility.waitFor(window, recallName(titleA, 0));
        const AccessibleNode recallB = m_accessibility.waitFor(window, recallName(titleB, 0));
        QVERIFY2(!recallA.isNull() && !recallB.isNull(), qPrintable(m_accessibility.dump(window)));
        const std::optional<QPoint> pointA = m_accessibility.centre(recallA);
        QVERIFY(pointA);
        m_server.xdotool({"mousemove", QString::number(pointA->x()), QString::number(pointA->y())});
        // The same 120 ms spacing as the recall test, so every press in the batch counts.
        m_server.xdotool({"click", "--repeat", QString::number(firstPresses), "--delay", "120", "1"});
        // A's name must show the full batch, for example count 5 after five presses, before the
        // follow-up action is taken.
        QVERIFY2(waitUntil([&] { return m_accessibility.name(recallA) == recallName(titleA, firstPresses); }, 20000),
                 qPrintable(m_accessibility.name(recallA)));
        // Only ten presses arm the button, so only that row expects the confirm button to appear.
        if (firstPresses == 10)
            QVERIFY(!m_accessibility.waitFor(window, QStringLiteral("确认召回"), "push button").isNull());

        // The pause is what is being tested here, so it is a real one.
        if (pauseMs > 0)
            QTest::qWait(pauseMs);
        if (then == QStringLiteral("A")) {
            // No pointer move: the pointer still rests on A from the batch above.
            m_server.xdotool({"click", "1"});
        } else if (then == QStringLiteral("B")) {
            QVERIFY2(m_accessibility.click(m_server, recallB), qPrintable(m_accessibility.error()));
        } else {
            // Any other value is sent as a key name; here it is Escape.
            m_server.xdotool({"key", then});
        }
        QVERIFY2(waitUntil(
                     [&] {
                         return m_accessibility.name(recallA) == recallName(titleA, countA) &&
                                m_accessibility.name(recallB) == recallName(titleB, countB);
                     },
                     20000),
                 qPrintable(m_accessibility.name(recallA) + " / " + m_accessibility.name(recallB)));
        // After any reset, A takes presses again and no confirm button is left showing.
        QVERIFY(m_accessibility.isEnabled(recallA));
        QVERIFY(m_accessibility.find(window, QStringLiteral("确认召回"), "push button").isNull());
        QVERIFY(run.isRunning());
        run.terminate();
        // Counting presses recalls nothing.
        const std::optional<QList<QJsonObject>> tasks = tasksIn(tasksFile);
        QVERIFY(tasks);
        QCOMPARE(tasks->size(), 2);
        for (const QJsonObject &task : *tasks)
            QCOMPARE(task.value("status").toString(), QStringLiteral("ruined"));
    }
};

QTEST_GUILESS_MAIN(TestTaskWindow)
#include "tst_taskwindow.moc"
