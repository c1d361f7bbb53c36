/*
 * Tests the JSON settings file behind UserSettings. Covered here: values keep their type across a
 * write and a reread, slash keys nest while dotted keys stay flat, and a damaged or non-object
 * file is copied aside and reported once through takeRecovery before defaults start. Also covered:
 * file and folder permissions, and the default path. Each test builds a UserSettings on a path
 * inside a QTemporaryDir, changes it, and saves through sync() or the event loop. It then checks
 * the file, either as plain JSON or through a second UserSettings that sees only what reached
 * disk.
 */
#include "platform/usersettings.h"
#include "support/tempdir.h"

#include <QJsonDocument>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace quenmoss;

namespace {

// Returns the permission bits, including setuid, setgid and sticky, or -1 when the path cannot be
// read. lstat reports a symlink's own mode, not its target's.
int modeOf(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

} // namespace

class TestUserSettings : public QObject {
    Q_OBJECT

private slots:
    // The "text" row stores the string "false", so a text that looks like a bool must not come
    // back as Bool. A whole number is written as a JSON Double but must be read back as Int.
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
            // The inner scope ends this instance before the reread, so the reread sees only what
            // sync() wrote.
            UserSettings settings(path);
            settings.setValue("display.hideInFullscreen", value);
            QVERIFY(settings.sync());
        }
        UserSettings reread(path);
        QCOMPARE(reread.value("display.hideInFullscreen").typeId(), type);
        QCOMPARE(reread.value("display.hideInFullscreen").toString(), value.toString());
        // boolValue yields a value only when the stored value is a Bool; for the text "false" it
        // is empty.
        QCOMPARE(reread.boolValue("display.hideInFullscreen").has_value(), type == int(QMetaType::Bool));
        // The file is plain JSON another tool can read.
        const QJsonObject object = QJsonDocument::fromJson(testing::readAll(path)).object();
        QCOMPARE(int(object.value("display.hideInFullscreen").type()), jsonType);
    }

    // "Quenmoss.MainWindow" must stay one top-level key, while "group/inner" becomes an object
    // "group" holding "inner". The nested value reads back through the same slash path.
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

    // The damaged rows include top-level JSON that is not an object, cut-short text, and 20 << 20
    // = 20,971,520 opening brackets of nesting. They also include invalid bytes, and a NUL after a
    // valid object. The explicit lengths 40 and 32 keep that NUL, since the object itself is 31
    // bytes. Empty and blank files count as sound.
    void damagedFileIsSetAsideAndDefaultsStart_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("damaged");
        QTest::newRow("not JSON") << QByteArray("{not json") << true;
        QTest::newRow("truncated") << QByteArray("{\n    \"hasCompletedM1Welcome\": tr") << true;
        QTest::newRow("array") << QByteArray(R"([{"hasCompletedM1Welcome": true}])") << true;
        QTest::newRow("text") << QByteArray(R"("hasCompletedM1Welcome")") << true;
        QTest::newRow("number") << QByteArray("42") << true;
        QTest::newRow("null") << QByteArray("null") << true;
        QTest::newRow("20 MB of [") << QByteArray(20 << 20, '[') << true;
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe{\x01\x80", 7) << true;
        QTest::newRow("not UTF-8 inside a text") << QByteArray("{\"Quenmoss.MainWindow\": \"\xff\"}") << true;
        QTest::newRow("object, NUL, more text")
            << QByteArray("{\"hasCompletedM1Welcome\": true}\0{\"x\": 1}", 40) << true;
        QTest::newRow("object, NUL") << QByteArray("{\"hasCompletedM1Welcome\": true}\0", 32) << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("blank") << QByteArray(" \n") << false;
        QTest::newRow("object") << QByteArray(R"({"hasCompletedM1Welcome": true})") << false;
    }
    void damagedFileIsSetAsideAndDefaultsStart()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, damaged);
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.json");
        QVERIFY(testing::writeAll(path, bytes));

        UserSettings settings(path);
        const std::optional<UserSettings::Recovery> recovery = settings.takeRecovery();
        // The second call must come back empty, so a recovery is handed out only once.
        QCOMPARE(settings.takeRecovery(), std::optional<UserSettings::Recovery>()); // reported once
        const QStringList copies = QDir(dir.path()).entryList({"settings.corrupt-*.json"}, QDir::Files);
        if (!damaged) {
            QVERIFY(!recovery);
            QVERIFY(copies.isEmpty());
            QCOMPARE(testing::readAll(path), bytes);
            // Only the "object" row has content, so only it holds the key; empty and blank files
            // start with nothing.
            QCOMPARE(settings.boolValue("hasCompletedM1Welcome").has_value(), !bytes.trimmed().isEmpty());
            return;
        }
        QVERIFY(recovery);
        QVERIFY2(recovery->error.isEmpty(), qPrintable(recovery->error));
        QCOMPARE(copies, QStringList{recovery->corruptCopyName});
        // The copy is named settings.corrupt- plus uppercase hex in 8-4-4-4-12 groups plus .json,
        // and exactly one such copy may exist.
        const QRegularExpression name("^settings\\.corrupt-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.json$");
        QVERIFY2(name.match(recovery->corruptCopyName).hasMatch(), qPrintable(recovery->corruptCopyName));
        QCOMPARE(testing::readAll(dir.filePath(recovery->corruptCopyName)), bytes);

        // The defaults, and the first change writes a file of its own.
        QVERIFY(!settings.contains("hasCompletedM1Welcome"));
        // After a recovery the first change writes a new file that holds only this key. The check
        // at 197 shows the set-aside copy keeps its bytes.
        settings.setValue("display.hideInFullscreen", false);
        QVERIFY(settings.sync());
        QCOMPARE(QJsonDocument::fromJson(testing::readAll(path)).object(),
                 QJsonObject({{"display.hideInFullscreen", false}}));
        QCOMPARE(testing::readAll(dir.filePath(recovery->corruptCopyName)), bytes);

        // The next start finds a sound file.
        UserSettings reread(path);
        QVERIFY(!reread.takeRecovery());
        QCOMPARE(reread.boolValue("display.hideInFullscreen"), std::optional<bool>(false));
    }

    // Whatever was there before, with the usual umask the file is never readable by
    // others, from its first byte on, and the program's own folder is closed; a shared
    // folder the file may sit in is left as it is.
    void fileAndOwnFolderAreTheUsersAlone_data()
    {
        // A folderBefore of 0 means no folder is made, and a null fileBefore means no file is
        // written. The rows expect the program's own folder to end at 0700 even from 0755, while a
        // folder named "config" keeps 0755.
        QTest::addColumn<QString>("folderName");
        QTest::addColumn<int>("folderBefore"); // mode; 0: no folder
        QTest::addColumn<QByteArray>("fileBefore"); // null: no file, written 0644
        QTest::addColumn<int>("folderAfter");
        const QByteArray none;
        const QByteArray sound("{\"hasCompletedM1Welcome\": true}");
        const QByteArray damaged("{\"hasCompletedM1Welcome\": tr"); // cut short
        QTest::newRow("first run") << "com.fennorth.Quenmoss" << 0 << none << 0700;
        QTest::newRow("own folder left open") << "com.fennorth.Quenmoss" << 0755 << none << 0700;
        QTest::newRow("file and folder left open") << "com.fennorth.Quenmoss" << 0755 << sound << 0700;
        QTest::newRow("damaged file set aside") << "com.fennorth.Quenmoss" << 0755 << damaged << 0700;
        QTest::newRow("damaged file set aside, private folder") << "com.fennorth.Quenmoss" << 0700 << damaged << 0700;
        QTest::newRow("shared folder") << "config" << 0755 << none << 0755;
        QTest::newRow("damaged file in a shared folder") << "config" << 0755 << damaged << 0755;
    }
    void fileAndOwnFolderAreTheUsersAlone()
    {
        QFETCH(QString, folderName);
        QFETCH(int, folderBefore);
        QFETCH(QByteArray, fileBefore);
        QFETCH(int, folderAfter);
        QTemporaryDir dir;
        const QString folder = dir.filePath(folderName);
        const QString path = folder + "/settings.json";
        // With umask 022 the test's own write creates a 0644 file, which 242 checks, so each row
        // starts from a file others can read. The guard restores the old umask even when a QVERIFY
        // returns early.
        const mode_t savedUmask = ::umask(022);
        const auto restoreUmask = qScopeGuard([savedUmask] { ::umask(savedUmask); });
        if (folderBefore != 0) {
            QVERIFY(QDir().mkdir(folder));
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode_t(folderBefore)) == 0);
        }
        if (!fileBefore.isNull()) {
            QVERIFY(testing::writeAll(path, fileBefore));
            QCOMPARE(modeOf(path), 0644);
        }

        UserSettings settings(path);
        // Only the damaged bytes end with ": tr", so only those rows expect a recovery.
        QCOMPARE(settings.takeRecovery().has_value(), fileBefore.endsWith(": tr")); // set aside
        // Right after construction the file is either gone, on a first run or after being set
        // aside, or already narrowed to 0600.
        QVERIFY(modeOf(path) == 0600 || !QFileInfo::exists(path));
        // The first save may come from the event loop rather than from sync().
        settings.setValue("display.hideInFullscreen", false);
        // No sync() comes before the read below, so the save must happen while events are
        // processed here.
        QCoreApplication::processEvents();
        QCOMPARE(QJsonDocument::fromJson(testing::readAll(path)).object().value("display.hideInFullscreen"),
                 QJsonValue(false));
        QCOMPARE(modeOf(path), 0600);
        settings.setValue("display.hideInFullscreen", true);
        QVERIFY(settings.sync());
        QCOMPARE(modeOf(path), 0600);
        // The folder's mode is checked only after the second save, so both the first and the later
        // writes must leave it as expected.
        QCOMPARE(modeOf(folder), folderAfter);
    }

    void defaultFileFollowsXdgConfigHome()
    {
        // The expected path is built from XDG_CONFIG_HOME as this process sees it, plus the
        // program's folder and file name.
        QCOMPARE(UserSettings::defaultFilePath(),
                 qEnvironmentVariable("XDG_CONFIG_HOME") + "/com.fennorth.Quenmoss/settings.json");
    }
};

// Supplies the application object, whose event loop the processEvents call at 250 needs.
QTEST_MAIN(TestUserSettings)
#include "tst_usersettings.moc"
