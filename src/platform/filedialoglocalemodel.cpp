/*
 * Rewrites the display text of the size and date columns in the default QLocale when the source is
 * a QFileSystemModel; any other role, column or source model passes through unchanged.
 */
#include "platform/filedialoglocalemodel.h"

#include <QFileSystemModel>
#include <QLocale>

namespace quenmoss {

QVariant FileDialogLocaleModel::data(const QModelIndex &index, int role) const
{
    const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
    if (!files || role != Qt::DisplayRole)
        return QIdentityProxyModel::data(index, role);
    // An identity proxy maps rows and columns one to one, so the proxy's column numbers are also
    // the source's.
    const QModelIndex source = mapToSource(index);
    if (index.column() == dateColumn)
        return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
    // A folder's size stays empty.
    if (index.column() == sizeColumn && !files->isDir(source))
        return QLocale().formattedDataSize(files->size(source));
    return QIdentityProxyModel::data(index, role);
}

} // namespace quenmoss
