#pragma once

#include "windows/quickcaptureview.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QVBoxLayout;

namespace quenmoss {

// The floating quick-capture panel: titled "快速创建", above other windows (full-screen
// ones included), on every desktop, and, unlike the notch panels, it takes the keyboard
// when shown. Closing it only hides it; the shell reuses it and swaps in a fresh form.
class QuickCapturePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 440;
    static constexpr int contentHeight = 390;

    explicit QuickCapturePanel(QWidget *parent = nullptr);
    ~QuickCapturePanel() override;

    QuickCaptureView *form() const { return m_form; }
    // Drops the previous form and everything typed in it.
    void setForm(QuickCaptureView *form);

    // Centres the panel on the screen the pointer is on.
    void centreOnScreen();
    // Shows it in front and gives it the keyboard.
    void orderFrontAndActivate();
    void orderOut();

    // Makes the native window and lays `sample` out and paints it once off screen, so the
    // first showing finds the window, the style and the fonts ready; the sample is
    // dropped afterwards (the panel owns it). Does nothing while the panel is shown.
    void warmUp(QuickCaptureView *sample);

    // How long to wait before asking the window manager again for a panel that was shown
    // but not given the keyboard; the panel normally takes the keyboard as soon as the
    // server focuses it, without waiting for this.
    void setActivationRetryInterval(int milliseconds) { m_activationRetry.setInterval(milliseconds); }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    void fitToForm();
    // The server gave the panel the keyboard: make it Qt's active window now.
    void takeKeyboard();

    QVBoxLayout *m_layout = nullptr;
    // Asks again while the panel is shown but not yet focused.
    QTimer m_activationRetry;
    int m_activationAttempts = 0;
    QPointer<QuickCaptureView> m_form;
};

} // namespace quenmoss
