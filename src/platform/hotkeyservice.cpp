#include "platform/hotkeyservice.h"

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

struct KeyEntry {
    int carbonKeyCode;
    xcb_keysym_t keysym;
    int qtKey;
    bool keypad = false;
};

// Every key a combination may use: the stored key code, the X keysym grabbed for it and
// the Qt key a recorder sees.
constexpr std::array keyTable{
    KeyEntry{0x00, XKB_KEY_a, Qt::Key_A},
    KeyEntry{0x01, XKB_KEY_s, Qt::Key_S},
    KeyEntry{0x02, XKB_KEY_d, Qt::Key_D},
    KeyEntry{0x03, XKB_KEY_f, Qt::Key_F},
    KeyEntry{0x04, XKB_KEY_h, Qt::Key_H},
    KeyEntry{0x05, XKB_KEY_g, Qt::Key_G},
    KeyEntry{0x06, XKB_KEY_z, Qt::Key_Z},
    KeyEntry{0x07, XKB_KEY_x, Qt::Key_X},
    KeyEntry{0x08, XKB_KEY_c, Qt::Key_C},
    KeyEntry{0x09, XKB_KEY_v, Qt::Key_V},
    KeyEntry{0x0B, XKB_KEY_b, Qt::Key_B},
    KeyEntry{0x0C, XKB_KEY_q, Qt::Key_Q},
    KeyEntry{0x0D, XKB_KEY_w, Qt::Key_W},
    KeyEntry{0x0E, XKB_KEY_e, Qt::Key_E},
    KeyEntry{0x0F, XKB_KEY_r, Qt::Key_R},
    KeyEntry{0x10, XKB_KEY_y, Qt::Key_Y},
    KeyEntry{0x11, XKB_KEY_t, Qt::Key_T},
    KeyEntry{0x12, XKB_KEY_1, Qt::Key_1},
    KeyEntry{0x13, XKB_KEY_2, Qt::Key_2},
    KeyEntry{0x14, XKB_KEY_3, Qt::Key_3},
    KeyEntry{0x15, XKB_KEY_4, Qt::Key_4},
    KeyEntry{0x16, XKB_KEY_6, Qt::Key_6},
    KeyEntry{0x17, XKB_KEY_5, Qt::Key_5},
    KeyEntry{0x18, XKB_KEY_equal, Qt::Key_Equal},
    KeyEntry{0x19, XKB_KEY_9, Qt::Key_9},
    KeyEntry{0x1A, XKB_KEY_7, Qt::Key_7},
    KeyEntry{0x1B, XKB_KEY_minus, Qt::Key_Minus},
    KeyEntry{0x1C, XKB_KEY_8, Qt::Key_8},
    KeyEntry{0x1D, XKB_KEY_0, Qt::Key_0},
    KeyEntry{0x1E, XKB_KEY_bracketright, Qt::Key_BracketRight},
    KeyEntry{0x1F, XKB_KEY_o, Qt::Key_O},
    KeyEntry{0x20, XKB_KEY_u, Qt::Key_U},
    KeyEntry{0x21, XKB_KEY_bracketleft, Qt::Key_BracketLeft},
    KeyEntry{0x22, XKB_KEY_i, Qt::Key_I},
    KeyEntry{0x23, XKB_KEY_p, Qt::Key_P},
    KeyEntry{0x24, XKB_KEY_Return, Qt::Key_Return},
    KeyEntry{0x25, XKB_KEY_l, Qt::Key_L},
    KeyEntry{0x26, XKB_KEY_j, Qt::Key_J},
    KeyEntry{0x27, XKB_KEY_apostrophe, Qt::Key_Apostrophe},
    KeyEntry{0x28, XKB_KEY_k, Qt::Key_K},
    KeyEntry{0x29, XKB_KEY_semicolon, Qt::Key_Semicolon},
    KeyEntry{0x2A, XKB_KEY_backslash, Qt::Key_Backslash},
    KeyEntry{0x2B, XKB_KEY_comma, Qt::Key_Comma},
    KeyEntry{0x2C, XKB_KEY_slash, Qt::Key_Slash},
    KeyEntry{0x2D, XKB_KEY_n, Qt::Key_N},
    KeyEntry{0x2E, XKB_KEY_m, Qt::Key_M},
    KeyEntry{0x2F, XKB_KEY_period, Qt::Key_Period},
    KeyEntry{0x30, XKB_KEY_Tab, Qt::Key_Tab},
    KeyEntry{0x31, XKB_KEY_space, Qt::Key_Space},
    KeyEntry{0x32, XKB_KEY_grave, Qt::Key_QuoteLeft},
    KeyEntry{0x33, XKB_KEY_BackSpace, Qt::Key_Backspace},
    KeyEntry{0x35, XKB_KEY_Escape, Qt::Key_Escape},
    KeyEntry{0x41, XKB_KEY_KP_Decimal, Qt::Key_Period, true},
    KeyEntry{0x43, XKB_KEY_KP_Multiply, Qt::Key_Asterisk, true},
    KeyEntry{0x45, XKB_KEY_KP_Add, Qt::Key_Plus, true},
    KeyEntry{0x4B, XKB_KEY_KP_Divide, Qt::Key_Slash, true},
    KeyEntry{0x4C, XKB_KEY_KP_Enter, Qt::Key_Enter, true},
    KeyEntry{0x4E, XKB_KEY_KP_Subtract, Qt::Key_Minus, true},
    KeyEntry{0x51, XKB_KEY_KP_Equal, Qt::Key_Equal, true},
    KeyEntry{0x52, XKB_KEY_KP_0, Qt::Key_0, true},
    KeyEntry{0x53, XKB_KEY_KP_1, Qt::Key_1, true},
    KeyEntry{0x54, XKB_KEY_KP_2, Qt::Key_2, true},
    KeyEntry{0x55, XKB_KEY_KP_3, Qt::Key_3, true},
    KeyEntry{0x56, XKB_KEY_KP_4, Qt::Key_4, true},
    KeyEntry{0x57, XKB_KEY_KP_5, Qt::Key_5, true},
    KeyEntry{0x58, XKB_KEY_KP_6, Qt::Key_6, true},
    KeyEntry{0x59, XKB_KEY_KP_7, Qt::Key_7, true},
    KeyEntry{0x5B, XKB_KEY_KP_8, Qt::Key_8, true},
    KeyEntry{0x5C, XKB_KEY_KP_9, Qt::Key_9, true},
    KeyEntry{0x60, XKB_KEY_F5, Qt::Key_F5},
    KeyEntry{0x61, XKB_KEY_F6, Qt::Key_F6},
    KeyEntry{0x62, XKB_KEY_F7, Qt::Key_F7},
    KeyEntry{0x63, XKB_KEY_F3, Qt::Key_F3},
    KeyEntry{0x64, XKB_KEY_F8, Qt::Key_F8},
    KeyEntry{0x65, XKB_KEY_F9, Qt::Key_F9},
    KeyEntry{0x67, XKB_KEY_F11, Qt::Key_F11},
    KeyEntry{0x69, XKB_KEY_F13, Qt::Key_F13},
    KeyEntry{0x6A, XKB_KEY_F16, Qt::Key_F16},
    KeyEntry{0x6B, XKB_KEY_F14, Qt::Key_F14},
    KeyEntry{0x6D, XKB_KEY_F10, Qt::Key_F10},
    KeyEntry{0x6F, XKB_KEY_F12, Qt::Key_F12},
    KeyEntry{0x71, XKB_KEY_F15, Qt::Key_F15},
    // The other platform's Help key sits where PC keyboards have Insert.
    KeyEntry{0x72, XKB_KEY_Insert, Qt::Key_Insert},
    KeyEntry{0x73, XKB_KEY_Home, Qt::Key_Home},
    KeyEntry{0x74, XKB_KEY_Prior, Qt::Key_PageUp},
    KeyEntry{0x75, XKB_KEY_Delete, Qt::Key_Delete},
    KeyEntry{0x76, XKB_KEY_F4, Qt::Key_F4},
    KeyEntry{0x77, XKB_KEY_End, Qt::Key_End},
    KeyEntry{0x78, XKB_KEY_F2, Qt::Key_F2},
    KeyEntry{0x79, XKB_KEY_Next, Qt::Key_PageDown},
    KeyEntry{0x7A, XKB_KEY_F1, Qt::Key_F1},
    KeyEntry{0x7B, XKB_KEY_Left, Qt::Key_Left},
    KeyEntry{0x7C, XKB_KEY_Right, Qt::Key_Right},
    KeyEntry{0x7D, XKB_KEY_Down, Qt::Key_Down},
    KeyEntry{0x7E, XKB_KEY_Up, Qt::Key_Up},
    KeyEntry{0x40, XKB_KEY_F17, Qt::Key_F17},
    KeyEntry{0x4F, XKB_KEY_F18, Qt::Key_F18},
    KeyEntry{0x50, XKB_KEY_F19, Qt::Key_F19},
    KeyEntry{0x5A, XKB_KEY_F20, Qt::Key_F20},
};

