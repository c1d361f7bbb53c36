#pragma once

#include "garden/gardensnapshot.h"

#include <QRectF>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <set>

namespace quenmoss {

// The garden strip along a screen's bottom edge, as the notch stage drives it. The stage
// decides when the strip shows; how it is drawn and tracks the pointer is the strip's own.
// Main thread only.
class GardenStrip {
public:
    virtual ~GardenStrip() = default;

    // Brings the strip to the front along the bottom of `screenFrame` (stage coordinates)
    // with `snapshot`, growing the changed cells and the new flower when `grow` is true and
    // drawing them at full size at once otherwise.
    virtual void show(const QRectF &screenFrame, const GardenSnapshot &snapshot,
                      const std::set<int64_t> &changedCellIndices, std::optional<QUuid> newFlowerID,
                      bool grow) = 0;
    // Hides the strip, keeping `snapshot` drawn at full size for the next showing.
    virtual void hideWith(const GardenSnapshot &snapshot) = 0;
    // Hides the strip with any growth finished.
    virtual void hide() = 0;
};

} // namespace quenmoss
