#include "platform/usersettings.h"

#include "base/atomicwriter.h"
#include "base/storefiles.h"
#include "base/uuidtext.h"
#include "platform/datafolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStandardPaths>
#include <QUuid>

#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenmoss {

namespace {

void flatten(const QJsonObject &object, const QString &prefix, QSettings::SettingsMap &map)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = prefix.isEmpty() ? it.key() : prefix + QLatin1Char('/') + it.key();
        if (it->isObject())
            flatten(it->toObject(), key, map);
        else
            map.insert(key, it->toVariant());
    }
}

void insertPath(QJsonObject &object, QStringView key, const QJsonValue &value)
{
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    if (slash < 0) {
        object.insert(key.toString(), value);
        return;
    }
    const QString head = key.left(slash).toString();
    QJsonObject child = object.value(head).toObject();
    insertPath(child, key.mid(slash + 1), value);
    object.insert(head, child);
}

// An empty file holds no settings; anything else must be one JSON object.
std::optional<QJsonObject> settingsObject(const QByteArray &bytes)
{
    if (bytes.trimmed().isEmpty())
        return QJsonObject();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

bool readJson(QIODevice &device, QSettings::SettingsMap &map)
{
    const std::optional<QJsonObject> object = settingsObject(device.readAll());
    if (!object)
        return false;
    flatten(*object, QString(), map);
    return true;
}

bool writeJson(QIODevice &device, const QSettings::SettingsMap &map)
{
    QJsonObject root;
    for (auto it = map.begin(); it != map.end(); ++it)
        insertPath(root, it.key(), QJsonValue::fromVariant(it.value()));
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    return device.write(bytes) == bytes.size();
}

} // namespace

namespace {

// The settings hold the user's hot key and window frames: they are the user's alone. The
// program's own folder is private (a shared one above it is left be). QSettings saves
// through QSaveFile, which gives a file it creates the umask's mode but keeps the mode of
// one it replaces; so the file is there, 0600 and empty, before the first save.
void keepPrivate(const QString &filePath)
{
    const QString folder = QFileInfo(filePath).absolutePath();
    try {
        storefiles::makeDirectory(folder);
    } catch (const FileWriteError &) {
        return; // QSettings fails its writes and reports that itself.
    }
    if (QFileInfo(folder).fileName() == QLatin1String(dataFolderName))
        keepFolderPrivate(folder);
    const QByteArray native = QFile::encodeName(filePath);
    const int descriptor = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor >= 0) {
        ::fchmod(descriptor, 0600); // a umask may have narrowed it past what QSettings needs
        ::close(descriptor);
        return;
    }
    const QFileInfo info(filePath);
    if (info.isFile() && !info.isSymLink())
        QFile::setPermissions(filePath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

UserSettings::UserSettings(const QString &filePath)
    : m_recovery(setAsideIfDamaged(filePath))
{
    keepPrivate(filePath);
    m_settings = std::make_unique<QSettings>(filePath, jsonFormat());
}

std::optional<UserSettings::Recovery> UserSettings::setAsideIfDamaged(const QString &filePath)
{
    // A folder, a missing file or one we cannot read is left to QSettings, which keeps
    // the defaults and fails its writes.
    const QFileInfo info(filePath);
    if (!info.isFile())
        return std::nullopt;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || settingsObject(bytes))
        return std::nullopt;
    file.close();

    // QSettings would read nothing from these bytes and write its defaults over them at
    // the first change.
    const QString directory = info.absolutePath();
    Recovery recovery;
    const QString copyName = QStringLiteral("settings.corrupt-%1.json").arg(uuidQString(QUuid::createUuid()));
    try {
        writeDataAtomically(bytes, QDir(directory).filePath(copyName));
    } catch (const FileWriteError &error) {
        QString reason = QString::fromUtf8(error.what());
        reason.replace(directory + QLatin1Char('/'), QString());
        recovery.error = QStringLiteral("无法复制 %1 到 %2：%3").arg(info.fileName(), copyName, reason);
        return recovery;
    }
    recovery.corruptCopyName = copyName;
    // Should the removal fail, QSettings still reads nothing from the file, and the copy
    // holds its bytes.
    QFile::remove(filePath);
    return recovery;
}

std::optional<UserSettings::Recovery> UserSettings::takeRecovery()
{
    return std::exchange(m_recovery, std::nullopt);
}

UserSettings::~UserSettings() = default;

QString UserSettings::defaultFilePath()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(config).filePath(QStringLiteral("com.fennorth.Quenmoss/settings.json"));
}

UserSettings &UserSettings::standard()
{
    static UserSettings settings(defaultFilePath());
    return settings;
}

QSettings::Format UserSettings::jsonFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return format;
}

QString UserSettings::filePath() const { return m_settings->fileName(); }

bool UserSettings::contains(const QString &key) const { return m_settings->contains(key); }

QVariant UserSettings::value(const QString &key) const { return m_settings->value(key); }

std::optional<bool> UserSettings::boolValue(const QString &key) const
{
    const QVariant stored = m_settings->value(key);
    if (stored.typeId() != QMetaType::Bool)
        return std::nullopt;
    return stored.toBool();
}

void UserSettings::setValue(const QString &key, const QVariant &value) { m_settings->setValue(key, value); }

void UserSettings::remove(const QString &key) { m_settings->remove(key); }

bool UserSettings::sync()
{
    keepPrivate(m_settings->fileName());
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

} // namespace quenmoss
