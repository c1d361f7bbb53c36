#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <stdexcept>
#include <utility>

namespace quenmoss {

class FileWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Who may read a written file: our own data is the user's alone; a file the user
// saves somewhere of their choosing gets the mode their umask gives.
enum class FileAccess { ownerOnly, userUmask };

// Writes through a temporary file (".<name>.quenmoss-tmp-XXXXXX" beside the target, the
// name cut short where that would pass the 255 bytes a name may hold)
// that is synced and renamed into place, then syncs the folder; throws FileWriteError.
// A symbolic link at `path` is written through: its target is replaced.
void writeDataAtomically(const QByteArray &bytes, const QString &path, FileAccess access = FileAccess::ownerOnly);

// The same, except that a symbolic link at `path` is itself replaced by the new file
// and whatever it pointed to is left alone.
void replaceWithDataAtomically(const QByteArray &bytes, const QString &path);

// The name the writer gives its temporary files for `fileName` before the random part
// ("." + fileName + ".quenmoss-tmp-", with only as much of a long fileName as leaves
// room for the random part): nobody names a file of their own like that.
QString temporaryFilePrefix(const QString &fileName);

// The writer a store is given; tests pass one that fails or records.
struct AtomicWriter {
    using Write = std::function<void(const QByteArray &bytes, const QString &path)>;
    AtomicWriter() = default;
    explicit(false) AtomicWriter(Write write, std::function<void()> claim = {})
        : writeAtomically(std::move(write)), claimFolder(std::move(claim))
    {
    }

    Write writeAtomically = [](const QByteArray &bytes, const QString &path) { writeDataAtomically(bytes, path); };
    // Called on the store's thread before anything in its folder changes; throws
    // FileWriteError when this process may not write there (another copy owns the
    // folder). None: the folder is always ours.
    std::function<void()> claimFolder;

    void claim() const
    {
        if (claimFolder)
            claimFolder();
    }
    // The same, for what can wait for a later time: false rather than the error.
    bool tryClaim() const
    {
        try {
            claim();
            return true;
        } catch (const FileWriteError &) {
            return false;
        }
    }
};

using TaskStoreIO = AtomicWriter;
using GardenStoreIO = AtomicWriter;

} // namespace quenmoss
