/*
 * Wraps the liquid view in a transparent widget whose zero-margin, zero-spacing vertical layout
 * makes the view fill it exactly, and keeps the view pointer for lookup.
 */
#include "notch/notchrendercontainerview.h"

#include "notch/liquidbitmapview.h"

#include <QVBoxLayout>

namespace quenmoss {

NotchRenderContainerView::NotchRenderContainerView(LiquidBitmapView *renderView, QWidget *parent)
    : QWidget(parent), m_renderView(renderView)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(renderView);
}

} // namespace quenmoss
