/*
 * Small file helpers for tests: whole-file reads and writes, and a snapshot of a folder's entries
 * with their bytes, which a test can compare before and after an action.
 */
#include "support/tempdir.h"

#include <QDir>
#include <QFile>

namespace quenmoss::testing {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file gives empty bytes, the same as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

QMap<QString, QByteArray> folderContents(const QString &directory)
{
    QMap<QString, QByteArray> contents;
    const QDir folder(directory);
    for (const QString &name : folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        contents.insert(name, readAll(folder.filePath(name)));
    return contents;
}

} // namespace quenmoss::testing
