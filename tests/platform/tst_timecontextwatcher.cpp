#include "platform/timecontextwatcher.h"
#include "support/tempdir.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <ctime>

using namespace quenmoss;

class TestTimeContextWatcher : public QObject {
    Q_OBJECT

private slots:
    void aNewZoneLinkIsReportedAndOtherFilesAreNot()
    {
        QTemporaryDir dir;
        QVERIFY(testing::writeAll(dir.filePath("Berlin"), "TZif berlin"));
        QVERIFY(testing::writeAll(dir.filePath("Tokyo"), "TZif tokyo"));
        QVERIFY(QFile::link(dir.filePath("Berlin"), dir.filePath("localtime")));
        TimeContextWatcher watcher;
        watcher.setZoneFilePath(dir.filePath("localtime"));
        watcher.start();
        QSignalSpy zone(&watcher, &TimeContextWatcher::timeZoneChanged);

        QVERIFY(testing::writeAll(dir.filePath("unrelated"), "x"));
        QTest::qWait(300);
        QCOMPARE(zone.count(), 0);

        // As timedatectl does it: a new link renamed over the old one.
        QVERIFY(QFile::link(dir.filePath("Tokyo"), dir.filePath("localtime.new")));
        QVERIFY(::rename(QFile::encodeName(dir.filePath("localtime.new")).constData(),
                         QFile::encodeName(dir.filePath("localtime")).constData()) == 0);
        QTRY_COMPARE(zone.count(), 1);
    }

    void settingTheClockIsReported()
    {
        TimeContextWatcher watcher;
        watcher.start();
        QVERIFY(watcher.clockWatchAvailable());
        QSignalSpy clock(&watcher, &TimeContextWatcher::clockChanged);
        // An armed watch stays quiet while nobody sets the clock.
        QTest::qWait(100);
        QCOMPARE(clock.count(), 0);
        // Setting it to what it reads already still counts as setting it.
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        if (::clock_settime(CLOCK_REALTIME, &now) != 0)
            QSKIP("this process may not set the clock");
        QTRY_COMPARE(clock.count(), 1);
        // And the watch is armed again for the next one.
        ::clock_gettime(CLOCK_REALTIME, &now);
        QVERIFY(::clock_settime(CLOCK_REALTIME, &now) == 0);
        QTRY_COMPARE(clock.count(), 2);
    }
};

QTEST_MAIN(TestTimeContextWatcher)
#include "tst_timecontextwatcher.moc"
