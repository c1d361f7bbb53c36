#pragma once

#include "base/date.h"
#include "tasks/taskrecord.h"

#include <QUuid>

#include <vector>

namespace quenmoss {

// One drop under the notch. Positions are points from the left edge of the render rectangle.
struct NotchLayoutItem {
    QUuid id;
    Date deadline;
    float colorProgress = 0;
    Urgency importance = Urgency::medium;
    double idealX = 0;
    double resolvedX = 0;

    friend bool operator==(const NotchLayoutItem &, const NotchLayoutItem &) = default;
};

// The drops laid out at one moment, left to right, at most eight.
struct NotchLayoutSnapshot {
    Date generatedAt;
    double contentWidth = 0;
    std::vector<NotchLayoutItem> items;

    friend bool operator==(const NotchLayoutSnapshot &, const NotchLayoutSnapshot &) = default;
};

} // namespace quenmoss
