#include "platform/hotkeyservice.h"

#include "base/checkedjson.h"
#include "platform/settingskeys.h"
#include "platform/x11connection.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTimer>

#include <nlohmann/json.hpp>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// xkb.h names a member "explicit"; the usual way to include it from C++.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-keysyms.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <utility>

namespace quenmoss {

namespace {

constexpr int badAccess = 10;

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

} // namespace

// The keyboard as the server sees it now: keysyms to key codes and which modifier bit
// Alt, Super and NumLock sit on. Rebuilt whenever the mapping changes.
struct HotKeyService::KeyTables {
    xcb_key_symbols_t *symbols = nullptr;
    quint16 altMask = XCB_MOD_MASK_1;
    quint16 superMask = XCB_MOD_MASK_4;
    quint16 numLockMask = XCB_MOD_MASK_2;

    explicit KeyTables(xcb_connection_t *c)
    {
        symbols = xcb_key_symbols_alloc(c);
        Reply<xcb_get_modifier_mapping_reply_t> mapping(
            xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr), &std::free);
        if (!symbols || !mapping)
            return;
        const auto maskOf = [&](xcb_keysym_t keysym, quint16 fallback) -> quint16 {
            std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(
                xcb_key_symbols_get_keycode(symbols, keysym), &std::free);
            if (!codes)
                return fallback;
            const xcb_keycode_t *modifierCodes = xcb_get_modifier_mapping_keycodes(mapping.get());
            const int perModifier = mapping->keycodes_per_modifier;
            for (int modifier = 0; modifier < 8; ++modifier) {
                for (int i = 0; i < perModifier; ++i) {
                    const xcb_keycode_t code = modifierCodes[modifier * perModifier + i];
                    if (code == 0)
                        continue;
                    for (const xcb_keycode_t *k = codes.get(); *k != XCB_NO_SYMBOL; ++k) {
                        if (*k == code)
                            return static_cast<quint16>(1u << modifier);
                    }
                }
            }
            return fallback;
        };
        altMask = maskOf(XKB_KEY_Alt_L, XCB_MOD_MASK_1);
        superMask = maskOf(XKB_KEY_Super_L, XCB_MOD_MASK_4);
        numLockMask = maskOf(XKB_KEY_Num_Lock, XCB_MOD_MASK_2);
    }
    ~KeyTables()
    {
        if (symbols)
            xcb_key_symbols_free(symbols);
    }
    KeyTables(const KeyTables &) = delete;
    KeyTables &operator=(const KeyTables &) = delete;

    quint16 modifiersFor(const HotKeyCombination &combination) const
    {
        quint16 mask = 0;
        if (combination.carbonModifiers & HotKeyCombination::controlModifier)
            mask |= XCB_MOD_MASK_CONTROL;
        if (combination.carbonModifiers & HotKeyCombination::shiftModifier)
            mask |= XCB_MOD_MASK_SHIFT;
        if (combination.carbonModifiers & HotKeyCombination::altModifier)
            mask |= altMask;
        if (combination.carbonModifiers & HotKeyCombination::superModifier)
            mask |= superMask;
        return mask;
    }

    QList<quint8> keycodesFor(const HotKeyCombination &combination) const
    {
        QList<quint8> result;
        const xcb_keysym_t keysym = combination.keysym();
        if (keysym == 0 || !symbols)
            return result;
        std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(
            xcb_key_symbols_get_keycode(symbols, keysym), &std::free);
        if (!codes)
            return result;
        for (const xcb_keycode_t *k = codes.get(); *k != XCB_NO_SYMBOL; ++k) {
            if (!result.contains(*k))
                result.append(*k);
        }
        return result;
    }
};

HotKeyService::Storage HotKeyService::Storage::fromSettings(QSettings *settings)
{
    return Storage{
        [settings](const QString &key) { return settings->value(key); },
        [settings](const QString &key, const QVariant &value) { settings->setValue(key, value); },
    };
}

HotKeyService::HotKeyService(Storage storage, QObject *parent) : QObject(parent), m_storage(std::move(storage)) {}

