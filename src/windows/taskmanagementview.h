#pragma once

#include "base/clock.h"
#include "base/scheduler.h"

#include "windows/edittasksheet.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;

namespace quenmoss {

class ActiveTaskSection;
class CompletedTaskSection;
class RuinSection;
class SegmentedControl;
class TaskManagementModel;
class TaskWindowBackend;

// The task area of the main window: a section switch over the tasks in progress, the
// completed history and the ruins, the last command's error, the edit sheet and the two
// confirmation alerts. Sheets and alerts are window-modal and opened with open().
class TaskManagementView : public QWidget {
    Q_OBJECT
public:
    TaskManagementView(TaskWindowBackend &backend, const Clock &clock, Scheduler &scheduler, QWidget *parent = nullptr);
    ~TaskManagementView() override;

    TaskManagementModel &model() const { return *m_model; }
    SegmentedControl *sectionSwitch() const { return m_sections; }
    QLabel *errorLabel() const { return m_error; }
    ActiveTaskSection *activeSection() const { return m_active; }
    CompletedTaskSection *completedSection() const { return m_completed; }
    RuinSection *ruinSection() const { return m_ruins; }
    EditTaskSheet *editSheet() const { return m_sheet; }
    QMessageBox *clearCompletedAlert() const { return m_clearAlert; }
    QMessageBox *burnAlert() const { return m_burnAlert; }

private:
    void refresh();
    void refreshSection();
    void markDirty(int sectionIndex);
    void syncEditSheet();
    void syncClearAlert(bool shown);
    void syncBurnAlert();
    QWidget *sectionWidget(int index) const;

    TaskWindowBackend &m_backend;
    Scheduler &m_scheduler;
    TaskManagementModel *m_model;
    SegmentedControl *m_sections;
    QWidget *m_errorRow;
    QLabel *m_error;
    // The sections share one place; only the one shown takes room, so a long list in
    // one section leaves no empty space under another.
    QWidget *m_body;
    int m_shownIndex = -1;
    ActiveTaskSection *m_active;
    CompletedTaskSection *m_completed;
    RuinSection *m_ruins;
    bool m_dirty[3] = {true, true, true};
    // Where the focus was in each section when it was last left.
    QPointer<QWidget> m_sectionFocus[3];
    QPointer<EditTaskSheet> m_sheet;
    QPointer<QMessageBox> m_clearAlert;
    QPointer<QMessageBox> m_burnAlert;
};

} // namespace quenmoss
