#pragma once

#include "notch/expirationdropframe.h"

#include <QWidget>

class QPainter;

namespace quenmoss {

// Draws the falling dark capsule of an expired drop over a transparent view. Frames are in the
// overlay's coordinates (y up from its bottom edge); the view shows the part of them inside
// its area.
class ExpirationOverlayView : public QWidget {
    Q_OBJECT
public:
    explicit ExpirationOverlayView(QWidget *parent = nullptr);

    const ExpirationDropFrame &frame() const { return m_frame; }
    // The part of the overlay the view shows, in the overlay's coordinates; the whole view
    // from the overlay's origin unless set.
    QRectF area() const;
    void setArea(const QRectF &area);
    // Repaints only what the old and the new frame cover.
    void setFrame(const ExpirationDropFrame &frame);

    static void paint(QPainter &painter, const ExpirationDropFrame &frame, double viewHeight);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF toView(const QRectF &overlayRect) const;

    ExpirationDropFrame m_frame;
    QRectF m_area;
};

} // namespace quenmoss
