#pragma once

#include <QCoro/QCoroTask>
#include <QString>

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

} // namespace quenmoss
