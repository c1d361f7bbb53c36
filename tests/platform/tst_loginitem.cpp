/*
 * Tests LoginItem, which turns starting at login on and off by writing, hiding or deleting a
 * desktop entry in a user autostart folder, while entries in system folders also count toward the
 * reported state. Each test gets a fresh QTemporaryDir from init(). item() builds a LoginItem
 * whose user folder and two system folders, one of them absent, all lie inside that directory, so
 * no real configuration is touched. Files are written and read through testing::writeAll and
 * readAll, and execLine pulls the Exec value out of an entry for comparison. One data-driven test
 * writes real shell programs under awkward paths and launches the written entry with gio, so
 * GLib's own desktop-file parser proves they start.
 */
#include "platform/loginitem.h"
#include "support/tempdir.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quenmoss;

namespace {

// The program path every item() is given. It holds nothing that needs escaping, so entries must
// carry it back in Exec= wrapped only in double quotes.
const QByteArray executable = "/opt/Quenmoss/bin/quenmoss";

// Returns the value after the first line beginning with Exec=, or a null array if there is none.
// Quotes are kept: Exec="/a b/x" yields "/a b/x" with its quotes. Only an exact line start
// matches, so "Exec =" or an indented key is not found.
QByteArray execLine(const QByteArray &entry)
{
    for (const QByteArray &line : entry.split('\n')) {
        if (line.startsWith("Exec="))
            return line.mid(5);
    }
    return {};
}

// A program at `path` (the file system's bytes) that appends a line to `marker` when it runs.
bool writeMarkerProgram(const QByteArray &path, const QString &marker)
{
    // Every folder above the program is created in turn. For /t/programs/bin/quenmoss the left
    // part splits into "", "t", "programs" and "bin", which makes /, /t/, /t/programs/ and
    // /t/programs/bin/. The root and the temporary folders already exist, hence EEXIST is
    // accepted.
    const qsizetype slash = path.lastIndexOf('/');
    QByteArray folder;
    for (const QByteArray &part : path.left(slash).split('/')) {
        folder += part + '/';
        if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // The marker appears whole, so a test that sees it reads all of it.
    const QByteArray target = QFile::encodeName(marker);
    // The script names only the marker, never its own path, so the odd characters under test in
    // `path` never reach the shell text.
    const QByteArray script =
        "#!/bin/sh\necho started > '" + target + ".part' && mv '" + target + ".part' '" + target + "'\n";
    // Mode 0700 makes the script executable, so the launcher can run it directly through its #!
    // line.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0700);
    if (fd < 0)
        return false;
    // A short write counts as failure. close is still attempted either way, and both steps must
    // succeed.
    const bool written = ::write(fd, script.constData(), std::size_t(script.size())) == script.size();
    return ::close(fd) == 0 && written;
}

} // namespace

// QTest calls init() before each test function and each data row, so m_dir, and every path built
// from it, is new every time.
class TestLoginItem : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    QString userFolder() const { return m_dir->filePath("config/autostart"); }
    QString systemFolder() const { return m_dir->filePath("xdg/autostart"); }
    // The same loginItemFileName is used in the user folder and in the system folder, which is how
    // a user entry can stand in for a system one.
    QString userEntry() const { return QDir(userFolder()).filePath(loginItemFileName); }
    QString systemEntry() const { return QDir(systemFolder()).filePath(loginItemFileName); }

    // Built anew on each call, so a status read after files change looks at the disk as it is now.
    // The absent folder comes first in the system list, so lookups must get past a folder that
    // does not exist.
    LoginItem item() const
    {
        return LoginItem(LoginItemLocations{userFolder(), {m_dir->filePath("missing/autostart"), systemFolder()}},
                         executable);
    }

