#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// File steps shared by the stores. Each throws FileSystemError: the reason for the user,
// and the step with the system's text, naming the file but never the folder it lives in.
namespace quenmoss::storefiles {

// Whether `path` is a folder of this user in its own right: not a symbolic link (to a
// folder or not) and not someone else's. What we create, use or narrow as ours must pass.
bool isOwnFolder(const QString &path);

// Whether `path` is a folder of root's, not a link, whose sticky bit keeps what each user
// makes in it their own, as the shared temporary folder: others may use it as it is.
bool isSharedFolder(const QString &path);

// Creates the folder, when missing, private to the user (0700); missing folders above
// it get the usual mode. An existing folder must be one of ours (isOwnFolder) or a
// shared one (isSharedFolder), which is used as it is, also one that appeared while we
// made it; anything else, another user's folder above all, throws FileSystemError.
void makeDirectory(const QString &directory);

// `path` made absolute with every link in it resolved: the same folder reached two ways
// gives one text. Only the part that exists is resolved; the rest is kept as written.
QString resolvedPath(const QString &path);
void removeIfPresent(const QString &path, const QString &directory);
// Copies through a temporary file that is synced and renamed into place, then syncs the
// folder, so the copy survives a power cut once this returns. The copy is the user's
// alone (0600).
void copyFile(const QString &from, const QString &to, const QString &directory);
QByteArray readFile(const QString &path, const QString &directory);

// Whether a file (or anything else) is at `path`. A symbolic link whose target is
// missing throws the read error of readFile: loading it as a missing file would let
// every later save fail on the link.
bool existsForLoad(const QString &path, const QString &directory);

// When `path` is a symbolic link, replaces the link itself with a file of its own
// holding the bytes the link's target has now; the target is never written. For a
// linked file that did not load: what replaces it stays in the data folder.
void replaceLinkWithCopy(const QString &path, const QString &directory);

// Removes what an interrupted atomic write of `fileName` left in `directory`: regular
// files named temporaryFilePrefix(`fileName`) + six letters or digits, the form of the
// writer's temporary files, and nothing a person would name so.
void removeStaleTemporaryFiles(const QString &directory, const QString &fileName);

// Makes the folder's entries (renames, new and removed files) durable. Throws
// FileWriteError, except on file systems that cannot sync a folder.
void syncDirectory(const QString &directory);

// Called by makeDirectory with each folder about to be made (its parent is there), on the
// making thread; empty by default.
void setFolderCreationObserverForTesting(std::function<void(const QString &folder)> observer);

// Called with each folder about to be synced, on the syncing thread; empty by default.
void setDirectorySyncObserverForTesting(std::function<void(const QString &directory)> observer);

} // namespace quenmoss::storefiles
