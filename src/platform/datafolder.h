#pragma once

#include <QString>

#include <stdexcept>

namespace quenmoss {

// The data folder could not be found, created or safely used.
class DataFolderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char *dataFolderName = "com.fennorth.Quenmoss";
inline constexpr const char *recoveryFolderName = "Quenmoss-Recovery";

// `folderName` inside the user's data location (XDG_DATA_HOME, ~/.local/share).
// The data location itself is created when missing; the named folder is not, but when
// it is there (a folder of ours, not a link) others lose their access to it. Returned
// with its links resolved (a folder linked there is used where it lies).
// Throws DataFolderError when the location is unknown or cannot be created.
QString userDataFolder(const QString &folderName = QString::fromLatin1(dataFolderName));

// When `path` is a real folder of ours (not a link), others lose their access to it.
void keepFolderPrivate(const QString &path);

// `name` in the temporary folder, created private to the user (0700). A folder of
// that name that is a symbolic link, not a folder, or owned by someone else is
// refused with DataFolderError, since another user could read or redirect what we
// write there. A name holding "/" or equal to "." or ".." is refused too: it would
// leave the temporary folder.
QString privateTemporaryFolder(const QString &name);

// "Quenmoss-Recovery" in the temporary folder, made as privateTemporaryFolder() does.
QString recoveryDataFolder();

// The user data folder, or the recovery folder when that cannot be had.
// Throws DataFolderError only when both fail.
QString defaultDataFolder();

} // namespace quenmoss
