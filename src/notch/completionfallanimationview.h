#pragma once

#include "notch/completionfallframe.h"

#include <QWidget>

class QPainter;

namespace quenmoss {

// Draws a fall frame over a transparent view; y up from the view's bottom edge.
class CompletionFallAnimationView : public QWidget {
    Q_OBJECT
public:
    explicit CompletionFallAnimationView(QWidget *parent = nullptr);

    const CompletionFallFrame &frame() const { return m_frame; }
    // Repaints only what the old and the new frame cover.
    void setFrame(CompletionFallFrame frame);

    static void paint(QPainter &painter, const CompletionFallFrame &frame, double viewHeight);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CompletionFallFrame m_frame;
};

} // namespace quenmoss
