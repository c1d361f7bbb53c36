/*
 * Tests how the data folder is chosen and guarded. userDataFolder lives under XDG_DATA_HOME and is
 * narrowed to the owner at start. defaultDataFolder falls back to a recovery folder under TMPDIR
 * when the user location cannot be made, and that folder is checked before use. init saves both
 * variables and points TMPDIR into a fresh temporary directory. cleanup puts the variables back
 * before that directory is deleted, so each test starts from an empty tree.
 */
#include "platform/datafolder.h"
#include "support/tempdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace quenmoss;

namespace {

mode_t modeOf(const QString &path)
{
    struct stat status {};
    // lstat does not follow links, so a symbolic link reports its own mode, and a missing path
    // gives 0. The mask keeps the permission, setuid, setgid and sticky bits but drops the
    // file-type bits, so results compare directly with values such as 0700.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

} // namespace

class TestDataFolder : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_savedData;
    QByteArray m_savedTemp;

    void restore(const char *name, const QByteArray &value)
    {
        // A null saved value means the variable was not set, so it is unset again rather than set
        // to an empty string.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    // Points the user data location somewhere that cannot be created.
    void blockUserDataLocation()
    {
        // A regular file sits where a folder would have to be made, so nothing can be created at
        // blocker/data.
        QVERIFY(testing::writeAll(m_dir->filePath("blocker"), "a file, not a folder"));
        qputenv("XDG_DATA_HOME", m_dir->filePath("blocker/data").toUtf8());
    }

    QString recoveryPath() const { return m_dir->filePath("tmp/Quenmoss-Recovery"); }

private slots:
    void init()
    {
        m_savedData = qgetenv("XDG_DATA_HOME");
        m_savedTemp = qgetenv("TMPDIR");
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir().mkpath(m_dir->filePath("tmp")));
        // The recovery folder lives under TMPDIR, so this keeps it inside the test's own
        // directory.
        qputenv("TMPDIR", m_dir->filePath("tmp").toUtf8());
    }
    void cleanup()
    {
        restore("XDG_DATA_HOME", m_savedData);
        restore("TMPDIR", m_savedTemp);
        // The directory goes last, once the variables no longer point into it.
        m_dir.reset();
    }

    void userDataFolderFollowsXdgDataHome()
    {
        const QString location = m_dir->filePath("home/share");
        qputenv("XDG_DATA_HOME", location.toUtf8());

        QCOMPARE(userDataFolder(), location + "/com.fennorth.Quenmoss");
        QVERIFY(QFileInfo(location).isDir());                            // the location is made
        QVERIFY(!QFileInfo::exists(location + "/com.fennorth.Quenmoss")); // the folder in it is not
        QCOMPARE(userDataFolder("Other"), location + "/Other");

        // While the user location works, defaultDataFolder gives the same path and no recovery
        // folder is made.
        QCOMPARE(defaultDataFolder(), location + "/com.fennorth.Quenmoss");
        QVERIFY(!QFileInfo::exists(recoveryPath()));
    }

    // Earlier versions made the folder readable by all: it is narrowed to the user when
    // the program asks for it at start. A link the user set up, or a folder of someone
    // else, is left as it is.
    void userDataFolderIsTightenedAtStart_data()
    {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<int>("modeAfter"); // of what is at the folder's path, or of the link's target
        QTest::newRow("missing: not made here") << "none" << 0;
        QTest::newRow("ours, readable by all") << "open" << 0700;
        QTest::newRow("ours, group may write") << "group" << 0700;
        QTest::newRow("ours, already private") << "private" << 0700;
        QTest::newRow("a link to the user's folder") << "link" << 0755;
        QTest::newRow("a folder of another user") << "foreign" << 0755;
    }
    void userDataFolderIsTightenedAtStart()
    {
        QFETCH(QString, existing);
        QFETCH(int, modeAfter);
        const QString location = m_dir->filePath("home/share");
        qputenv("XDG_DATA_HOME", location.toUtf8());
        QVERIFY(QDir().mkpath(location));
        const QString path = location + "/com.fennorth.Quenmoss";
        // Expected paths are compared in canonical form because the temporary directory may itself
        // lie behind a link; in the link case the target's resolved path is expected.
        const QString target = m_dir->filePath("chosen");
        const QByteArray native = QFile::encodeName(path);
        if (existing == "open" || existing == "group" || existing == "private" || existing == "foreign") {
            QVERIFY(::mkdir(native.constData(), 0700) == 0);
            // chmod follows mkdir because the process umask can strip bits from the mode mkdir is
            // given. open and foreign get 0755, group gets 0770 and private gets 0700.
            const mode_t mode = existing == "group" ? 0770 : existing == "private" ? 0700 : 0755;
            QVERIFY(::chmod(native.constData(), mode) == 0);
            if (existing == "foreign") {
                if (::geteuid() != 0)
                    QSKIP("handing a folder to another user needs root");
                // Owner and group become 65534, an id other than the test's. The folder must keep
                // its 0755 because it is not ours.
                QVERIFY(::chown(native.constData(), 65534, 65534) == 0);
            }
        } else if (existing == "link") {
            QVERIFY(::mkdir(QFile::encodeName(target).constData(), 0755) == 0);
            QVERIFY(::chmod(QFile::encodeName(target).constData(), 0755) == 0);
            QVERIFY(QFile::link(target, path));
        }

        // A linked folder is used where it lies; the link itself stays.
        QCOMPARE(userDataFolder(), existing == "link"
                                       ? QFileInfo(target).canonicalFilePath()
                                       : QDir(QFileInfo(location).canonicalFilePath()).filePath("com.fennorth.Quenmoss"));

        // When the folder is missing it must not be created here, so there is no mode to check.
        if (existing == "none") {
            QVERIFY(!QFileInfo::exists(path));
            return;
        }
        // For a link the target's mode is read, since modeOf does not follow links. An unchanged
        // 0755 shows the target was not tightened.
        QCOMPARE(modeOf(existing == "link" ? target : path), mode_t(modeAfter));
        if (existing == "link")
            QVERIFY(QFileInfo(path).isSymLink());
    }

