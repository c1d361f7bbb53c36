#pragma once

#include "base/date.h"
#include "tasks/taskinputs.h"
#include "tasks/taskrecord.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace quenmoss {

// The edit sheet's working copy of one task. Nothing is checked here: saving sends only the
// fields that differ from the task and shows whatever error the update throws.
class EditTaskModel : public QObject {
    Q_OBJECT
public:
    using SaveHandler = std::function<QCoro::Task<void>(TaskChanges)>;

    EditTaskModel(TaskRecord task, std::function<void()> onCancel, SaveHandler onSave, QObject *parent = nullptr);

    const TaskRecord &task() const { return m_task; }
    const std::string &title() const { return m_title; }
    Date deadline() const { return m_deadline; }
    const std::optional<TaskTag> &tag() const { return m_tag; }
    Urgency urgency() const { return m_urgency; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool isSaving() const { return m_isSaving; }

    void setTitle(std::string title);
    void setDeadline(Date deadline);
    void setTag(std::optional<TaskTag> tag);
    void setUrgency(Urgency urgency);

    // The fields that differ from the task; a tag changed to none is a change.
    TaskChanges changes() const;
    void cancel();
    void save();

signals:
    void changed();
    // The title field should take the keyboard focus.
    void focusTitleRequested();

private:
    QCoro::Task<void> runSave(TaskChanges changes);

    TaskRecord m_task;
    std::function<void()> m_onCancel;
    SaveHandler m_onSave;
    std::string m_title;
    Date m_deadline;
    std::optional<TaskTag> m_tag;
    Urgency m_urgency;
    std::optional<QString> m_errorMessage;
    bool m_isSaving = false;
};

} // namespace quenmoss
