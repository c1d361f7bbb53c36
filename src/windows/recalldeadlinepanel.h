#pragma once

#include "tasks/taskrecord.h"

#include <QWidget>

class QDateTimeEdit;
class QPushButton;

namespace quenmoss {

class TaskManagementModel;

// Opens under a ruin after its tenth tap: presets and a picker for the recalled task's
// deadline, cancel and confirm.
class RecallDeadlinePanel : public QWidget {
    Q_OBJECT
public:
    RecallDeadlinePanel(TaskManagementModel &model, const TaskRecord &ruin, QWidget *parent = nullptr);

    // Shows the model's deadline; the earliest choice is read again from the clock.
    void refresh();
    QDateTimeEdit *picker() const { return m_picker; }
    QPushButton *confirmButton() const { return m_confirm; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TaskManagementModel &m_model;
    TaskRecord m_ruin;
    QDateTimeEdit *m_picker;
    QPushButton *m_cancel;
    QPushButton *m_confirm;
};

} // namespace quenmoss
