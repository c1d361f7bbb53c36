#include "tasks/recalltapsession.h"

#include <algorithm>

namespace quenmoss {

int64_t RecallTapSession::registerTap(const QUuid &tappedTaskID, Date at)
{
    // A tap before the previous one (a clock change) still continues the run.
    const bool continues = taskID == tappedTaskID && lastClickInstant && at.secondsSince(*lastClickInstant) <= 1.0;
    if (!continues) {
        taskID = tappedTaskID;
        clickCount = 0;
    }
    clickCount = std::min<int64_t>(clickCount + 1, 10);
    lastClickInstant = at;
    return clickCount;
}

} // namespace quenmoss