    // Creates the system folder and writes a minimal entry plus `extra`, for example
    // "Hidden=true\n". A failing QVERIFY here only returns from this helper, but the test is still
    // marked failed.
    void putSystemEntry(const QByteArray &extra)
    {
        QVERIFY(QDir().mkpath(systemFolder()));
        QVERIFY(testing::writeAll(systemEntry(), "[Desktop Entry]\nType=Application\nExec=quenmoss\n" + extra));
    }

private slots:
    void init()
    {
        // Replacing the pointer deletes the previous test's directory together with everything
        // written into it.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void standardLocationsFollowXdgVariables()
    {
        // Both XDG variables are changed only around the call to standard(), and the saved values
        // are put back before any comparison. A failed check therefore cannot carry them into
        // later tests.
        const QByteArray savedHome = qgetenv("XDG_CONFIG_HOME");
        const QByteArray savedDirs = qgetenv("XDG_CONFIG_DIRS");
        qputenv("XDG_CONFIG_HOME", m_dir->filePath("home").toUtf8());
        qputenv("XDG_CONFIG_DIRS", (m_dir->filePath("one") + ":" + m_dir->filePath("two")).toUtf8());
        const LoginItemLocations locations = LoginItemLocations::standard();
        qputenv("XDG_CONFIG_HOME", savedHome);
        qputenv("XDG_CONFIG_DIRS", savedDirs);

        // Expected mapping: XDG_CONFIG_HOME plus /autostart, and each colon-separated entry of
        // XDG_CONFIG_DIRS plus /autostart, kept in the given order.
        QCOMPARE(locations.userFolder, m_dir->filePath("home/autostart"));
        QCOMPARE(locations.systemFolders,
                 QStringList({m_dir->filePath("one/autostart"), m_dir->filePath("two/autostart")}));
    }

    void execArgumentIsQuotedAndEscaped_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("exec");
        // Inside quotes " ` $ \ take a backslash, then every backslash is doubled again
        // for the string value; % is doubled so it is not a field code.
        QTest::newRow("plain") << "/usr/bin/quenmoss" << "\"/usr/bin/quenmoss\"";
        QTest::newRow("blank") << "/home/a b/quenmoss" << "\"/home/a b/quenmoss\"";
        // Worked case: the quote in a"b becomes \" inside the quotes, and that backslash is then
        // doubled for the string value, giving "/x/a\\"b" in the file.
        QTest::newRow("double quote") << "/x/a\"b" << "\"/x/a\\\\\"b\"";
        QTest::newRow("backslash") << "/x/a\\b" << "\"/x/a\\\\\\\\b\"";
        QTest::newRow("dollar and backtick") << "/x/$HOME`id`" << "\"/x/\\\\$HOME\\\\`id\\\\`\"";
        QTest::newRow("percent") << "/x/100%f" << "\"/x/100%%f\"";
        QTest::newRow("single quote and semicolon") << "/x/it's;rm" << "\"/x/it's;rm\"";
        // The line feed and the tab become the escapes \n and \t, so the Exec value stays on one
        // line of the entry.
        QTest::newRow("control characters") << "/x/a\nb\tc" << "\"/x/a\\nb\\tc\"";
        QTest::newRow("non-ASCII") << "/home/用户/quenmoss" << "\"/home/用户/quenmoss\"";
    }

    void execArgumentIsQuotedAndEscaped()
    {
        QFETCH(QString, path);
        QFETCH(QString, exec);
        // execArgument on its own and the Exec line of the full desktopEntry must agree, so the
        // entry adds nothing around the argument.
        QCOMPARE(LoginItem::execArgument(path), exec);
        QCOMPARE(QString::fromUtf8(execLine(LoginItem::desktopEntry(path))), exec);
    }

    // Every entry we write must start the program through GLib's reader, which desktops
    // use; a path it cannot start is refused with the reason instead of reported as on.
    void writtenEntriesStartTheProgram_data()
    {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QString>("refusal");
        // One refusal covers any path containing %, including one that is nothing but a field code
        // such as %U.
        const QString percent = "无法启用登录时启动：本程序所在的路径含有百分号 %，桌面环境无法从这里启动它。";
        QTest::newRow("plain") << QByteArray("bin") << QString();
        QTest::newRow("spaces") << QByteArray("my programs/Quenmoss app") << QString();
        QTest::newRow("double quotes") << QByteArray("say \"hi\"") << QString();
        QTest::newRow("single quote") << QByteArray("it's") << QString();
        QTest::newRow("backslash") << QByteArray("back\\slash\\") << QString();
        QTest::newRow("dollar") << QByteArray("$HOME ${PATH} $") << QString();
        QTest::newRow("backtick") << QByteArray("`id` `") << QString();
        QTest::newRow("shell characters") << QByteArray("a;b&c|d<e>(f)*?[g]~#") << QString();
        QTest::newRow("equals and tab") << QByteArray("a=b\tc") << QString();
        QTest::newRow("line feed") << QByteArray("two\nlines") << QString();
        QTest::newRow("unicode") << QByteArray("用户 ünïcödé 🌿") << QString();
        QTest::newRow("percent") << QByteArray("100% %f") << percent;
        QTest::newRow("field code alone") << QByteArray("%U") << percent;
        QTest::newRow("not UTF-8") << QByteArray("bad\xff\xfe name")
                                   << QString("无法启用登录时启动：本程序所在的路径不是有效的 UTF-8 文本，桌面环境无法从这里启动它。");
        QTest::newRow("cut inside a character") << QByteArray("\xe7\x94")
                                                << QString("无法启用登录时启动：本程序所在的路径不是有效的 UTF-8 文本，桌面环境无法从这里启动它。");
        // A null folder gives an empty program path; it is refused before any file is written.
        QTest::newRow("no path") << QByteArray() << QString("无法启用登录时启动：找不到本程序所在的路径。");
    }

