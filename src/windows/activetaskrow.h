#pragma once

#include "tasks/taskrecord.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QFrame;

namespace quenmoss {

class LineLimitedLabel;
class Scheduler;
class ScreenFrameReader;
class TaskManagementModel;

// One task in progress: urgency dot, title, deadline, tag and urgency, and the edit,
// complete and two-tap cancel buttons. Kept for its task across publications.
class ActiveTaskRow : public QWidget {
    Q_OBJECT
public:
    ActiveTaskRow(TaskManagementModel &model, Scheduler &scheduler, const TaskRecord &task, QWidget *parent = nullptr);

    const TaskRecord &task() const { return m_task; }
    // Shows the record and the view state; touches only what changed.
    void apply(const TaskRecord &task, bool marked, bool mutating);
    void setDividerVisible(bool visible);

    QWidget *frameArea() const { return m_content; }
    ScreenFrameReader *frameReader() const { return m_frameReader; }
    QLabel *tagLabel() const { return m_tag; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void applyTask(const TaskRecord &task);

    TaskManagementModel &m_model;
    TaskRecord m_task;
    bool m_marked = false;
    bool m_hasTask = false;
    QWidget *m_content;
    QWidget *m_dot;
    LineLimitedLabel *m_title;
    QLabel *m_clockIcon;
    QLabel *m_deadline;
    QLabel *m_tag;
    QLabel *m_urgency;
    QPushButton *m_edit;
    QPushButton *m_complete;
    QPushButton *m_keep;
    QPushButton *m_cancel;
    QFrame *m_divider;
    ScreenFrameReader *m_frameReader;
};

} // namespace quenmoss
