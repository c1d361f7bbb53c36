/*
 * Makes the overlay view fully transparent: translucent, with no system background and no
 * automatic fill.
 */
#include "notch/transitionoverlayview.h"

namespace quenmoss {

TransitionOverlayView::TransitionOverlayView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

} // namespace quenmoss
