#pragma once

#include "platform/displayenvironment.h"

#include <QSizeF>
#include <QStringView>

#include <optional>

namespace quenmoss {

// A notch for screens that have none: QUENMOSS_SIMULATED_NOTCH=WIDTHxHEIGHT (points)
// gives the primary screen one of that size centred on its top edge.
class SimulatedNotch {
public:
    static constexpr const char *variableName = "QUENMOSS_SIMULATED_NOTCH";

    // "188x32" -> 188 x 32; anything else (missing part, zero, negative, junk) -> none.
    static std::optional<QSizeF> parse(QStringView text);

    // Reads the variable; a malformed value is reported once on stderr and ignored.
    static std::optional<QSizeF> fromEnvironment();

    // Adds the notch to a screen as top areas and a top inset, the way a notched
    // display describes itself.
    static void apply(ScreenInfo &screen, const QSizeF &notch);
};

} // namespace quenmoss
