/*
 * Builds the task window's management panel: a segmented control choosing among the active,
 * completed and ruined sections, an error row, and the three section widgets in one body, of which
 * the chosen one is shown. The model's stateChanged marks every section dirty; backend list
 * signals mark only their own section. refreshSection rebuilds only the chosen dirty section and
 * swaps visibility, carrying keyboard focus across. The edit sheet and the clear and burn alerts
 * are created and closed to follow the model's signals, and their results go back to the model.
 */
#include "windows/taskmanagementview.h"

#include "platform/alertpresenter.h"
#include "windows/activetasksection.h"
#include "windows/completedtasksection.h"
#include "windows/edittaskmodel.h"
#include "windows/edittasksheet.h"
#include "windows/ruinsection.h"
#include "windows/segmentedcontrol.h"
#include "windows/taskmanagementmodel.h"
#include "windows/tasksymbol.h"
#include "windows/taskwindowbackend.h"
#include "windows/taskwindowstyle.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenmoss {

namespace {

// The save of the edit sheet: the update, then the sheet closes; a failure goes back to it.
QCoro::Task<void> saveEdit(QPointer<TaskManagementModel> model, TaskWindowBackend *backend, QUuid id,
                           TaskChanges changes)
{
    co_await backend->updateTask(id, std::move(changes));
    // The sheet closes only if the model still exists and still edits this task; a task opened for
    // editing meanwhile stays open.
    if (model && model->editingTask() && model->editingTask()->id == id)
        model->endEditing();
}

QMessageBox *makeAlert(QWidget *parent, const QString &title, const QString &message)
{
    auto *box = new QMessageBox(parent);
    // Window-modal, so the alert blocks this window and not the whole application.
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(message);
    fitAlertToText(box);
    return box;
}

} // namespace

TaskManagementView::TaskManagementView(TaskWindowBackend &backend, const Clock &clock, Scheduler &scheduler,
                                       QWidget *parent)
    : QWidget(parent), m_backend(backend), m_scheduler(scheduler), m_model(new TaskManagementModel(backend, clock, this))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *box = new QGroupBox(QStringLiteral("任务管理"), this);
    outer->addWidget(box);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(14);

    QStringList titles;
    // Titles follow allTaskListSections, so segment i matches the section with enum value i.
    for (const TaskListSection section : allTaskListSections)
        titles << title(section);
    m_sections = new SegmentedControl(titles, box);
    m_sections->setObjectName(QStringLiteral("tasks.section"));
    m_sections->setAccessibleName(QStringLiteral("任务区域"));
    layout->addWidget(m_sections);

    m_errorRow = new QWidget(box);
    auto *errorLayout = new QHBoxLayout(m_errorRow);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    auto *warning = new QLabel(m_errorRow);
    warning->setPixmap(taskSymbolPixmap(TaskSymbol::warningTriangle, 14, TaskWindowStyle::red(), devicePixelRatioF()));
    errorLayout->addWidget(warning);
    m_error = new QLabel(m_errorRow);
    m_error->setObjectName(QStringLiteral("tasks.error"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setFont(TaskWindowStyle::callout(font()));
    TaskWindowStyle::setTextColor(m_error, TaskWindowStyle::red());
    errorLayout->addWidget(m_error, 1);
    // Hidden until refresh finds an error to show.
    m_errorRow->hide();
    layout->addWidget(m_errorRow);

    m_body = new QWidget(box);
    auto *body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    m_active = new ActiveTaskSection(*m_model, scheduler, m_body);
    m_completed = new CompletedTaskSection(*m_model, m_body);
    m_ruins = new RuinSection(*m_model, scheduler, m_body);
    // All three start hidden; refreshSection shows the chosen one.
    for (QWidget *section : {static_cast<QWidget *>(m_active), static_cast<QWidget *>(m_completed),
                             static_cast<QWidget *>(m_ruins)}) {
        section->hide();
        body->addWidget(section);
    }
    layout->addWidget(m_body);
    layout->addStretch(1);

    connect(m_sections, &SegmentedControl::activated, this,
            [this](int index) { m_model->setSection(allTaskListSections[size_t(index)]); });
    connect(m_model, &TaskManagementModel::stateChanged, this, [this] {
        // A model change such as the filter, the error or the busy state can touch any section, so
        // all three are marked.
        m_dirty[0] = m_dirty[1] = m_dirty[2] = true;
        refresh();
    });
    connect(m_model, &TaskManagementModel::editingTaskChanged, this, &TaskManagementView::syncEditSheet);
    connect(m_model, &TaskManagementModel::clearCompletedConfirmationChanged, this, &TaskManagementView::syncClearAlert);
    connect(m_model, &TaskManagementModel::pendingBurnTaskChanged, this, &TaskManagementView::syncBurnAlert);
    // These backend signals mark only the section they concern, and rebuild it only if it is on
    // screen.
    connect(&m_backend, &TaskWindowBackend::activeTasksChanged, this, [this] { markDirty(0); });
    connect(&m_backend, &TaskWindowBackend::quickCaptureShortcutChanged, this, [this] { markDirty(0); });
    connect(&m_backend, &TaskWindowBackend::completedTasksChanged, this, [this] { markDirty(1); });
    connect(&m_backend, &TaskWindowBackend::ruinedTasksChanged, this, [this] { markDirty(2); });
    // Each section remembers its last focused control, to give it back when shown again.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        for (int i = 0; i < 3; ++i)
            if (now && sectionWidget(i)->isAncestorOf(now))
                m_sectionFocus[i] = now;
    });
    // First draw, showing the model's initial section.
    refresh();
}

