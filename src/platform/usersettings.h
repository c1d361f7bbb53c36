#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace quenmoss {

// The user's preferences: one JSON file under XDG_CONFIG_HOME, read and written
// through QSettings with a JSON format, so a Boolean comes back as a Boolean (the
// INI format would hand back the text "true"). Keys are stored as given; a "/" in a
// key makes a nested object. Main thread only.
class UserSettings {
public:
    // What became of a file that was not a JSON object when it was opened.
    struct Recovery {
        // "settings.corrupt-<UUID>.json" beside the file, holding its bytes; empty when
        // no copy could be made.
        QString corruptCopyName;
        // Why no copy could be made (Chinese); empty when one was.
        QString error;
        bool operator==(const Recovery &) const = default;
    };

    // A damaged file is copied aside and removed here, so that the settings start from
    // the defaults instead of overwriting the user's bytes; otherwise the file is read
    // lazily and written on sync() or from the event loop.
    explicit UserSettings(const QString &filePath);
    ~UserSettings();
    UserSettings(const UserSettings &) = delete;
    UserSettings &operator=(const UserSettings &) = delete;

    // "$XDG_CONFIG_HOME/com.fennorth.Quenmoss/settings.json".
    static QString defaultFilePath();
    // The settings of the process, at the default file.
    static UserSettings &standard();
    // The QSettings format that reads and writes JSON objects.
    static QSettings::Format jsonFormat();

    QString filePath() const;
    bool contains(const QString &key) const;
    QVariant value(const QString &key) const;
    // Only a stored Boolean; a text, a number or nothing gives none.
    std::optional<bool> boolValue(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);
    // Writes pending changes now; false when the file could not be read or written.
    bool sync();

    // The recovery of a damaged file at construction, once; the caller logs it.
    std::optional<Recovery> takeRecovery();

private:
    static std::optional<Recovery> setAsideIfDamaged(const QString &filePath);

    std::optional<Recovery> m_recovery;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace quenmoss
