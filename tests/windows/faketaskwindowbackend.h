/*
 * Gives task window tests a backend whose three task lists are plain vectors the test fills. Every
 * command first appends a Call, then waits at the gate while hold is set, then throws if failWith
 * is non-empty, and only then edits the lists and calls publish. Row frames, haptic patterns and
 * the shortcut text are plain fields that the view writes or the test reads. taskID and makeTask
 * build records whose id, title and times all follow from one number, so tests can name a task by
 * its index.
 */
#pragma once

#include "callgate.h"
#include "windows/taskwindowbackend.h"

#include <QHash>
#include <QSet>

#include <stdexcept>
#include <string>
#include <vector>

namespace quenmoss::testing {

// A task window backend over plain lists. Commands change the lists as the application
// would and republish them; a command can be held until the test releases it, or failed.
class FakeTaskWindowBackend : public TaskWindowBackend, public CallGate {
public:
    // One recorded command. Fields the command does not take stay default-constructed, so a
    // cancel's Call carries only its name and id.
    struct Call {
        std::string name;
        QUuid id;
        Date deadline;
        QPointF point;
        TaskChanges changes;
    };

    std::vector<TaskRecord> active;
    std::vector<TaskRecord> completed;
    std::vector<TaskRecord> ruined;

    // Appended before the gate, so a held or failing command is still recorded. Tests compare it
    // to check which commands the view sent and in what order.
    std::vector<Call> calls;
    std::vector<HapticPattern> haptics;
    QHash<QUuid, QRectF> rowFrames;
    // Returned by dropOrigin for an id that has no stored frame, or whose stored frame is empty.
    QPointF fallbackOrigin{756, 930};
    QString shortcut = QStringLiteral("Alt+T");
    // The next commands throw this description instead of changing anything.
    std::string failWith;

    const std::vector<TaskRecord> &activeTasks() const override { return active; }
    const std::vector<TaskRecord> &completedTasks() const override { return completed; }
    const std::vector<TaskRecord> &ruinedTasks() const override { return ruined; }

    // Emits all three list signals whatever the command changed, so a listener on any one list
    // hears every command. A test can also call it after editing the vectors directly.
    void publish()
    {
        emit activeTasksChanged();
        emit completedTasksChanged();
        emit ruinedTasksChanged();
    }


    // failIfAsked runs after the gate, so setting failWith while a call is held makes that call
    // throw once it is released. Only active tasks are edited, and an unknown id changes nothing
    // but still republishes. The tag is copied whenever isSet is true, whatever value holds;
    // title, deadline and urgency are copied only when present.
    QCoro::Task<void> updateTask(QUuid id, TaskChanges changes) override
    {
        calls.push_back({"update", id, {}, {}, changes});
        co_await gate();
        failIfAsked();
        for (TaskRecord &task : active)
            if (task.id == id) {
                if (changes.title)
                    task.title = *changes.title;
                if (changes.deadline)
                    task.deadline = *changes.deadline;
                if (changes.tag.isSet)
                    task.tag = changes.tag.value;
                if (changes.urgency)
                    task.urgency = *changes.urgency;
            }
        publish();
    }
    QCoro::Task<void> cancelTask(QUuid id) override
    {
        calls.push_back({"cancel", id, {}, {}, {}});
        co_await gate();
        failIfAsked();
        // Removes the task without placing it in any other list.
        std::erase_if(active, [&](const TaskRecord &t) { return t.id == id; });
        publish();
    }
    QCoro::Task<void> clearCompletedTasks() override
    {
        calls.push_back({"clearCompleted", {}, {}, {}, {}});
        co_await gate();
        failIfAsked();
        completed.clear();
        publish();
    }
    QCoro::Task<void> burnRuin(QUuid id) override
    {
        calls.push_back({"burn", id, {}, {}, {}});
        co_await gate();
        failIfAsked();
        std::erase_if(ruined, [&](const TaskRecord &t) { return t.id == id; });
        publish();
    }
    // The deadline is only recorded in the Call. The ruin leaves the ruined list but is not added
    // to active.
    QCoro::Task<void> recallRuin(QUuid id, Date deadline) override
    {
        calls.push_back({"recall", id, deadline, {}, {}});
        co_await gate();
        failIfAsked();
        std::erase_if(ruined, [&](const TaskRecord &t) { return t.id == id; });
        publish();
    }
    // The source point is kept in the Call. The task leaves active without being added to
    // completed, so completed stays as the test set it.
    QCoro::Task<void> completeTask(QUuid id, QPointF sourcePoint) override
    {
        calls.push_back({"complete", id, {}, sourcePoint, {}});
        co_await gate();
        failIfAsked();
        std::erase_if(active, [&](const TaskRecord &t) { return t.id == id; });
        publish();
    }

    // Centre of the stored frame. For example, a frame at (0, 100) sized 200×40 gives (100, 120).
    QPointF dropOrigin(const QUuid &id) const override
    {
        const auto it = rowFrames.find(id);
        return it != rowFrames.end() && !it->isEmpty() ? it->center() : fallbackOrigin;
    }
    // QHash::insert replaces any earlier frame stored for the same id.
    void setTaskRowFrame(const QUuid &id, const QRectF &frame) override { rowFrames.insert(id, frame); }
    void performHaptic(HapticPattern pattern) override { haptics.push_back(pattern); }
    QString quickCaptureShortcutText() const override { return shortcut; }

private:
    // Nothing here clears failWith, so every command keeps throwing until the test empties the
    // string.
    void failIfAsked()
    {
        if (!failWith.empty())
            throw std::runtime_error(failWith);
    }
};

// Pads n to twelve decimal digits in the last group. taskID(7) gives
// "00000000-0000-4000-8000-000000000007", so equal numbers give equal ids in every test.
inline QUuid taskID(int n)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// completedAt is createdAt + 100 + n, so completed tasks made with larger n finish later; with the
// default createdAt, n = 3 gives 1'749'990'103. A ruined task's ruinedAt is its deadline.
inline TaskRecord makeTask(int n, TaskStatus status, double deadline, std::optional<TaskTag> tag = std::nullopt,
                           Urgency urgency = Urgency::medium, double createdAt = 1'749'990'000)
{
    TaskRecord task;
    task.id = taskID(n);
    task.title = "任务 " + std::to_string(n);
    task.deadline = Date{deadline};
    task.tag = tag;
    task.urgency = urgency;
    task.status = status;
    task.createdAt = Date{createdAt};
    task.visualStartAt = Date{createdAt};
    if (status == TaskStatus::completed)
        task.completedAt = Date{createdAt + 100 + n};
    if (status == TaskStatus::ruined)
        task.ruinedAt = Date{deadline};
    return task;
}

} // namespace quenmoss::testing
