#include "platform/usersettings.h"

#include <QDir>
#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStandardPaths>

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

bool readJson(QIODevice &device, QSettings::SettingsMap &map)
{
    const QByteArray bytes = device.readAll();
    if (bytes.trimmed().isEmpty())
        return true;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    flatten(document.object(), QString(), map);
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

UserSettings::UserSettings(const QString &filePath)
    : m_settings(std::make_unique<QSettings>(filePath, jsonFormat()))
{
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
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

} // namespace quenmoss
