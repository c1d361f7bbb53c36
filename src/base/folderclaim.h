#pragma once

#include <cstdint>
#include <stdexcept>

namespace quenmoss {

// What a store asks before anything in its folder changes, answered by whoever decides
// which process writes there. Asked on the store's thread.
class FolderClaim {
public:
    virtual ~FolderClaim() = default;

    // Throws FileWriteError when this process may not write the folder now. Otherwise
    // returns the number of the tenure it writes under: the same number for as long as
    // it keeps the folder without a break, a new one each time it takes the folder
    // (again). Files read under another number, or without a claim, may have been
    // written by another copy since.
    virtual std::uint64_t claim() = 0;
};

// Thrown by a store instead of writing a change built on files that another copy has
// changed since it read them: the store has read them again, and the change is to be
// built anew on what they hold.
class ChangedSinceReadError : public std::runtime_error {
public:
    ChangedSinceReadError() : std::runtime_error("数据文件已被另一个Quenmoss更改，已重新读取。") {}
};

} // namespace quenmoss
