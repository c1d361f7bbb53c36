#include "platform/alertpresenter.h"

#include <QCoro/QCoroSignal>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace quenmoss {

QCoro::Task<void> MessageBoxAlertPresenter::showWarning(QString message, QString informativeText, QString button)
{
    QPointer<QMessageBox> box = new QMessageBox();
    box->setIcon(QMessageBox::Warning);
    // The title names the alert too, so scripts and window lists can find it.
    box->setWindowTitle(message);
    box->setText(message);
    box->setInformativeText(informativeText);
    QPushButton *only = box->addButton(button, QMessageBox::AcceptRole);
    box->setDefaultButton(only);
    box->setEscapeButton(only);
    box->open();
    co_await qCoro(box.data(), &QDialog::finished, std::chrono::milliseconds(-1));
    if (box)
        box->deleteLater();
}

} // namespace quenmoss
