#pragma once

#include "platform/panel.h"

namespace quenmoss {

class HoverTaskCardView;

// The panel that carries the hover card. It takes clicks (the complete button) but is
// never activated and never takes the keyboard from the application the user types in:
// Escape reaches the card through the coordinator's event monitors.
class HoverCardPanel : public Panel {
    Q_OBJECT
public:
    HoverCardPanel();
    ~HoverCardPanel() override;

    HoverTaskCardView *cardView() const { return m_cardView; }

signals:
    // Escape typed into the card; the key goes no further, also when nobody listens.
    void dismissRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    HoverTaskCardView *m_cardView;
};

} // namespace quenmoss
