/*
 * Decides whether animations should be reduced by asking each source in turn and returning the
 * first that gives an answer: the in-process override, the environment variable, GNOME's setting
 * through the desktop settings portal, then KDE's kdeglobals file, else false. A source with no
 * opinion returns std::nullopt so the next one is asked. Nothing is cached, so every
 * reduceMotion() call reads the environment, the session bus and the file again.
 */
#include "platform/motionpreference.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSettings>
#include <QStandardPaths>

namespace quenmoss {

namespace {

std::optional<bool> fromEnvironment()
{
    // Trimmed and lowercased, so " TRUE " counts as true; an unset variable or any other word
    // falls through to the desktop's setting.
    const QByteArray text = qgetenv("QUENMOSS_REDUCE_MOTION").trimmed().toLower();
    if (text == "1" || text == "true" || text == "yes" || text == "on")
        return true;
    if (text == "0" || text == "false" || text == "no" || text == "off")
        return false;
    return std::nullopt;
}

// KDE turns animations off with an animation speed factor of 0.
std::optional<bool> fromKdeGlobals()
{
    const QString path = QStandardPaths::locate(QStandardPaths::GenericConfigLocation, QStringLiteral("kdeglobals"));
    if (path.isEmpty())
        return std::nullopt;
    QSettings settings(path, QSettings::IniFormat);
    const QVariant factor = settings.value(QStringLiteral("KDE/AnimationDurationFactor"));
    if (!factor.isValid())
        return std::nullopt;
    bool ok = false;
    const double value = factor.toDouble(&ok);
    // A factor of 0 or below means reduce motion, while 1.0 gives false; a value that is not a
    // number gives no opinion.
    return ok ? std::optional<bool>(value <= 0.0) : std::nullopt;
}

// GNOME publishes enable-animations through the desktop settings portal. The portal is
// asked only when it already runs, so a missing one never stalls the caller.
std::optional<bool> fromSettingsPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return std::nullopt;
    const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    if (!bus.interface()->isServiceRegistered(service).value())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/portal/desktop"),
                                                       QStringLiteral("org.freedesktop.portal.Settings"),
                                                       QStringLiteral("Read"));
    call << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations");
    // Waits at most 250 ms; an error or timeout reply gives no opinion.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 250);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    QVariant value = reply.arguments().constFirst();
    // The portal wraps the value in one or two variants.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    // Inverted: enable-animations false means reduce motion true.
    return !value.toBool();
}

} // namespace

bool MotionPreference::reduceMotion() const
{
    if (m_override)
        return *m_override;
    if (auto value = fromEnvironment())
        return *value;
    if (auto value = fromSettingsPortal())
        return *value;
    if (auto value = fromKdeGlobals())
        return *value;
    return false;
}

MotionPreference &MotionPreference::shared()
{
    // Built once on first use, with C++11 guaranteeing one-time initialisation; an override set on
    // it applies to every caller of shared().
    static MotionPreference preference;
    return preference;
}

} // namespace quenmoss
