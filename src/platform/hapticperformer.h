#pragma once

namespace quenmoss {

// The two feedback patterns the windows ask for.
enum class HapticPattern {
    alignment = 1,
    levelChange = 2,
};

// Haptic feedback. Linux desktops have no trackpad haptics to drive, so the shared
// performer does nothing; tests install one that records what was asked.
class HapticPerformer {
public:
    virtual ~HapticPerformer() = default;
    virtual void perform(HapticPattern pattern);

    // The performer the application uses; the default one does nothing.
    static HapticPerformer &shared();
};

} // namespace quenmoss
