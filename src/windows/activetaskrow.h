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
// complete and two-tap cancel buttons. Kept for its task across publications; a list may
// hand the row to another task, which apply() takes over completely.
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
    LineLimitedLabel *titleLabel() const { return m_title; }
    // The title's width in a row this wide; lays the row out, so only for a hidden prototype.
    int titleWidthFor(int rowWidth);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void applyTask(const TaskRecord &task);
    void installFrameReader();

    TaskManagementModel &m_model;
    Scheduler &m_scheduler;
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
    ScreenFrameReader *m_frameReader = nullptr;
};

} // namespace quenmoss
