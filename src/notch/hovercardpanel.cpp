/*
 * Panel carrying the hover card view at its origin. It takes mouse clicks but cannot become key,
 * and Escape pressed in it becomes dismissRequested.
 */
#include "notch/hovercardpanel.h"

#include "notch/hovertaskcardview.h"
#include "platform/windowlevel.h"

#include <QKeyEvent>

namespace quenmoss {

namespace {

// Mouse events are accepted for the button; canBecomeKey is false, so the panel never takes the
// keyboard.
constexpr PanelStyle cardStyle{
    .level = WindowLevel::screenSaver, .ignoresMouseEvents = false, .canBecomeKey = false, .inputOnly = false};

} // namespace

HoverCardPanel::HoverCardPanel() : Panel(cardStyle), m_cardView(new HoverTaskCardView(this))
{
    setObjectName(QStringLiteral("notch.hoverCard"));
    m_cardView->move(0, 0);
}

HoverCardPanel::~HoverCardPanel() = default;

void HoverCardPanel::keyPressEvent(QKeyEvent *event)
{
    // Escape is accepted even with no listener, so it never reaches Panel.
    if (event->key() == Qt::Key_Escape) {
        emit dismissRequested();
        event->accept();
        return;
    }
    Panel::keyPressEvent(event);
}

void HoverCardPanel::resizeEvent(QResizeEvent *event)
{
    Panel::resizeEvent(event);
    // Keeps the card view at the panel's origin after each resize.
    m_cardView->move(0, 0);
}

} // namespace quenmoss
