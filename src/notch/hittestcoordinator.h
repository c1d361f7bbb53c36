#pragma once

#include "notch/droplethittarget.h"

#include <QList>
#include <QObject>
#include <QUuid>

#include <map>
#include <memory>
#include <vector>

namespace quenmoss {

class DropletHitPanel;

// Keeps one invisible hit panel over each drop (at most eight), reused per task id, and
// forwards the pointer's reports as signals. Main thread only.
class HitTestCoordinator : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t maximumPanels = 8;

    explicit HitTestCoordinator(QObject *parent = nullptr);
    ~HitTestCoordinator() override;

    // Sorted by the frames' horizontal centres (stable); neighbouring areas that overlap
    // are trimmed to meet halfway between their centres; no width goes below 0.
    static std::vector<DropletHitTarget> partition(const std::vector<DropletHitTarget> &targets);

    // Makes the panels match the first eight targets: existing panels move, missing ones
    // are created, panels of tasks no longer listed are ordered out and released. Panels
    // already shown are not raised again (the stacking watch does that when needed).
    void sync(const std::vector<DropletHitTarget> &targets);
    // Orders every panel out and forgets them.
    void removeAll();

    DropletHitPanel *panel(const QUuid &taskID) const;
    QList<QUuid> panelTaskIDs() const;

signals:
    // (task id, true) when the pointer enters a drop's area, false on leaving.
    void dropletHovered(const QUuid &taskID, bool isHovering);
    // A single click in a drop's area.
    void dropletClicked(const QUuid &taskID);

private:
    struct LaterDeleter {
        void operator()(DropletHitPanel *panel) const;
    };
    using PanelPointer = std::unique_ptr<DropletHitPanel, LaterDeleter>;

    void release(PanelPointer panel);

    std::map<QUuid, PanelPointer> m_panels;
};

} // namespace quenmoss
