#pragma once

#include "notch/notchlayoutsnapshot.h"
#include "tasks/taskrecord.h"

#include <QSet>
#include <QUuid>

#include <cstdint>
#include <vector>

namespace quenmoss {

// Decides which tasks in progress get a drop, their order and their horizontal place.
// Pure: the same inputs give the same snapshot bit for bit, so drops only move when the
// set of tasks or their order changes.
class NotchLayoutEngine {
public:
    static constexpr int maximumDrops = 8;
    static constexpr double minimumWidth = 24;
    static constexpr double endMargin = 12;
    static constexpr double maximumGap = 19;

    NotchLayoutSnapshot layout(const std::vector<TaskRecord> &tasks, double width, Date now,
                               const QSet<QUuid> &hoveredTaskIDs) const;

    // A per-task number in [0, 1] that never changes for the same id and seed.
    static double jitter(const QUuid &id, uint64_t seed);
    // Centres for tasks in display order between the two bounds.
    static std::vector<double> positions(const std::vector<TaskRecord> &tasks, double minX, double maxX);
    static NotchLayoutItem item(const TaskRecord &task, double resolvedX, Date now);
    // How far a drop has darkened towards asphalt for the seconds left (negative when overdue).
    static float colorProgress(double secondsLeft);
};

} // namespace quenmoss
