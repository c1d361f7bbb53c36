#include "platform/singleinstance.h"
#include "support/tempdir.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace quenmoss;

class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void theFirstOwnsTheFolderAndHearsLaterLaunches()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("data");
        SingleInstance first(folder);
        QVERIFY(first.acquire());
        QSignalSpy spy(&first, &SingleInstance::activationRequested);

        SingleInstance second(folder);
        QVERIFY(!second.acquire());
        QVERIFY(second.notifyRunningInstance());
        QTRY_COMPARE(spy.count(), 1);

        // Another folder is free.
        SingleInstance other(dir.filePath("other"));
        QVERIFY(other.acquire());
        QVERIFY(other.socketPath() != first.socketPath());
    }

    void aLockLeftByADeadProcessIsTakenOver()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("data");
        QVERIFY(QDir().mkpath(folder));
        // What QLockFile writes: pid, application name, host name. The pid cannot be running.
        QVERIFY(testing::writeAll(QDir(folder).filePath("quenmoss.lock"), "2147483646\nquenmoss\n\n"));
        SingleInstance instance(folder);
        QVERIFY(instance.acquire());
        SingleInstance late(folder);
        QVERIFY(!late.acquire());
    }

    void noOwnerMeansNoAnswer()
    {
        QTemporaryDir dir;
        SingleInstance nobody(dir.filePath("data"));
        QVERIFY(!nobody.notifyRunningInstance(200));
    }

    void aLongFolderNameStillGetsASocket()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QString(150, QLatin1Char('a')));
        SingleInstance instance(folder);
        QVERIFY(!instance.socketPath().startsWith(folder));
        QVERIFY(instance.acquire());
        SingleInstance second(folder);
        QVERIFY(second.notifyRunningInstance());
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