    void writtenEntriesStartTheProgram()
    {
        QFETCH(QByteArray, folder);
        QFETCH(QString, refusal);
        // gio reads the entry with GLib's desktop-file parser and launches it, as a desktop
        // session would.
        const QString gio = QStandardPaths::findExecutable("gio");
        QVERIFY2(!gio.isEmpty(), "gio (Debian's libglib2.0-bin) is needed to read the entries as desktops do");

        const QString marker = m_dir->filePath("started");
        // folder.isNull() holds only for the "no path" row. Every other row builds
        // <tmp>/programs/<folder>/quenmoss from raw bytes, so invalid UTF-8 reaches the file
        // system unchanged.
        const QByteArray program =
            folder.isNull() ? QByteArray() : QFile::encodeName(m_dir->filePath("programs")) + '/' + folder + "/quenmoss";
        if (!program.isEmpty())
            QVERIFY(writeMarkerProgram(program, marker));
        // No system folders, so only the user entry decides the state in this test.
        const LoginItem login(LoginItemLocations{userFolder(), {}}, program);

        // Refused rows: enable() must throw exactly the expected message, leave no entry file
        // behind and keep isEnabled() false.
        if (!refusal.isEmpty()) {
            try {
                login.enable();
                QFAIL("enabled");
            } catch (const LoginItemError &error) {
                QCOMPARE(QString::fromUtf8(error.what()), refusal);
            }
            QVERIFY(!QFileInfo::exists(userEntry()));
            QVERIFY(!login.isEnabled());
            return;
        }

        login.enable();
        QVERIFY(login.isEnabled());
        QProcess launch;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Only the spawning matters: no display, and a bus that answers at once that it is not there.
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_dir->filePath("no-bus"));
        launch.setProcessEnvironment(environment);
        launch.start(gio, {"launch", userEntry()});
        // Twenty seconds for gio itself. The marker can appear after gio exits, because the
        // program is only spawned, so it is polled for below.
        QVERIFY(launch.waitForFinished(20000));
        QVERIFY2(launch.exitCode() == 0, launch.readAllStandardError().constData());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 10000);
        // Exact content shows that the script ran through to its rename.
        QCOMPARE(testing::readAll(marker), QByteArray("started\n"));
    }

    void enableWritesTheEntryAndDisableDeletesIt()
    {
        // item()'s folders start empty, so the item reads as off.
        const LoginItem login = item();
        QVERIFY(!login.isEnabled());

        login.enable();
        QVERIFY(login.isEnabled());
        const QByteArray written = testing::readAll(userEntry());
        QVERIFY(written.startsWith("[Desktop Entry]\n"));
        QVERIFY(written.contains("\nType=Application\n"));
        QCOMPARE(execLine(written), QByteArray("\"/opt/Quenmoss/bin/quenmoss\""));
        QVERIFY(!written.contains("Hidden=true"));
        // Written aside and renamed: nothing else is left in the folder.
        QCOMPARE(QDir(userFolder()).entryList(QDir::Files | QDir::Hidden), QStringList({loginItemFileName}));

        // Enabling an item that is already on rewrites byte-identical content.
        login.enable();
        QCOMPARE(testing::readAll(userEntry()), written);

        // With no system entry, disable deletes the user file rather than writing a hiding entry.
        login.disable();
        QVERIFY(!QFileInfo::exists(userEntry()));
        QVERIFY(!login.isEnabled());

        // Off while already off changes nothing and does not fail.
        login.disable();
        QVERIFY(!login.isEnabled());
    }

    void enableReplacesAStaleOrDisabledEntry()
    {
        QVERIFY(QDir().mkpath(userFolder()));
        // An old path plus X-GNOME-Autostart-enabled=false reads as off. After enable, the entry
        // must read as on and point at the new path.
        QVERIFY(testing::writeAll(userEntry(), "[Desktop Entry]\nExec=/old/path\nX-GNOME-Autostart-enabled=false\n"));
        const LoginItem login = item();
        QVERIFY(!login.isEnabled());
        login.enable();
        QVERIFY(login.isEnabled());
        QCOMPARE(execLine(testing::readAll(userEntry())), QByteArray("\"/opt/Quenmoss/bin/quenmoss\""));
    }

    void statusFollowsTheEntryTheSessionUses_data()
    {
        QTest::addColumn<QByteArray>("system");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<bool>("enabled");
        // "-" means no file at all. An empty system value still writes the header-only entry
        // through putSystemEntry.
        const QByteArray none = "-";
        const QByteArray head = "[Desktop Entry]\nType=Application\nExec=quenmoss\n";
        QTest::newRow("nothing") << none << none << false;
        QTest::newRow("system entry") << QByteArray("") << none << true;
        QTest::newRow("system entry hidden") << QByteArray("Hidden=true\n") << none << false;
        QTest::newRow("system entry disabled for GNOME")
            << QByteArray("X-GNOME-Autostart-enabled=false\n") << none << false;
        // A user entry with the same name overrides the system one whichever way it points, as the
        // next row shows from the other side.
        QTest::newRow("user entry hides system entry") << QByteArray("") << head + "Hidden=true\n" << false;
        QTest::newRow("user entry wins over hidden system entry")
            << QByteArray("Hidden=true\n") << head << true;
        QTest::newRow("user entry explicitly enabled")
            << none << head + "Hidden=false\nX-GNOME-Autostart-enabled=true\n" << true;
        // Hidden=true under a later group header does not hide anything; only keys of [Desktop
        // Entry] count.
        QTest::newRow("keys of another group do not count")
            << none << head + "[Desktop Action x]\nHidden=true\n" << true;
        // Spaces around the equals sign are tolerated, so this Hidden still turns the entry off.
        QTest::newRow("spaces around the equals sign") << none << head + "Hidden = true\n" << false;
    }

    void statusFollowsTheEntryTheSessionUses()
    {
        QFETCH(QByteArray, system);
        QFETCH(QByteArray, user);
        QFETCH(bool, enabled);
        if (system != "-")
            putSystemEntry(system);
        if (user != "-") {
            QVERIFY(QDir().mkpath(userFolder()));
            QVERIFY(testing::writeAll(userEntry(), user));
        }
        QCOMPARE(item().isEnabled(), enabled);
    }

    // With a system entry present, deleting a user file would not turn it off. So disable writes a
    // user entry carrying Hidden=true and leaves the system file in place, and enable rewrites
    // that entry without Hidden.
    void disableHidesASystemEntryInsteadOfDeleting()
    {
        putSystemEntry("");
        const LoginItem login = item();
        QVERIFY(login.isEnabled());

        login.disable();
        QVERIFY(!login.isEnabled());
        QVERIFY(testing::readAll(userEntry()).contains("\nHidden=true\n"));
        QVERIFY(QFileInfo::exists(systemEntry()));

        login.enable();
        QVERIFY(login.isEnabled());
        QVERIFY(!testing::readAll(userEntry()).contains("Hidden=true"));
    }

    void unwritableFolderFailsWithItsMessage_data()
    {
        QTest::addColumn<bool>("turnOn");
        QTest::addColumn<bool>("withSystemEntry");
        QTest::addColumn<QString>("message");
        const QString onFailed = "无法启用登录时启动：自动启动文件夹无法写入。";
        const QString offFailed = "无法关闭登录时启动：自动启动文件无法删除或改写。";
        // Turning on needs to write into the folder, and turning off over a system entry needs to
        // write the hiding entry there, so both hit the blocked folder.
        QTest::newRow("on") << true << false << onFailed;
        QTest::newRow("off over a system entry") << false << true << offFailed;
    }

    // A plain file where the autostart folder belongs: no permission bits involved, so
    // it also fails when the tests run as root.
    void unwritableFolderFailsWithItsMessage()
    {
        QFETCH(bool, turnOn);
        QFETCH(bool, withSystemEntry);
        QFETCH(QString, message);
        if (withSystemEntry)
            putSystemEntry("");
        QVERIFY(QDir().mkpath(m_dir->filePath("config")));
        // A regular file at the autostart folder's own path makes any folder creation or write
        // inside it fail.
        QVERIFY(testing::writeAll(userFolder(), "not a folder"));
        const LoginItem login = item();
        // Whatever state held before must survive the failed call, and the blocking file must stay
        // untouched.
        const bool before = login.isEnabled();
        try {
            turnOn ? login.enable() : login.disable();
            QFAIL("no error");
        } catch (const LoginItemError &error) {
            QCOMPARE(QString::fromUtf8(error.what()), message);
        }
        QCOMPARE(login.isEnabled(), before);
        QCOMPARE(testing::readAll(userFolder()), QByteArray("not a folder"));
    }

    void entryThatCannotBeDeletedFailsToTurnOff()
    {
        // A folder with content under the entry's name cannot be removed as a file.
        QVERIFY(QDir().mkpath(userEntry() + "/inside"));
        try {
            item().disable();
            QFAIL("no error");
        } catch (const LoginItemError &error) {
            QCOMPARE(QString::fromUtf8(error.what()), QString("无法关闭登录时启动：自动启动文件无法删除或改写。"));
        }
        // The failed deletion leaves the folder and its content in place instead of removing them
        // recursively.
        QVERIFY(QFileInfo(userEntry()).isDir());
    }
};

// QTEST_GUILESS_MAIN provides a QCoreApplication only; nothing here needs widgets or a display.
QTEST_GUILESS_MAIN(TestLoginItem)
#include "tst_loginitem.moc"