TaskManagementView::~TaskManagementView()
{
    // The sheet and alerts hold the model; they go first.
    delete m_sheet;
    delete m_clearAlert;
    delete m_burnAlert;
}

void TaskManagementView::markDirty(int sectionIndex)
{
    m_dirty[sectionIndex] = true;
    // A hidden section only keeps its mark and is rebuilt when it is next shown.
    if (int(m_model->section()) == sectionIndex)
        refreshSection();
}

void TaskManagementView::refresh()
{
    // Keeps the control in step when the section changes from the model rather than a click.
    m_sections->setCurrentIndex(int(m_model->section()));
    const auto &error = m_model->actionError();
    // The old text stays when there is no error; the row is just hidden.
    if (error)
        m_error->setText(*error);
    m_errorRow->setVisible(error.has_value());
    refreshSection();
}

void TaskManagementView::refreshSection()
{
    const int index = int(m_model->section());
    // Only the section on screen is rebuilt; the others catch up when they are shown.
    if (m_dirty[index]) {
        m_dirty[index] = false;
        switch (m_model->section()) {
        case TaskListSection::active:
            m_active->refresh();
            break;
        case TaskListSection::completed:
            m_completed->refresh();
            break;
        case TaskListSection::ruined:
            m_ruins->refresh();
            break;
        }
    }
    // The visible widget is swapped only when the chosen section differs from the one shown.
    if (m_shownIndex != index) {
        QWidget *next = sectionWidget(index);
        QWidget *previous = m_shownIndex >= 0 ? sectionWidget(m_shownIndex) : nullptr;
        QWidget *focus = QApplication::focusWidget();
        // Focus is carried over only if it was inside the outgoing section.
        const bool focusLeaves = previous && focus && previous->isAncestorOf(focus);
        // Read before the switch: hiding the old section moves the focus, which is noted.
        QPointer<QWidget> back = m_sectionFocus[index];
        // Updates are paused so the body is repainted once, with only the new section visible.
        m_body->setUpdatesEnabled(false);
        next->show();
        if (previous)
            previous->hide();
        m_body->setUpdatesEnabled(true);
        m_shownIndex = index;
        // The first tabbable control is picked only when the remembered one is gone, hidden or
        // disabled and the focus was leaving the old section.
        if (!(back && back->isVisible() && back->isEnabled()) && focusLeaves) {
            // As a stacked widget does: the focus goes on to the first control of the section shown.
            back = nullptr;
            // Walks the focus chain from the section, stopping when it leaves the section or comes
            // back round to it.
            for (QWidget *w = next->nextInFocusChain(); w != next && next->isAncestorOf(w); w = w->nextInFocusChain())
                if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) {
                    back = w;
                    break;
                }
        }
        // A valid remembered control is focused even when the focus was outside the old section.
        if (back && back->isVisible() && back->isEnabled())
            back->setFocus(Qt::OtherFocusReason);
    }
}

QWidget *TaskManagementView::sectionWidget(int index) const
{
    switch (index) {
    case 0:
        return m_active;
    case 1:
        return m_completed;
    default:
        // Every index other than 0 and 1 gives the ruins section.
        return m_ruins;
    }
}

