#pragma once

#include "notch/gardenstrip.h"

#include <memory>

namespace quenmoss {

class GardenOverlayPanel;
class PointerLocation;
class Scheduler;

// The notch stage's garden strip drawn by the garden overlay panel: a band of the strip's
// height along the screen's bottom edge that leans its grass away from the pointer while
// it is shown.
class GardenOverlayStrip final : public GardenStrip {
public:
    GardenOverlayStrip(Scheduler &scheduler, PointerLocation &pointer);
    ~GardenOverlayStrip() override;

    GardenOverlayPanel &panel() const { return *m_panel; }

    void show(const QRectF &screenFrame, const GardenSnapshot &snapshot, const std::set<int64_t> &changedCellIndices,
              std::optional<QUuid> newFlowerID, bool grow) override;
    void hideWith(const GardenSnapshot &snapshot) override;
    void hide() override;

private:
    std::unique_ptr<GardenOverlayPanel> m_panel;
};

} // namespace quenmoss
