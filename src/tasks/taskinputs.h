/*
 * Value types passed into the task service's operations and returned from them: a new task, a
 * partial change, and snapshots of a completion or an expiration. TaskTagChange keeps "leave the
 * tag alone" apart from "set no tag", which a bare optional cannot express.
 */
#pragma once

#include "base/awaitsafe.h"
#include "base/date.h"
#include "tasks/taskrecord.h"

#include <QUuid>

#include <optional>
#include <string>
#include <utility>

namespace quenmoss {

// Either replaces the tag (with a tag or with none) or leaves it alone.
struct TaskTagChange {
    bool isSet = false;
    std::optional<TaskTag> value;

    static TaskTagChange unchanged() { return {}; }
    static TaskTagChange set(std::optional<TaskTag> tag) { return {true, tag}; }

    friend bool operator==(const TaskTagChange &a, const TaskTagChange &b)
    {
        // When neither side is set, value is ignored, so two unchanged changes are equal whatever
        // each value holds.
        return a.isSet == b.isSet && (!a.isSet || a.value == b.value);
    }
};

// The inputs have constructors on purpose: they are passed straight into awaits (see
// awaitsafe.h).
struct CreateTaskInput {
    CreateTaskInput() = default;
    CreateTaskInput(std::string title, Date deadline, std::optional<TaskTag> tag, Urgency urgency)
        : title(std::move(title)), deadline(deadline), tag(tag), urgency(urgency)
    {
    }

    std::string title;
    Date deadline;
    std::optional<TaskTag> tag;
    Urgency urgency = Urgency::medium;

    friend bool operator==(const CreateTaskInput &, const CreateTaskInput &) = default;
};

struct TaskChanges {
    TaskChanges() = default;
    TaskChanges(std::optional<std::string> title, std::optional<Date> deadline, TaskTagChange tag,
                std::optional<Urgency> urgency)
        : title(std::move(title)), deadline(deadline), tag(tag), urgency(urgency)
    {
    }

    // An empty optional leaves that field as it is. The tag uses TaskTagChange because an empty
    // optional<TaskTag> already means "no tag".
    std::optional<std::string> title;
    std::optional<Date> deadline;
    TaskTagChange tag;
    std::optional<Urgency> urgency;

    friend bool operator==(const TaskChanges &, const TaskChanges &) = default;
};

struct CompletionSnapshot {
    QUuid taskID;
    Date completedAt;
    std::optional<TaskTag> tag;
    Urgency urgency = Urgency::medium;

    friend bool operator==(const CompletionSnapshot &, const CompletionSnapshot &) = default;
};

struct ExpirationSnapshot {
    QUuid taskID;
    Date deadline;
    Date ruinedAt;

    friend bool operator==(const ExpirationSnapshot &, const ExpirationSnapshot &) = default;
};

// Compilation fails if either input stops satisfying AwaitSafeArgument, for example through a
// member added without a matching constructor.
static_assert(AwaitSafeArgument<CreateTaskInput> && AwaitSafeArgument<TaskChanges>);

} // namespace quenmoss
