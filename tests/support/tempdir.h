#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

namespace quenmoss::testing {

QByteArray readAll(const QString &path);
bool writeAll(const QString &path, const QByteArray &bytes);
// Every entry of a folder (hidden ones too) with the bytes of each file: equal before
// and after when nothing in it changed.
QMap<QString, QByteArray> folderContents(const QString &directory);

} // namespace quenmoss::testing
