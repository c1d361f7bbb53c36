#include "platform/pointerlocation.h"

#include "platform/stagecoordinates.h"

#include <QCursor>

namespace quenmoss {

namespace {

class CursorPointerLocation final : public PointerLocation {
public:
    QPointF stagePosition() const override { return StageCoordinates::current().fromQt(QPointF(QCursor::pos())); }
};

} // namespace

PointerLocation &PointerLocation::system()
{
    static CursorPointerLocation location;
    return location;
}

} // namespace quenmoss