HotKeyService::~HotKeyService()
{
    if (m_filterInstalled && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    for (Registration &registration : m_registrations)
        ungrab(registration);
}

QString HotKeyService::preferenceKey(const QString &name)
{
    return SettingsKeys::hotKeyPrefix + name;
}

std::optional<HotKeyCombination> HotKeyService::parseStoredValue(const QVariant &value)
{
    // A format without Booleans hands false back as the text "false", which reads as
    // JSON false below: cleared either way.
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    nlohmann::json object;
    try {
        object = json::parse(value.toString().toStdString());
    } catch (const json::JsonFormatError &) {
        return std::nullopt;
    }
    if (!object.is_object())
        return std::nullopt;
    const auto integer = [&](const char *member) -> std::optional<int> {
        const auto found = object.find(member);
        if (found == object.end() || !found->is_number_integer())
            return std::nullopt;
        const auto number = found->get<std::int64_t>();
        if (number < 0 || number > 0xFFFF)
            return std::nullopt;
        return static_cast<int>(number);
    };
    const std::optional<int> keyCode = integer("carbonKeyCode");
    const std::optional<int> modifiers = integer("carbonModifiers");
    if (!keyCode || !modifiers)
        return std::nullopt;
    const HotKeyCombination combination{*keyCode, *modifiers};
    if (!combination.isValid())
        return std::nullopt;
    return combination;
}

QVariant HotKeyService::storedValue(const std::optional<HotKeyCombination> &combination)
{
    return combination ? QVariant(combination->jsonText()) : QVariant(false);
}

std::optional<HotKeyCombination> HotKeyService::combination(const QString &name)
{
    const QVariant stored = m_storage.value(preferenceKey(name));
    if (!stored.isValid() && name == quickCapture) {
        m_storage.setValue(preferenceKey(name), storedValue(quickCaptureDefault));
        return quickCaptureDefault;
    }
    return parseStoredValue(stored);
}

void HotKeyService::setCombination(const QString &name, const std::optional<HotKeyCombination> &combination)
{
    const std::optional<HotKeyCombination> usable =
        combination && combination->isValid() ? combination : std::nullopt;
    m_storage.setValue(preferenceKey(name), storedValue(usable));
    if (const auto found = m_registrations.find(name); found != m_registrations.end()) {
        ungrab(*found);
        grab(name, *found);
    }
    emit combinationChanged(name);
}

QString HotKeyService::displayText(const QString &name)
{
    const std::optional<HotKeyCombination> current = combination(name);
    return current ? current->displayText() : QString();
}

void HotKeyService::onKeyUp(const QString &name, std::function<void()> handler)
{
    Registration &registration = m_registrations[name];
    registration.handler = std::move(handler);
    if (!m_filterInstalled && QCoreApplication::instance()) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_filterInstalled = true;
    }
    ungrab(registration);
    grab(name, registration);
}

void HotKeyService::setPaused(bool paused)
{
    if (m_paused == paused)
        return;
    m_paused = paused;
    regrabAll();
}

QString HotKeyService::grabError(const QString &name) const
{
    const auto found = m_registrations.constFind(name);
    return found == m_registrations.cend() ? QString() : found->error;
}

QList<HotKeyService::KeyGrab> HotKeyService::serverGrabs(const Registration &registration) const
{
    QList<KeyGrab> grabs;
    if (!m_keyTables || !registration.grabbed)
        return grabs;
    const std::array<quint16, 4> lockVariants{0, XCB_MOD_MASK_LOCK, m_keyTables->numLockMask,
                                              static_cast<quint16>(XCB_MOD_MASK_LOCK | m_keyTables->numLockMask)};
    for (const quint8 keycode : registration.keycodes) {
        for (const quint16 variant : lockVariants) {
            const KeyGrab grab{keycode, static_cast<quint16>(registration.modifiers | variant)};
            if (!grabs.contains(grab))
                grabs.append(grab);
        }
    }
    return grabs;
}

void HotKeyService::releaseServerGrabs(const QList<KeyGrab> &grabs)
{
    xcb_connection_t *c = x11::connection();
    if (!c || grabs.isEmpty())
        return;
    for (const KeyGrab &grab : grabs)
        xcb_ungrab_key(c, grab.first, x11::rootWindow(), grab.second);
    xcb_flush(c);
}

void HotKeyService::grab(const QString &name, Registration &registration)
{
    registration.error.clear();
    registration.grabbed.reset();
    registration.keycodes.clear();
    registration.pressedKeycode = -1;
    xcb_connection_t *c = x11::connection();
    const std::optional<HotKeyCombination> current = combination(name);
    if (!c || m_paused || !current)
        return;
    if (!m_keyTables) {
        m_keyTables = std::make_unique<KeyTables>(c);
        // Without this, holding the key sends a release before every repeated press and
        // the handler would run many times.
        const xcb_query_extension_reply_t *xkb = xcb_get_extension_data(c, &xcb_xkb_id);
        if (xkb && xkb->present) {
            m_xkbFirstEvent = xkb->first_event;
            std::free(xcb_xkb_per_client_flags_reply(
                c,
                xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                         XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
                nullptr));
        }
    }
    registration.keycodes = m_keyTables->keycodesFor(*current);
    registration.modifiers = m_keyTables->modifiersFor(*current);
    registration.grabbed = current;
    QList<xcb_void_cookie_t> cookies;
    for (const KeyGrab &grab : serverGrabs(registration)) {
        // The grab reports to the root window alone (owner_events off), so our own
        // focused windows never see the combination as typing. Grabbing what we already
        // hold only replaces it.
        cookies.append(xcb_grab_key_checked(c, 0, x11::rootWindow(), grab.second, grab.first, XCB_GRAB_MODE_ASYNC,
                                            XCB_GRAB_MODE_ASYNC));
    }
    bool refused = registration.keycodes.isEmpty();
    bool taken = false;
    for (const xcb_void_cookie_t cookie : std::as_const(cookies)) {
        if (xcb_generic_error_t *error = xcb_request_check(c, cookie)) {
            refused = true;
            taken = taken || error->error_code == badAccess;
            std::free(error);
        }
    }
    if (!refused)
        return;
    const QString text = current->displayText();
    registration.error =
        taken ? QStringLiteral("快捷键 %1 已被其他程序占用，请在设置中换一个组合。").arg(text)
              : QStringLiteral("无法注册快捷键 %1，请在设置中换一个组合。").arg(text);
    emit grabFailed(name, registration.error);
}

