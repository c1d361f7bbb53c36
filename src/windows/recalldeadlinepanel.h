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
    // The first control in the panel's Tab order, "30 分钟后".
    QPushButton *firstControl() const { return m_firstPreset; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TaskManagementModel &m_model;
    TaskRecord m_ruin;
    QPushButton *m_firstPreset = nullptr;
    QDateTimeEdit *m_picker = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirm = nullptr;
};

} // namespace quenmoss
