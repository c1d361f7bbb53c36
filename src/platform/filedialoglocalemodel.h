#pragma once

#include <QIdentityProxyModel>

namespace quenmoss {

// Stands between a QFileDialog and its file system model so sizes and modification dates
// are written in the default QLocale, the language the program chose, rather than in the
// session's (QFileSystemModel writes them in QLocale::system(), which is C without LANG).
class FileDialogLocaleModel : public QIdentityProxyModel {
    Q_OBJECT
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // The file system model's columns.
    static constexpr int sizeColumn = 1;
    static constexpr int dateColumn = 3;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};

} // namespace quenmoss
