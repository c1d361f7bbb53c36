#include "platform/filedialogsavepanel.h"

#include "platform/filedialoglocalemodel.h"

#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QFileDialog>
#include <QDir>
#include <QPointer>
#include <QStandardPaths>

namespace quenmoss {

namespace {

// Where a new panel starts: the user's documents folder, or home without one. The
// working folder of a program started from a menu means nothing to the user.
QString startFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QDir(documents).exists())
        return documents;
    return QDir::homePath();
}

} // namespace

QCoro::Task<std::optional<QString>> FileDialogSavePanel::chooseLocation(QString suggestedName)
{
    QPointer<QFileDialog> dialog = new QFileDialog();
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // Qt's own dialog only; a desktop's dialog writes dates its own way.
    dialog->setProxyModel(new FileDialogLocaleModel(dialog));
    dialog->setDirectory(startFolder());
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
