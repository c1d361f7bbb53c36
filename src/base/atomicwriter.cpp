#include "base/atomicwriter.h"

#include "base/storefiles.h"

#include <QFileInfo>
#include <QSaveFile>

namespace quenmoss {

void writeDataAtomically(const QByteArray &bytes, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileWriteError(file.errorString().toStdString());
    if (file.write(bytes) != bytes.size()) {
        const auto reason = file.errorString().toStdString();
        file.cancelWriting();
        throw FileWriteError(reason);
    }
    // Syncs the data, then renames it into place.
    if (!file.commit())
        throw FileWriteError(file.errorString().toStdString());
    // Without this a power cut can undo the rename of a save already acknowledged.
    storefiles::syncDirectory(QFileInfo(path).absolutePath());
}

} // namespace quenmoss
