#pragma once

#include "base/date.h"
#include "tasks/taskrecord.h"

#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quenmoss {

class LineLimitedLabel;
class RecallDeadlinePanel;
class RuinCrackIcon;
class TaskManagementModel;
class Scheduler;

// One ruin: the cracked drop, title, deadline and overdue time, the recall button counting
// taps and the burn button; the deadline panel under it once ten taps are counted.
class RuinRow : public QWidget {
    Q_OBJECT
public:
    RuinRow(TaskManagementModel &model, Scheduler &scheduler, const TaskRecord &ruin, QWidget *parent = nullptr);

    const TaskRecord &ruin() const { return m_ruin; }
    void apply(const TaskRecord &ruin, Date now);
    void setDividerVisible(bool visible);
    // Off for a row that is only measured; a new row shows its cracks at once in any case.
    void setAnimatesCracks(bool animates) { m_animatesCracks = animates; }

    RuinCrackIcon *crackIcon() const { return m_icon; }
    QPushButton *recallButton() const { return m_recall; }
    QPushButton *burnButton() const { return m_burn; }
    QLabel *overdueLabel() const { return m_overdue; }
    RecallDeadlinePanel *deadlinePanel() const { return m_panel; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TaskManagementModel &m_model;
    Scheduler &m_scheduler;
    TaskRecord m_ruin;
    QVBoxLayout *m_layout;
    RuinCrackIcon *m_icon;
    LineLimitedLabel *m_title;
    QLabel *m_deadline;
    QLabel *m_overdue;
    QPushButton *m_recall;
    QPushButton *m_burn;
    RecallDeadlinePanel *m_panel = nullptr;
    bool m_animatesCracks = true;
    bool m_applied = false;
    // The last press on the recall button was a key's, not the mouse's.
    bool m_tappedByKey = false;
    QFrame *m_divider;
};

} // namespace quenmoss
