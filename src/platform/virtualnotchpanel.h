#pragma once

#include "platform/panel.h"

#include <QPainterPath>

namespace quenmoss {

// The drawn stand-in for a notch: an opaque black shape with rounded lower corners over
// the notch frame, stacked in front of the drops so they hang from it. Click-through.
class VirtualNotchPanel : public Panel {
    Q_OBJECT
public:
    VirtualNotchPanel();

    // The outline in widget coordinates (y down) for a panel of `size`; the lower
    // corners are rounded by a quarter of the height.
    static QPainterPath outline(const QSizeF &size);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
};

} // namespace quenmoss
