#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace quenmoss {

// Turning launch at login on or off failed; what() is the Chinese text shown to the user.
class LoginItemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char *loginItemFileName = "com.fennorth.Quenmoss.desktop";

// Where desktop sessions look for autostart entries: the user's folder first, which
// overrides an entry of the same name in any of the system folders.
struct LoginItemLocations {
    QString userFolder;
    QStringList systemFolders;

    // $XDG_CONFIG_HOME/autostart and $XDG_CONFIG_DIRS/*/autostart.
    static LoginItemLocations standard();
};

// Launch at login as an XDG autostart entry. Every call touches the disk: run them off
// the main thread.
class LoginItem {
public:
    // `executable` is the program's path as the file system holds it; none means this
    // program's own.
    explicit LoginItem(LoginItemLocations locations = LoginItemLocations::standard(),
                       std::optional<QByteArray> executable = std::nullopt);

    // True when the entry the session would use exists and neither hides nor disables it.
    bool isEnabled() const;

    // Writes our entry into the user's folder atomically. Throws LoginItemError, also
    // for a path no desktop can start (see unstartableReason()).
    void enable() const;

    // Deletes our entry; where a system folder also holds one, writes a hiding entry
    // instead, since deleting ours would bring theirs back. Throws LoginItemError.
    void disable() const;

    QString userEntryPath() const;

    // The whole entry for `executable`.
    static QByteArray desktopEntry(const QString &executable, bool hidden = false);

    // One argument of an Exec= line, quoted and escaped as desktop entry files require,
    // including the escapes of the value itself.
    static QString execArgument(const QString &argument);

    // Why an entry for `executable` would never start the program (Chinese, for the
    // user), or empty. GLib looks the program up before it reduces "%%" to "%", so no
    // escaping makes a path with "%" work, and an entry is UTF-8 text.
    static QString unstartableReason(const QByteArray &executable);

private:
    QString effectiveEntryPath() const;
    QString systemEntryPath() const;

    LoginItemLocations m_locations;
    QByteArray m_executable;
};

} // namespace quenmoss
