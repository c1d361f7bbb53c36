#include "base/atomicwriter.h"
#include "base/filesystemerror.h"
#include "base/storefiles.h"
#include "support/tempdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quenmoss;
using quenmoss::testing::readAll;
using quenmoss::testing::writeAll;

Q_DECLARE_METATYPE(FileAccess)

namespace {

mode_t modeOf(const QString &path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

// The names created in a folder while a watch is open, in order.
class CreationWatch {
public:
    explicit CreationWatch(const QString &folder)
        : m_descriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_descriptor >= 0)
            ::inotify_add_watch(m_descriptor, QFile::encodeName(folder).constData(), IN_CREATE);
    }
    ~CreationWatch()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    bool isValid() const { return m_descriptor >= 0; }

    QStringList created()
    {
        QStringList names;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t length = ::read(m_descriptor, buffer, sizeof buffer);
            if (length <= 0)
                return names;
            for (ssize_t at = 0; at < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->len > 0)
                    names << QFile::decodeName(event->name);
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_descriptor;
};

constexpr uid_t nobody = 65534;

// Acts as another user (the effective ids) while it lives; only root can, and comes back.
class ActingAs {
public:
    explicit ActingAs(uid_t user)
    {
        if (user != ::geteuid())
            m_acting = ::setegid(gid_t(user)) == 0 && ::seteuid(user) == 0;
    }
    ~ActingAs()
    {
        if (m_acting) {
            ::seteuid(0);
            ::setegid(0);
        }
    }
    ActingAs(const ActingAs &) = delete;
    ActingAs &operator=(const ActingAs &) = delete;

private:
    bool m_acting = false;
};

// A name of exactly `bytes` bytes in UTF-8: `unit` repeated, a few letters to make up
// the count, then ".json".
QString nameOfBytes(int bytes, const QString &unit)
{
    const qsizetype unitBytes = unit.toUtf8().size();
    const qsizetype units = (bytes - 5) / unitBytes;
    return QString(bytes - 5 - units * unitBytes, QLatin1Char('a')) + unit.repeated(units) + QStringLiteral(".json");
}

} // namespace

