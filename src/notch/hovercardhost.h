#pragma once

#include "platform/displayenvironment.h"
#include "tasks/taskrecord.h"

#include <QRectF>
#include <QUuid>

#include <optional>

namespace quenmoss {

// What the hover card reads of the stage it opens on; the stage owns all of it.
class HoverCardHost {
public:
    virtual ~HoverCardHost() = default;

    // The task in progress with this id, or null.
    virtual const TaskRecord *activeTask(const QUuid &taskID) const = 0;
    // The hit area of the task's drop in the last layout.
    virtual std::optional<QRectF> dropArea(const QUuid &taskID) const = 0;
    // The screen the card is placed on: the notch's, else the main screen.
    virtual std::optional<ScreenInfo> cardScreen() const = 0;
};

} // namespace quenmoss
