/*
 * Keeps an editable copy of one task's title, deadline, tag and urgency beside the original
 * record. Each setter stores a value and emits changed only when it differs. changes() diffs the
 * copy against the record, and save runs the caller's handler as a coroutine. isSaving and
 * errorMessage are what views read back after every changed signal.
 */
#include "windows/edittaskmodel.h"

#include <QPointer>

#include <exception>

namespace quenmoss {

EditTaskModel::EditTaskModel(TaskRecord task, std::function<void()> onCancel, SaveHandler onSave, QObject *parent)
    : QObject(parent), m_task(std::move(task)), m_onCancel(std::move(onCancel)), m_onSave(std::move(onSave)),
      m_title(m_task.title), m_deadline(m_task.deadline), m_tag(m_task.tag), m_urgency(m_task.urgency)
{
}

void EditTaskModel::setTitle(std::string title)
{
    // Setting the current value again emits nothing, so views are not refreshed needlessly.
    if (m_title == title)
        return;
    m_title = std::move(title);
    emit changed();
}

void EditTaskModel::setDeadline(Date deadline)
{
    if (m_deadline == deadline)
        return;
    m_deadline = deadline;
    emit changed();
}

void EditTaskModel::setTag(std::optional<TaskTag> tag)
{
    if (m_tag == tag)
        return;
    m_tag = tag;
    emit changed();
}

void EditTaskModel::setUrgency(Urgency urgency)
{
    if (m_urgency == urgency)
        return;
    m_urgency = urgency;
    emit changed();
}

TaskChanges EditTaskModel::changes() const
{
    TaskChanges changes;
    // A field edited back to its original is not sent. A title changed from "A" to "B" and back to
    // "A" leaves title unset.
    if (m_title != m_task.title)
        changes.title = m_title;
    if (m_deadline != m_task.deadline)
        changes.deadline = m_deadline;
    if (m_tag != m_task.tag)
        changes.tag = TaskTagChange::set(m_tag);
    if (m_urgency != m_task.urgency)
        changes.urgency = m_urgency;
    return changes;
}

void EditTaskModel::cancel()
{
    if (m_onCancel)
        m_onCancel();
}

void EditTaskModel::save()
{
    // A second save while one runs is ignored. The old error is cleared and the saving flag
    // raised, with a changed signal, before the handler starts.
    if (m_isSaving)
        return;
    m_errorMessage.reset();
    m_isSaving = true;
    emit changed();
    runSave(changes());
}

QCoro::Task<void> EditTaskModel::runSave(TaskChanges changes)
{
    // If the model is destroyed while the handler is awaited, this pointer becomes null; it is
    // checked before any member is touched again.
    QPointer<EditTaskModel> self(this);
    // The handler may close the sheet, and with it this model; keep our own copy of it.
    const SaveHandler handler = m_onSave;
    std::optional<QString> failure;
    try {
        if (handler)
            co_await handler(std::move(changes));
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        // An exception not derived from std::exception gets this fixed message instead of its own
        // text.
        failure = QStringLiteral("保存失败。");
    }
    if (!self)
        co_return;
    if (failure) {
        m_errorMessage = failure;
        // On failure the message stays for the view and the title field is asked to take focus. On
        // success only the saving flag is cleared.
        emit focusTitleRequested();
    }
    m_isSaving = false;
    emit changed();
}

} // namespace quenmoss
