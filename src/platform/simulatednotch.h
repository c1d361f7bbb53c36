#pragma once

#include "platform/displayenvironment.h"

#include <QSizeF>
#include <QStringView>

#include <optional>

namespace quenmoss {

// A notch for screens that have none. No Linux screen reports one, so the primary
// screen gets a virtual notch centred on its top edge: 188 x 32 points unless
// QUENMOSS_SIMULATED_NOTCH=WIDTHxHEIGHT (points) gives another size; "none" removes it.
class SimulatedNotch {
public:
    static constexpr const char *variableName = "QUENMOSS_SIMULATED_NOTCH";
    static constexpr double defaultWidth = 188;
    static constexpr double defaultHeight = 32;

    // "188x32" -> 188 x 32; anything else (missing part, zero, negative, junk) -> none.
    static std::optional<QSizeF> parse(QStringView text);

    // Reads the variable: unset gives the default size, "none" no notch; a malformed
    // value is reported once on stderr and the default size is used.
    static std::optional<QSizeF> fromEnvironment();

    // Adds the notch to a screen as top areas and a top inset, the way a notched
    // display describes itself.
    static void apply(ScreenInfo &screen, const QSizeF &notch);
};

} // namespace quenmoss
