#pragma once

#include <QString>

namespace quenmoss {

// What a successful load of the tasks file found.
struct StoreLoadOutcome {
    enum class Kind { recoveredFromPrevious, empty, loaded };

    Kind kind = Kind::loaded;
    // Only for recoveredFromPrevious: the path of the quarantined copy
    // ("tasks.corrupt-<UUID>.json" in the data folder).
    QString corruptCopy;

    static StoreLoadOutcome recoveredFromPrevious(const QString &corruptCopy) { return {Kind::recoveredFromPrevious, corruptCopy}; }
    static StoreLoadOutcome empty() { return {Kind::empty, {}}; }
    static StoreLoadOutcome loaded() { return {Kind::loaded, {}}; }

    friend bool operator==(const StoreLoadOutcome &, const StoreLoadOutcome &) = default;
};

} // namespace quenmoss
