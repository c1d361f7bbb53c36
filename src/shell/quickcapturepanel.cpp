#include "shell/quickcapturepanel.h"

#include "platform/windowactivation.h"
#include "windows/quickcaptureview.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace quenmoss {

QuickCapturePanel::QuickCapturePanel(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("快速创建"));
    setObjectName(QStringLiteral("quickCapture.panel"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSizeConstraint(QLayout::SetNoConstraint);
    setFixedSize(contentWidth, contentHeight);
    m_activationRetry.setInterval(60);
    connect(&m_activationRetry, &QTimer::timeout, this, [this] {
        if (!isVisible() || isActiveWindow() || ++m_activationAttempts > 8) {
            m_activationRetry.stop();
            return;
        }
        if (holdsInputFocus(this)) {
            // The server gave us the keyboard but Qt let the focus change slip by
            // (it happens when the panel is shown right after it was hidden).
            QApplication::setActiveWindow(this);
            return;
        }
        activateThroughWindowManager(this);
    });
    // The property must be on the window before it is first mapped.
    winId();
    showOnAllDesktops(this);
}

QuickCapturePanel::~QuickCapturePanel() = default;

void QuickCapturePanel::setForm(QuickCaptureView *form)
{
    if (m_form) {
        QuickCaptureView *old = m_form;
        m_layout->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    m_form = form;
    if (!form)
        return;
    // The form is as tall as its content and sits in the middle of the panel.
    m_layout->addWidget(form, 0, Qt::AlignVCenter);
    connect(form, &QuickCaptureView::preferredSizeChanged, this, &QuickCapturePanel::fitToForm);
    fitToForm();
}

void QuickCapturePanel::fitToForm()
{
    const int height = m_form ? std::max(contentHeight, m_form->sizeHint().height()) : contentHeight;
    setFixedSize(contentWidth, height);
}

void QuickCapturePanel::centreOnScreen()
{
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The content area is placed, not the frame: Qt learns the window manager's frame only
    // after the first showing, so a frame-based move lands the panel lower from then on.
    const QRect area = screen->availableGeometry();
    setGeometry(QRect(area.center() - QPoint(width() / 2, height() / 2), size()));
}

void QuickCapturePanel::orderFrontAndActivate()
{
    show();
    activateThroughWindowManager(this);
    // A request that reaches the server before the window is viewable is dropped.
    m_activationAttempts = 0;
    m_activationRetry.start();
}

void QuickCapturePanel::orderOut()
{
    m_activationRetry.stop();
    hide();
}

void QuickCapturePanel::keyPressEvent(QKeyEvent *event)
{
    // Esc that no control took leaves the panel, nothing more.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        orderOut();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace quenmoss
