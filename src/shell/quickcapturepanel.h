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

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void fitToForm();

    QVBoxLayout *m_layout = nullptr;
    // Asks again while the panel is shown but not yet focused.
    QTimer m_activationRetry;
    int m_activationAttempts = 0;
    QPointer<QuickCaptureView> m_form;
};

} // namespace quenmoss
