#pragma once

#include <QKeySequence>
#include <QString>

#include <optional>

namespace quenmoss {

// A key with its modifiers, in the stored form: the other platform's virtual key code and
// modifier mask, so the preference keeps the same shape everywhere.
struct HotKeyCombination {
    // Modifier bits of the stored mask.
    static constexpr int superModifier = 256;
    static constexpr int shiftModifier = 512;
    static constexpr int altModifier = 2048;
    static constexpr int controlModifier = 4096;
    static constexpr int allModifiers = superModifier | shiftModifier | altModifier | controlModifier;

    int carbonKeyCode = 0;
    int carbonModifiers = 0;

    bool operator==(const HotKeyCombination &) const = default;

    // True when the key is in the key table and the mask holds only the four modifiers.
    bool isValid() const;

    // The combination of a Qt key event, or nothing for a key outside the table (modifier
    // keys alone included). Keypad keys are told apart by Qt::KeypadModifier.
    static std::optional<HotKeyCombination> fromQtKey(int qtKey, Qt::KeyboardModifiers modifiers);
    // The Qt key printed on an X key without Shift, for a key the table knows; 0 otherwise.
    // With Shift held, Qt reports the shifted symbol ("!" for the 1 key), which no
    // combination can hold.
    static int unshiftedQtKey(quint32 nativeScanCode);

    // Qt's own form for menus and labels: "Alt+T", "Ctrl+Shift+F5"; empty when invalid.
    QKeySequence keySequence() const;
    QString displayText() const;

    // The JSON text kept in the preferences: {"carbonKeyCode":17,"carbonModifiers":2048}.
    QString jsonText() const;

    // The X keysym grabbed for the key; 0 for a key outside the table.
    quint32 keysym() const;
};

} // namespace quenmoss
