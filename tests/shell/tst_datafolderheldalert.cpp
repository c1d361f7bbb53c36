#include "shell/datafolderheldalert.h"
#include "support/recordingalerts.h"

#include <QSignalSpy>
#include <QTest>

using namespace quenmoss;
using quenmoss::testing::RecordingAlerts;
using Holder = std::optional<SingleInstance::LockHolder>;
Q_DECLARE_METATYPE(Holder)

namespace {

const QString folder = QStringLiteral("/home/someone/.local/share/com.fennorth.Quenmoss");
const QString lock = folder + QStringLiteral("/quenmoss.lock");

} // namespace

// A launch whose data folder another copy holds, out of reach, tells the user which copy
// that is and what frees the folder, and the program then fails.
class TestDataFolderHeldAlert : public QObject {
    Q_OBJECT

private slots:
    void namesTheHolderAndHowToFreeTheFolder_data()
    {
        QTest::addColumn<Holder>("holder");
        QTest::addColumn<QStringList>("named");
        QTest::addColumn<QStringList>("unnamed");
        QTest::newRow("another machine")
            << Holder(SingleInstance::LockHolder{4242, QStringLiteral("other-desk"), true})
            << QStringList{"other-desk", "4242", folder, lock, "在那台电脑上退出Quenmoss"} << QStringList{};
        // Deleting the lock of a copy that still runs here would let two copies write.
        QTest::newRow("this machine, not answering")
            << Holder(SingleInstance::LockHolder{4242, QStringLiteral("this-desk"), false})
            << QStringList{"4242", folder, "没有响应"} << QStringList{lock, "this-desk"};
        QTest::newRow("unreadable lock") << Holder() << QStringList{folder, lock} << QStringList{};
    }
    void namesTheHolderAndHowToFreeTheFolder()
    {
        QFETCH(Holder, holder);
        QFETCH(QStringList, named);
        QFETCH(QStringList, unnamed);
        QStringList shown;
        DataFolderHeldAlert alert(std::make_unique<RecordingAlerts>(&shown));
        QSignalSpy exits(&alert, &DataFolderHeldAlert::exitRequested);
        alert.present(folder, lock, holder);
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown.at(0), QStringLiteral("数据文件夹已被占用"));
        QCOMPARE(shown.at(2), QStringLiteral("退出"));
        for (const QString &text : named)
            QVERIFY2(shown.at(1).contains(text), qPrintable(text + " is missing from " + shown.at(1)));
        for (const QString &text : unnamed)
            QVERIFY2(!shown.at(1).contains(text), qPrintable(text + " is in " + shown.at(1)));
        // Dismissed, the launch still fails.
        QCOMPARE(exits.size(), 1);
        QCOMPARE(exits.at(0).at(0).toInt(), 1);
        const QString line = DataFolderHeldAlert::errorLine(lock, holder);
        QVERIFY2(line.contains(lock), qPrintable(line));
    }
};

QTEST_MAIN(TestDataFolderHeldAlert)
#include "tst_datafolderheldalert.moc"
