/*
 * Shows one EditTaskModel in a fixed-size, window-modal dialog. The form is first filled from the
 * model with the widgets' signals blocked. After that, the connections made in connectModel push
 * the user's edits into the model. Each changed signal from the model runs refresh, which sets the
 * error row, the spinner and the save button. Cancel, Escape and the close button go to the
 * model's cancel, and Save goes to its save. The dialog itself never decides to close.
 */
#include "windows/edittasksheet.h"

#include "windows/edittaskmodel.h"
#include "windows/segmentedcontrol.h"
#include "windows/tasksymbol.h"
#include "windows/taskwindowstyle.h"
#include "windows/taskwindowtexts.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace quenmoss {

namespace {

QDateTime toDateTime(Date date)
{
    // Fractional seconds become rounded milliseconds: 12.3456 s becomes 12346 ms.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(date.secondsSince1970 * 1000.0)));
}

} // namespace

EditTaskSheet::EditTaskSheet(EditTaskModel *model, QWidget *parent)
    : QDialog(parent), m_model(model), m_title(new QLineEdit(this)), m_deadline(new QDateTimeEdit(this)),
      m_tag(new QComboBox(this)),
      m_urgency(new SegmentedControl({urgencyName(Urgency::low), urgencyName(Urgency::medium),
                                      urgencyName(Urgency::high)},
                                     this)),
      m_errorRow(new QWidget(this)), m_error(new QLabel(m_errorRow)), m_spinner(new QProgressBar(this)),
      m_cancel(new QPushButton(QStringLiteral("取消"), this)), m_save(new QPushButton(QStringLiteral("保存"), this))
{
    // The sheet becomes the model's parent, so the model is deleted with the sheet. A save still
    // running then finds its guard null.
    model->setParent(this);
    setWindowTitle(QStringLiteral("编辑任务"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(460, 390);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(18);
    auto *heading = new QLabel(QStringLiteral("编辑任务"), this);
    QFont headingFont = font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.4);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    addForm(layout);
    addErrorRow(layout);
    addButtons(layout);

    {
        // Loading the form must not write back into the model. Without the blockers, setting the
        // picker would emit dateTimeChanged and call setDeadline.
        const QSignalBlocker b1(m_title), b2(m_deadline), b3(m_tag);
        m_title->setText(QString::fromStdString(model->title()));
        m_deadline->setDateTime(toDateTime(model->deadline()));
        // A task without a tag selects index 0, the "none" entry that addForm adds first. A tag
        // selects the entry whose data is the tag's int value.
        m_tag->setCurrentIndex(model->tag() ? m_tag->findData(int(*model->tag())) : 0);
        // The segment index is the Urgency value cast to int, so the enum's low, medium, high
        // order must match the segments built in the constructor.
        m_urgency->setCurrentIndex(int(model->urgency()));
    }

    connectModel();
    // One refresh at the start sets the error row, spinner and save button from the model's
    // current state.
    refresh();
}

void EditTaskSheet::addForm(QVBoxLayout *layout)
{
    auto *form = new QFormLayout;
    m_title->setObjectName(QStringLiteral("edit.title"));
    m_title->setAccessibleName(QStringLiteral("任务名称"));
    form->addRow(QStringLiteral("任务名称"), m_title);
    m_deadline->setObjectName(QStringLiteral("edit.deadline"));
    m_deadline->setAccessibleName(QStringLiteral("截止时间"));
    m_deadline->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    m_deadline->setCalendarPopup(true);
    // Past dates can be chosen; the task service judges the deadline.
    m_deadline->setMinimumDateTime(QDateTime(QDate(1970, 1, 1), QTime(0, 0)));
    form->addRow(QStringLiteral("截止时间"), m_deadline);
    // Data -1 marks "no tag". Real tags are stored as their int values, and the tag handler maps
    // them back.
    m_tag->addItem(noTagName(), -1);
    for (const TaskTag tag : allTaskTags)
        m_tag->addItem(tagName(tag), int(tag));
    m_tag->setAccessibleName(QStringLiteral("标签"));
    form->addRow(QStringLiteral("标签"), m_tag);
    m_urgency->setAccessibleName(QStringLiteral("重要程度"));
    form->addRow(QStringLiteral("重要程度"), m_urgency);
    layout->addLayout(form);
}

void EditTaskSheet::addErrorRow(QVBoxLayout *layout)
{
    auto *errorLayout = new QHBoxLayout(m_errorRow);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    auto *warning = new QLabel(m_errorRow);
    // The 14-point warning icon is rendered once, at the dialog's pixel ratio when it is built.
    warning->setPixmap(taskSymbolPixmap(TaskSymbol::warningTriangle, 14, TaskWindowStyle::red(), devicePixelRatioF()));
    errorLayout->addWidget(warning);
    m_error->setObjectName(QStringLiteral("edit.error"));
    m_error->setWordWrap(true);
    m_error->setTextFormat(Qt::PlainText);
    TaskWindowStyle::setTextColor(m_error, TaskWindowStyle::red());
    errorLayout->addWidget(m_error, 1);
    layout->addWidget(m_errorRow);
    layout->addStretch(1);
}

void EditTaskSheet::addButtons(QVBoxLayout *layout)
{
    auto *buttons = new QHBoxLayout;
    // With auto-default off, Return never presses Cancel, even when Cancel has the focus; the
    // default Save button takes Return.
    m_cancel->setAutoDefault(false);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    // A range of 0 to 0 makes the progress bar an indeterminate busy indicator.
    m_spinner->setRange(0, 0);
    m_spinner->setFixedSize(60, 10);
    m_spinner->setTextVisible(false);
    buttons->addWidget(m_spinner);
    m_save->setObjectName(QStringLiteral("edit.save"));
    m_save->setDefault(true);
    TaskWindowStyle::makeProminent(m_save, TaskWindowStyle::blue());
    buttons->addWidget(m_save);
    layout->addLayout(buttons);
}

void EditTaskSheet::connectModel()
{
    // textEdited fires only for the user's typing, never for setText.
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString &text) { m_model->setTitle(text.toStdString()); });
    // Only a date the user picks replaces the task's own, which may carry seconds.
    connect(m_deadline, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime &moment) {
        m_model->setDeadline(Date{double(moment.toMSecsSinceEpoch()) / 1000.0});
    });
    // activated fires only for the user's choice. Index 0 carries −1 and becomes no tag; any other
    // entry is converted back with TaskTag(raw).
    connect(m_tag, &QComboBox::activated, this, [this](int index) {
        const int raw = m_tag->itemData(index).toInt();
        m_model->setTag(raw < 0 ? std::nullopt : std::optional<TaskTag>(TaskTag(raw)));
    });
    // The segment index is cast back to Urgency in the same order as when the form was loaded.
    connect(m_urgency, &SegmentedControl::activated, this, [this](int index) { m_model->setUrgency(Urgency(index)); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model->cancel(); });
    connect(m_save, &QPushButton::clicked, this, [this] { m_model->save(); });
    connect(m_model, &EditTaskModel::changed, this, &EditTaskSheet::refresh);
    connect(m_model, &EditTaskModel::focusTitleRequested, this, [this] { m_title->setFocus(Qt::OtherFocusReason); });
}

void EditTaskSheet::refresh()
{
    const bool hasError = m_model->errorMessage().has_value();
    m_errorRow->setVisible(hasError);
    if (hasError)
        m_error->setText(*m_model->errorMessage());
    m_spinner->setVisible(m_model->isSaving());
    // Disabling the default button while saving keeps Return from starting another save.
    m_save->setEnabled(!m_model->isSaving());
}

// QDialog::reject is not called, so the dialog stays open until the model's cancel callback closes
// it.
void EditTaskSheet::reject()
{
    // Escape and the window's close button cancel like "取消".
    m_model->cancel();
}

void EditTaskSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Focus is set after the base class has shown the dialog, so the title field has it as the
    // sheet opens.
    m_title->setFocus(Qt::OtherFocusReason);
}

} // namespace quenmoss
