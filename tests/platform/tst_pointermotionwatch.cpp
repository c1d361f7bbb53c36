#include "platform/pointerlocation.h"
#include "platform/pointermotionwatch.h"
#include "platform/systemeventmonitor.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace quenmoss;

namespace {

// Moves the pointer by relative XTEST motion, which makes raw motion as a device does
// (absolute XTEST motion and warps make none).
void moveThroughXTest(int dx, int dy)
{
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                               {QStringLiteral("mousemove_relative"), QStringLiteral("--"), QString::number(dx),
                                QString::number(dy)}),
             0);
}

} // namespace

class TestPointerMotionWatch : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "xdotool is needed");
    }

    // Each arming tells one motion, and only a motion: the event monitor's raw events on the
    // same root window keep theirs.
    void tellsTheFirstMotionAfterEachArming()
    {
        SystemEventMonitor monitor;
        monitor.install([](const MonitoredEvent &) {});
        monitor.setGlobalMonitoring(true);
        QVERIFY(monitor.isGlobalMonitoring());

        PointerMotionWatch &watch = PointerMotionWatch::shared();
        moveThroughXTest(10, 10);
        QTest::qWait(100);
        int told = 0;
        QVERIFY(watch.arm([&told] { ++told; }));
        QVERIFY(watch.isArmed());
        // Still: nothing.
        QTest::qWait(300);
        QCOMPARE(told, 0);

        moveThroughXTest(120, 80);
        QTRY_COMPARE(told, 1);
        QVERIFY(!watch.isArmed());
        moveThroughXTest(-40, 60);
        QTest::qWait(300);
        QCOMPARE(told, 1);

        QVERIFY(watch.arm([&told] { told += 10; }));
        moveThroughXTest(30, -20);
        QTRY_COMPARE(told, 11);

        // Disarmed by hand: nothing more.
        QVERIFY(watch.arm([&told] { told += 100; }));
        watch.disarm();
        QVERIFY(!watch.isArmed());
        moveThroughXTest(15, 15);
        QTest::qWait(300);
        QCOMPARE(told, 11);
        QVERIFY(monitor.isGlobalMonitoring());
    }

    // The system pointer location tells its motion through the watch.
    void systemPointerTellsItsMotion()
    {
        moveThroughXTest(5, 5);
        QTest::qWait(100);
        bool moved = false;
        QVERIFY(PointerLocation::system().watchNextMotion([&moved] { moved = true; }));
        moveThroughXTest(10, -10);
        QTRY_VERIFY(moved);
        QVERIFY(PointerLocation::system().watchNextMotion([&moved] { moved = false; }));
        PointerLocation::system().stopWatchingMotion();
        QVERIFY(!PointerMotionWatch::shared().isArmed());
    }
};

QTEST_MAIN(TestPointerMotionWatch)
#include "tst_pointermotionwatch.moc"
