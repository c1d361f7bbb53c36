/*
 * Manages this program's XDG autostart entry: a desktop file named loginItemFileName in the user's
 * autostart folder, which shadows one of the same name in any system folder. isEnabled reads
 * whichever entry wins and treats Hidden=true or X-GNOME-Autostart-enabled=false as off. enable
 * writes a fresh entry for the executable into the user folder. disable writes a hiding entry over
 * a system one, or otherwise removes the user file. Failures surface as LoginItemError with a
 * Chinese message.
 */
#include "platform/loginitem.h"

#include "base/atomicwriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

#include <climits>
#include <optional>

#include <unistd.h>

namespace quenmoss {

namespace {

const char *const enableFailed = "无法启用登录时启动：自动启动文件夹无法写入。";
const char *const disableFailed = "无法关闭登录时启动：自动启动文件无法删除或改写。";

// The value of `key` in the [Desktop Entry] group, or nothing.
std::optional<QByteArray> entryValue(const QByteArray &contents, const QByteArray &key)
{
    // Keys before any group header, or in other groups such as desktop actions, are ignored.
    bool inMainGroup = false;
    for (QByteArray line : contents.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf('=');
        // equals > 0 skips lines that begin with '='; the first matching line wins, so a later
        // duplicate key is ignored.
        if (equals > 0 && line.left(equals).trimmed() == key)
            return line.mid(equals + 1).trimmed();
    }
    return std::nullopt;
}

// An entry switches itself off with Hidden=true or, for GNOME, X-GNOME-Autostart-enabled=false.
bool entryIsActive(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray contents = file.readAll();
    // std::optional compares with a plain value, so a missing key counts as active; only the exact
    // texts true and false switch the entry off.
    return entryValue(contents, "Hidden") != QByteArray("true")
           && entryValue(contents, "X-GNOME-Autostart-enabled") != QByteArray("false");
}

bool isEntryFile(const QString &path)
{
    const QFileInfo info(path);
    // A directory of that name does not count as an entry, and QFileInfo::exists reports a broken
    // symlink as missing.
    return info.exists() && !info.isDir();
}

// The path of this program as the file system holds it: decoded into a QString, a name
// that is not UTF-8 would come back as another name.
QByteArray ownExecutable()
{
    char buffer[PATH_MAX];
    // readlink neither terminates the buffer nor reports truncation, so only a length shorter than
    // the buffer is trusted; otherwise Qt's path is encoded back into bytes.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length > 0 && std::size_t(length) < sizeof buffer)
        return QByteArray(buffer, length);
    return QFile::encodeName(QCoreApplication::applicationFilePath());
}

bool isUtf8(const QByteArray &bytes)
{
    // Stateless, so a sequence cut short at the end counts as an error rather than being kept for
    // more input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    (void)QString(utf8(bytes));
    return !utf8.hasError();
}

} // namespace

LoginItemLocations LoginItemLocations::standard()
{
    LoginItemLocations locations;
    const QString user = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    locations.userFolder = QDir(user).filePath(QStringLiteral("autostart"));
    for (const QString &folder : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)) {
        // The writable folder also appears among the standard locations; comparing cleaned paths
        // drops it even when it is spelled with a trailing slash.
        if (QDir::cleanPath(folder) != QDir::cleanPath(user))
            locations.systemFolders << QDir(folder).filePath(QStringLiteral("autostart"));
    }
    return locations;
}

LoginItem::LoginItem(LoginItemLocations locations, std::optional<QByteArray> executable)
    : m_locations(std::move(locations)), m_executable(executable ? *executable : ownExecutable())
{
}

QString LoginItem::unstartableReason(const QByteArray &executable)
{
    if (executable.isEmpty())
        return QStringLiteral("无法启用登录时启动：找不到本程序所在的路径。");
    if (!isUtf8(executable))
        return QStringLiteral("无法启用登录时启动：本程序所在的路径不是有效的 UTF-8 文本，桌面环境无法从这里启动它。");
    if (executable.contains('%'))
        return QStringLiteral("无法启用登录时启动：本程序所在的路径含有百分号 %，桌面环境无法从这里启动它。");
    return {};
}

