#pragma once

#include "base/folderclaim.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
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

// The writer a store is given, and who it asks before writing; tests pass ones that
// fail, record or refuse.
struct AtomicWriter {
    using Write = std::function<void(const QByteArray &bytes, const QString &path)>;
    // The tenure of a store whose folder is always its own.
    static constexpr std::uint64_t soleTenure = 1;

    AtomicWriter() = default;
    explicit(false) AtomicWriter(Write write, FolderClaim *claim = nullptr)
        : writeAtomically(std::move(write)), folderClaim(claim)
    {
    }

    Write writeAtomically = [](const QByteArray &bytes, const QString &path) { writeDataAtomically(bytes, path); };
    // Must outlive the store. None: the folder is always ours.
    FolderClaim *folderClaim = nullptr;

    std::uint64_t claim() const { return folderClaim ? folderClaim->claim() : soleTenure; }
    // The same, for what can wait for a later time: nothing rather than the error.
    std::optional<std::uint64_t> tryClaim() const
    {
        try {
            return claim();
        } catch (const FileWriteError &) {
            return std::nullopt;
        }
    }
};

using TaskStoreIO = AtomicWriter;
using GardenStoreIO = AtomicWriter;

} // namespace quenmoss