void TaskManagementView::syncEditSheet()
{
    const auto &task = m_model->editingTask();
    // An open sheet is closed when editing ends or moves on to another task.
    if (m_sheet && (!task || m_sheet->model().task().id != task->id)) {
        EditTaskSheet *old = m_sheet;
        // The member is cleared first so calls during the hide see no sheet; deletion is deferred
        // because endEditing, and so this method, can be reached from the sheet's own cancel and
        // save callbacks.
        m_sheet = nullptr;
        old->hide();
        old->deleteLater();
    }
    // Nothing more to do without an edited task, or when the sheet for it is already open.
    if (!task || m_sheet)
        return;
    QPointer<TaskManagementModel> model(m_model);
    TaskWindowBackend *backend = &m_backend;
    const QUuid id = task->id;
    // Both callbacks hold a guarded model pointer and do nothing once it is gone: cancel ends
    // editing, save runs saveEdit for this id.
    auto *editModel = new EditTaskModel(
        *task, [model] { if (model) model->endEditing(); },
        [model, backend, id](TaskChanges changes) { return saveEdit(model, backend, id, std::move(changes)); });
    m_sheet = new EditTaskSheet(editModel, this);
    m_sheet->open();
}

void TaskManagementView::syncClearAlert(bool shown)
{
    // Closing the alert runs its finished handler, whose dismissClearCompleted then does nothing
    // because the flag is already false.
    if (!shown) {
        if (m_clearAlert)
            m_clearAlert->close();
        return;
    }
    // Only one clear alert exists at a time.
    if (m_clearAlert)
        return;
    m_clearAlert = makeAlert(this, QStringLiteral("清除全部完成记录？"),
                             QStringLiteral("将删除全部已完成记录，此操作不能撤销。"));
    QPushButton *keep = m_clearAlert->addButton(QStringLiteral("保留记录"), QMessageBox::RejectRole);
    keep->setObjectName(QStringLiteral("tasks.keepCompleted"));
    QPushButton *confirm = m_clearAlert->addButton(QStringLiteral("确认清除"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("tasks.confirmClearCompleted"));
    TaskWindowStyle::setTextColor(confirm, TaskWindowStyle::red());
    // Keep is both the default and the escape button, so Enter or Escape never deletes.
    m_clearAlert->setDefaultButton(keep);
    m_clearAlert->setEscapeButton(keep);
    // Every way of closing ends here: the buttons, Escape and the window's close button.
    connect(m_clearAlert, &QDialog::finished, this, [this, confirm] {
        QMessageBox *box = m_clearAlert;
        // A finished alert is gone for us at once, so a quick second request opens a new one.
        m_clearAlert = nullptr;
        // Only a click on the destructive button counts as a confirmation.
        const bool confirmed = box && box->clickedButton() == confirm;
        if (box)
            box->deleteLater();
        if (confirmed)
            m_model->confirmClearCompleted();
        else
            m_model->dismissClearCompleted();
    });
    // open() returns at once; the result arrives through finished.
    m_clearAlert->open();
}

void TaskManagementView::syncBurnAlert()
{
    // The burn alert follows the same pattern as the clear alert, driven by the pending burn task.
    if (!m_model->pendingBurnTask()) {
        if (m_burnAlert)
            m_burnAlert->close();
        return;
    }
    if (m_burnAlert)
        return;
    m_burnAlert = makeAlert(this, QStringLiteral("彻底焚毁这项任务？"),
                            QStringLiteral("该废墟记录将被永久删除，无法恢复；由它召回的新任务不会被删除。"));
    QPushButton *keep = m_burnAlert->addButton(QStringLiteral("保留废墟"), QMessageBox::RejectRole);
    QPushButton *confirm = m_burnAlert->addButton(QStringLiteral("确认焚毁"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("ruins.confirmBurn"));
    TaskWindowStyle::setTextColor(confirm, TaskWindowStyle::red());
    m_burnAlert->setDefaultButton(keep);
    m_burnAlert->setEscapeButton(keep);
    connect(m_burnAlert, &QDialog::finished, this, [this, confirm] {
        QMessageBox *box = m_burnAlert;
        // Cleared at once, as for the clear alert, so a new request opens a fresh alert.
        m_burnAlert = nullptr;
        const bool confirmed = box && box->clickedButton() == confirm;
        if (box)
            box->deleteLater();
        if (confirmed)
            m_model->confirmBurn();
        else
            m_model->dismissBurn();
    });
    m_burnAlert->open();
}

} // namespace quenmoss
