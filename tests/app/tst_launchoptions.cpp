/*
 * Checks how LaunchOptions reads command-line switches and how it chooses the store folder.
 * parse() compares, row by row, the Boolean switches that are on and the optional texts and count
 * against the expected columns. The storeDirectory tests point TMPDIR and XDG_DATA_HOME at a
 * temporary folder and give AppLog a LocalLogBuffer. They then check the chosen path, the
 * permissions of a named store folder, and whether a refusal was logged. The last test checks that
 * a link standing where a benchmark store would go is not used.
 */
#include "app/launchoptions.h"
#include "diagnostics/applog.h"
#include "diagnostics/locallogbuffer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

using namespace quenmoss;

namespace {

// An absent value becomes an invalid QVariant, so it compares equal to the rows' `none`.
QVariant optionalText(const std::optional<QString> &value) { return value ? QVariant(*value) : QVariant(); }
QVariant optionalCount(const std::optional<qint64> &value) { return value ? QVariant(*value) : QVariant(); }

} // namespace

class TestLaunchOptions : public QObject {
    Q_OBJECT

private slots:
    // Each switch is read from its own exact spelling; a longer or differently cased
    // argument is another switch, and only the first argument with a value prefix counts.
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("flags"); // the Boolean switches that are on
        QTest::addColumn<QVariant>("uiTestingStore");
        QTest::addColumn<QVariant>("benchmarkStoreName");
        QTest::addColumn<QVariant>("benchmarkTaskCount");
        // `none` is the invalid QVariant that optionalText and optionalCount give for nullopt.
        const QVariant none;
        QTest::newRow("nothing") << QStringList{} << QStringList{} << none << none << none;
        QTest::newRow("gate") << QStringList{"--skip-device-gate"} << QStringList{"skipDeviceGate"} << none << none << none;
        // A suffix such as "=1" makes the argument a different switch, so the gate stays off.
        QTest::newRow("gate with more") << QStringList{"--skip-device-gate=1"} << QStringList{} << none << none << none;
        QTest::newRow("gate other case") << QStringList{"--Skip-Device-Gate"} << QStringList{} << none << none << none;
        QTest::newRow("ui testing") << QStringList{"--ui-testing"} << QStringList{"uiTesting"} << none << none << none;
        // A store name alone sets uiTestingStore but does not switch UI testing on.
        QTest::newRow("a store is not ui testing")
            << QStringList{"--ui-testing-store=ui"} << QStringList{} << QVariant("ui") << none << none;
        // The first store argument wins even when its value is empty; the later "later" is
        // ignored.
        QTest::newRow("first store counts")
            << QStringList{"--ui-testing-store=", "--ui-testing-store=later", "--ui-testing"} << QStringList{"uiTesting"}
            << QVariant("") << none << none;
        // The prefix is removed wherever it occurs in the argument, so "a--ui-testing-store=b"
        // leaves "a" plus "b", that is "ab".
        QTest::newRow("prefix removed everywhere")
            << QStringList{"--ui-testing-store=a--ui-testing-store=b"} << QStringList{} << QVariant("ab") << none << none;
        QTest::newRow("form switches")
            << QStringList{"--ui-testing-seed-ruin", "--ui-testing-performance", "--ui-testing-default-deadline"}
            << QStringList{"seedRuin", "showsCaptureLatency", "defaultCaptureDeadline"} << none << none << none;
        // Any argument that starts with the benchmark prefix switches benchmark on.
        QTest::newRow("any benchmark switch") << QStringList{"--m4-benchmark-anything"} << QStringList{"benchmark"} << none
                                              << none << none;
        QTest::newRow("empty store name is kept")
            << QStringList{"--m4-benchmark-store-name=", "--m4-benchmark-store-name=later"} << QStringList{"benchmark"}
            << none << QVariant("") << none;
        // A leading plus sign and a leading zero are accepted, so "+03" reads as 3.
        QTest::newRow("count") << QStringList{"--m4-benchmark-tasks=+03"} << QStringList{"benchmark"} << none << none
                               << QVariant(qint64(3));
        QTest::newRow("negative count") << QStringList{"--m4-benchmark-tasks=-2"} << QStringList{"benchmark"} << none
                                        << none << QVariant(qint64(-2));
        // Only the first count argument is read; since "x" cannot be read, no count is set and the
        // later "4" is never consulted.
        QTest::newRow("unreadable first count hides a later one")
            << QStringList{"--m4-benchmark-tasks=x", "--m4-benchmark-tasks=4"} << QStringList{"benchmark"} << none << none
            << none;
        // This is one past the largest qint64, so the count overflows and none is set.
        QTest::newRow("count beyond 64 bits") << QStringList{"--m4-benchmark-tasks=9223372036854775808"}
                                              << QStringList{"benchmark"} << none << none << none;
        // A leading blank makes the count unreadable.
        QTest::newRow("count with a blank") << QStringList{"--m4-benchmark-tasks= 3"} << QStringList{"benchmark"} << none
                                            << none << none;
    }
    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, flags);
        QFETCH(QVariant, uiTestingStore);
        QFETCH(QVariant, benchmarkStoreName);
        QFETCH(QVariant, benchmarkTaskCount);
        // The program name goes first, as in argv, and options.arguments must keep the whole list,
        // including it.
        const QStringList given = QStringList{"quenmoss"} + arguments;
        const LaunchOptions options = LaunchOptions::parse(given);
        QCOMPARE(options.arguments, given);
        QStringList on;
        // This order must match the order of names in the flags column, since the two lists are
        // compared as they are.
        const std::pair<const char *, bool> switches[] = {
            {"skipDeviceGate", options.skipDeviceGate},
            {"uiTesting", options.uiTesting},
            {"seedRuin", options.seedRuin},
            {"showsCaptureLatency", options.showsCaptureLatency},
            {"defaultCaptureDeadline", options.defaultCaptureDeadline},
            {"benchmark", options.benchmark},
        };
        for (const auto &[name, value] : switches) {
            if (value)
                on << QString::fromLatin1(name);
        }
        QCOMPARE(on, flags);
        QCOMPARE(optionalText(options.uiTestingStore), uiTestingStore);
        QCOMPARE(optionalText(options.benchmarkStoreName), benchmarkStoreName);
        QCOMPARE(optionalCount(options.benchmarkTaskCount), benchmarkTaskCount);
    }

    void storeDirectory_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected"); // relative to TMPDIR; "default" for the data folder
        QTest::newRow("nothing") << QStringList{} << "default";
        // A benchmark store name takes precedence over a UI testing store.
        QTest::newRow("benchmark wins") << QStringList{"--ui-testing", "--ui-testing-store=ui", "--m4-benchmark-store-name=bench"}
                                        << "bench";
        // An empty benchmark name is the one that counts, so "later" is not used; with no UI
        // testing either, the default folder is used.
        QTest::newRow("empty benchmark name stops the search")
            << QStringList{"--m4-benchmark-store-name=", "--m4-benchmark-store-name=later"} << "default";
        // An empty benchmark name is not used as a folder; the choice moves on to the UI testing
        // store.
        QTest::newRow("empty benchmark name falls to ui testing")
            << QStringList{"--m4-benchmark-store-name=", "--ui-testing", "--ui-testing-store=ui"} << "ui";
        // With UI testing and no store name, the folder name ends with the number passed to
        // storeDirectory, 4242 here.
        QTest::newRow("ui testing alone") << QStringList{"--ui-testing"} << "Quenmoss-UITests-4242";
        QTest::newRow("store without ui testing") << QStringList{"--ui-testing-store=ui"} << "default";
        QTest::newRow("empty store name") << QStringList{"--ui-testing", "--ui-testing-store="} << "";
        // Names that would leave the temporary folder, or that are "." or "..", are refused,
        // logged, and replaced by the default folder.
        QTest::newRow("slash refused") << QStringList{"--m4-benchmark-store-name=../escape"} << "default";
        QTest::newRow("dot dot refused") << QStringList{"--ui-testing", "--ui-testing-store=.."} << "default";
        QTest::newRow("dot refused") << QStringList{"--m4-benchmark-store-name=."} << "default";
    }
    void storeDirectory()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QByteArray savedTemp = qgetenv("TMPDIR");
        const QByteArray savedData = qgetenv("XDG_DATA_HOME");
        qputenv("TMPDIR", dir.path().toUtf8());
        qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
        // The log buffer lets the test see whether a refusal was logged. waitForIdle() makes sure
        // pending entries are written before they are read, and the buffer is detached before it
        // goes out of scope.
        LocalLogBuffer log(dir.filePath("log.jsonl"));
        AppLog::setBufferForTesting(&log);
        const QString chosen = LaunchOptions::parse(QStringList{"quenmoss"} + arguments).storeDirectory(4242);
        log.waitForIdle();
        AppLog::setBufferForTesting(nullptr);
        qputenv("TMPDIR", savedTemp);
        qputenv("XDG_DATA_HOME", savedData);
        if (expected == "default") {
            // The default is the application's folder under the redirected XDG_DATA_HOME.
            QCOMPARE(chosen, dir.filePath("data/com.fennorth.Quenmoss"));
        } else if (expected.isEmpty()) {
            QCOMPARE(QDir(chosen).canonicalPath(), QDir(dir.path()).canonicalPath());
        } else {
            QCOMPARE(chosen, dir.filePath(expected));
            // In Qt's permission flags, 0x0077 covers all group and other bits, so a named store
            // folder must be the user's alone.
            QCOMPARE(QFileInfo(chosen).permissions() & 0x0077, QFileDevice::Permissions());
        }
        // A refusal is expected exactly for the rows whose tag contains "refused".
        const bool refused = QTest::currentDataTag() == QByteArray("slash refused")
                             || QByteArray(QTest::currentDataTag()).contains("refused");
        bool loggedRefusal = false;
        for (const AppLogEntry &entry : log.entries())
            loggedRefusal = loggedRefusal || entry.message.starts_with("data_folder_refused error=");
        QCOMPARE(loggedRefusal, refused);
    }

    // A link at the store name's place that points to another folder is refused, and the default
    // folder is used instead.
    void storeDirectoryRefusesAForeignLink()
    {
        QTemporaryDir dir;
        QTemporaryDir elsewhere;
        QVERIFY(QFile::link(elsewhere.path(), dir.filePath("bench")));
        const QByteArray savedTemp = qgetenv("TMPDIR");
        const QByteArray savedData = qgetenv("XDG_DATA_HOME");
        qputenv("TMPDIR", dir.path().toUtf8());
        qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
        const QString chosen = LaunchOptions::parse({"quenmoss", "--m4-benchmark-store-name=bench"}).storeDirectory(1);
        qputenv("TMPDIR", savedTemp);
        qputenv("XDG_DATA_HOME", savedData);
        QCOMPARE(chosen, dir.filePath("data/com.fennorth.Quenmoss"));
    }
};

QTEST_MAIN(TestLaunchOptions)
#include "tst_launchoptions.moc"
