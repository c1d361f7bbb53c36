/*
 * Keeps one input-only hit panel per drop, keyed by task ID. sync caps the targets at
 * maximumPanels, trims their frames so neighbours do not overlap, creates panels for new IDs,
 * moves the existing ones and releases those whose IDs are gone. removeAll releases every panel,
 * and the destructor deletes any that remain at once.
 */
#include "notch/hittestcoordinator.h"

#include "notch/droplethitpanel.h"

#include <QSet>

#include <algorithm>

namespace quenmoss {

void HitTestCoordinator::LaterDeleter::operator()(DropletHitPanel *panel) const
{
    // The panel may be the one whose report led here; let its signal finish first.
    panel->deleteLater();
}

HitTestCoordinator::HitTestCoordinator(QObject *parent) : QObject(parent) {}

HitTestCoordinator::~HitTestCoordinator()
{
    // Here panels are deleted at once, bypassing the deferring deleter.
    for (auto &[id, panel] : m_panels) {
        panel->orderOut();
        delete panel.release();
    }
}

std::vector<DropletHitTarget> HitTestCoordinator::partition(const std::vector<DropletHitTarget> &targets)
{
    std::vector<DropletHitTarget> sorted = targets;
    // The stable sort keeps input order among targets whose centres are equal.
    std::stable_sort(sorted.begin(), sorted.end(), [](const DropletHitTarget &a, const DropletHitTarget &b) {
        return a.frame.center().x() < b.frame.center().x();
    });
    // Meeting points come from the untrimmed frames, so trimming one frame does not move the next
    // boundary.
    const std::vector<DropletHitTarget> untrimmed = sorted;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const QRectF frame = untrimmed[i].frame;
        const double centre = frame.center().x();
        const double right = frame.x() + frame.width();
        double left = frame.x();
        double width = frame.width();
        if (i > 0) {
            // Neighbours meet halfway between their centres: frames [0, 20] and [10, 30] have
            // centres 10 and 20, and they meet at 15, giving [0, 15] and [15, 30]. A frame lying
            // entirely past a meeting point shrinks to zero width.
            const double meet = (untrimmed[i - 1].frame.center().x() + centre) / 2.0;
            left = std::max(frame.x(), meet);
            width = std::max(0.0, right - left);
        }
        if (i + 1 < sorted.size()) {
            const double meet = (centre + untrimmed[i + 1].frame.center().x()) / 2.0;
            // The right edge is clipped at the next meeting point, never widened past the frame's
            // own right edge.
            width = std::max(0.0, std::min(meet, right) - left);
        }
        sorted[i].frame = QRectF(left, frame.y(), width, frame.height());
    }
    return sorted;
}

void HitTestCoordinator::sync(const std::vector<DropletHitTarget> &targets)
{
    // The cap keeps the first maximumPanels targets in input order, before any sorting.
    const std::vector<DropletHitTarget> kept(
        targets.begin(), targets.begin() + static_cast<std::ptrdiff_t>(std::min(targets.size(), maximumPanels)));
    const std::vector<DropletHitTarget> trimmed = partition(kept);
    QSet<QUuid> wanted;
    for (const DropletHitTarget &target : trimmed)
        wanted.insert(target.id);

    for (const DropletHitTarget &target : trimmed) {
        // operator[] inserts an empty slot for an ID seen for the first time.
        PanelPointer &slot = m_panels[target.id];
        if (!slot)
            slot.reset(new DropletHitPanel(target, this));
        // Existing panels are moved to the new frame on every sync.
        slot->setStageFrame(target.frame);
        // A panel already on screen keeps its place in the stacking: the layout runs every
        // second, and a window that came over the drops is dealt with when it comes.
        if (!slot->isOrderedFront())
            slot->orderFront();
    }

    // Stale panels leave the map before they are released, so panel() no longer finds them while
    // they are ordered out.
    std::vector<PanelPointer> stale;
    for (auto it = m_panels.begin(); it != m_panels.end();) {
        if (wanted.contains(it->first)) {
            ++it;
            continue;
        }
        stale.push_back(std::move(it->second));
        it = m_panels.erase(it);
    }
    for (PanelPointer &panel : stale)
        release(std::move(panel));
}

void HitTestCoordinator::removeAll()
{
    // Swapping first leaves m_panels empty before any panel is ordered out.
    std::map<QUuid, PanelPointer> panels;
    panels.swap(m_panels);
    for (auto &[id, panel] : panels)
        release(std::move(panel));
}

void HitTestCoordinator::release(PanelPointer panel)
{
    // Only ordered out here; deletion follows when the pointer, taken by value, goes out of scope
    // at return.
    panel->orderOut();
}

DropletHitPanel *HitTestCoordinator::panel(const QUuid &taskID) const
{
    const auto found = m_panels.find(taskID);
    // An unknown task ID gives nullptr.
    return found == m_panels.end() ? nullptr : found->second.get();
}

QList<QUuid> HitTestCoordinator::panelTaskIDs() const
{
    QList<QUuid> ids;
    // IDs come out in the map's key order, not in layout order.
    for (const auto &[id, panel] : m_panels)
        ids.append(id);
    return ids;
}

} // namespace quenmoss
