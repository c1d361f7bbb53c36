#pragma once

#include "base/date.h"

#include <QUuid>

#include <cstdint>
#include <optional>

namespace quenmoss {

// Counts quick taps on one ruin: taps at most a second apart count up to ten.
struct RecallTapSession {
    std::optional<QUuid> taskID;
    int64_t clickCount = 0;
    std::optional<Date> lastClickInstant;

    int64_t registerTap(const QUuid &tappedTaskID, Date at);

    friend bool operator==(const RecallTapSession &, const RecallTapSession &) = default;
};

} // namespace quenmoss
