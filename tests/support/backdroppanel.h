#pragma once

#include "platform/panel.h"

#include <QColor>
#include <QPainter>

namespace quenmoss {

// A plain desktop under a panel, where a missing or black pixel would show.
class BackdropPanel : public Panel {
public:
    explicit BackdropPanel(QColor colour) : Panel(PanelStyle{.level = WindowLevel::dock}), m_colour(colour) {}
    QColor colour() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_colour); }

private:
    QColor m_colour;
};

} // namespace quenmoss