const KeyEntry *entryForCarbonKeyCode(int code)
{
    for (const KeyEntry &entry : keyTable) {
        if (entry.carbonKeyCode == code)
            return &entry;
    }
    return nullptr;
}

constexpr int badAccess = 10;

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

} // namespace

bool HotKeyCombination::isValid() const
{
    return entryForCarbonKeyCode(carbonKeyCode) && (carbonModifiers & ~allModifiers) == 0;
}

std::optional<HotKeyCombination> HotKeyCombination::fromQtKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    // Shift+Tab arrives as Backtab.
    if (qtKey == Qt::Key_Backtab)
        qtKey = Qt::Key_Tab;
    for (const KeyEntry &entry : keyTable) {
        if (entry.qtKey != qtKey || entry.keypad != keypad)
            continue;
        HotKeyCombination combination{entry.carbonKeyCode, 0};
        if (modifiers.testFlag(Qt::ControlModifier))
            combination.carbonModifiers |= controlModifier;
        if (modifiers.testFlag(Qt::AltModifier))
            combination.carbonModifiers |= altModifier;
        if (modifiers.testFlag(Qt::ShiftModifier))
            combination.carbonModifiers |= shiftModifier;
        if (modifiers.testFlag(Qt::MetaModifier))
            combination.carbonModifiers |= superModifier;
        return combination;
    }
    return std::nullopt;
}

