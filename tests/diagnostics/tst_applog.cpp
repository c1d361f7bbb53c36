/*
 * Tests that each AppLog event reaches both Qt's message log and a LocalLogBuffer, and also checks
 * category parsing, logger names and version texts. A message handler installed for the whole test
 * case copies every Qt message into a mutex-guarded vector. init gives each test function its own
 * buffer through AppLog::setBufferForTesting, and cleanup drains that buffer before detaching it.
 * Because buffer writes may finish after a log call returns, each test calls waitForIdle before
 * reading entries or the file. takeEmitted drains the captured messages, so each test sees only
 * what it caused.
 */
#include "base/clock.h"
#include "diagnostics/applog.h"
#include "diagnostics/appversion.h"
#include "diagnostics/locallogbuffer.h"
#include "support/tempdir.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <set>

using namespace quenmoss;

namespace {

// One message as the handler received it, with the category turned into a QString so it outlives
// the QMessageLogContext.
struct Emitted {
    QtMsgType type;
    QString category;
    QString message;
};

// The handler can run on several threads at once, as it does in
// loggingFromOtherThreadsNeverWaitsOrLoses, so every access to the vector goes through this mutex.
QMutex emittedMutex;
std::vector<Emitted> emitted;

// Replaces the default handler, so captured messages are stored rather than printed; a null
// context category is stored as an empty string.
void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QMutexLocker lock(&emittedMutex);
    emitted.push_back({type, QString::fromUtf8(context.category ? context.category : ""), message});
}

// Swaps the vector for an empty one under the lock, so each call returns only the messages
// recorded since the previous call.
std::vector<Emitted> takeEmitted()
{
    QMutexLocker lock(&emittedMutex);
    return std::exchange(emitted, {});
}

} // namespace

