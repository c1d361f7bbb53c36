#pragma once

#include <QPointF>
#include <QUuid>

namespace quenmoss {

// An expired drop to let fall: the task and the drop's centre in stage coordinates.
struct ExpirationAnimationRequest {
    QUuid taskID;
    QPointF source;

    bool operator==(const ExpirationAnimationRequest &) const = default;
};

} // namespace quenmoss
