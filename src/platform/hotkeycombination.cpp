/*
 * Converts hot keys between several forms: the stored form (HotKeyCombination's key code and
 * modifier mask), Qt key events, key sequences, X keysyms and the JSON text kept in the
 * preferences. One key table links each stored code to a keysym and a Qt key, with keypad keys
 * flagged, and every conversion searches that table linearly. Modifiers map bit for bit between
 * the stored mask and Qt::KeyboardModifiers. A mask holding any other bit makes isValid false and
 * keySequence empty.
 */
#include "platform/hotkeycombination.h"

#include "platform/x11connection.h"

#include <nlohmann/json.hpp>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <array>

namespace quenmoss {

namespace {

// One row of the key table. The keypad flag marks rows whose Qt key a main-keyboard row also uses,
// so that a lookup by Qt key can tell them apart.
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

// Searches the table by stored code and returns nullptr when no row matches, for example for 0x0A
// or 0x34, which the table skips.
const KeyEntry *entryForCarbonKeyCode(int code)
{
    for (const KeyEntry &entry : keyTable) {
        if (entry.carbonKeyCode == code)
            return &entry;
    }
    return nullptr;
}

} // namespace

bool HotKeyCombination::isValid() const
{
    // Both tests are needed: {0x11, 2048} is valid, {0x11, 1} fails on the stray bit, and {0x0A,
    // 0} fails because no row has code 0x0A.
    return entryForCarbonKeyCode(carbonKeyCode) && (carbonModifiers & ~allModifiers) == 0;
}

std::optional<HotKeyCombination> HotKeyCombination::fromQtKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    // Matching KeypadModifier against the row's flag gives 0x52 for keypad 0 and 0x1D for the main
    // 0, though both arrive as Qt::Key_0.
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    // Shift+Tab arrives as Backtab.
    if (qtKey == Qt::Key_Backtab)
        qtKey = Qt::Key_Tab;
    // Within each value of the keypad flag the table's Qt keys are distinct, so at most one row
    // can match.
    for (const KeyEntry &entry : keyTable) {
        if (entry.qtKey != qtKey || entry.keypad != keypad)
            continue;
        // The mask starts at 0 and gains one bit for each held modifier: Ctrl+Shift+T gives code
        // 0x11 with mask 4096 | 512 = 4608. KeypadModifier leaves no bit in the mask.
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

// Reads column 0 of the server's keyboard mapping for the scan code, which is the symbol without
// Shift, and maps it back to a Qt key through the table. X key codes fit in 8 bits, so a scan code
// of 0 or above 255 gives 0.
int HotKeyCombination::unshiftedQtKey(quint32 nativeScanCode)
{
    xcb_connection_t *c = x11::connection();
    if (!c || nativeScanCode == 0 || nativeScanCode > 255)
        return 0;
    // The symbol table is built for this call and freed before the search, so nothing is kept
    // between calls.
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c);
    if (!symbols)
        return 0;
    const xcb_keysym_t keysym = xcb_key_symbols_get_keysym(symbols, xcb_keycode_t(nativeScanCode), 0);
    xcb_key_symbols_free(symbols);
    for (const KeyEntry &entry : keyTable) {
        // Keypad rows are skipped, so a keysym that only a keypad row holds gives 0; an unmapped
        // code (keysym 0) matches no row either.
        if (entry.keysym == keysym && !entry.keypad)
            return entry.qtKey;
    }
    return 0;
}

QKeySequence HotKeyCombination::keySequence() const
{
    const KeyEntry *entry = entryForCarbonKeyCode(carbonKeyCode);
    // The same test as isValid, so an invalid combination gives an empty sequence.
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
    // The sequence for 0x52 differs from the one for 0x1D, though both rows hold Qt::Key_0.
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
    // Nothing is validated here: the code and mask are written as integers exactly as held, and
    // nlohmann::json orders object keys alphabetically, so the code is written before the mask.
    nlohmann::json object;
    object["carbonKeyCode"] = carbonKeyCode;
    object["carbonModifiers"] = carbonModifiers;
    return QString::fromStdString(object.dump());
}

quint32 HotKeyCombination::keysym() const
{
    // The mask is not looked at here; only an unknown code gives 0.
    const KeyEntry *entry = entryForCarbonKeyCode(carbonKeyCode);
    return entry ? entry->keysym : 0;
}

} // namespace quenmoss
