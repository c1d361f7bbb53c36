#include "base/atomicwriter.h"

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
    if (!file.commit())
        throw FileWriteError(file.errorString().toStdString());
}

} // namespace quenmoss
