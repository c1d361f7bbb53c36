#pragma once

#include <optional>

namespace quenmoss {

// Whether the user asked the desktop for less motion. Animations that honour it show
// their end state at once. Precedence: a value set in-process (tests), then the
// environment variable QUENMOSS_REDUCE_MOTION ("1"/"true" or "0"/"false"), then the
// desktop's own setting (GNOME's enable-animations through the settings portal, KDE's
// animation speed factor), else off.
class MotionPreference {
public:
    bool reduceMotion() const;
    void setOverride(std::optional<bool> value) { m_override = value; }
    std::optional<bool> override() const { return m_override; }

    static MotionPreference &shared();

private:
    std::optional<bool> m_override;
};

} // namespace quenmoss
