#include "platform/usersettings.h"
#include "support/tempdir.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace quenmoss;

class TestUserSettings : public QObject {
    Q_OBJECT

private slots:
    void valuesKeepTheirTypeAcrossAFile_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("jsonType");
        QTest::newRow("true") << QVariant(true) << int(QMetaType::Bool) << int(QJsonValue::Bool);
        QTest::newRow("false") << QVariant(false) << int(QMetaType::Bool) << int(QJsonValue::Bool);
        QTest::newRow("text") << QVariant(QString("false")) << int(QMetaType::QString) << int(QJsonValue::String);
        QTest::newRow("whole number") << QVariant(17) << int(QMetaType::Int) << int(QJsonValue::Double);
    }
    void valuesKeepTheirTypeAcrossAFile()
    {
        QFETCH(QVariant, value);
        QFETCH(int, type);
        QFETCH(int, jsonType);
        QTemporaryDir dir;
        const QString path = dir.filePath("config/settings.json");
        {
            UserSettings settings(path);
            settings.setValue("display.hideInFullscreen", value);
            QVERIFY(settings.sync());
        }
        UserSettings reread(path);
        QCOMPARE(reread.value("display.hideInFullscreen").typeId(), type);
        QCOMPARE(reread.value("display.hideInFullscreen").toString(), value.toString());
        QCOMPARE(reread.boolValue("display.hideInFullscreen").has_value(), type == int(QMetaType::Bool));
        // The file is plain JSON another tool can read.
        const QJsonObject object = QJsonDocument::fromJson(testing::readAll(path)).object();
        QCOMPARE(int(object.value("display.hideInFullscreen").type()), jsonType);
    }

    void slashesNestAndDottedKeysStayFlat()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.json");
        {
            UserSettings settings(path);
            settings.setValue("Quenmoss.MainWindow", "frame");
            settings.setValue("group/inner", true);
            QVERIFY(settings.sync());
        }
        const QJsonObject object = QJsonDocument::fromJson(testing::readAll(path)).object();
        QCOMPARE(object.value("Quenmoss.MainWindow").toString(), QString("frame"));
        QCOMPARE(object.value("group").toObject().value("inner").toBool(), true);
        UserSettings reread(path);
        QCOMPARE(reread.boolValue("group/inner"), std::optional<bool>(true));
    }

    void aBrokenFileReadsAsEmpty()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.json");
        QVERIFY(testing::writeAll(path, "{not json"));
        UserSettings settings(path);
        QVERIFY(!settings.contains("display.hideInFullscreen"));
        QCOMPARE(settings.boolValue("display.hideInFullscreen"), std::optional<bool>());
    }

    void defaultFileFollowsXdgConfigHome()
    {
        QCOMPARE(UserSettings::defaultFilePath(),
                 qEnvironmentVariable("XDG_CONFIG_HOME") + "/com.fennorth.Quenmoss/settings.json");
    }
};

QTEST_MAIN(TestUserSettings)
#include "tst_usersettings.moc"
