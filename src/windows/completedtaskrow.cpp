/*
 * Builds the row widget for one completed task: a green check, a one-line title, an optional
 * completion time and a fixed read-only badge, with a divider line beneath. The constructor lays
 * out the widgets once and apply fills them from a TaskRecord, so a list can reuse one row for
 * other records by calling apply and setDividerVisible again.
 */
#include "windows/completedtaskrow.h"

#include "windows/linelimitedlabel.h"
#include "windows/tasksymbol.h"
#include "windows/taskwindowstyle.h"
#include "windows/taskwindowtexts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimeZone>
#include <QVBoxLayout>

namespace quenmoss {

CompletedTaskRow::CompletedTaskRow(const TaskRecord &task, QWidget *parent)
    : QWidget(parent), m_content(new QWidget(this)), m_title(new LineLimitedLabel(1, m_content)),
      m_completedAt(new QLabel(m_content)), m_divider(new QFrame(this))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(10);
    outer->addWidget(m_content);
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFrameShadow(QFrame::Sunken);
    outer->addWidget(m_divider);

    auto *row = new QHBoxLayout(m_content);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(12);
    auto *check = new QLabel(m_content);
    check->setPixmap(taskSymbolPixmap(TaskSymbol::checkmarkCircleFill, 16, TaskWindowStyle::green(), devicePixelRatioF()));
    row->addWidget(check, 0, Qt::AlignVCenter);
    auto *text = new QVBoxLayout;
    text->setSpacing(3);
    m_title->setFont(TaskWindowStyle::headline(font()));
    m_completedAt->setFont(TaskWindowStyle::caption(font()));
    TaskWindowStyle::makeSecondary(m_completedAt);
    text->addWidget(m_title);
    text->addWidget(m_completedAt);
    row->addLayout(text, 1);
    auto *badge = new QLabel(QStringLiteral("只读"), m_content);
    badge->setFont(TaskWindowStyle::caption(font()));
    TaskWindowStyle::makeSecondary(badge);
    row->addWidget(badge, 0, Qt::AlignVCenter);

    m_task = task;
    m_task.title.clear(); // forces the first apply to fill every label
    apply(task);
}

void CompletedTaskRow::apply(const TaskRecord &task)
{
    // An equal record is skipped only while the title label already has text, so a record with an
    // empty title is reapplied on every call.
    if (task == m_task && !m_title->text().isEmpty())
        return;
    m_task = task;
    setObjectName(taskObjectName("completed.task.", task.id));
    m_title->setText(QString::fromStdString(task.title));
    // Without a completion time the line is hidden and keeps its earlier text rather than being
    // cleared.
    m_completedAt->setVisible(task.completedAt.has_value());
    if (task.completedAt)
        m_completedAt->setText(QStringLiteral("完成于 ") +
                               formatTaskDate(*task.completedAt, QLocale(), QTimeZone::systemTimeZone()));
}

void CompletedTaskRow::setDividerVisible(bool visible)
{
    // isVisibleTo(this) reads the divider's own setting even while the row itself is hidden, so
    // the check also works on rows that are not on screen.
    if (m_divider->isVisibleTo(this) != visible)
        m_divider->setVisible(visible);
}

} // namespace quenmoss
