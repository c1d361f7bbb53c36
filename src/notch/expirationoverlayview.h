#pragma once

#include "notch/expirationdropframe.h"

#include <QWidget>

class QPainter;

namespace quenmoss {

// Draws the falling dark capsule of an expired drop over a transparent view; y up.
class ExpirationOverlayView : public QWidget {
    Q_OBJECT
public:
    explicit ExpirationOverlayView(QWidget *parent = nullptr);

    const ExpirationDropFrame &frame() const { return m_frame; }
    // Repaints only what the old and the new frame cover.
    void setFrame(const ExpirationDropFrame &frame);

    static void paint(QPainter &painter, const ExpirationDropFrame &frame, double viewHeight);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ExpirationDropFrame m_frame;
};

} // namespace quenmoss
