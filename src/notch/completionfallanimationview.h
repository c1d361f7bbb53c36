#pragma once

#include "notch/completionfallframe.h"

#include <QWidget>

class QPainter;

namespace quenmoss {

// Draws a fall frame over a transparent view. Frames are in the overlay's coordinates (y up
// from the screen's bottom edge); the view shows the part of them inside its area.
class CompletionFallAnimationView : public QWidget {
    Q_OBJECT
public:
    explicit CompletionFallAnimationView(QWidget *parent = nullptr);

    const CompletionFallFrame &frame() const { return m_frame; }
    // The part of the overlay the view shows, in the overlay's coordinates; the whole view
    // from the overlay's origin unless set.
    QRectF area() const;
    void setArea(const QRectF &area);
    // Repaints only what the old and the new frame cover.
    void setFrame(CompletionFallFrame frame);

    static void paint(QPainter &painter, const CompletionFallFrame &frame, double viewHeight);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // A rectangle of the overlay in the view's own (y down) coordinates.
    QRectF toView(const QRectF &overlayRect) const;

    CompletionFallFrame m_frame;
    QRectF m_area;
};

} // namespace quenmoss
