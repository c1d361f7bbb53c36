#include "platform/filedialogsavepanel.h"

#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QFileDialog>
#include <QPointer>

namespace quenmoss {

QCoro::Task<std::optional<QString>> FileDialogSavePanel::chooseLocation(QString suggestedName)
{
    QPointer<QFileDialog> dialog = new QFileDialog();
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(suggestedName);
    dialog->open();
    const std::optional<int> result = co_await qCoro(dialog.data(), &QDialog::finished, std::chrono::milliseconds(-1));
    if (!dialog || !result)
        co_return std::nullopt;
    std::optional<QString> location;
    const QStringList files = dialog->selectedFiles();
    if (*result == QDialog::Accepted && !files.isEmpty() && !files.first().isEmpty())
        location = files.first();
    dialog->deleteLater();
    co_return location;
}

} // namespace quenmoss