void HotKeyService::ungrab(Registration &registration)
{
    releaseServerGrabs(serverGrabs(registration));
    registration.grabbed.reset();
    registration.keycodes.clear();
    registration.pressedKeycode = -1;
}

void HotKeyService::regrabAll()
{
    // A keyboard's first key makes the server announce a new keyboard, so the regrab
    // often comes while the combination is being pressed. Between an ungrab and the
    // grab after it the server may take a key press, which then goes to the focused
    // window, so the new grabs come first and only what is no longer wanted is
    // released. A grab already in effect is left alone by both, so the release of a
    // key held through the regrab still comes to us and must still count.
    struct Before {
        QList<KeyGrab> grabs;
        std::optional<HotKeyCombination> grabbed;
        int pressedKeycode = -1;
    };
    QHash<QString, Before> before;
    for (auto it = m_registrations.begin(); it != m_registrations.end(); ++it)
        before.insert(it.key(), Before{serverGrabs(*it), it->grabbed, it->pressedKeycode});
    // Lock variants and key codes may have moved with the mapping.
    m_keyTables.reset();
    for (auto it = m_registrations.begin(); it != m_registrations.end(); ++it) {
        grab(it.key(), *it);
        const Before &was = before[it.key()];
        const QList<KeyGrab> now = serverGrabs(*it);
        QList<KeyGrab> stale;
        for (const KeyGrab &grab : was.grabs) {
            if (!now.contains(grab))
                stale.append(grab);
        }
        releaseServerGrabs(stale);
        if (was.pressedKeycode >= 0 && it->grabbed && it->grabbed == was.grabbed
            && it->keycodes.contains(quint8(was.pressedKeycode)))
            it->pressedKeycode = was.pressedKeycode;
    }
}

void HotKeyService::scheduleRegrab()
{
    if (m_regrabScheduled)
        return;
    m_regrabScheduled = true;
    // A layout switch arrives as a burst of mapping events; regrab once after it.
    QTimer::singleShot(0, this, [this] {
        m_regrabScheduled = false;
        regrabAll();
    });
}

bool HotKeyService::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const int type = event->response_type & ~0x80;
    if (type == XCB_MAPPING_NOTIFY) {
        scheduleRegrab();
        return false;
    }
    if (m_xkbFirstEvent >= 0 && type == m_xkbFirstEvent) {
        // Every XKB event carries its own type in the second byte.
        const quint8 xkbType = reinterpret_cast<const quint8 *>(event)[1];
        if (xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY)
            scheduleRegrab();
        return false;
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    const auto *key = static_cast<const xcb_key_press_event_t *>(message);
    if (key->event != x11::rootWindow() || !m_keyTables)
        return false;
    const quint16 ignored = XCB_MOD_MASK_LOCK | m_keyTables->numLockMask;
    for (auto it = m_registrations.begin(); it != m_registrations.end(); ++it) {
        Registration &registration = *it;
        if (!registration.grabbed || !registration.keycodes.contains(key->detail))
            continue;
        if (type == XCB_KEY_PRESS) {
            if ((key->state & ~ignored & 0xFF) != registration.modifiers)
                continue;
            // Repeated presses while held only keep it pressed. Qt still sees the event
            // (it drops it, being for the root window) and keeps its event time current,
            // which the panel's activation right after needs.
            registration.pressedKeycode = key->detail;
            return false;
        }
        // The release counts also when the modifier went up first.
        if (registration.pressedKeycode != key->detail)
            continue;
        registration.pressedKeycode = -1;
        if (registration.handler) {
            const std::function<void()> handler = registration.handler;
            handler();
        }
        return false;
    }
    return false;
}

} // namespace quenmoss
