#pragma once

#include <QPointF>
#include <QWidget>

namespace quenmoss {

// The transition overlay's content: a transparent view that draws nothing.
class TransitionOverlayView : public QWidget {
    Q_OBJECT
public:
    explicit TransitionOverlayView(QWidget *parent = nullptr);

    QPointF dropletPoint{0, 0};
    QPointF targetPoint{0, 0};
    bool showsTarget = true;
    double dropletAlpha = 1;
    double dropletScale = 1;
};

} // namespace quenmoss
