#pragma once

#include <QRectF>
#include <QUuid>

namespace quenmoss {

// The area under the notch that belongs to one drop (stage coordinates).
struct DropletHitTarget {
    QUuid id;
    // The drop's position in the layout's item list.
    int index = 0;
    QRectF frame;

    bool operator==(const DropletHitTarget &) const = default;
};

} // namespace quenmoss
