/*
 * Supplies the system pointer: the cursor position converted to stage coordinates, with motion
 * watching handed to the shared raw-motion watch.
 */
#include "platform/pointerlocation.h"

#include "platform/pointermotionwatch.h"
#include "platform/stagecoordinates.h"

#include <QCursor>

namespace quenmoss {

namespace {

class CursorPointerLocation final : public PointerLocation {
public:
    QPointF stagePosition() const override { return StageCoordinates::current().fromQt(QPointF(QCursor::pos())); }
    bool watchNextMotion(std::function<void()> moved) override
    {
        return PointerMotionWatch::shared().arm(std::move(moved));
    }
    void stopWatchingMotion() override { PointerMotionWatch::shared().disarm(); }
};

} // namespace

PointerLocation &PointerLocation::system()
{
    // Built on the first call; every caller then gets the same object.
    static CursorPointerLocation location;
    return location;
}

} // namespace quenmoss