class TestAppLog : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Owned here while AppLog holds a raw pointer to it, which is why cleanup detaches it before
    // resetting.
    std::unique_ptr<LocalLogBuffer> m_buffer;
    // Saved so cleanupTestCase can put back whatever handler was active before the tests.
    QtMessageHandler m_previousHandler = nullptr;
    // Incremented in init, so each test function writes to its own file: the first to
    // Logs/1.jsonl, the next to Logs/2.jsonl.
    int m_runs = 0;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Should anything reach the shared buffer, keep it out of the user's folder.
        qputenv("XDG_DATA_HOME", m_dir.filePath("data").toUtf8());
        // Installed after the environment variable is set, so nothing logged from here on can land
        // in the user's real data folder.
        m_previousHandler = qInstallMessageHandler(captureMessage);
    }
    void cleanupTestCase() { qInstallMessageHandler(m_previousHandler); }

    void init()
    {
        // The pre-increment gives the first test run the number 1, and every later run a distinct
        // file.
        m_buffer = std::make_unique<LocalLogBuffer>(m_dir.filePath(QString("Logs/%1.jsonl").arg(++m_runs)));
        AppLog::setBufferForTesting(m_buffer.get());
        // Drops messages from earlier setup or teardown, so each test counts only its own.
        takeEmitted();
    }
    void cleanup()
    {
        // Lets pending writes finish while the buffer is still attached and alive; reset follows
        // only after the detach.
        m_buffer->waitForIdle();
        AppLog::setBufferForTesting(nullptr);
        m_buffer.reset();
        // Clears the rule set by disabledSystemLogStillRecordsTheEntry, so later tests see info
        // messages again.
        QLoggingCategory::setFilterRules(QString());
    }

    void categoriesReadOnlyTheirOwnTexts_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("category"); // -1: refused
        QTest::newRow("app") << "app" << int(AppLogCategory::app);
        QTest::newRow("store") << "store" << int(AppLogCategory::store);
        QTest::newRow("time") << "time" << int(AppLogCategory::time);
        QTest::newRow("window") << "window" << int(AppLogCategory::window);
        QTest::newRow("render") << "render" << int(AppLogCategory::render);
        QTest::newRow("animation") << "animation" << int(AppLogCategory::animation);
        // Matching is exact: a different case, surrounding whitespace or an empty text is refused,
        // as the next rows show.
        QTest::newRow("capitalised") << "Store" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("unknown") << "network" << -1;
        QTest::newRow("padded") << "app " << -1;
    }
    void categoriesReadOnlyTheirOwnTexts()
    {
        QFETCH(QString, raw);
        QFETCH(int, category);
        const std::string text = raw.toStdString();
        // The result is tested like an optional: empty when the text names no category.
        const auto parsed = appLogCategoryFromRaw(text);
        if (category < 0) {
            QVERIFY(!parsed);
            return;
        }
        QVERIFY(parsed);
        QCOMPARE(int(*parsed), category);
        // Round trip: rawValue must return exactly the text that was parsed.
        QCOMPARE(rawValue(*parsed), std::string_view(text));
    }

    void eventGoesToSystemLogAndBuffer_data()
    {
        QTest::addColumn<int>("category");
        QTest::addColumn<bool>("isError");
        QTest::addColumn<QString>("message");
        QTest::newRow("store info") << int(AppLogCategory::store) << false << "store_load outcome=empty";
        QTest::newRow("store error") << int(AppLogCategory::store) << true << "store_write_failed error=无法保存任务。";
        QTest::newRow("app info") << int(AppLogCategory::app) << false << "application_shell_started";
        QTest::newRow("time error") << int(AppLogCategory::time) << true << "timer_failed";
        QTest::newRow("window info") << int(AppLogCategory::window) << false << "quick_capture_presented";
        QTest::newRow("render error") << int(AppLogCategory::render) << true << "shader_failed error=x";
        QTest::newRow("animation info") << int(AppLogCategory::animation) << false << "fall_started count=3";
        // An empty message still has to produce one system message and one buffer entry.
        QTest::newRow("empty message") << int(AppLogCategory::app) << false << "";
    }
    void eventGoesToSystemLogAndBuffer()
    {
        QFETCH(int, category);
        QFETCH(bool, isError);
        QFETCH(QString, message);
        const auto logCategory = static_cast<AppLogCategory>(category);
        const std::string text = message.toStdString();

        // The before and after stamps bracket the moment of logging, so the entry's timestamp can
        // be checked without a fake clock.
        const Date before = SystemClock::shared().now();
        if (isError)
            AppLog::error(logCategory, text);
        else
            AppLog::info(logCategory, text);
        m_buffer->waitForIdle();
        const Date after = SystemClock::shared().now();

        const auto system = takeEmitted();
        QCOMPARE(system.size(), std::size_t(1));
        QCOMPARE(system[0].type, isError ? QtCriticalMsg : QtInfoMsg);
        // The Qt category is the subsystem name, a dot, then the raw value; for store that is the
        // subsystem followed by ".store".
        QCOMPARE(system[0].category, "com.fennorth.Quenmoss." + QString::fromUtf8(rawValue(logCategory).data()));
        QCOMPARE(system[0].message, message);

        const auto entries = m_buffer->entries();
        QCOMPARE(entries.size(), std::size_t(1));
        QVERIFY(!entries[0].id.isNull());
        QCOMPARE(entries[0].category, logCategory);
        // The buffer stores the level as the text "ERROR" or "INFO" rather than as Qt's message
        // type.
        QCOMPARE(entries[0].level, std::string(isError ? "ERROR" : "INFO"));
        QCOMPARE(entries[0].message, text);
        QVERIFY(entries[0].timestamp >= before && entries[0].timestamp <= after);

        const QByteArray line = testing::readAll(m_buffer->logPath());
        // The file must hold exactly the compact JSON of the single entry, followed by one
        // newline.
        QCOMPARE(line, QByteArray::fromStdString(compactLine(entries[0])) + '\n');
    }

    void overloadsCarryTheSameText()
    {
        // Covers the QString, string literal and std::string overloads, in an order that
        // alternates the levels, so a swapped overload would show up in the comparison.
        AppLog::info(AppLogCategory::store, QStringLiteral("store_recovered corrupt_copy=tasks.corrupt-1.json"));
        AppLog::error(AppLogCategory::store, QStringLiteral("store_write_failed error=磁盘已满"));
        AppLog::info(AppLogCategory::app, "literal_event");
        AppLog::error(AppLogCategory::app, std::string("string_event n=2"));
        m_buffer->waitForIdle();

        std::vector<std::pair<std::string, std::string>> seen;
        for (const AppLogEntry &entry : m_buffer->entries())
            seen.emplace_back(entry.level, entry.message);
        const std::vector<std::pair<std::string, std::string>> expected{
            {"INFO", "store_recovered corrupt_copy=tasks.corrupt-1.json"},
            {"ERROR", "store_write_failed error=磁盘已满"},
            {"INFO", "literal_event"},
            {"ERROR", "string_event n=2"},
        };
        QCOMPARE(seen, expected);
    }

    void invalidUtf8StillReachesTheFile()
    {
        // The explicit length 20 covers the 18 bytes of "read_failed error=" plus the two bytes
        // that are not valid UTF-8.
        AppLog::error(AppLogCategory::store, std::string_view("read_failed error=\xff\xfe", 20));
        m_buffer->waitForIdle();

        const auto entries = m_buffer->entries();
        QCOMPARE(entries.size(), std::size_t(1));
        QVERIFY(QString::fromStdString(entries[0].message).startsWith("read_failed error="));
        // The invalid bytes become U+FFFD rather than truncating the message or dropping the
        // entry.
        QVERIFY(QString::fromStdString(entries[0].message).contains(QChar::ReplacementCharacter));
        const QByteArray bytes = testing::readAll(m_buffer->logPath());
        QCOMPARE(bytes, QByteArray::fromStdString(compactLine(entries[0])) + '\n');
    }

    void disabledSystemLogStillRecordsTheEntry()
    {
        // The rule turns off only the info level of the time category, so the error below still
        // reaches the system log.
        QLoggingCategory::setFilterRules("com.fennorth.Quenmoss.time.info=false");
        AppLog::info(AppLogCategory::time, "reconcile_started");
        AppLog::error(AppLogCategory::time, "reconcile_failed");
        m_buffer->waitForIdle();

        const auto system = takeEmitted();
        QCOMPARE(system.size(), std::size_t(1));
        QCOMPARE(system[0].message, QString("reconcile_failed"));
        // The buffer records both events whatever the filter rules say.
        QCOMPARE(m_buffer->entries().size(), std::size_t(2));
    }

    void loggingFromOtherThreadsNeverWaitsOrLoses()
    {
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < 3; ++t) {
            // Three threads each logging 30 times give the 90 entries expected below.
            threads.emplace_back(QThread::create([t] {
                for (int i = 0; i < 30; ++i)
                    AppLog::info(AppLogCategory::store, "store_saved thread=" + std::to_string(t));
            }));
            threads.back()->start();
        }
        // The 30-second bound keeps a hung thread from stalling the suite.
        for (auto &thread : threads)
            QVERIFY(thread->wait(30000));
        m_buffer->waitForIdle();

        const auto entries = m_buffer->entries();
        QCOMPARE(entries.size(), std::size_t(90));
        std::set<QString> ids;
        for (const AppLogEntry &entry : entries)
            ids.insert(entry.id.toString());
        // Putting the ids into a set proves all 90 are distinct, and not only that there are 90
        // entries.
        QCOMPARE(ids.size(), std::size_t(90));
        // The system log also receives every one of the 90 messages.
        QCOMPARE(takeEmitted().size(), std::size_t(90));
    }

    void loggersUseTheSubsystem()
    {
        QCOMPARE(AppLog::subsystem(), QString("com.fennorth.Quenmoss"));
        // Checks the logger of every category, not only those exercised above.
        for (const AppLogCategory category : allAppLogCategories)
            QCOMPARE(QString::fromLatin1(AppLog::logger(category).categoryName()),
                     AppLog::subsystem() + "." + QString::fromUtf8(rawValue(category).data()));
    }

    void versionTexts_data()
    {
        QTest::addColumn<QString>("recorded");
        QTest::addColumn<QString>("shown");
        QTest::newRow("version") << "0.1.0" << "0.1.0";
        QTest::newRow("build number") << "42" << "42";
        // Both an empty text and a whitespace-only text are shown as the unknown text.
        QTest::newRow("empty") << "" << "未知";
        QTest::newRow("blank") << " " << "未知";
    }
    void versionTexts()
    {
        QFETCH(QString, recorded);
        QFETCH(QString, shown);
        QCOMPARE(versionTextOrUnknown(recorded.toStdString()), shown);
    }

    void versionComesFromTheBuild()
    {
        // The version must be three dot-separated groups of digits, such as 0.1.0.
        QVERIFY(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(appVersionString()).hasMatch());
        // The build text only has to be non-empty.
        QVERIFY(!appBuildString().isEmpty());
    }
};

// No GUI is needed, so a core application drives the test object.
QTEST_GUILESS_MAIN(TestAppLog)
#include "tst_applog.moc"
