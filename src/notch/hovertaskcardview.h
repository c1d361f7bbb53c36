#pragma once

#include "notch/hovercardcontent.h"

#include <QWidget>

class QPushButton;

namespace quenmoss {

// The card beside a drop: title, the time that was left when the pointer arrived, the
// deadline, tag and urgency, and the complete button. Shows what it is given and reports
// through its signals; keeps no state of its own.
class HoverTaskCardView : public QWidget {
    Q_OBJECT
public:
    static constexpr double width = 280;
    static constexpr double height = 172;
    static constexpr double padding = 16;
    static constexpr double cornerRadius = 16;

    explicit HoverTaskCardView(QWidget *parent = nullptr);

    const HoverCardContent &content() const { return m_content; }
    void setContent(const HoverCardContent &content);

    QPushButton *completeButton() const { return m_completeButton; }
    // The title as drawn: at most two lines, the second cut with an ellipsis.
    QStringList titleLines() const;

signals:
    // The pointer entered (true) or left the card.
    void hoverChanged(bool isHovering);
    void dismissRequested();
    void completeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void placeButton();
    void placeButtonWhenShown();
    double rowsHeight() const;
    double gapScale() const;
    double stackHeight() const;
    double stackTop() const;

    HoverCardContent m_content;
    QPushButton *m_completeButton;
    bool m_buttonPlacementPending = false;
};

} // namespace quenmoss
