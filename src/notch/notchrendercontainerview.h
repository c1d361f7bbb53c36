#pragma once

#include <QWidget>

namespace quenmoss {

class LiquidBitmapView;

// The render panel's content: transparent, with the liquid view pinned to all four edges.
class NotchRenderContainerView : public QWidget {
    Q_OBJECT
public:
    explicit NotchRenderContainerView(LiquidBitmapView *renderView, QWidget *parent = nullptr);

    LiquidBitmapView *renderView() const { return m_renderView; }

private:
    LiquidBitmapView *m_renderView;
};

} // namespace quenmoss