    void userDataLocationThatCannotBeMadeFails()
    {
        blockUserDataLocation();
        QVERIFY_THROWS_EXCEPTION(DataFolderError, userDataFolder());
    }

    void defaultFallsBackToPrivateRecoveryFolder()
    {
        blockUserDataLocation();
        QCOMPARE(defaultDataFolder(), recoveryPath());
        QVERIFY(QFileInfo(recoveryPath()).isDir());
        QCOMPARE(modeOf(recoveryPath()), mode_t(0700));
        // Asking again reuses the folder.
        QCOMPARE(defaultDataFolder(), recoveryPath());
    }

    void recoveryFolderIsCheckedBeforeUse_data()
    {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("missing") << "none" << true;
        QTest::newRow("own private folder") << "private" << true;
        QTest::newRow("own open folder") << "open" << true;
        QTest::newRow("symbolic link to own folder") << "link" << false;
        QTest::newRow("dangling symbolic link") << "dangling" << false;
        QTest::newRow("regular file") << "file" << false;
        QTest::newRow("folder of another user") << "foreign" << false;
    }
    void recoveryFolderIsCheckedBeforeUse()
    {
        QFETCH(QString, existing);
        QFETCH(bool, accepted);
        const QString path = recoveryPath();
        const QString target = m_dir->filePath("elsewhere");
        QVERIFY(QDir().mkpath(target));
        // The link target gets a known 0755 so that any change made through a link would show.
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0755) == 0);
        const QByteArray native = QFile::encodeName(path);

        if (existing == "private" || existing == "open") {
            QVERIFY(::mkdir(native.constData(), 0700) == 0);
            // The open folder is made 0777 yet still accepted; the check at the end shows it
            // narrowed to 0700.
            QVERIFY(::chmod(native.constData(), existing == "open" ? 0777 : 0700) == 0);
        } else if (existing == "link") {
            QVERIFY(QFile::link(target, path));
        } else if (existing == "dangling") {
            QVERIFY(QFile::link(m_dir->filePath("nowhere"), path));
        } else if (existing == "file") {
            QVERIFY(testing::writeAll(path, "x"));
        } else if (existing == "foreign") {
            if (::geteuid() != 0)
                QSKIP("handing a folder to another user needs root");
            QVERIFY(::mkdir(native.constData(), 0700) == 0);
            QVERIFY(::chown(native.constData(), 65534, 65534) == 0);
        }

        // A rejected path must also stop defaultDataFolder. Blocking the user location sends it to
        // the recovery folder, and it throws as well.
        if (!accepted) {
            QVERIFY_THROWS_EXCEPTION(DataFolderError, recoveryDataFolder());
            blockUserDataLocation();
            QVERIFY_THROWS_EXCEPTION(DataFolderError, defaultDataFolder());
            // Nothing was changed through the link.
            QCOMPARE(modeOf(target), mode_t(0755));
            QVERIFY(QDir(target).isEmpty());
            // A dangling link must not be followed to create its missing target.
            QVERIFY(!QFileInfo::exists(m_dir->filePath("nowhere")));
            return;
        }
        QCOMPARE(recoveryDataFolder(), path);
        // An accepted path is a real folder, not a link, and has mode 0700.
        QVERIFY(QFileInfo(path).isDir() && !QFileInfo(path).isSymLink());
        QCOMPARE(modeOf(path), mode_t(0700));
    }
};

QTEST_GUILESS_MAIN(TestDataFolder)
#include "tst_datafolder.moc"
