#pragma once

#include "platform/hotkeycombination.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QSettings;

namespace quenmoss {

// Named system-wide key combinations over xcb: each name's combination is grabbed on the
// root window (also with NumLock and CapsLock on) while a handler is registered for it,
// and the handler runs when the key is released. Each combination lives in the user's
// preferences under "globalHotKey." + the name, as a JSON text or the Boolean false once
// the user cleared it. Main thread only.
class HotKeyService : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // How the service reads and writes the preferences; tests pass a map.
    struct Storage {
        std::function<QVariant(const QString &key)> value;
        std::function<void(const QString &key, const QVariant &value)> setValue;

        static Storage fromSettings(QSettings *settings);
    };

    // The one name the application uses; its default is T with Alt.
    static inline const QString quickCapture = QStringLiteral("quickCapture");
    static constexpr HotKeyCombination quickCaptureDefault{17, HotKeyCombination::altModifier};

    explicit HotKeyService(Storage storage, QObject *parent = nullptr);
    ~HotKeyService() override;

    static QString preferenceKey(const QString &name);
    // What the stored value means: a combination, or nothing for false, a cleared or an
    // unreadable value.
    static std::optional<HotKeyCombination> parseStoredValue(const QVariant &value);
    static QVariant storedValue(const std::optional<HotKeyCombination> &combination);

    // The name's combination. The first read of a name that has nothing stored stores its
    // default (quickCapture: Alt+T); names without a default read nothing.
    std::optional<HotKeyCombination> combination(const QString &name);
    // Stores the combination (nothing stores false) and makes it the active one at once.
    void setCombination(const QString &name, const std::optional<HotKeyCombination> &combination);
    void clearCombination(const QString &name) { setCombination(name, std::nullopt); }
    // "Alt+T", or empty when the name has no combination.
    QString displayText(const QString &name);

    // Runs `handler` on every release of the name's combination, whichever window is
    // active; replaces an earlier handler. A later combination needs no new registration.
    void onKeyUp(const QString &name, std::function<void()> handler);

    // While paused no combination is grabbed, so a recorder can see the keys itself.
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }

    // The Chinese message of the last failed grab of the name, empty while it holds.
    QString grabError(const QString &name) const;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    void combinationChanged(const QString &name);
    // Another program already holds the combination (or the server refused the grab).
    void grabFailed(const QString &name, const QString &message);

private:
    struct Registration {
        std::function<void()> handler;
        std::optional<HotKeyCombination> grabbed;
        QList<quint8> keycodes;
        quint16 modifiers = 0;
        int pressedKeycode = -1;
        QString error;
    };

    // A key code with the modifier mask it is grabbed with.
    using KeyGrab = std::pair<quint8, quint16>;

    // Grabs the name's current combination; what the registration held before is
    // forgotten, not released.
    void grab(const QString &name, Registration &registration);
    void ungrab(Registration &registration);
    // What the registration holds on the server: each key code with and without the locks.
    QList<KeyGrab> serverGrabs(const Registration &registration) const;
    void releaseServerGrabs(const QList<KeyGrab> &grabs);
    void regrabAll();
    void scheduleRegrab();

    Storage m_storage;
    QHash<QString, Registration> m_registrations;
    bool m_paused = false;
    bool m_regrabScheduled = false;
    bool m_filterInstalled = false;
    int m_xkbFirstEvent = -1;
    struct KeyTables;
    std::unique_ptr<KeyTables> m_keyTables;
};

} // namespace quenmoss
