/*
 * Gives the default performer, a process-wide static that ignores every pattern.
 */
#include "platform/hapticperformer.h"

namespace quenmoss {

void HapticPerformer::perform(HapticPattern) {}

HapticPerformer &HapticPerformer::shared()
{
    static HapticPerformer performer;
    return performer;
}

} // namespace quenmoss
