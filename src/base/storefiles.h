#pragma once

#include <QByteArray>
#include <QString>

// File steps shared by the stores. Each throws FileWriteError with a short Chinese
// reason that names the file but never the folder it lives in.
namespace quenmoss::storefiles {

void makeDirectory(const QString &directory);
void removeIfPresent(const QString &path, const QString &directory);
void copyFile(const QString &from, const QString &to, const QString &directory);
QByteArray readFile(const QString &path, const QString &directory);

} // namespace quenmoss::storefiles
