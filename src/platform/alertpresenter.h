#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class QMessageBox;

namespace quenmoss {

// Shows a warning with one button and waits until it is pressed; tests replace it.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    virtual QCoro::Task<void> showWarning(QString message, QString informativeText, QString button) = 0;
};

// A QMessageBox opened with open(), so the main loop keeps running.
class MessageBoxAlertPresenter final : public AlertPresenter {
public:
    QCoro::Task<void> showWarning(QString message, QString informativeText, QString button) override;
};

// The narrowest an alert gets, in device-independent pixels.
inline constexpr int alertMinimumWidth = 360;

// `text` with a word joiner (U+2060) wherever a line must not break: between two
// characters of a Chinese phrase and where Chinese meets Latin text without a space
// ("QUENMOSS_SIMULATED_NOTCH=宽x高"). Lines then break only at spaces, after a clause's
// punctuation (，、；。？！ and closing brackets) and before an opening bracket, so no
// word is ever cut in two.
QString keepChinesePhrasesTogether(const QString &text);

// Sizes a message box to its texts, once its title, text and informative text are set:
// at least alertMinimumWidth wide and wide enough for the window manager to show the
// whole title, with its lines broken between phrases. The labels' accessible names stay
// the plain texts.
void fitAlertToText(QMessageBox *box);

} // namespace quenmoss
