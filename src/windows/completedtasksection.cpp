/*
 * Shows the completed-task history as a LazyRowList under a hint and a clear button, or an
 * empty-state view when there is none. refresh copies the records from the model's backend into
 * m_tasks and gives their ids to the list, which calls back through the delegate to create, update
 * and measure rows by index into m_tasks. Heights and the minimum width are measured on one reused
 * prototype row, and the width is kept until the list reports its measurements stale.
 */
#include "windows/completedtasksection.h"

#include "windows/completedtaskrow.h"
#include "windows/emptystateview.h"
#include "windows/lazyrowlist.h"
#include "windows/taskmanagementmodel.h"
#include "windows/taskwindowbackend.h"
#include "windows/taskwindowstyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenmoss {

CompletedTaskSection::CompletedTaskSection(TaskManagementModel &model, QWidget *parent)
    : QWidget(parent), m_model(model), m_clear(new QPushButton(QStringLiteral("清除完成记录"), this)),
      m_empty(new EmptyStateView(TaskSymbol::checkmarkCircle, QStringLiteral("暂无完成记录"),
                                 QStringLiteral("完成的任务会出现在这里。"), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *header = new QHBoxLayout;
    auto *hint = new QLabel(QStringLiteral("按完成时间倒序，只读显示"), this);
    hint->setFont(TaskWindowStyle::caption(font()));
    TaskWindowStyle::makeSecondary(hint);
    header->addWidget(hint);
    header->addStretch(1);
    m_clear->setObjectName(QStringLiteral("tasks.clearCompleted"));
    m_clear->setAutoDefault(false);
    TaskWindowStyle::setTextColor(m_clear, TaskWindowStyle::red());
    header->addWidget(m_clear);
    layout->addLayout(header);
    layout->addWidget(m_empty);

    LazyRowList::Delegate rows;
    // Rows are parented to the list and look up m_tasks by index, so m_tasks must stay in the
    // order of the ids last passed to setRows.
    rows.create = [this](size_t index) { return new CompletedTaskRow(m_tasks[index], m_list); };
    rows.update = [this](QWidget *widget, size_t index) {
        auto *row = static_cast<CompletedTaskRow *>(widget);
        row->apply(m_tasks[index]);
        // Only the last row drops its divider: with three tasks, indices 0 and 1 show it and index
        // 2 does not.
        row->setDividerVisible(index + 1 < m_tasks.size());
    };
    rows.height = [this](size_t index, int width) { return rowHeight(index, width); };
    rows.minimumWidth = [this] {
        // -1 means not measured; the first task's prototype is measured once, and an empty list
        // reports 0 and stays unmeasured.
        if (m_minimumRowWidth < 0 && !m_tasks.empty())
            m_minimumRowWidth = prototype(m_tasks.front())->minimumSizeHint().width();
        return std::max(0, m_minimumRowWidth);
    };
    m_list = new LazyRowList(10, std::move(rows), this);
    m_list->hide();
    layout->addWidget(m_list);

    connect(m_list, &LazyRowList::measurementsStale, this, [this] { m_minimumRowWidth = -1; });
    connect(m_clear, &QPushButton::clicked, this, [this] { m_model.requestClearCompleted(); });
}

CompletedTaskRow *CompletedTaskSection::row(const QUuid &id) const
{
    return static_cast<CompletedTaskRow *>(m_list->rowWidget(id));
}

std::vector<CompletedTaskRow *> CompletedTaskSection::shownRows() const
{
    return m_list->existingRowsAs<CompletedTaskRow>();
}

size_t CompletedTaskSection::rowCount() const { return m_list->rowCount(); }

void CompletedTaskSection::refresh()
{
    m_tasks = m_model.backend().completedTasks();
    // Clearing is offered only when there are records and the model is not in the middle of a
    // change.
    m_clear->setEnabled(!m_tasks.empty() && !m_model.isMutating());
    std::vector<QUuid> ids;
    ids.reserve(m_tasks.size());
    for (const TaskRecord &task : m_tasks)
        ids.push_back(task.id);
    const bool empty = m_tasks.empty();
    // Hiding before setRows and showing only after it keeps the list from being left visible
    // beside the empty view.
    if (empty)
        m_list->hide();
    m_list->setRows(std::move(ids));
    m_empty->setVisible(empty);
    if (!empty)
        m_list->show();
}

CompletedTaskRow *CompletedTaskSection::prototype(const TaskRecord &task)
{
    // Created on first use and reused for every later measurement, so a section holds at most one
    // prototype.
    if (!m_prototype)
        m_prototype = new CompletedTaskRow(task, m_list);
    m_prototype->apply(task);
    LazyRowList::makePrototype(m_prototype);
    return m_prototype;
}

int CompletedTaskSection::rowHeight(size_t index, int width)
{
    const TaskRecord &task = m_tasks[index];
    const bool last = index + 1 == m_tasks.size();
    // The title keeps to one line; only the completion line and the divider change the height.
    const quint64 shape = quint64(task.completedAt.has_value()) | quint64(last) << 1;
    // The shape packs those two facts, bit 0 for a completion time and bit 1 for the last row: a
    // last row with a time gives 3, a middle row without one gives 0.
    return m_list->shapeHeight(shape, width, [&]() -> QWidget * {
        CompletedTaskRow *row = prototype(task);
        // The divider is part of the shape, so the prototype's divider must match the row being
        // measured.
        row->setDividerVisible(!last);
        return row;
    });
}

} // namespace quenmoss
