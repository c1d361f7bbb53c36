#pragma once

#include "notch/droplethittarget.h"
#include "platform/panel.h"

#include <QPointer>
#include <QUuid>

namespace quenmoss {

class HitTestCoordinator;

// An invisible panel over one drop that reports the pointer entering, leaving and
// clicking to the hit-test coordinator's current handlers. It holds the coordinator
// weakly: once the coordinator is gone, it reports nothing.
class DropletHitPanel : public Panel {
    Q_OBJECT
public:
    DropletHitPanel(const DropletHitTarget &target, HitTestCoordinator *coordinator);

    QUuid taskID() const { return m_taskID; }

private:
    void reportHover(bool hovering);
    void reportClick();

    const QUuid m_taskID;
    QPointer<HitTestCoordinator> m_coordinator;
};

} // namespace quenmoss
