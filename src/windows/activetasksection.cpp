#include "windows/activetasksection.h"

#include "windows/activetaskrow.h"
#include "windows/emptystateview.h"
#include "windows/taskmanagementmodel.h"
#include "windows/tasktagfilter.h"
#include "windows/taskwindowbackend.h"
#include "windows/taskwindowstyle.h"
#include "windows/taskwindowtexts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSet>
#include <QVBoxLayout>

namespace quenmoss {

ActiveTaskSection::ActiveTaskSection(TaskManagementModel &model, Scheduler &scheduler, QWidget *parent)
    : QWidget(parent), m_model(model), m_scheduler(scheduler), m_filter(new QComboBox(this)), m_count(new QLabel(this)),
      m_empty(new EmptyStateView(TaskSymbol::checklist, QString(), QString(), this)), m_rowsHost(new QWidget(this)),
      m_rowsLayout(new QVBoxLayout(m_rowsHost))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto *header = new QHBoxLayout;
    auto *filterLabel = new QLabel(QStringLiteral("标签筛选"), this);
    filterLabel->setBuddy(m_filter);
    header->addWidget(filterLabel);
    m_filter->setObjectName(QStringLiteral("tasks.tagFilter"));
    m_filter->setAccessibleName(QStringLiteral("标签筛选"));
    m_filter->setFixedWidth(150);
    for (const TaskTagFilter filter : allTaskTagFilters)
        m_filter->addItem(title(filter), int(filter));
    header->addWidget(m_filter);
    header->addStretch(1);
    m_count->setFont(TaskWindowStyle::caption(font()));
    TaskWindowStyle::makeSecondary(m_count);
    header->addWidget(m_count);
    layout->addLayout(header);

    layout->addWidget(m_empty);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(10);
    layout->addWidget(m_rowsHost);

    connect(m_filter, &QComboBox::activated, this,
            [this](int index) { m_model.setTagFilter(TaskTagFilter(m_filter->itemData(index).toInt())); });
}

void ActiveTaskSection::refresh()
{
    const std::vector<TaskRecord> tasks = m_model.filteredActiveTasks();
    const int filterIndex = m_filter->findData(int(m_model.tagFilter()));
    if (m_filter->currentIndex() != filterIndex)
        m_filter->setCurrentIndex(filterIndex);
    m_count->setText(QString::number(tasks.size()) + QStringLiteral(" 项"));

    // Rows of tasks that left the in-progress list go; rows hidden by the filter stay.
    QSet<QUuid> inProgress;
    for (const TaskRecord &task : m_model.backend().activeTasks())
        inProgress.insert(task.id);
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (!inProgress.contains(it.key())) {
            it.value()->deleteLater();
            it.value()->hide();
            std::erase(m_order, it.value());
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }

    std::vector<ActiveTaskRow *> order;
    order.reserve(tasks.size());
    const bool mutating = m_model.isMutating();
    const auto &marked = m_model.pendingCancelTaskID();
    for (const TaskRecord &task : tasks) {
        ActiveTaskRow *row = m_rows.value(task.id);
        if (!row) {
            row = new ActiveTaskRow(m_model, m_scheduler, task, m_rowsHost);
            m_rows.insert(task.id, row);
        }
        row->apply(task, marked == task.id, mutating);
        order.push_back(row);
    }

    if (order != m_order) {
        QSet<ActiveTaskRow *> shown(order.begin(), order.end());
        for (ActiveTaskRow *row : m_order)
            if (!shown.contains(row)) {
                m_rowsLayout->removeWidget(row);
                row->hide();
            }
        for (size_t i = 0; i < order.size(); ++i) {
            // insertWidget moves a row already in the layout to its new place.
            if (m_rowsLayout->indexOf(order[i]) != int(i)) {
                m_rowsLayout->removeWidget(order[i]);
                m_rowsLayout->insertWidget(int(i), order[i]);
            }
        }
        m_order = std::move(order);
    }
    for (size_t i = 0; i < m_order.size(); ++i) {
        m_order[i]->setDividerVisible(i + 1 < m_order.size());
        if (m_order[i]->isHidden())
            m_order[i]->show();
    }

    const bool empty = m_order.empty();
    m_empty->setVisible(empty);
    m_rowsHost->setVisible(!empty);
    if (empty) {
        m_empty->setTitle(m_model.tagFilter() == TaskTagFilter::all ? QStringLiteral("还没有进行中的任务")
                                                                    : QStringLiteral("此标签下没有任务"));
        m_empty->setMessage(emptyActiveMessage(m_model.backend().quickCaptureShortcutText()));
    }
}

} // namespace quenmoss