int HotKeyCombination::unshiftedQtKey(quint32 nativeScanCode)
{
    xcb_connection_t *c = x11::connection();
    if (!c || nativeScanCode == 0 || nativeScanCode > 255)
        return 0;
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c);
    if (!symbols)
        return 0;
    const xcb_keysym_t keysym = xcb_key_symbols_get_keysym(symbols, xcb_keycode_t(nativeScanCode), 0);
    xcb_key_symbols_free(symbols);
    for (const KeyEntry &entry : keyTable) {
        if (entry.keysym == keysym && !entry.keypad)
            return entry.qtKey;
    }
    return 0;
}

QKeySequence HotKeyCombination::keySequence() const
{
    const KeyEntry *entry = entryForCarbonKeyCode(carbonKeyCode);
    if (!entry || (carbonModifiers & ~allModifiers) != 0)
        return {};
    Qt::KeyboardModifiers modifiers;
    if (carbonModifiers & controlModifier)
        modifiers |= Qt::ControlModifier;
    if (carbonModifiers & altModifier)
        modifiers |= Qt::AltModifier;
    if (carbonModifiers & shiftModifier)
        modifiers |= Qt::ShiftModifier;
    if (carbonModifiers & superModifier)
        modifiers |= Qt::MetaModifier;
    if (entry->keypad)
        modifiers |= Qt::KeypadModifier;
    return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(entry->qtKey)));
}

QString HotKeyCombination::displayText() const
{
    return keySequence().toString(QKeySequence::NativeText);
}

QString HotKeyCombination::jsonText() const
{
    nlohmann::json object;
    object["carbonKeyCode"] = carbonKeyCode;
    object["carbonModifiers"] = carbonModifiers;
    return QString::fromStdString(object.dump());
}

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
        const KeyEntry *entry = entryForCarbonKeyCode(combination.carbonKeyCode);
        if (!entry || !symbols)
            return result;
        std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(
            xcb_key_symbols_get_keycode(symbols, entry->keysym), &std::free);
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
    const nlohmann::json object = nlohmann::json::parse(value.toString().toStdString(), nullptr, false);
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
