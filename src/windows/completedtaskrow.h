#pragma once

#include "tasks/taskrecord.h"

#include <QWidget>

class QFrame;
class QLabel;

namespace quenmoss {

class LineLimitedLabel;

// One completed task: a green check, the title, when it was completed, and "只读".
class CompletedTaskRow : public QWidget {
    Q_OBJECT
public:
    explicit CompletedTaskRow(const TaskRecord &task, QWidget *parent = nullptr);

    const TaskRecord &task() const { return m_task; }
    void apply(const TaskRecord &task);
    void setDividerVisible(bool visible);
    QLabel *completedAtLabel() const { return m_completedAt; }

private:
    TaskRecord m_task;
    QWidget *m_content;
    LineLimitedLabel *m_title;
    QLabel *m_completedAt;
    QFrame *m_divider;
};

} // namespace quenmoss
