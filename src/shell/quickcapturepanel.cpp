#include "shell/quickcapturepanel.h"

#include "platform/windowactivation.h"
#include "windows/quickcaptureview.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QImage>
#include <QVBoxLayout>

#include <xcb/xcb.h>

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
            takeKeyboard();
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
    int formHeight = 0;
    if (m_form) {
        // A wrapped error is as tall as its lines at the form's own width; the size hint
        // guesses a wider label and squeezes the rows when the text takes three lines.
        formHeight = m_form->heightForWidth(m_form->minimumWidth());
        if (formHeight < 0)
            formHeight = m_form->sizeHint().height();
    }
    setFixedSize(contentWidth, std::max(contentHeight, formHeight));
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

void QuickCapturePanel::warmUp(QuickCaptureView *sample)
{
    if (!sample)
        return;
    if (isVisible()) {
        delete sample;
        return;
    }
    setForm(sample);
    ensurePolished();
    if (QLayout *layout = this->layout())
        layout->activate();
    QImage image(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatioF());
    image.fill(Qt::transparent);
    render(&image);
    setForm(nullptr);
}

bool QuickCapturePanel::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
    if (eventType == "xcb_generic_event_t") {
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) == XCB_FOCUS_IN) {
            const auto *focus = reinterpret_cast<const xcb_focus_in_event_t *>(event);
            // Focus that only follows the pointer into the window is not ours to take.
            if (focus->event == static_cast<xcb_window_t>(winId()) && focus->detail != XCB_NOTIFY_DETAIL_POINTER)
                takeKeyboard();
        }
    }
    return QWidget::nativeEvent(eventType, message, result);
}

void QuickCapturePanel::takeKeyboard()
{
    m_activationRetry.stop();
    // Qt would activate the window itself once the focus change has gone through its
    // queue, but not when the panel was shown again before it noticed the panel lose
    // the focus; then only a later retry would have caught it.
    if (isVisible() && !isActiveWindow())
        QApplication::setActiveWindow(this);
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