QString LoginItem::userEntryPath() const
{
    return QDir(m_locations.userFolder).filePath(QString::fromLatin1(loginItemFileName));
}

QString LoginItem::systemEntryPath() const
{
    for (const QString &folder : m_locations.systemFolders) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(loginItemFileName));
        // The first system folder holding an entry file wins, in the order Qt lists them.
        if (isEntryFile(path))
            return path;
    }
    return {};
}

QString LoginItem::effectiveEntryPath() const
{
    const QString user = userEntryPath();
    // Any existing user path shadows the system entry, even one that is not a regular file;
    // isEnabled then rejects a directory.
    return QFileInfo::exists(user) ? user : systemEntryPath();
}

bool LoginItem::isEnabled() const
{
    const QString path = effectiveEntryPath();
    return !path.isEmpty() && isEntryFile(path) && entryIsActive(path);
}

void LoginItem::enable() const
{
    if (const QString reason = unstartableReason(m_executable); !reason.isEmpty())
        throw LoginItemError(reason.toStdString());
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(m_locations.userFolder))
        throw LoginItemError(enableFailed);
    try {
        writeDataAtomically(desktopEntry(QString::fromUtf8(m_executable)), userEntryPath());
    } catch (const FileWriteError &) {
        // A failed write gives the same message as a failed mkpath.
        throw LoginItemError(enableFailed);
    }
}

void LoginItem::disable() const
{
    const QString user = userEntryPath();
    // A system entry would still start the program once the user file is gone, so it is shadowed
    // by a user entry carrying Hidden=true instead of being removed.
    if (!systemEntryPath().isEmpty()) {
        if (!QDir().mkpath(m_locations.userFolder))
            throw LoginItemError(disableFailed);
        try {
            // A hiding entry is never started, so any path will do for it.
            writeDataAtomically(desktopEntry(QString::fromUtf8(m_executable), true), user);
        } catch (const FileWriteError &) {
            throw LoginItemError(disableFailed);
        }
        return;
    }
    // A dangling symlink is missing for QFileInfo::exists yet is still a file to remove; with
    // nothing there at all, there is nothing to do.
    if (!QFileInfo::exists(user) && !QFileInfo(user).isSymLink())
        return;
    if (!QFile::remove(user))
        throw LoginItemError(disableFailed);
}

QString LoginItem::execArgument(const QString &argument)
{
    // Inside double quotes the four characters " ` $ \ take a backslash; a literal %
    // is %% since % starts a field code. The value as a whole is a string, whose own
    // escapes come on top, so a backslash ends up doubled twice.
    QString quoted;
    quoted.reserve(argument.size() + 2);
    quoted += QLatin1Char('"');
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        else if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');

    QString escaped;
    escaped.reserve(quoted.size());
    for (const QChar c : quoted) {
        // Newlines, tabs and carriage returns become \n, \t and \r, so the value stays on its one
        // Exec line.
        switch (c.unicode()) {
        case '\\': escaped += QStringLiteral("\\\\"); break;
        case '\n': escaped += QStringLiteral("\\n"); break;
        case '\t': escaped += QStringLiteral("\\t"); break;
        case '\r': escaped += QStringLiteral("\\r"); break;
        default: escaped += c;
        }
    }
    return escaped;
}

QByteArray LoginItem::desktopEntry(const QString &executable, bool hidden)
{
    // Exec holds only the quoted, escaped path, with no arguments and no field codes.
    QString entry = QStringLiteral("[Desktop Entry]\n"
                                   "Type=Application\n"
                                   "Name=Quenmoss\n"
                                   "Comment=刘海下的待办事项\n"
                                   "Exec=%1\n"
                                   "Terminal=false\n")
                        .arg(execArgument(executable));
    // A hiding entry carries Hidden=true instead of the GNOME key, and entryIsActive reads it as
    // off.
    if (hidden)
        entry += QStringLiteral("Hidden=true\n");
    else
        entry += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    // Encoded as UTF-8, which both the Chinese comment text and the path need; enable has already
    // checked that the path is UTF-8.
    return entry.toUtf8();
}

} // namespace quenmoss