class TestAtomicWriter : public QObject {
    Q_OBJECT

private slots:
    // Our own files are the user's alone whatever the umask; a file the user exports
    // somewhere gets what their umask gives a new file.
    void modeFollowsWhoTheFileIsFor_data()
    {
        QTest::addColumn<FileAccess>("access");
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("existingMode"); // 0: no file before
        QTest::addColumn<int>("expected");
        QTest::newRow("ours, new, umask 022") << FileAccess::ownerOnly << 022 << 0 << 0600;
        QTest::newRow("ours, new, umask 000") << FileAccess::ownerOnly << 0 << 0 << 0600;
        QTest::newRow("ours, over a file readable by all") << FileAccess::ownerOnly << 022 << 0644 << 0600;
        QTest::newRow("export, umask 022") << FileAccess::userUmask << 022 << 0 << 0644;
        QTest::newRow("export, umask 027") << FileAccess::userUmask << 027 << 0 << 0640;
        QTest::newRow("export, umask 077") << FileAccess::userUmask << 077 << 0 << 0600;
        QTest::newRow("export over an older export") << FileAccess::userUmask << 002 << 0600 << 0664;
    }
    void modeFollowsWhoTheFileIsFor()
    {
        QFETCH(FileAccess, access);
        QFETCH(int, umask);
        QFETCH(int, existingMode);
        QFETCH(int, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath("tasks.json");
        if (existingMode != 0) {
            QVERIFY(writeAll(path, "old"));
            QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(existingMode)) == 0);
        }
        const mode_t saved = ::umask(mode_t(umask));
        try {
            writeDataAtomically("new", path, access);
        } catch (const FileWriteError &error) {
            ::umask(saved);
            QFAIL(error.what());
        }
        ::umask(saved);
        QCOMPARE(readAll(path), QByteArray("new"));
        QCOMPARE(modeOf(path), mode_t(expected));
    }

    // The writer's temporary file has a name that clean-up can tell from anything a
    // person names, and nothing but the target is left behind.
    void temporaryFileNameIsOurOwn()
    {
        QTemporaryDir dir;
        CreationWatch watch(dir.path());
        QVERIFY(watch.isValid());
        writeDataAtomically("content", dir.filePath("tasks.json"));
        const QStringList created = watch.created();
        QCOMPARE(created.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^\\.tasks\\.json\\.quenmoss-tmp-[A-Za-z0-9]{6}$"))
                     .match(created.first())
                     .hasMatch(),
                 qPrintable(created.first()));
        QVERIFY(created.first().startsWith(temporaryFilePrefix("tasks.json")));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"tasks.json"});
    }

    // Any legal name can be written, however long; the temporary file's name stays legal
    // and is still one that only our clean-up removes.
    void longNamesAreWritten_data()
    {
        QTest::addColumn<QString>("name");
        for (int bytes : {200, 234, 235, 250, 255}) {
            QTest::addRow("%d bytes, ASCII", bytes) << nameOfBytes(bytes, QStringLiteral("x"));
            QTest::addRow("%d bytes, CJK", bytes) << nameOfBytes(bytes, QStringLiteral("导"));
            QTest::addRow("%d bytes, beyond the BMP", bytes) << nameOfBytes(bytes, QStringLiteral("\U0001F33C"));
        }
    }
    void longNamesAreWritten()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        CreationWatch watch(dir.path());
        QVERIFY(watch.isValid());
        try {
            writeDataAtomically("content", path);
        } catch (const FileWriteError &error) {
            QFAIL(error.what());
        }
        QCOMPARE(readAll(path), QByteArray("content"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{name});

        const QString prefix = temporaryFilePrefix(name);
        const QStringList created = watch.created();
        QCOMPARE(created.size(), 1);
        QVERIFY2(QRegularExpression('^' + QRegularExpression::escape(prefix) + "[A-Za-z0-9]{6}$")
                     .match(created.first())
                     .hasMatch(),
                 qPrintable(created.first()));
        QVERIFY(QFile::encodeName(created.first()).size() <= 255);
        // A name that leaves room keeps the whole of it.
        const QString longForm = '.' + name + ".quenmoss-tmp-";
        QCOMPARE(prefix == longForm, QFile::encodeName(longForm).size() + 6 <= 255);
        QVERIFY(prefix.startsWith('.') && prefix.endsWith(".quenmoss-tmp-"));
        QVERIFY(name.startsWith(prefix.mid(1).chopped(QStringLiteral(".quenmoss-tmp-").size())));

        // Clean-up takes what an interrupted write of this name left, and nothing a person
        // made or another name's write left.
        const QStringList others{prefix + "Abc12", prefix + "Abc-12", prefix.mid(1) + "Abc123",
                                 temporaryFilePrefix("tasks.json") + "Abc123"};
        for (const QString &other : others)
            QVERIFY2(writeAll(dir.filePath(other), "the user's"), qPrintable(other));
        QVERIFY(writeAll(dir.filePath(prefix + "Abc123"), "left over"));
        storefiles::removeStaleTemporaryFiles(dir.path(), name);
        QStringList expected = others;
        expected << name;
        expected.sort();
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
                 expected);
    }

    void aFailedWriteLeavesNoTemporaryFile()
    {
        QTemporaryDir dir;
        // A folder where the file should be: the rename fails.
        QVERIFY(QDir().mkpath(dir.filePath("tasks.json")));
        QVERIFY_THROWS_EXCEPTION(FileWriteError, writeDataAtomically("content", dir.filePath("tasks.json")));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"tasks.json"});
        QVERIFY(QFileInfo(dir.filePath("tasks.json")).isDir());
    }

    // A user may keep a file elsewhere through a link: the plain write goes through it;
    // replacing puts a file of its own in place of the link and leaves the target be.
    void linksAreWrittenThroughOrReplaced_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("write through") << false;
        QTest::newRow("replace the link") << true;
    }
    void linksAreWrittenThroughOrReplaced()
    {
        QFETCH(bool, replace);
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("data")));
        QVERIFY(QDir().mkpath(dir.filePath("elsewhere")));
        const QString target = dir.filePath("elsewhere/notes.txt");
        const QString link = dir.filePath("data/tasks.json");
        QVERIFY(writeAll(target, "the user's notes"));
        QVERIFY(QFile::link(target, link));

        if (replace)
            replaceWithDataAtomically("new", link);
        else
            writeDataAtomically("new", link);

        QCOMPARE(readAll(link), QByteArray("new"));
        QCOMPARE(QFileInfo(link).isSymLink(), !replace);
        QCOMPARE(readAll(target), replace ? QByteArray("the user's notes") : QByteArray("new"));
        // Each temporary file was made beside what it replaced.
        QCOMPARE(QDir(dir.filePath("data")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"tasks.json"});
        QCOMPARE(QDir(dir.filePath("elsewhere")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"notes.txt"});
    }

    // The data folder is made for the user alone; folders above it are not ours.
    void dataFolderIsMadePrivate()
    {
        QTemporaryDir dir;
        const mode_t saved = ::umask(022);
        try {
            storefiles::makeDirectory(dir.filePath("share/com.fennorth.Quenmoss"));
        } catch (const FileWriteError &error) {
            ::umask(saved);
            QFAIL(error.what());
        }
        ::umask(saved);
        QCOMPARE(modeOf(dir.filePath("share/com.fennorth.Quenmoss")), mode_t(0700));
        QCOMPARE(modeOf(dir.filePath("share")), mode_t(0755));
    }

    // What is already at the data folder's place is used only when it is a folder of
    // ours: never through a link, nor someone else's folder.
    void onlyAFolderOfOursIsUsed_data()
    {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<bool>("used");
        QTest::newRow("nothing") << "none" << true;
        QTest::newRow("own folder") << "folder" << true;
        QTest::newRow("link to own folder") << "link" << false;
        QTest::newRow("dangling link") << "dangling" << false;
        QTest::newRow("file") << "file" << false;
        QTest::newRow("folder of another user") << "foreign" << false;
    }
    void onlyAFolderOfOursIsUsed()
    {
        QFETCH(QString, existing);
        QFETCH(bool, used);
        QTemporaryDir dir;
        const QString path = dir.filePath("share/com.fennorth.Quenmoss");
        const QString elsewhere = dir.filePath("elsewhere");
        QVERIFY(QDir().mkpath(dir.filePath("share")));
        QVERIFY(QDir().mkpath(elsewhere));
        if (existing == "folder" || existing == "foreign") {
            QVERIFY(QDir().mkdir(path));
            if (existing == "foreign") {
                if (::geteuid() != 0)
                    QSKIP("handing a folder to another user needs root");
                QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
            }
        } else if (existing == "link") {
            QVERIFY(QFile::link(elsewhere, path));
        } else if (existing == "dangling") {
            QVERIFY(QFile::link(dir.filePath("nowhere"), path));
        } else if (existing == "file") {
            QVERIFY(writeAll(path, "x"));
        }

        QCOMPARE(storefiles::isOwnFolder(path), existing == "folder");
        bool made = true;
        try {
            storefiles::makeDirectory(path);
        } catch (const FileWriteError &) {
            made = false;
        }
        QCOMPARE(made, used);
        QCOMPARE(storefiles::isOwnFolder(path), used);
        QVERIFY(!QFileInfo::exists(dir.filePath("nowhere")));
    }

    // A folder of another user is used only when it is a shared one of root's whose sticky
    // bit keeps what each user makes there their own, as the temporary folder that an
    // empty test store name makes the data folder. It is used as it is, never narrowed;
    // root never writes in another user's folder, shared or not.
    void aFolderOfAnotherUserIsUsedOnlyWhenShared_data()
    {
        QTest::addColumn<int>("owner");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("user");
        QTest::addColumn<bool>("used");
        QTest::newRow("root's sticky folder, as another user") << 0 << 01777 << int(nobody) << true;
        QTest::newRow("root's folder without the sticky bit, as another user") << 0 << 0777 << int(nobody) << false;
        QTest::newRow("another user's sticky folder, as root") << int(nobody) << 01777 << 0 << false;
        QTest::newRow("another user's folder, as root") << int(nobody) << 0755 << 0 << false;
    }
    void aFolderOfAnotherUserIsUsedOnlyWhenShared()
    {
        QFETCH(int, owner);
        QFETCH(int, mode);
        QFETCH(int, user);
        QFETCH(bool, used);
        if (::geteuid() != 0)
            QSKIP("acting as another user needs root");
        QTemporaryDir dir;
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        const QString shared = dir.filePath("shared");
        const QByteArray native = QFile::encodeName(shared);
        QVERIFY(::mkdir(native.constData(), 0700) == 0);
        QVERIFY(::chown(native.constData(), uid_t(owner), gid_t(owner)) == 0);
        QVERIFY(::chmod(native.constData(), mode_t(mode)) == 0);

        bool refused = false;
        std::optional<FileSystemError::Reason> reason;
        uid_t fileOwner = 0;
        {
            ActingAs acting{uid_t(user)};
            QCOMPARE(::geteuid(), uid_t(user));
            try {
                storefiles::makeDirectory(shared);
                writeDataAtomically("tasks", QDir(shared).filePath("tasks.json"));
                storefiles::makeDirectory(QDir(shared).filePath("Quenmoss-UITests-1"));
            } catch (const FileWriteError &error) {
                refused = true;
                if (const auto *refusal = dynamic_cast<const FileSystemError *>(&error))
                    reason = refusal->reason();
            }
            struct stat status {};
            if (::lstat(QFile::encodeName(QDir(shared).filePath("tasks.json")).constData(), &status) == 0)
                fileOwner = status.st_uid;
        }
        QCOMPARE(!refused, used);
        QCOMPARE(modeOf(shared), mode_t(mode));
        if (!used) {
            QCOMPARE(reason, std::optional(FileSystemError::Reason::folderOfAnotherUser));
            QCOMPARE(testing::folderContents(shared).size(), 0);
            return;
        }
        QCOMPARE(readAll(QDir(shared).filePath("tasks.json")), QByteArray("tasks"));
        QCOMPARE(fileOwner, uid_t(user));
        // What we make inside it is ours and private.
        QCOMPARE(modeOf(QDir(shared).filePath("Quenmoss-UITests-1")), mode_t(0700));
    }
};

QTEST_GUILESS_MAIN(TestAtomicWriter)
#include "tst_atomicwriter.moc"
