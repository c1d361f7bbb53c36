#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <stdexcept>

namespace quenmoss {

class FileWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes through a temporary file ("<name>.XXXXXX") that is synced and renamed into
// place, then syncs the folder; throws FileWriteError.
void writeDataAtomically(const QByteArray &bytes, const QString &path);

// The writer a store is given; tests pass one that fails or records.
struct AtomicWriter {
    std::function<void(const QByteArray &bytes, const QString &path)> writeAtomically = writeDataAtomically;
};

using TaskStoreIO = AtomicWriter;
using GardenStoreIO = AtomicWriter;

} // namespace quenmoss
